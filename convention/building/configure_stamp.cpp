#include "convention/building/configure_stamp.hpp"

#include <map>
#include <string_view>
#include <system_error>

#include "convention/base/cache_text.hpp"

#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

const char* const CONFIGURE_STAMP = ".kuzo-configured";

namespace {
const std::string STAMP_HEADER = "kuzo configure stamp 2\n";
const std::string STAMP_ENVIRONMENT = "environment\n";
const std::string STAMP_END = "end\n";

// Each word with its length first, so that words holding line breaks cannot run into each other, then the
// environment, and an end line, so that a stamp cut short never matches.
std::string stamp_text(const std::vector<std::string>& command, const std::string& environment) {
  std::string text = STAMP_HEADER;
  for (const auto& word : command) put_word(text, word);
  text += STAMP_ENVIRONMENT;
  put_word(text, environment);
  return text + STAMP_END;
}

struct stamp_content {
  std::vector<std::string> command;
  std::string environment;
};

// The command and environment a whole stamp holds; nothing for another stamp.
std::optional<stamp_content> read_stamp(const std::string& stamp) {
  cache_text_reader in(stamp);
  if (!in.literal(STAMP_HEADER)) return std::nullopt;
  stamp_content content;
  std::string_view word;
  while (!in.literal(STAMP_ENVIRONMENT)) {
    if (!in.word(word)) return std::nullopt;
    content.command.emplace_back(word);
  }
  if (!in.word(word) || !in.literal(STAMP_END) || !in.at_end()) return std::nullopt;
  content.environment = word;
  return content;
}

// What a configure command sets that CMake keeps in its cache, by what names it: a variable ("-DNAME") whatever
// its value, the generator, toolset and platform ("-G", "-T", "-A") with theirs, and any other word itself.
std::map<std::string, std::string> cached_settings(const std::vector<std::string>& command) {
  std::map<std::string, std::string> settings;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const std::string& word = command[i];
    const std::string option = word.substr(0, 2);
    if (option == "-D" || option == "-G" || option == "-T" || option == "-A") {
      const std::string value = word.size() > 2 ? word.substr(2) : i + 1 < command.size() ? command[++i] : "";
      if (option == "-D")
        settings["-D" + value.substr(0, value.find_first_of(":="))] = value;
      else
        settings[option] = value;
    } else {
      settings[word];
    }
  }
  return settings;
}

// Why CMake's cache of the last configure would keep what `command` no longer asks for: a variable no longer
// set stays set, and another generator, toolset or platform is refused.
std::optional<std::string> setting_dropped(const std::vector<std::string>& before,
                                           const std::vector<std::string>& command) {
  const auto now = cached_settings(command);
  for (const auto& [name, value] : cached_settings(before)) {
    const auto kept = now.find(name);
    if (kept == now.end())
      return name.rfind("-D", 0) == 0 ? name.substr(2) + " is no longer set on the configure command"
                                      : "\"" + name + "\" is no longer on the configure command";
    if ((name == "-G" || name == "-T" || name == "-A") && kept->second != value)
      return name + " " + value + " is now " + name + " " + kept->second;
  }
  return std::nullopt;
}

// The name a line of the environment text sets: up to its "=", or the whole line for an unset variable, or its
// first word.
std::string_view line_name(std::string_view line) { return line.substr(0, line.find_first_of("= ")); }

std::map<std::string_view, std::string_view> lines_by_name(std::string_view text) {
  std::map<std::string_view, std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    lines.emplace(line_name(line), line);
    start = end + 1;
  }
  return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file a generator writes last, whose absence means CMake never finished generating; none for generators
// whose files are not known here (they always configure).
std::optional<std::string> generator_build_file(const std::string& generator) {
  if (contains(generator, "Ninja")) return "build.ninja";
  if (ends_with(generator, "Makefiles")) return "Makefile";
  return std::nullopt;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

std::optional<std::string> configure_reason(const fs::path& build_dir, const std::string& generator,
                                            const std::vector<std::string>& command, const std::string& environment,
                                            bool generated_files_changed) {
  if (!is_file(build_dir / "CMakeCache.txt")) return "no CMakeCache.txt in the build directory";
  const auto build_file = generator_build_file(generator);
  if (!build_file) return "the generator " + generator + " is always configured";
  if (!is_file(build_dir / *build_file)) return "no " + *build_file + " in the build directory";
  std::error_condition unreadable;
  const std::string stamp =
      qeb::file::to_string((build_dir / CONFIGURE_STAMP).string(), unreadable, qeb::file::links::refused);
  if (unreadable) return "no configure finished in the build directory";
  if (stamp != stamp_text(command, environment)) return "the configure command changed";
  if (generated_files_changed) return "a generated recipe or toolchain file changed";
  return std::nullopt;
}

std::optional<std::string> configure_afresh_reason(const fs::path& build_dir, const std::vector<std::string>& command,
                                                   const std::string& environment) {
  if (!is_file(build_dir / "CMakeCache.txt")) return std::nullopt;
  std::error_condition unreadable;
  const auto before = read_stamp(
      qeb::file::to_string((build_dir / CONFIGURE_STAMP).string(), unreadable, qeb::file::links::refused));
  // The stamp goes before every configure: a cache without a whole one is what a failed or killed configure left.
  if (unreadable || !before) return "the last configure did not finish";
  // The same command drops nothing.
  if (before->command != command)
    if (const auto dropped = setting_dropped(before->command, command)) return dropped;
  if (before->environment == environment) return std::nullopt;
  const auto was = lines_by_name(before->environment);
  const auto is = lines_by_name(environment);
  std::string names;
  const auto differs = [&](std::string_view name) {
    const auto a = was.find(name);
    const auto b = is.find(name);
    return a == was.end() || b == is.end() || a->second != b->second;
  };
  for (const auto& [name, line] : is)
    if (differs(name)) names += (names.empty() ? "" : ", ") + std::string(name);
  for (const auto& [name, line] : was)
    if (!is.count(name)) names += (names.empty() ? "" : ", ") + std::string(name);
  return names + " changed since the last configure";
}

void forget_configure(const fs::path& build_dir) {
  std::error_code ec;
  fs::remove(build_dir / CONFIGURE_STAMP, ec);
  if (ec) throw fs::filesystem_error("cannot remove the configure stamp", build_dir / CONFIGURE_STAMP, ec);
}

void remember_configure(const fs::path& build_dir, const std::vector<std::string>& command,
                        const std::string& environment) {
  qeb::file::from_string((build_dir / CONFIGURE_STAMP).string(), stamp_text(command, environment));
}
}  // namespace lacuret
