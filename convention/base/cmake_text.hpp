#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "convention/base/scan_types.hpp"

namespace lacuret {
// Backslash before \ " $ and ; so the text survives inside a quoted CMake argument.
std::string cmake_escape(const std::string& text);
// The text as one quoted CMake argument: in double quotes, a backslash before \ " and $ (the only special
// characters there).
std::string cmake_quoted(const std::string& text);
// A path as one CMake argument: bare when it is ordinary, else quoted and escaped.
std::string cmake_path_argument(const std::string& path);
// The same at the end of `out`, for lists of many paths.
void append_cmake_path_argument(std::string& out, const std::string& path);
// Text for a part of an unquoted CMake argument, where quotes cannot go (inside a generator expression): a
// backslash before blanks and the characters that would end or split the argument.
std::string cmake_unquoted_escape(const std::string& text);

// Whether a file name can stand in a recipe as it is: not with a line break or carriage return (the recipe's line
// would split), a backslash (CMake takes it for a separator in source paths) or "${", "$<" or "$NAME{" (CMake
// expands those in source paths even when escaped).
bool cmake_can_carry_name(std::string_view name);
// The name for a console line: line breaks and carriage returns shown as \n and \r.
std::string printable_name(std::string_view name);

// Every path (as a CMake argument) followed by one blank.
std::string spaced_filelist(const std::set<std::filesystem::path>& paths);
std::string spaced_filelist(const path_set& paths);
// std::filesystem::relative of each path to the base.
std::set<std::filesystem::path> relativise_paths(const std::set<std::filesystem::path>& paths,
                                                 const std::filesystem::path& base);
path_set relativise_paths(const path_set& paths, const std::filesystem::path& base);
// p.lexically_relative(base).string() for a canonical base, by cutting the base off when that gives the same
// text: most paths of a scan lie below the project, and the general way builds a path object for each element.
std::string relative_text(std::string_view p, const std::filesystem::path& base);

// In double quotes, with & before an embedded quote or &.
std::string quoted_path(const std::string& path);
// The same at the end of `out`.
void append_quoted_path(std::string& out, std::string_view path);
}  // namespace lacuret
