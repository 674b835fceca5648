#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convention/scan/project_scan.hpp"

namespace lacuret {
// The build tool rebuilds an output only when one of its inputs has a newer modification time. A source restored
// with its old time (a copy keeping times, a moved older file or folder, a link pointed elsewhere), saved while the
// compiler was reading it, or a new header that an include now finds first leaves outputs that no longer match
// their sources. The scan sees each source's stamp, and Ninja's dependency log the other files a compile read:
// such outputs are removed before the build, which makes them again. A file whose status alone moved (a chmod, a
// read, a new hard link) keeps its outputs when its content is what the last scan read.

// The file system's time when the last build began whose changed sources were all looked at, kept in the target's
// directory: a source whose status changed since then (its status change time is set by the system, whatever a
// copy does to its modification time) is looked at again. Nothing before the first such build.
std::optional<std::int64_t> sources_looked_at_since(const std::filesystem::path& target_dir);
void remember_sources_looked_at(const std::filesystem::path& target_dir, std::int64_t since);

// The sources of a scan whose outputs are to be made again: those changed since `since` (or whose stamp differs
// from the one the scan cache holds, or whose content differs from what the cache's last read of a just-changed
// file found) whose modification time is not newer than the build directory's last build, and those including a
// file by a text that the compiler's search now answers with a new file of the scan (beside the including file or
// in a source folder). A change of status with size and modification time as the cache holds them is one only when
// the content differs. Absolute paths, each once.
std::vector<std::string> sources_with_stale_outputs(const project_layout_t& layout,
                                                    const std::filesystem::path& canonical_project,
                                                    std::optional<std::int64_t> since,
                                                    const std::filesystem::path& build_dir);

// Removes the outputs in `build_dir` that were built from any of `sources` (absolute paths): with Ninja those its
// dependency log ties to them, with other generators the objects whose dependency file names them or that have
// none. Returns how many were removed.
std::size_t remove_outputs_built_from(const std::filesystem::path& build_dir, const std::vector<std::string>& sources);

// Both steps for one scanned project built in `build_dir`, with the project's files the last build read that the
// scan did not (with Ninja), and what includes a file new to the sysroot of `target_dir` by its path there; returns
// whether some source had stale outputs. No program is run: the build folder may come with a cloned repository.
bool remove_stale_outputs(const project_layout_t& layout, const std::filesystem::path& project,
                          const std::filesystem::path& target_dir, const std::filesystem::path& build_dir);
}  // namespace lacuret
