/*
 * Writes the help screen to standard output in one fixed sequence: version and distribution id,
 * cloud commands, local commands, options for all commands, targets. The option texts come from
 * the two parsers, so they follow the option definitions; command descriptions and targets are
 * written out here and need changing by hand.
 */
#include "app/help.hpp"

#include <iostream>
#include <sstream>

#include "app/project_links.hpp"
#include "console/termcolor.hpp"

namespace lacuret {
namespace {
// Used for display only, in this order; nothing here checks a requested target against it.
const char* const supported_targets[] = {"wasm-cxx17", "linux-cxx17", "windows-cxx17", "macos-cxx17",
                                         "vs-16-2019-win64-cxx17"};

// Has the signature of a stream manipulator, so `out << mark` calls it. The closing reset keeps
// bold and colour from spreading to the text that follows.
std::ostream& mark(std::ostream& out) {
  return out << termcolor::bold << termcolor::bright_magenta << "kuzo" << termcolor::reset;
}

// The parser's own listing, every line indented by six blanks.
std::string listing(const lyra::cli_parser& parser) {
  // Collected in memory first, because the parser writes straight to a stream and its line breaks
  // have to be rewritten. The first indent is written here, as no line break comes before it.
  std::ostringstream text;
  text << "      ";
  parser.writeToStream(text);
  std::string indented;
  // Puts six blanks after each line break: "a\nb" becomes "a\n      b", after the leading indent.
  // Both arms are std::string so that the conditional has one type.
  for (const char c : text.str()) indented += c == '\n' ? std::string("\n      ") : std::string(1, c);
  return indented;
}
}  // namespace

void show_help(const lyra::cli_parser& help_parser, const lyra::cli_parser& main_parser, std::string version,
               std::string distro_id) {
  std::ostream& out = std::cout;
  // Most blocks from here on end with a line break and three blanks, which indent the start of the
  // next block; changing the end of one shifts its successor.
  out << mark << " - " << termcolor::bright_white << version << termcolor::reset << " - c++ companion." << "\n"
      << "\n";
  out << "Simply write code, " << mark << " will do the rest.\n" << "\n" << "\n   " << mark
      << " distro id : " << distro_id << "\n\n\n   ";
  out << "kuzonet cloud commands : \n   " << "----------                  \n   ";
  out << mark
      << " connect : connects to kuzonet or the provided env:KUZO_ENDPOINT and synchronizes the access tokens vault"
      << "\n\n   ";
  out << mark << " build : remotely build on kuzonet remote build nodes \n" << "   e.g. " << mark
      << " build . -t linux-cxx17" << "\n\n   ";
  out << mark << " .run : remotely run the kuzo command on a compatible environment\n" << "   e.g. " << mark
      << " -t linux-cxx17 .run build/linux-cxx17/bin/app" << "\n\n\n   ";
  out << "kuzo local commands : \n   " << "----                  \n";
  out << mark
      << " <dir> : for the sources in <dir> downloads dependencies,\n"
         "                 compiles and run by conventions. \n\n"
      << listing(main_parser) << "\n   ";
  out << mark
      << " run <command> : run any <command> with environment set by kuzo.\n"
         "                 Allows to access intrinsic compilers and tools. \n"
         "                 If the command is given between \"\" it will be executed by the shell,\n"
         "                 otherwise the executable pointed will be taken. Both are valid : \n"
         "                   * kuzo run \"node --version\" \n"
         "                   * kuzo run node --version \n\n   ";
  out << " cmaketpl : Create CMake templates with inline help that you can tweak\n"
         "                 Not Recommend : please see "
      << kuzo::cli::CONVENTION_PAGE << "\n\n   ";
  out << mark
      << " ci : Enable Continuous Integration with Github-CI for your project. \n\n\n   Options for all commands : \n"
      << listing(help_parser) << "\n";
  out << "   Supported Targets : \n   =================== \n    "
      << "Remotely available everywhere out-of-the-box with `kuzo build -t <target-name>` with your kuzonet "
         "subscription. \n    ";
  // The separator goes before each target except the first, so none is left dangling after the
  // last.
  bool first = true;
  for (const char* target : supported_targets) {
    if (!first) out << "\n    ";
    first = false;
    out << termcolor::yellow << " * -t " << target << termcolor::reset;
  }
  out << "\n    \n";
  // Flushes the screen before the callers write an error line and end the process.
  out << std::endl;
}
}  // namespace lacuret
