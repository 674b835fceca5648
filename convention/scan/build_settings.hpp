#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convention/ignore/kuzoignore.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// What one build by convention is asked to do, filled by the dispatcher from the command line.
struct build_request {
  std::filesystem::path project_dir{};
  std::string target{};
  std::filesystem::path root_dir{};
  bool use_cmakelists = false;
  std::set<std::filesystem::path> sources{};
  // The exclude words, then every rule the engine loaded.
  std::vector<std::string> excludes{};
  std::string generator{};
  std::vector<std::string> cmake_args{};
  std::optional<unsigned long> jobs{};  // set when the user chose the job count
  bool no_refresh = false;
  std::string build_type{};
  bool remote_build = false;
  bool monitor = false;
  std::optional<std::string> only{};
  // Owned by the caller; outlives every copy. No default: a request that forgot them would drop the -D words.
  const std::set<std::string>& defines;
  std::optional<std::string> org{};
  std::optional<std::string> name{};
  std::optional<std::filesystem::path> prefix_override{};
  bool install = false;
};

// Everything one build by convention needs: the request, and the project's ignore engine.
struct build_settings : build_request {
  explicit build_settings(build_request request);
  // A copy's engine appends to the copy's own excludes and reads the copy's own target.
  build_settings(const build_settings& other);
  build_settings& operator=(const build_settings&) = delete;

  // The project's ignore engine, loaded on first use: it walks the whole project, and only live mode asks it
  // (a build loads its own, after the dependencies). Appends the rules it loads to `excludes`.
  kuzoignore_t& ignore();

 private:
  std::optional<kuzoignore_t> ignore_;
};

// One project's settings once its dependency file is merged with the command line.
struct build_project_config_t {
  bool use_cmakelists = false;
  std::set<std::filesystem::path> sources;
  std::vector<std::string> excludes;
};

build_project_config_t merge_project_specific_config_with_cli_args(bool use_cmakelists,
                                                                   std::set<std::filesystem::path> sources,
                                                                   std::vector<std::string> excludes,
                                                                   project_config_t config);

// Whether one of the directories contains p, by whole path elements ("src", "src/", "src/." alike; "." and ""
// contain everything).
bool any_is_parent_of(const std::set<std::filesystem::path>& parents, const std::filesystem::path& p);
// The parents as `any_is_parent_of` compares them, put in that form once for many questions about one set.
std::vector<std::filesystem::path> comparable_parents(const std::set<std::filesystem::path>& parents);
// `any_is_parent_of` with parents from `comparable_parents`.
bool is_below_any(const std::vector<std::filesystem::path>& comparable, const std::filesystem::path& p);

// `any_is_parent_of` for many paths against one set of parents, on paths as text: each parent is split into its
// elements once, and no path object is built for the paths asked about.
class parent_dirs {
 public:
  explicit parent_dirs(const std::set<std::filesystem::path>& parents);
  // p's elements are taken as std::filesystem::path takes them on this system: a leading '/' is one, repeated
  // separators count as one, a trailing one ends with an empty element.
  bool contain(std::string_view p) const;

 private:
  std::vector<std::vector<std::string>> parents_;
};

std::set<std::filesystem::path> to_path_set(const std::vector<std::string>& paths);
}  // namespace lacuret
