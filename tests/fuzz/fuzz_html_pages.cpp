// The splitter of HTML pages with C++ scripts. The C++ text keeps the page's length and offsets (every byte
// is the page's own or a blank, all blanks for a page without C++); the shell page either carries the loader
// or is refused for want of a body, in the one line the program reports (qeb::input_error).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convention/scan/html_pages.hpp"
#include "qeb/input_error.hpp"

namespace {
bool all_blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

const std::string& loader() {
  static const std::string text = [] {
    std::string filled = htmlpp::detail::html_wasm_loader_scripts_tpl;
    const std::string placeholder = "{{app_name}}";
    for (std::size_t at = filled.find(placeholder); at != std::string::npos; at = filled.find(placeholder, at))
      filled.replace(at, placeholder.size(), "app");
    return filled;
  }();
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);

  const std::string cpp = htmlpp::preprocess(page);
  if (cpp.size() != page.size()) std::abort();
  for (std::size_t i = 0; i < cpp.size(); ++i)
    if (cpp[i] != ' ' && cpp[i] != page[i]) std::abort();
  if (!htmlpp::is_html_with_cpp_embedded(page) && !all_blank(cpp)) std::abort();

  try {
    const std::string shell = htmlpp::generate_processed_html(page, "app");
    if (shell.find(loader()) == std::string::npos) std::abort();
  } catch (const qeb::input_error&) {
  }
  return 0;
}
