#include "convention/building/build_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "convention/base/build_tree.hpp"
#include "qeb/file.hpp"
#include "qeb/read_ahead.hpp"
#include "web/sha1.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
std::string text_of(const fs::path& file) {
  std::error_condition missing;
  return qeb::file::source_text(file.string(), missing);
}

std::string file_identity(const fs::path& real, int depth);

// A script that starts a compiler (a launcher first on PATH) is known by its text and by the programs it names by
// their absolute paths: one of them updated in place is another compiler.
std::string script_identity(const fs::path& script, int depth) {
  char start[2] = {};
  // Read with the system's calls: every build asks this of its compilers, and a stream costs more than the read.
  const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  const bool is_script = ::read(fd, start, 2) == 2 && start[0] == '#' && start[1] == '!';
  ::close(fd);
  if (!is_script) return {};
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(script.string(), unreadable);
  if (unreadable) return {};
  std::string identity = " script " + sha1::to_hex(sha1::hash(text));
  if (depth >= 3) return identity;
  const auto in_path = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("/._+-").find(c) != std::string_view::npos;
  };
  std::vector<std::string> named;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/' || (i > 0 && in_path(text[i - 1]))) continue;
    std::size_t end = i;
    while (end < text.size() && in_path(text[end])) ++end;
    named.emplace_back(text.substr(i, end - i));
    i = end;
  }
  for (const auto& path : named) {
    std::error_code ec;
    const auto real = fs::canonical(path, ec);
    if (!ec && fs::is_regular_file(real, ec) && ::access(real.c_str(), X_OK) == 0 && real != script)
      identity += " runs " + file_identity(real, depth + 1);
  }
  return identity;
}

std::string file_identity(const fs::path& real, int depth) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return real.string() + " (not found)";
  return real.string() + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + script_identity(real, depth);
}

// Where a compiler named as CMake is given it runs from, and what tells that its file changed.
// The first executable regular file of that name in the folders of PATH ("." for an empty one); empty when none.
// Looked up with the system's calls: every build asks this of its compilers.
std::string on_path(const std::string& name) {
  const char* const path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  std::string candidate;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    candidate.assign(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

std::string compiler_identity(const std::string& name) {
  const fs::path found = name.find('/') != std::string::npos ? fs::path(name) : fs::path(on_path(name));
  std::error_code ec;
  const auto real = found.empty() ? fs::path() : fs::canonical(found, ec);
  struct stat st {};
  if (real.empty() || ec || ::stat(real.c_str(), &st) != 0) return name + " (not found)";
  return name + " " + file_identity(real, 0);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The compilers `set(CMAKE_C_COMPILER <name>)` and `set(CMAKE_CXX_COMPILER "<name>")` name in `text`, in order. Read
// by hand: a regular expression over the toolchain cost a build with nothing to do a tenth of its own work.
std::vector<std::string> compilers_set_in(std::string_view text) {
  std::vector<std::string> compilers;
  const auto skip_blanks = [&](std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
  };
  for (auto at = text.find("set"); at != std::string_view::npos; at = text.find("set", at + 1)) {
    std::size_t i = skip_blanks(at + 3);
    if (i >= text.size() || text[i] != '(') continue;
    i = skip_blanks(i + 1);
    const auto rest = text.substr(i);
    if (rest.starts_with("CMAKE_C_COMPILER"))
      i += std::string_view("CMAKE_C_COMPILER").size();
    else if (rest.starts_with("CMAKE_CXX_COMPILER"))
      i += std::string_view("CMAKE_CXX_COMPILER").size();
    else
      continue;
    const std::size_t name_end = i;
    i = skip_blanks(i);
    if (i == name_end) continue;
    if (i < text.size() && text[i] == '"') ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i]) && text[i] != '"' && text[i] != ')') ++i;
    if (i > start) compilers.emplace_back(text.substr(start, i - start));
  }
  return compilers;
}
}  // namespace

const std::vector<const char*> configure_variables = {"CC",      "CXX",     "CFLAGS",
                                                       "CXXFLAGS", "LDFLAGS", "CMAKE_C_COMPILER_LAUNCHER",
                                                       "CMAKE_CXX_COMPILER_LAUNCHER"};

std::string configure_environment(const build_tools_t& tools) {
  return tools.environment + "compiler " + tools.compiler + "\n";
}

build_tools_t dependency_build_tools(const std::string& target, const fs::path& root_dir) {
  std::string files = text_of(determine_toolchain(target));
  for (const auto& file : option_files(root_dir, target)) {
    std::error_code ec;
    if (fs::exists(file, ec)) files += "\n" + file.lexically_normal().string() + "\n" + text_of(file);
  }

  std::vector<std::string> compilers;
  for (const char* variable : {"CC", "CXX"})
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') compilers.emplace_back(value);
  for (auto& compiler : compilers_set_in(files)) compilers.push_back(std::move(compiler));
  // Named nowhere, CMake takes the first compilers of these names on PATH.
  if (compilers.empty()) compilers = {"cc", "c++"};

  build_tools_t tools;
  for (const char* variable : configure_variables) {
    const char* value = std::getenv(variable);
    tools.environment += std::string(variable) + (value != nullptr ? "=" + std::string(value) : "") + "\n";
  }
  tools.toolchain = sha1::to_hex(sha1::hash(files));
  for (const auto& compiler : compilers)
    tools.compiler += (tools.compiler.empty() ? "" : "; ") + compiler_identity(compiler);
  return tools;
}
}  // namespace lacuret
