#pragma once
#include <filesystem>
#include <string>

namespace kuzo::cloud {
// Writes one secret of the tool home whole and owner-only (0600 from the first byte, then a rename); a
// missing tool home is created owner-only first.
void write_secret_file(const std::filesystem::path& dir, const std::string& name, const std::string& content);
}  // namespace kuzo::cloud
