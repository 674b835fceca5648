#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace lacuret {
// The project-relative rule for one line of the ignore file of directory `base` (relative to the project,
// "." for the project itself): comments and blank lines give an empty rule; in a sub-directory "/x" becomes
// "base/x", "x" becomes "base/**/x", and a "!" line negates the rule of the rest.
std::string get_transformed_line_from_qvvvkignore(std::string line, const std::filesystem::path& base);

// One rule per line (empty lines included) of an ignore file, rewritten for the file's directory.
std::vector<std::string> read_ignore_file(const std::filesystem::path& file, const std::filesystem::path& project);
std::vector<std::string> add_kuzoignore(const std::filesystem::path& dir, const std::filesystem::path& project);
// Whether dir holds a ".kuzoignore" to read: a regular file or a link to one (see qeb::file::is_regular_or_noted).
bool kuzoignore_exists_in(const std::filesystem::path& dir);
// The rules of the tool home's ignore file, then those of the distribution directory's, each read as the project's
// own top-level ignore file: they apply to every project.
std::vector<std::string> get_general_ignore_rule(const std::filesystem::path& project);
}  // namespace lacuret
