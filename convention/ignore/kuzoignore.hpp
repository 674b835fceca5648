#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convention/ignore/ignore_answers.hpp"
#include "convention/base/tree_walk.hpp"

namespace lacuret {
// The ignore rules of one project, answered with git's ignore semantics by libgit2's matcher, which works on a
// scratch bare repository (build/.kuzostore) whose work tree is the project. Starting libgit2 reads every
// certificate of the machine: the matcher is started only for a question that neither plain rules (paths from the
// project's top, answered without it) nor the answers kept by the last scan under exactly the same rules settle.
// Rules that would hold libgit2 up (see ignore_rule_list) are all answered by a list of our own instead.
class kuzoignore_t {
 public:
  // Loads, after the caller's rules, the defaults, the tool-home and distribution rules and every ignore file of
  // the project outside its ignored top-level directories (the project's own first). Every rule loaded is appended
  // to `rules`; `rules` and `target` must outlive the engine. With `answers_file`, the answers kept there answer
  // again, and `save_answers` keeps this engine's for the next scan.
  kuzoignore_t(std::filesystem::path project_dir, std::vector<std::string>& rules, const std::string& target,
               const std::optional<std::filesystem::path>& answers_file = std::nullopt);
  // Shares other's matcher but appends to `rules` and reads `target` (for copies of an owner that holds the rule
  // list and the target itself).
  kuzoignore_t(const kuzoignore_t& other, std::vector<std::string>& rules, const std::string& target);

  // Adds every rule of the list to the matcher (adding one again changes no answer).
  void commit_ignorerules_to_gitignore_engine();
  // Whether a path relative to the project is ignored; a path below an ignored directory is too. Only answers to
  // questions of a known kind are kept.
  bool is_ignored(std::string_view relative, path_kind kind) const;
  // Keeps the answers given so far for the next scan, writing the answers file only when they changed. A scan cut
  // short (`keep_unasked`) keeps the answers of the last one that it did not ask again too. Answers about files
  // for which `asked_again` says no are not kept: the next scan will not ask (the scan cache holds them).
  void save_answers(bool keep_unasked = false, const std::function<bool(std::string_view)>& asked_again = {}) const;
  // Whether libgit2 had to be started for an answer.
  bool matcher_started() const;
  // Whether the answers kept by the last scan were read: only a question that plain rules do not settle reads them.
  bool answers_read() const;
  // What the matcher reads besides the rules (the scratch repository's configuration and exclude file), as the
  // kept answers key on it: a cache that spares questions to the matcher keys on it too.
  std::string matcher_settings() const;

  const std::filesystem::path& project_dir() const { return project_dir_; }
  std::vector<std::string>& rules() const { return *rules_; }
  const std::string& target() const { return *target_; }
  // The project's tree as the engine's walk for ignore files met it: the scan walks it again from there.
  tree_listing& tree() const { return *tree_; }

  // The default rules as paths; the scanner puts the directories holding use-cmake markers in front.
  std::vector<std::filesystem::path> ignored_dirs;
  std::vector<std::string> builtin_rules{"/deps", "/build", "/.kuzo", "/.git", "/doc", "/node_modules"};

 private:
  class matcher;
  // Adds the rules from index `from` up to `to` to the matcher.
  void add_rules(std::size_t from, std::size_t to);

  std::filesystem::path project_dir_;
  std::vector<std::string>* rules_;
  const std::string* target_;
  std::shared_ptr<matcher> matcher_;
  std::shared_ptr<tree_listing> tree_;
  // The list this engine last gave the matcher, and how many rules the matcher held after it.
  struct committed_rules {
    std::vector<std::string> rules;
    std::size_t given_after;
  };
  std::optional<committed_rules> committed_;
};
}  // namespace lacuret
