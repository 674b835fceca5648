#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/lyra.hpp"

namespace lacuret {
// The words after the first "--" (empty when there is none or it is the last word).
std::vector<std::string> fill_cmake_option(int argc, const char* const* argv);
}  // namespace lacuret

namespace kuzo::cli {
// The defines named by "-DNAME[=value]" and "/DNAME[=value]" words; a "/D" word that names an existing
// file-system entry is a path, not a define.
std::set<std::string> scan_defines(const std::vector<std::string>& words,
                                   const std::function<bool(const std::string&)>& names_existing_entry);

// Every option of the command line with its default.
struct options_t {
  std::string target = "wasm-cxx17";
  bool monitor = false;
  std::vector<std::string> sources;
  std::string config = "Debug";
  std::optional<std::string> only;
  bool use_cmakelists = false;
  std::string generator;
  std::vector<std::string> excludes;
  std::vector<std::string> tests;
  std::string exclude_test;
  std::optional<unsigned long> jobs;
  bool no_refresh = false;
  std::vector<std::string> define_option;  // shown in the help; defines come from the word scan
  bool cmake_option = false;
  bool dont_check_cli_arg = false;
  bool dont_upgrade = false;
  bool force_upgrade = false;
  bool auto_upgrade = false;
  bool sync_build = false;
  bool clean = false;
  std::string init_with;
  std::string library_name;
  std::string distro_install = "default";
  std::string dir;
  std::string command;
  bool show_help = false;
};

// The parsed and checked command line: options, parsers (kept for the help screen), CMake words, defines.
class command_line {
 public:
  command_line();
  command_line(const command_line&) = delete;
  command_line& operator=(const command_line&) = delete;

  // Parses, runs the strict check, sets the help flag on any failure and collects the defines.
  void read(int argc, const char* const* argv);

  options_t options;
  lyra::cli_parser help_parser;
  lyra::cli_parser main_parser;
  lyra::cli_parser parser;
  std::vector<std::string> known_names;

  std::vector<std::string> cmake_words;
  std::set<std::string> defines;
  int parsed_count = 0;
  bool parse_ok = true;
  std::string parse_message;
  // The parse failed on an option given more than once: its message alone says what to change.
  bool option_repeated = false;
  bool strict_ok = true;
  std::string strict_message;
};
}  // namespace kuzo::cli
