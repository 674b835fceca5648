#pragma once
#include <filesystem>
#include <string>

// HTML pages that carry C++ in <script type="text/c++"> elements: the C++ text compiled to WebAssembly,
// and the shell page that loads the compiled module in place of those scripts.
namespace htmlpp {
namespace detail {
// The loader put before the body's end tag; "{{app_name}}" names the compiled module.
extern const std::string html_wasm_loader_scripts_tpl;
}  // namespace detail

// Whether the page has at least one C++ script.
bool is_html_with_cpp_embedded(const std::string& text);

// The page's C++ text: the same length as the page, every byte outside the C++ scripts' contents a blank,
// so offsets in the C++ file are those of the page.
std::string preprocess(const std::string& text);

// Writes the C++ text of page_file to cpp_file.
void preprocess(std::string page_file, std::string cpp_file);

// The page without its C++ scripts and with the loader of the module app_name before the body's end tag.
// A page without a body element (a frameset page) raises std::runtime_error.
std::string generate_processed_html(const std::string& text, const std::string& app_name);

// Writes the shell page of page_file to shell_file.
void process_html_file(std::filesystem::path page_file, std::filesystem::path app_name,
                       std::filesystem::path shell_file);
}  // namespace htmlpp
