#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kuzo::cli {
// The words after the first "run" of the whole command line; none when nothing follows it.
std::optional<std::vector<std::string>> words_after_run(int argc, const char* const* argv);
}  // namespace kuzo::cli
