#pragma once
#include <filesystem>
#include <string>

namespace lacuret::distro {
// The file:// address of a local path (made absolute), percent-encoded so that a blank, '#' or '?' stays part
// of the path.
std::string file_address(const std::filesystem::path& path);

// Whether the address begins with a scheme ("https:", "file:"): a letter, then letters, digits, "+", "-" or ".",
// then ":".
bool has_scheme(const std::string& address);

// An address written in a distribution file, resolved against the address the file itself came from: one with a
// scheme ("https:", "file:") is kept as written, "cmake.zip" or "tools/cmake.zip" is taken beside the file,
// "/x.zip" from the root of the file's host, "//host/x.zip" with the file's scheme. An empty one stays empty; with
// an empty base (the file's source is unknown) every address stays as written.
// This is what lets a distribution and its archives move together.
std::string resolve_address(const std::string& address, const std::string& base);
}  // namespace lacuret::distro
