#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "deps/repo_deps.hpp"

namespace lacuret {
// What tells two dependencies apart: the normal absolute directory of a local one, else its uri with the
// repository of a directory in a repository.
std::string dependency_identity(const dep& d);

// The build directories (under build/<target>/deps) and CMake packages handed out by one installation, so that
// no two dependencies of a build share one. A dependency keeps its own names while they are free; a later one
// gets names from its path (a local one from its path relative to the project), then a number.
class build_names {
 public:
  build_names(std::filesystem::path root_dir, std::string target, bool remote_build);

  // Names the dependency whose sources are in source_dir: the same names again for the same dependency. Sets
  // d.build_name when its own package name is taken and returns the name of its build directory.
  std::string name(dep& d, const std::filesystem::path& source_dir);

 private:
  struct given_t {
    std::string build_name;  // empty when the dependency keeps its own
    std::string build_dir;
  };
  bool build_dir_is_free(const std::string& name, const std::string& identity,
                         const std::filesystem::path& source_dir) const;
  std::string distinct_label(const dep& d) const;

  std::filesystem::path root_dir_;
  std::string target_;
  bool remote_build_;
  std::map<std::string, std::string> packages_;    // package -> identity that holds it
  std::map<std::string, std::string> build_dirs_;  // build directory name -> identity that holds it
  std::map<std::string, given_t> given_;           // identity -> its names
};
}  // namespace lacuret
