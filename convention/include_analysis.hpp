#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "convention/scan_types.hpp"

namespace lacuret {
struct include_directive {
  std::string include;  // the text between the delimiters
  char lead;            // '<' or '"'
};

// The include directives of a source text, in text order. A directive counts at the start of a line, after
// blanks or after one block comment (which may span lines); the scan is linear whatever the text.
std::vector<include_directive> find_include_directives(std::string_view text);

// Whether the text holds a main function (auto, int or void main(...)) or a test framework's main define.
bool has_entry_point(std::string_view text);

// Whether a scan-map entry may be the file an include text names from `file`.
bool is_include_candidate(const scan_map_t::value_type& entry, const std::string& include,
                          const kuzo_scan_file_info& file);
}  // namespace lacuret
