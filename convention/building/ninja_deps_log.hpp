#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qeb/file.hpp"

namespace lacuret {
// What Ninja's dependency log (".ninja_deps") of a build folder says: each output with the files its latest record
// names, paths as Ninja wrote them. Read here rather than asked of a Ninja: the folder may come with a cloned
// repository, and no program it names is ever run. A large build's log names tens of thousands of files and is read
// on every build: the paths are views of the log as read, and the inputs one list, rather than a string and a list
// for each.
struct ninja_deps_log {
  ninja_deps_log() = default;
  ninja_deps_log(ninja_deps_log&&) = default;
  ninja_deps_log& operator=(ninja_deps_log&&) = default;

  std::vector<std::string_view> paths;  // each file the log names, by its number
  // Each output's number with its inputs' numbers, by output.
  std::vector<std::pair<std::uint32_t, std::span<const std::uint32_t>>> inputs_by_output;

  // What the views above show.
  qeb::file::bytes text;
  std::vector<std::uint32_t> inputs;
};

// The log as far as it reads whole (Ninja itself stops at the first damaged record); empty when there is none.
// Nothing, with the reason in `why`, for a file that is no dependency log of a known version.
std::optional<ninja_deps_log> read_ninja_deps_log(const std::filesystem::path& file, std::string& why);
}  // namespace lacuret
