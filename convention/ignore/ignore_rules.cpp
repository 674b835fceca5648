#include "convention/ignore/ignore_rules.hpp"

#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace {
const char* const ignore_file_name = ".kuzoignore";

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Anchors a rule written in the directory `base` (not the project itself).
std::string anchored(const std::string& rule, const std::string& base) {
  if (!rule.empty() && rule.front() == '/') return base + rule;
  return base + "/**/" + rule;
}
}  // namespace

std::string get_transformed_line_from_qvvvkignore(std::string line, const std::filesystem::path& base) {
  std::size_t first = 0;
  while (first < line.size() && is_white_space(line[first])) ++first;
  line.erase(0, first);
  if (line.empty() || line.front() == '#') return {};
  const std::string base_text = base.string();
  if (base_text == ".") return line;
  // "sub/**/!x" would never re-include anything: the negation goes in front.
  if (line.front() == '!' && line.size() > 1) return "!" + anchored(line.substr(1), base_text);
  return anchored(line, base_text);
}

namespace {
std::vector<std::string> rules_of(const std::filesystem::path& file, const std::filesystem::path& base) {
  const std::string text = qeb::file::source_text(file.string());
  std::vector<std::string> rules;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    rules.push_back(get_transformed_line_from_qvvvkignore(text.substr(start, end - start), base));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rules;
}
}  // namespace

std::vector<std::string> read_ignore_file(const std::filesystem::path& file, const std::filesystem::path& project) {
  return rules_of(file, std::filesystem::relative(file.parent_path(), project));
}

std::vector<std::string> add_kuzoignore(const std::filesystem::path& dir, const std::filesystem::path& project) {
  return read_ignore_file(dir / ignore_file_name, project);
}

bool kuzoignore_exists_in(const std::filesystem::path& dir) {
  return qeb::file::is_regular_or_noted((dir / ignore_file_name).string());
}

std::vector<std::string> get_general_ignore_rule(const std::filesystem::path& /*project*/) {
  // These files are the user's and the distribution's rules for every project: each applies as if it were the
  // project's own top-level ignore file, wherever it lies.
  std::vector<std::string> rules;
  const auto distro_dir = distro::get_distro_dir();
  if (kuzoignore_exists_in(distro_dir)) rules = rules_of(distro_dir / ignore_file_name, ".");
  const auto tool_home = distro::get_kuzo_dir();
  if (kuzoignore_exists_in(tool_home)) {
    auto home_rules = rules_of(tool_home / ignore_file_name, ".");
    rules.insert(rules.begin(), home_rules.begin(), home_rules.end());
  }
  return rules;
}
}  // namespace lacuret
