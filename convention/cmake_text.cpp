#include "convention/cmake_text.hpp"

namespace lacuret {
std::string cmake_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == ';') out += '\\';
    out += c;
  }
  return out;
}

std::string cmake_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string cmake_path_argument(const std::string& path) {
  if (path.find_first_of(" \t;\"()#$\\") == std::string::npos) return path;
  return "\"" + cmake_escape(path) + "\"";
}

std::string spaced_filelist(const std::set<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& p : paths) out += cmake_path_argument(p.string()) + " ";
  return out;
}

std::set<std::filesystem::path> relativise_paths(const std::set<std::filesystem::path>& paths,
                                                 const std::filesystem::path& base) {
  std::set<std::filesystem::path> out;
  for (const auto& p : paths) out.insert(std::filesystem::relative(p, base));
  return out;
}

std::string quoted_path(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  return out + "\"";
}
}  // namespace lacuret
