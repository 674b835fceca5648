#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// What Ninja's dependency log (".ninja_deps") of a build folder says: each output with the files its latest record
// names, paths as Ninja wrote them. Read here rather than asked of a Ninja: the folder may come with a cloned
// repository, and no program it names is ever run.
struct ninja_deps_log {
  std::vector<std::string> paths;  // each file the log names, by its number
  // Each output's number with its inputs' numbers, by output.
  std::map<std::uint32_t, std::vector<std::uint32_t>> inputs_by_output;
};

// The log as far as it reads whole (Ninja itself stops at the first damaged record); empty when there is none.
// Nothing, with the reason in `why`, for a file that is no dependency log of a known version.
std::optional<ninja_deps_log> read_ninja_deps_log(const std::filesystem::path& file, std::string& why);
}  // namespace lacuret
