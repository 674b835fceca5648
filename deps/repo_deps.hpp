#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lacuret {
// A project's own settings from its dependency file.
struct project_config_t {
  std::string ref;                    // "@"
  bool use_cmakelists = false;        // "u"
  std::vector<std::string> sources;   // "s"
  std::vector<std::string> excludes;  // "x"
  std::vector<std::string> packages;
  std::vector<std::string> targets;
  std::string find_mode;
};

struct repo_deps;

// One declared dependency: <org>/<repo>, or "file://" + path (possibly inside <org>/<repo>).
struct dep {
  std::string uri;
  std::string partial_remote_uri;
  bool transitive = false;
  project_config_t config;
  // Shared by every copy; null when the value had no "requires" object.
  std::shared_ptr<repo_deps> requirements;
  // The name its build and CMake package go by when the installation had to set one apart from the name of
  // another dependency of the same build; empty otherwise.
  std::string build_name;

  std::string get_in_repo_path() const;
  bool is_local_dep() const;
  std::string get_gh_organization() const;
  std::string get_gh_name() const;
  std::string get_name() const;
  // The names in its recipe and its CMake package (organisation + "_" + name, target "::" + name): the
  // repository name, with "_" and the directory's name for a directory of a repository; a local directory's name
  // for both. Made valid for CMake.
  std::string get_build_name() const;
  std::string get_build_organization() const;
};

// A system package found through CMake.
struct platform_dep_t {
  std::vector<std::string> components;
  std::string find_mode;
  bool override_form = false;
};

struct repo_deps {
  std::map<std::string, dep> deps;
  std::map<std::string, platform_dep_t> platform_deps;
  project_config_t config;
};

// Adds B's dependencies not yet in A and appends B's package components; A's settings stay.
repo_deps& operator+=(repo_deps& a, const repo_deps& b);
}  // namespace lacuret
