#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/recipe_request.hpp"
#include "convention/scan/project_scan.hpp"
#include "deps/repo_deps.hpp"

namespace lacuret {
// The scan cache of a project's target, beside its recipe.
std::filesystem::path scan_cache_file(const std::filesystem::path& project, const std::string& target, bool remote);
// The ignore engine's answers kept for the next scan of a project's target, beside its scan cache.
std::filesystem::path ignore_answers_file(const std::filesystem::path& project, const std::string& target,
                                          bool remote);

// Scans the project, prints the convention summary and generates its CMake recipe. When the files, the
// dependencies and everything else the recipe is made from are as they were for the recipe in place, that recipe
// is left as it is and what was printed when it was made is printed again. Returns the scan's findings.
project_layout_t infer_project_layout(const recipe_request& request, kuzoignore_t& ignore);
// The same under the project's own ignore engine, its answers kept for the next scan; the engine appends the rules
// it loads to `rules`.
project_layout_t infer_project_layout(const recipe_request& request, std::vector<std::string>& rules);
}  // namespace lacuret
