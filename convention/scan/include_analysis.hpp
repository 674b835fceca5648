#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "convention/base/scan_types.hpp"

namespace lacuret {
// The include directives of a source text, in text order. A directive counts at the start of a line, after
// blanks or after one block comment (which may span lines); the scan is linear whatever the text.
std::vector<include_directive> find_include_directives(std::string_view text);

// What a file's text says: its include directives and whether it holds an entry point (a header too: the sources
// that include it are programs).
file_analysis analyze_text(kuzo_scan_file_type kind, const std::filesystem::path& path, std::string_view text);
// The same for a path kept as a string: no path object is built for each file of a scan.
file_analysis analyze_text(kuzo_scan_file_type kind, const std::string& path, std::string_view text);

// Whether a scan-map entry may be the file an include text names from `file`.
bool is_include_candidate(const scan_map_t::value_type& entry, const std::string& include,
                          const kuzo_scan_file_info& file);

// The project file an include text names from `file`: of the candidates (`by_file_name` being the scan map's
// index), the nearest to `file`, the first in key order on a tie; nothing when no file fits. With `debug`, the
// candidates are written out as the analysis does.
kuzo_scan_file_info* resolve_include(const file_name_index_t& by_file_name, const std::string& include,
                                     const kuzo_scan_file_info& file, bool debug = false);
}  // namespace lacuret
