#include "deps/build_names.hpp"

#include <algorithm>
#include <sstream>

#include "deps/cmake_names.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const std::string cache_home_entry = "CMAKE_HOME_DIRECTORY:INTERNAL=";

// The directory a path names, absolute and without "." or ".." elements or a trailing separator.
fs::path normal_directory(const fs::path& p) {
  fs::path normal = fs::absolute(p).lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

// A path's elements joined by "_", as one CMake name: third/a gives third_a.
std::string label_of(const fs::path& p) {
  std::string label;
  for (const auto& element : p.lexically_normal()) {
    if (element.empty() || element == "." || element == "..") continue;
    label += (label.empty() ? "" : "_") + element.string();
  }
  return valid_cmake_name(label);
}

// The source directory a CMake build directory was configured from, if it was.
std::string configured_source(const fs::path& build_dir) {
  std::error_condition unreadable;
  const std::string cache = qeb::file::to_string((build_dir / "CMakeCache.txt").string(), unreadable);
  if (unreadable) return {};
  std::istringstream lines(cache);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(cache_home_entry, 0) == 0) return line.substr(cache_home_entry.size());
  return {};
}

// Candidates for a name after `first`: first, first_2, first_3, ...
template <class IsFree>
std::string first_free(const std::string& first, IsFree is_free) {
  if (is_free(first)) return first;
  for (int n = 2;; ++n)
    if (const auto candidate = first + "_" + std::to_string(n); is_free(candidate)) return candidate;
}
}  // namespace

std::string dependency_identity(const dep& d) {
  if (d.is_local_dep() && d.partial_remote_uri.empty()) return normal_directory(d.get_in_repo_path()).string();
  return d.partial_remote_uri + "@" + d.uri;
}

build_names::build_names(fs::path root_dir, std::string target, bool remote_build)
    : root_dir_(fs::weakly_canonical(root_dir)), target_(std::move(target)), remote_build_(remote_build) {}

std::string build_names::distinct_label(const dep& d) const {
  if (!d.partial_remote_uri.empty()) return d.get_gh_name() + "_" + label_of(d.get_in_repo_path());
  if (!d.is_local_dep()) return valid_cmake_name(d.get_gh_organization()) + "_" + d.get_build_name();
  const fs::path dir = fs::weakly_canonical(normal_directory(d.get_in_repo_path()));
  const fs::path inside = dir.lexically_relative(root_dir_);
  if (!inside.empty() && *inside.begin() != "..") return label_of(inside);
  // Outside the project (in the sources of another dependency): its parent directory tells it apart.
  return label_of(dir.parent_path().filename() / dir.filename());
}

bool build_names::build_dir_is_free(const std::string& name, const std::string& identity,
                                    const fs::path& source_dir) const {
  if (const auto holder = build_dirs_.find(name); holder != build_dirs_.end()) return holder->second == identity;
  // A build directory left by an earlier build of other sources would make CMake refuse to configure.
  const std::string source = configured_source(get_target_dir(root_dir_, target_, remote_build_) / "deps" / name);
  if (source.empty()) return true;
  const fs::path own = fs::weakly_canonical(source_dir);
  return source == own.string() ||
         source == fs::weakly_canonical(get_target_dir(own, target_, remote_build_) / "recipe").string();
}

std::string build_names::name(dep& d, const fs::path& source_dir) {
  const std::string identity = dependency_identity(d);
  if (const auto known = given_.find(identity); known != given_.end()) {
    d.build_name = known->second.build_name;
    return known->second.build_dir;
  }

  d.build_name.clear();
  given_t given;
  // The package a build name gives: organisation + "_" + name, and a local dependency's organisation is its name.
  const auto package_named = [&](const std::string& build_name) {
    dep named = d;
    named.build_name = build_name;
    return named.get_build_organization() + "_" + named.get_build_name();
  };
  const auto package_is_free = [&](const std::string& build_name) {
    const auto holder = packages_.find(package_named(build_name));
    return holder == packages_.end() || holder->second == identity;
  };
  if (!package_is_free({})) given.build_name = first_free(cmake_library_name(distinct_label(d)), package_is_free);
  d.build_name = given.build_name;
  packages_.emplace(package_named(given.build_name), identity);

  fs::path own_dir = source_dir;
  if (own_dir.has_relative_path() && own_dir.filename().empty()) own_dir = own_dir.parent_path();
  const auto build_dir_is_free_here = [&](const std::string& name) {
    return build_dir_is_free(name, identity, source_dir);
  };
  given.build_dir = build_dir_is_free_here(own_dir.stem().string())
                        ? own_dir.stem().string()
                        : first_free(distinct_label(d), build_dir_is_free_here);
  build_dirs_.emplace(given.build_dir, identity);
  given_.emplace(identity, given);
  return given.build_dir;
}
}  // namespace lacuret
