#include "convention/configure_stamp.hpp"

#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
namespace fs = std::filesystem;

const char* const CONFIGURE_STAMP = ".kuzo-configured";

namespace {
const std::string STAMP_HEADER = "kuzo configure stamp 1\n";
const std::string STAMP_END = "end\n";

// Each word with its length first, so that words holding line breaks cannot run into each other, and an end
// line, so that a stamp cut short never matches.
std::string stamp_text(const std::vector<std::string>& command) {
  std::string text = STAMP_HEADER;
  for (const auto& word : command) text += std::to_string(word.size()) + ":" + word + "\n";
  return text + STAMP_END;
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
                                            const std::vector<std::string>& command, bool generated_files_changed) {
  if (!is_file(build_dir / "CMakeCache.txt")) return "no CMakeCache.txt in the build directory";
  const auto build_file = generator_build_file(generator);
  if (!build_file) return "the generator " + generator + " is always configured";
  if (!is_file(build_dir / *build_file)) return "no " + *build_file + " in the build directory";
  std::error_condition unreadable;
  const std::string stamp =
      qeb::file::to_string((build_dir / CONFIGURE_STAMP).string(), unreadable, qeb::file::links::refused);
  if (unreadable) return "no configure finished in the build directory";
  if (stamp != stamp_text(command)) return "the configure command changed";
  if (generated_files_changed) return "a generated recipe or toolchain file changed";
  return std::nullopt;
}

void forget_configure(const fs::path& build_dir) {
  std::error_code ec;
  fs::remove(build_dir / CONFIGURE_STAMP, ec);
  if (ec) throw fs::filesystem_error("cannot remove the configure stamp", build_dir / CONFIGURE_STAMP, ec);
}

void remember_configure(const fs::path& build_dir, const std::vector<std::string>& command) {
  qeb::file::from_string((build_dir / CONFIGURE_STAMP).string(), stamp_text(command));
}
}  // namespace lacuret
