#include "convention/recipe/ide_remote_targets.hpp"

#include "convention/base/cmake_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace {
const std::string block_start = "\nadd_custom_target(remote-linux-cxx17 \"kuzo\" \"build\" ";
const std::string line_start = "add_custom_target(remote-";
const std::string line_end = " ) \n";

// Whether the text from `at` on is a block of remote-target lines and nothing else.
bool only_remote_targets_from(const std::string& text, std::size_t at) {
  std::size_t line = at + 1;  // the block begins with a line break
  int lines = 0;
  while (line < text.size()) {
    if (text.compare(line, line_start.size(), line_start) != 0) return false;
    const auto end = text.find('\n', line);
    if (end == std::string::npos || end + 1 < line_end.size() ||
        text.compare(end + 1 - line_end.size(), line_end.size(), line_end) != 0)
      return false;
    line = end + 1;
    ++lines;
  }
  return lines == 4;
}
}  // namespace

std::string remote_targets_block(const std::filesystem::path& dir) {
  const std::string quoted = cmake_quoted(dir.string());
  const auto line = [&](const std::string& name, const std::string& target, const std::string& generator) {
    return line_start + name + " \"kuzo\" \"build\" " + quoted + " \"-t " + target + "\" \"-G\" \"\\\"\\\"" +
           generator + "\\\"\\\"\"" + line_end;
  };
  return "\n" + line("linux-cxx17", "linux-cxx17", "Eclipse CDT4 - Unix Makefiles") +
         line("wasm-cxx17", "wasm-cxx17", "Eclipse CDT4 - Unix Makefiles") +
         line("macos-cxx17", "clang-cxx17", "Eclipse CDT4 - Unix Makefiles") +
         line("windows-cxx17", "windows-cxx17", "Eclipse CDT4 - MinGW Makefiles");
}

std::string without_remote_targets(const std::string& recipe) {
  // A block ends the text, four whole lines after a line break: only that line break can start it. Searching the
  // whole recipe backwards for the block would compare at each of its characters.
  std::size_t at = recipe.size();
  for (int breaks = 0; breaks < 5 && at != std::string::npos; ++breaks)
    at = at == 0 ? std::string::npos : recipe.rfind('\n', at - 1);
  if (at == std::string::npos || recipe.compare(at, block_start.size(), block_start) != 0 ||
      recipe.find(block_start, at + 1) != std::string::npos || !only_remote_targets_from(recipe, at))
    return recipe;
  return recipe.substr(0, at);
}

void set_remote_targets(const std::filesystem::path& cmakelists, const std::optional<std::filesystem::path>& dir) {
  const std::string text = without_remote_targets(qeb::file::to_string(cmakelists.string()));
  qeb::file::write_if_changed(cmakelists.string(), dir ? text + remote_targets_block(*dir) : text);
}
}  // namespace lacuret
