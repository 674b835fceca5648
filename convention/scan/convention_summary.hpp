#pragma once
#include <filesystem>

#include "convention/ignore/kuzoignore.hpp"
#include "convention/scan/scan_findings.hpp"

namespace lacuret {
void print_convention_summary(const project_layout_t& layout, const std::filesystem::path& canonical_project,
                              const kuzoignore_t& ignore);
// One information line naming the sources that no program and no library compiles, when there are any.
void print_sources_compiled_nowhere(const project_layout_t& layout, const std::filesystem::path& canonical_project);
}  // namespace lacuret
