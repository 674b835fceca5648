#include "convention/cmake_text.hpp"

#include <map>

namespace lacuret {
namespace {
namespace fs = std::filesystem;

// fs::weakly_canonical(p), with the canonical form of each parent directory resolved once: an existing entry
// that is no symbolic link is its canonical parent joined with its own name.
fs::path weakly_canonical_in(const fs::path& p, std::map<fs::path, fs::path>& canonical_dirs) {
  const auto name = p.filename();
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  if (!p.is_absolute() || name.empty() || name == "." || name == ".." || ec || !fs::exists(status) ||
      fs::is_symlink(status))
    return fs::weakly_canonical(p);
  auto [dir, added] = canonical_dirs.try_emplace(p.parent_path());
  if (added) dir->second = fs::canonical(dir->first);
  return dir->second / name;
}
}  // namespace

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

std::string cmake_unquoted_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    if (c == ' ' || c == '(' || c == ')' || c == '#' || c == '"' || c == '\\' || c == '$' || c == ';') out += '\\';
    out += c;
  }
  return out;
}

std::string spaced_filelist(const std::set<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& p : paths) out += cmake_path_argument(p.string()) + " ";
  return out;
}

std::set<std::filesystem::path> relativise_paths(const std::set<std::filesystem::path>& paths,
                                                 const std::filesystem::path& base) {
  // fs::relative(p, base) for each path, without resolving the same directories again for every file.
  const auto canonical_base = fs::weakly_canonical(base);
  std::map<fs::path, fs::path> canonical_dirs;
  std::set<std::filesystem::path> out;
  for (const auto& p : paths) out.insert(weakly_canonical_in(p, canonical_dirs).lexically_relative(canonical_base));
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
