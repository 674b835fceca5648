#pragma once
#include <string>

namespace lacuret::console_symbols {
extern bool use_utf8_symbols;
extern bool use_vt100_escape;

const char* dot();
const char* check_mark();
const char* cross_mark();
const char* gear();
const char* play();
const char* pause();
const char* halo();
// Starts a status line that overwrites the current one.
const char* line_prefix();
}  // namespace lacuret::console_symbols
