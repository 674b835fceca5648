#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct git_repository;

namespace lacuret {
// The ignore rules of one project, answered with git's ignore semantics by libgit2's matcher, which works on a
// scratch bare repository (build/.kuzostore) whose work tree is the project.
class kuzoignore_t {
 public:
  // Creates or reopens the scratch repository and loads, after the caller's rules, the defaults, the tool-home
  // and distribution rules and every ignore file of the project outside its ignored top-level directories (the
  // project's own first). Every rule loaded is appended to `rules`;
  // `rules` and `target` must outlive the engine.
  kuzoignore_t(std::filesystem::path project_dir, std::vector<std::string>& rules, const std::string& target);
  // Shares other's open repository and matcher but appends to `rules` and reads `target` (for copies of an
  // owner that holds the rule list and the target itself).
  kuzoignore_t(const kuzoignore_t& other, std::vector<std::string>& rules, const std::string& target);

  // Adds every rule of the list to the matcher (adding one again changes no answer).
  void commit_ignorerules_to_gitignore_engine();
  // Whether a path relative to the project is ignored; a path below an ignored directory is too.
  bool is_ignored(const std::filesystem::path& relative) const;

  const std::filesystem::path& project_dir() const { return project_dir_; }
  std::vector<std::string>& rules() const { return *rules_; }
  const std::string& target() const { return *target_; }
  git_repository* repository() const { return repository_.get(); }

  // The default rules as paths; the scanner puts the directories holding use-cmake markers in front.
  std::vector<std::filesystem::path> ignored_dirs;
  std::vector<std::string> builtin_rules{"/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"};

 private:
  // Adds the rules from index `from` up to `to` to the matcher.
  void add_rules(std::size_t from, std::size_t to);

  std::filesystem::path project_dir_;
  std::vector<std::string>* rules_;
  const std::string* target_;
  std::shared_ptr<git_repository> repository_;
};
}  // namespace lacuret
