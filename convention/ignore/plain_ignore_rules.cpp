#include "convention/ignore/plain_ignore_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
namespace {
// Whether every element of a path written with '/' passes `check`.
template <typename Check>
bool every_element(std::string_view path, Check check) {
  std::size_t start = 0;
  for (;;) {
    const auto end = std::min(path.find('/', start), path.size());
    if (!check(path.substr(start, end - start))) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// Elements separated by single '/', none empty, "." or "..": a path the matcher reads as it is written.
bool is_clean_relative(std::string_view path) {
  return !path.empty() && every_element(path, [](std::string_view element) {
    return !element.empty() && element != "." && element != "..";
  });
}

// Separators, and characters that no pattern syntax gives a meaning to.
bool is_literal(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '.' || c == '_' || c == '-' ||
           c == '+' || c == '@';
  });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// The settings the matcher's repository is made with; a case-insensitive match or an excludes file would change
// the answers.
bool is_plain_setting(std::string_view line) {
  if (line.empty() || line == "[core]") return true;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const auto key = lower(trimmed(line.substr(0, equals)));
  const auto value = lower(trimmed(line.substr(equals + 1)));
  static const std::array<std::string_view, 5> harmless = {"bare", "repositoryformatversion", "filemode", "worktree",
                                                           "logallrefupdates"};
  return std::find(harmless.begin(), harmless.end(), key) != harmless.end() ||
         (key == "ignorecase" && value == "false");
}

template <typename Line>
bool every_line(const std::string& text, Line plain) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    if (!plain(std::string_view(text).substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}
}  // namespace

void plain_ignore_rules::add(std::string_view rule) {
  // A blank line or a comment of an ignore file is no rule.
  if (!plain_ || rule.empty() || rule.starts_with('#')) return;
  const auto path = rule.substr(std::min<std::size_t>(1, rule.size()));
  plain_ = rule.starts_with('/') && is_clean_relative(path) && is_literal(path);
  if (plain_) paths_.emplace_back(path);
}

std::optional<bool> plain_ignore_rules::answer(std::string_view relative) const {
  if (!plain_) return std::nullopt;
  // A folder asked as one ("src/"): the rules here match folders and files alike.
  if (relative.ends_with('/')) relative.remove_suffix(1);
  // The matcher's own rules ".", ".." and ".git" match an element of that name anywhere ("." is the project).
  const auto own_rule = [](std::string_view element) { return element == "." || element == ".." || element == ".git"; };
  if (relative.empty() || !every_element(relative, [](std::string_view element) { return !element.empty(); }))
    return std::nullopt;
  if (!every_element(relative, [&](std::string_view element) { return !own_rule(element); })) return true;
  for (const auto& path : paths_)
    if (relative.starts_with(path) && (relative.size() == path.size() || relative[path.size()] == '/'))
      return true;
  return false;
}

bool scratch_repository_adds_no_rules(const std::filesystem::path& repository_dir) {
  // Not made yet: the matcher makes it with the settings below and nothing else.
  std::error_code ignored;
  if (std::filesystem::symlink_status(repository_dir, ignored).type() == std::filesystem::file_type::not_found)
    return true;
  std::error_condition unreadable;
  const auto config = qeb::file::to_string((repository_dir / "config").string(), unreadable);
  if (unreadable || !every_line(config, [](std::string_view line) { return is_plain_setting(trimmed(line)); }))
    return false;
  const auto exclude = qeb::file::to_string((repository_dir / "info" / "exclude").string(), unreadable);
  if (unreadable) return unreadable == std::errc::no_such_file_or_directory;
  return every_line(exclude, [](std::string_view line) { return line.empty() || line.starts_with('#'); });
}

bool scratch_repository_ignores_case(const std::filesystem::path& repository_dir) {
  std::error_condition unreadable;
  const auto config = qeb::file::to_string((repository_dir / "config").string(), unreadable);
  if (unreadable) return false;
  bool in_core = false;
  bool ignores_case = false;
  every_line(config, [&](std::string_view line) {
    line = trimmed(line);
    if (line.starts_with('[')) {
      in_core = lower(line) == "[core]";
      return true;
    }
    const auto equals = line.find('=');
    if (!in_core || lower(trimmed(line.substr(0, equals))) != "ignorecase") return true;
    // A key without a value is true.
    const auto value = equals == std::string_view::npos ? std::string("true") : lower(trimmed(line.substr(equals + 1)));
    ignores_case = value == "true" || value == "yes" || value == "on" || value == "1";
    return true;
  });
  return ignores_case;
}

std::string scratch_repository_excluded(const std::filesystem::path& repository_dir) {
  std::error_condition unreadable;
  auto exclude = qeb::file::to_string((repository_dir / "info" / "exclude").string(), unreadable);
  return unreadable ? std::string() : exclude;
}
}  // namespace lacuret
