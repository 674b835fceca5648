#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lacuret {
// Rules that only name paths from the project's top ("/build", "/libs/mine"), answered without libgit2 exactly as
// its matcher answers them: a path is ignored when it is one of them or lies below one, or when one of its
// elements is ".git" (a default of the matcher's own). Starting libgit2 and asking it costs more than a whole
// first scan's reading of the files.
class plain_ignore_rules {
 public:
  // Takes one more rule given to the matcher; once one is not of that kind, nothing is answered here.
  void add(std::string_view rule);
  // The answer for a path relative to the project; nothing when a rule or the path is not plain.
  std::optional<bool> answer(std::string_view relative) const;

 private:
  bool plain_ = true;
  std::vector<std::string> paths_;  // the rules without their leading '/'
};

// Whether the scratch repository adds nothing to the rules given nor changes how they match: it is not made yet (it
// is made so), or its configuration and exclude file hold only the settings it is made with, and comments.
bool scratch_repository_adds_no_rules(const std::filesystem::path& repository_dir);
// Whether the scratch repository's matcher folds the case of letters (its core.ignorecase); not when it is not made
// yet or its configuration cannot be read.
bool scratch_repository_ignores_case(const std::filesystem::path& repository_dir);
// The rules of the scratch repository's exclude file; none when it has none or is not made yet.
std::string scratch_repository_excluded(const std::filesystem::path& repository_dir);
}  // namespace lacuret
