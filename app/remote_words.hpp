#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kuzo::cli {
// The build node's job size: 3 from five jobs on (no -j counts as four), else 1.
unsigned long remote_job_size(std::optional<unsigned long> jobs);

// The words after the first `word` of the whole command line; none when it is missing or the last word.
std::optional<std::vector<std::string>> words_after(int argc, const char* const* argv, const std::string& word);

// What the node's program receives for "build": "." and every word, less the first "build" and the word after it.
std::vector<std::string> build_forwarded_words(int argc, const char* const* argv);

// What the node's program receives for ".run": "run" and the words after ".run".
std::vector<std::string> dot_run_forwarded_words(const std::vector<std::string>& after_dot_run);
}  // namespace kuzo::cli
