/*
 * Recognises the root at the start of a path by its text alone, without touching the file system.
 */
#include "cloud/path_root.hpp"

#include <algorithm>
#include <boost/regex.hpp>
#include <cctype>
#include <stdexcept>

namespace lacuret {
std::string get_absolute_path_root(const std::filesystem::path& path) {
  static const boost::regex root("^(/|[a-zA-Z]:)");
  boost::smatch match;
  const std::string text = path.string();
  if (!boost::regex_search(text, match, root))
    throw std::runtime_error("Path '" + text + "' did not have a proper absolute path root");
  std::string found = match[1].str();
  // "C:/work" gives "c:" and "/home" gives "/", while "work/a" has already thrown above.
  std::transform(found.begin(), found.end(), found.begin(), [](unsigned char c) { return std::tolower(c); });
  return found;
}

bool is_windows_path_root(std::string text) {
  // The size check comes first, so that text[1] exists.
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}
}  // namespace lacuret
