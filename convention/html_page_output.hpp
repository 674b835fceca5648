#pragma once
#include <filesystem>
#include <string>

namespace htmlpp {
// Writes the C++ text of an HTML page with embedded C++ to cpp_file.
void preprocess(std::string page_file, std::string cpp_file);
// Writes the page's shell page, which loads the compiled module app_name, to shell_file.
void process_html_file(std::filesystem::path page_file, std::filesystem::path app_name,
                       std::filesystem::path shell_file);
}  // namespace htmlpp
