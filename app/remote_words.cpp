/*
 * Plain functions that pick or rebuild the words passed on to a build node; both scans start at
 * argv[1], past the program's name.
 */
#include "app/remote_words.hpp"

namespace kuzo::cli {
unsigned long remote_job_size(std::optional<unsigned long> jobs) { return jobs.value_or(4) >= 5 ? 3 : 1; }

std::optional<std::vector<std::string>> words_after(int argc, const char* const* argv, const std::string& word) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != word) continue;
    if (i + 1 >= argc) return std::nullopt;
    return std::vector<std::string>(argv + i + 1, argv + argc);
  }
  return std::nullopt;
}

std::vector<std::string> build_forwarded_words(int argc, const char* const* argv) {
  std::vector<std::string> words{"."};
  // Only the first "build" and its directory go: `kuzo build app build -v` gives ".", "build",
  // "-v", the second "build" being kept as an ordinary word.
  bool removed = false;
  for (int i = 1; i < argc; ++i) {
    if (!removed && std::string(argv[i]) == "build") {
      removed = true;
      ++i;  // the directory word goes too
      continue;
    }
    words.emplace_back(argv[i]);
  }
  return words;
}

std::vector<std::string> dot_run_forwarded_words(const std::vector<std::string>& after_dot_run) {
  std::vector<std::string> words{"run"};
  words.insert(words.end(), after_dot_run.begin(), after_dot_run.end());
  return words;
}
}  // namespace kuzo::cli
