#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "convention/base/scan_types.hpp"
#include "third/mustache/node.hpp"

namespace lacuret {
// Splits programs into ordinary ones and HTML pages, keeping their order; prints one "e . " line per program
// and a second one per page.
void filter_executables(const std::vector<executable_t>& all, std::vector<executable_t>& plain,
                        std::vector<executable_t>& pages);

// One recipe row per ordinary program. `name` is the project name; source_dir is not used.
mstch::array paths_to_executable_tpl(const std::filesystem::path& recipe_dir, const std::filesystem::path& source_dir,
                                     const std::filesystem::path& relative_dir,
                                     const std::vector<executable_t>& programs, const std::string& name);

// The files written into recipe_dir for a page: its C++ text and its shell page.
std::vector<std::filesystem::path> page_files(const std::filesystem::path& recipe_dir, const executable_t& page);

// One recipe row per HTML page; writes each page's C++ file and shell page into recipe_dir.
mstch::array paths_to_executable_html_tpl(const std::filesystem::path& recipe_dir,
                                          const std::filesystem::path& source_dir,
                                          const std::filesystem::path& relative_dir,
                                          const std::vector<executable_t>& programs, const std::string& name);
}  // namespace lacuret
