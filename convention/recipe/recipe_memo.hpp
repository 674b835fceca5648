#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convention/scan/scan_cache.hpp"

namespace lacuret {
// What a build needs to leave its recipe as it is without inferring it again: the inputs of the recipe besides
// the scanned files, the facts of those files (their paths and what each says, not their stamps: a file edited
// inside a function body leaves them), the stamps of the recipe files as they were written and what was printed
// while the recipe was made. Kept beside the scan cache, and trusted only whole.
class recipe_memo {
 public:
  // `inputs` is everything besides the scanned files that the recipe and the printed text depend on.
  recipe_memo(std::filesystem::path file, const std::string& inputs);
  // What was printed last time, when it was for these inputs and files saying this, and every recipe file is
  // still as it was written; nothing otherwise.
  std::optional<std::string> printed_for(scan_facts facts) const;
  // Remembers a recipe just made. A failure only costs the next build the shortcut.
  void save(scan_facts facts, const std::vector<std::filesystem::path>& recipe_files,
            const std::string& printed) const;

 private:
  std::filesystem::path file_;
  std::string header_;
};

// The recipe memo of a project's target, beside its scan cache.
std::filesystem::path recipe_memo_file(const std::filesystem::path& project, const std::string& target, bool remote);
}  // namespace lacuret
