/*
 * Picks status glyphs and the start of a status line by two global switches, read at each call, so
 * a change affects later calls only.
 */
#include "console/symbols.hpp"

namespace lacuret::console_symbols {
bool use_utf8_symbols = true;
bool use_vt100_escape = true;

namespace {
const char* pick(const char* unicode, const char* fallback) { return use_utf8_symbols ? unicode : fallback; }
}  // namespace

const char* dot() { return pick("\u25CF", "\u00B7"); }
const char* check_mark() { return pick("\u2714", "\u2713"); }
const char* cross_mark() { return pick("\u274C", "\u00D7"); }
const char* gear() { return pick("\u2699\uFE0F", "\u00A4"); }
const char* play() { return pick("\u25B6", "\u25BA"); }
const char* pause() { return pick("\u23F8", "||"); }
const char* halo() { return pick("\U0001F607", "O:)"); }
// The escape erases to the end of the line; a bare "\r" leaves the tail of a longer earlier line
// visible.
const char* line_prefix() { return use_vt100_escape ? "\r\033[K" : "\r"; }
}  // namespace lacuret::console_symbols
