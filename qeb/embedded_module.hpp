#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qeb::embedded_module {
// A shared object carried inside the executable, and the SHA-1 of its bytes (taken when it was embedded).
struct image {
  std::string_view bytes;
  std::string_view sha1;
};

// Loads the image with every symbol bound at once, so a missing one fails here rather than in the middle of a
// command. It goes through an anonymous memory file; where that is refused (no /proc, memory files that must not
// be executed) through a private copy in `private_dir`. Throws a qeb::machine_error "<what> could not be loaded:
// ..." naming both causes when neither works.
void* load(const image& module, const std::filesystem::path& private_dir, const std::string& what);

namespace detail {
// The handle, or null with the reason in `refusal`.
void* load_from_memory_file(const image& module, std::string& refusal);
// The copy "<sha1>.so" in `dir` (made owner-only), written whole unless the one there holds exactly these bytes.
// Throws what made it fail (the directory, the write, the loader's refusal).
void* load_from_private_file(const image& module, const std::filesystem::path& dir);
std::filesystem::path private_file(const image& module, const std::filesystem::path& dir);
}  // namespace detail
}  // namespace qeb::embedded_module
