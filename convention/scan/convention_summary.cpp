/*
 * Prints what a scan of the project found to the information log. The summary goes from the
 * library and its .cpp files to the programs with their sources, then to the ignore rules when
 * verbosity is 2 or more. A separate function names the sources that belong to neither. Both
 * functions only read the layout, and both shorten paths against canonical_project.
 */
#include <ostream>

#include "console/log.hpp"
#include "console/termcolor.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/scan/convention_summary.hpp"

namespace lacuret {
namespace fs = std::filesystem;

void print_convention_summary(const project_layout_t& layout, const fs::path& canonical_project,
                              const kuzoignore_t& ignore) {
  log::info() << "convention build summary :" << std::endl;
  log::info() << "==========================" << std::endl;
  log::info() << std::endl;
  log::info() << "  " << layout.name << " library" << std::endl;
  // The eight fixed signs cover " library", so the rule is as long as the title: a name of 3
  // characters gives 3 + 8 = 11.
  log::info() << "  " << std::string(layout.name.size(), '=') << "========" << std::endl;
  log::info() << std::endl;

  // The stream is kept so that either branch continues this line, which the single std::endl after
  // them closes.
  std::ostream& library = log::info() << "  ";
  if (layout.library_sources.empty()) {
    library << " no .cpp files, header only.";
  } else {
    // One write for the whole list: a large project names thousands of sources here.
    std::string files = ".cpp files : ";
    for (const auto& source : layout.library_sources) {
      append_quoted_path(files, relative_text(source, canonical_project));
      files += ' ';
    }
    library << files;
  }
  library << std::endl;
  log::info() << std::endl;

  if (!layout.programs.empty()) {
    log::info() << termcolor::cyan << "  executables" << std::endl;
    log::info() << termcolor::cyan << "  ===========" << std::endl;
    log::info() << std::endl;
    for (const auto& [dir, programs] : layout.programs) {
      // Worked out from the path text alone, without touching the disk. With the project at /p,
      // /p/tools/gen.cpp is listed as "tools/gen", and a program directly in /p as "./gen".
      const auto dir_name = dir.lexically_relative(canonical_project);
      for (const auto& program : programs) {
        log::info() << termcolor::cyan << "    * " << (dir_name / program.main_file.stem()).string() << std::endl;
        std::ostream& cpps = log::info() << termcolor::cyan << "       + cpps : "
                                         << relative_text(program.main_file.native(), canonical_project);
        for (const auto& source : program.sources) cpps << " " << relative_text(source.native(), canonical_project);
        cpps << std::endl;
        log::info() << std::endl;
      }
    }
  }

  if (log::verbosity >= 2) {
    log::info() << std::endl;
    log::info() << "  ignored" << std::endl;
    log::info() << "  =======" << std::endl;
    log::info() << "  i.e. -x, --exclude cli parameters." << std::endl;
    // Blank lines and comments of ignore files leave empty rules, which ignore nothing.
    for (const auto& rule : ignore.rules())
      if (!rule.empty()) log::info() << "    * " << rule << std::endl;
  }
  // The program lines switch to cyan and nothing before this point in the function switches it
  // off.
  log::info() << termcolor::reset << std::endl;
}

void print_sources_compiled_nowhere(const project_layout_t& layout, const fs::path& canonical_project) {
  if (layout.outside_sources.empty()) return;
  std::ostream& line = log::info() << "Sources outside the source directories, compiled in no program:";
  for (const auto& source : layout.outside_sources)
    line << " " << quoted_path(relative_text(source, canonical_project));
  line << "; put them in a source directory or next to a program" << std::endl;
}
}  // namespace lacuret
