#pragma once
#include <filesystem>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/scan/scan_findings.hpp"

namespace lacuret {
// Adds the include roots the files need to the source directories when these were defaulted, then sorts the
// scanned implementation files into programs (those with an entry point), library sources (inside a source
// directory, not in a test folder) and the others, which go to the programs of their folder. A source that another
// file includes is compiled where that file is, not on its own; a library source only when another library source
// includes it.
void classify_cpps(const kuzoignore_t& ignore, project_layout_t& layout);

// Sources outside the source directories belong to the programs of the nearest directory that contains them:
// a helper in tools/ goes with tools/gen.cpp, not with a program of the project directory. Those linked are taken
// out of `sources`.
void link_related_cpp_together(const std::filesystem::path& canonical_project, path_set& sources,
                               project_layout_t& layout, bool outside_sources);
bool is_name_duplicated(const std::string& name, const std::filesystem::path& relative_path,
                        const programs_by_dir_t& programs);
// test/foo.cpp -> test-foo, a/b/foo.cpp -> a-b-foo, foo.cpp -> foo.
std::string transform_to_dir_relative_executable_name(const executable_t& program);
}  // namespace lacuret
