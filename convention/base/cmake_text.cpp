#include "convention/base/cmake_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convention/base/char_set.hpp"

namespace lacuret {
namespace {
namespace fs = std::filesystem;

// Each directory's canonical form relative to the base, resolved once for all the files it holds.
struct relative_dir {
  fs::path path;
  // Whether a file's relative path is this one joined with its name: not when the directory is the base or one
  // of its parents, where the name meets the base's own elements.
  bool joins;
  // The names of the symbolic links in the directory, sorted, read once for all its files; nothing when it
  // could not be read.
  std::optional<std::vector<std::string>> links;
};

// A directory holds hundreds of sources and seldom a link: one listing replaces a status call per file.
std::optional<std::vector<std::string>> symbolic_links_in(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  if (!listing) return std::nullopt;
  std::vector<std::string> links;
  while (const dirent* entry = readdir(listing.get())) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      if (S_ISLNK(status.st_mode)) type = DT_LNK;
    }
    if (type == DT_LNK) links.emplace_back(entry->d_name);
  }
  std::sort(links.begin(), links.end());
  return links;
}

// A map searched with a view of a path, without a string made for each file.
using relative_dirs = std::unordered_map<std::string, relative_dir, text_hash, std::equal_to<>>;

// fs::relative(p, canonical_base), with the work done once per directory: an existing entry that is no symbolic
// link is its canonical parent joined with its own name.
std::string relative_in(std::string_view text, const fs::path& canonical_base, relative_dirs& dirs) {
  const auto slow = [&] { return fs::weakly_canonical(fs::path(text)).lexically_relative(canonical_base).native(); };
  if (text.empty() || text.front() != '/' || text.back() == '/') return slow();
  const auto slash = text.rfind('/');
  const std::string_view name = text.substr(slash + 1);
  if (name == "." || name == "..") return slow();
  auto parent_end = slash;
  while (parent_end > 0 && text[parent_end - 1] == '/') --parent_end;
  const std::string_view parent = parent_end == 0 ? std::string_view("/") : text.substr(0, parent_end);
  auto dir = dirs.find(parent);
  if (dir == dirs.end()) {
    dir = dirs.try_emplace(std::string(parent)).first;
    std::error_code ec;
    dir->second.path = fs::canonical(dir->first, ec).lexically_relative(canonical_base);
    const auto last = dir->second.path.filename();
    dir->second.joins = !ec && !dir->second.path.empty() && last != "." && last != "..";
    if (dir->second.joins) dir->second.links = symbolic_links_in(dir->first);
  }
  if (!dir->second.joins || !dir->second.links) return slow();
  // A link is resolved; a name that is missing comes out the same either way: weakly_canonical keeps it as is.
  const auto& links = *dir->second.links;
  if (std::binary_search(links.begin(), links.end(), name)) return slow();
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
  std::string out;
  append_cmake_path_argument(out, path);
  return out;
}

void append_cmake_path_argument(std::string& out, const std::string& path) {
  static constexpr char_set needs_quotes(" \t;\"()#$\\");
  if (needs_quotes.find_in(path) == std::string::npos) {
    out += path;
    return;
  }
  out += '"';
  out += cmake_escape(path);
  out += '"';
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

bool cmake_can_carry_name(std::string_view name) {
  static constexpr char_set breaking("\n\r\\");
  if (breaking.find_in(name) != std::string_view::npos) return false;
  for (auto dollar = name.find('$'); dollar != std::string_view::npos; dollar = name.find('$', dollar + 1)) {
    auto next = dollar + 1;
    while (next < name.size() && (std::isalnum(static_cast<unsigned char>(name[next])) || name[next] == '_')) ++next;
    if (next < name.size() && (name[next] == '{' || (next == dollar + 1 && name[next] == '<'))) return false;
  }
  return true;
}

std::string printable_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string spaced_filelist(const std::set<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& p : paths) out += cmake_path_argument(p.string()) + " ";
  return out;
}

std::string spaced_filelist(const path_set& paths) {
  std::string out;
  for (const auto& p : paths) {
    append_cmake_path_argument(out, p);
    out += ' ';
  }
  return out;
}

std::set<std::filesystem::path> relativise_paths(const std::set<std::filesystem::path>& paths,
                                                 const std::filesystem::path& base) {
  const auto canonical_base = fs::weakly_canonical(base);
  relative_dirs dirs;
  std::set<std::filesystem::path> out;
  // The input's order mostly carries over: the hint saves most comparisons.
  for (const auto& p : paths) out.emplace_hint(out.end(), relative_in(p.native(), canonical_base, dirs));
  return out;
}

path_set relativise_paths(const path_set& paths, const std::filesystem::path& base) {
  const auto canonical_base = fs::weakly_canonical(base);
  relative_dirs dirs;
  path_set out;
  for (const auto& p : paths) out.emplace_hint(out.end(), relative_in(p, canonical_base, dirs));
  return out;
}

std::string relative_text(std::string_view text, const fs::path& base) {
  const std::string& prefix = base.native();
  const bool plain_base = !prefix.empty() && prefix.front() == '/' && prefix.back() != '/';
  if (plain_base && text.size() > prefix.size() + 1 && text.starts_with(prefix) && text[prefix.size()] == '/' &&
      text[prefix.size() + 1] != '/' && text.find("//", prefix.size() + 1) == std::string_view::npos)
    return std::string(text.substr(prefix.size() + 1));
  return fs::path(text).lexically_relative(base).string();
}

std::string quoted_path(const std::string& path) {
  std::string out;
  append_quoted_path(out, path);
  return out;
}

void append_quoted_path(std::string& out, std::string_view path) {
  out += '"';
  for (char c : path) {
    if (c == '"' || c == '&') out += '&';
    out += c;
  }
  out += '"';
}
}  // namespace lacuret
