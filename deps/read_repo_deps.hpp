#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "deps/repo_deps.hpp"

namespace lacuret {
// D/.kuzo/deps when that path exists (whatever it is), else D/.qvvk/deps.
std::filesystem::path dependency_file_of(const std::filesystem::path& dir);

// How deep "requires" objects may nest in one file, and dependencies on one path of the graph.
constexpr std::size_t MAX_DEPENDENCY_DEPTH = 64;

// Reads a dependency file for one target; a missing file gives an empty set. A non-empty owner directory
// marks the dependencies transitive and anchors their local paths in it. With `confined_to` (the sources of a
// downloaded dependency), a local dependency whose path leads outside that folder is refused. Every error
// names the file: "Error in <file>: ...".
repo_deps read_repo_deps(const std::filesystem::path& file, const std::string& target,
                         const std::filesystem::path& owner_dir,
                         const std::optional<std::filesystem::path>& confined_to = std::nullopt);

// The same, from the file's text; `shown_file` is how messages name it.
repo_deps parse_repo_deps(const std::string& text, const std::string& target, const std::filesystem::path& owner_dir,
                          const std::string& shown_file,
                          const std::optional<std::filesystem::path>& confined_to = std::nullopt);

// The parts of a dependency key: [<partial remote uri>@]<uri>[:<target>]; nullopt when it is no dependency key.
struct dependency_key_t {
  std::string partial_remote_uri;
  std::string uri;
  std::string target;
};
std::optional<dependency_key_t> split_dependency_key(const std::string& key);
}  // namespace lacuret
