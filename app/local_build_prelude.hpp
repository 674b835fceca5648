#pragma once
#include <iosfwd>
#include <string>

namespace kuzo::cli {
// Asks once whether to install the full tool set a local build needs; true for an answer beginning with y or Y.
// An empty input or one that ends before a word declines.
bool confirm_full_tool_set(std::istream& answers);

// The line written when the user declined: nothing was built.
extern const char* const DECLINED_TOOL_SET;
}  // namespace kuzo::cli
