/*
 * Copies what follows the first "run": `kuzo . run app -v` gives "app" and "-v", a closing "run"
 * nullopt.
 */
#include "app/run_words.hpp"

namespace kuzo::cli {
std::optional<std::vector<std::string>> words_after_run(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "run") continue;
    if (i + 1 >= argc) return std::nullopt;
    return std::vector<std::string>(argv + i + 1, argv + argc);
  }
  return std::nullopt;
}
}  // namespace kuzo::cli
