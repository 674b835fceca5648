/*
 * Both entry points for pages with embedded C++ throw std::runtime_error at once, before reading a
 * page or writing any output.
 */
#include "convention/html_page_output.hpp"

#include <stdexcept>

namespace htmlpp {
namespace {
[[noreturn]] void not_available() {
  throw std::runtime_error("HTML pages with embedded C++ are not available yet");
}
}  // namespace

void preprocess(std::string, std::string) { not_available(); }

void process_html_file(std::filesystem::path, std::filesystem::path, std::filesystem::path) { not_available(); }
}  // namespace htmlpp
