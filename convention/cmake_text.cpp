#include "convention/cmake_text.hpp"

#include <string_view>
#include <unordered_map>

namespace lacuret {
namespace {
namespace fs = std::filesystem;

// Each directory's canonical form relative to the base, resolved once for all the files it holds.
struct relative_dir {
  fs::path path;
  // Whether a file's relative path is this one joined with its name: not when the directory is the base or one
  // of its parents, where the name meets the base's own elements.
  bool joins;
};

// fs::relative(p, canonical_base), with the work done once per directory: an existing entry that is no symbolic
// link is its canonical parent joined with its own name.
fs::path relative_in(const fs::path& p, const fs::path& canonical_base,
                     std::unordered_map<std::string, relative_dir>& dirs) {
  const std::string& text = p.native();
  const auto slow = [&] { return fs::weakly_canonical(p).lexically_relative(canonical_base); };
  if (text.empty() || text.front() != '/' || text.back() == '/') return slow();
  const auto slash = text.rfind('/');
  const std::string_view name = std::string_view(text).substr(slash + 1);
  if (name == "." || name == "..") return slow();
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  if (ec || !fs::exists(status) || fs::is_symlink(status)) return slow();
  auto parent_end = slash;
  while (parent_end > 0 && text[parent_end - 1] == '/') --parent_end;
  auto [dir, added] = dirs.try_emplace(parent_end == 0 ? std::string("/") : text.substr(0, parent_end));
  if (added) {
    dir->second.path = fs::canonical(dir->first).lexically_relative(canonical_base);
    const auto last = dir->second.path.filename();
    dir->second.joins = !dir->second.path.empty() && last != "." && last != "..";
  }
  if (!dir->second.joins) return slow();
  std::string joined = dir->second.path.native();
  joined += '/';
  joined += name;
  return joined;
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
  const auto canonical_base = fs::weakly_canonical(base);
  std::unordered_map<std::string, relative_dir> dirs;
  std::set<std::filesystem::path> out;
  // The input's order mostly carries over: the hint saves most comparisons.
  for (const auto& p : paths) out.emplace_hint(out.end(), relative_in(p, canonical_base, dirs));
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
