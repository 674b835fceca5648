#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qeb::embedded_module {
// A shared object carried inside the executable, and the SHA-1 of its bytes (taken when it was embedded).
struct image {
  std::string_view bytes;
  std::string_view sha1;
};

// Loads the image with every symbol bound at once, so a missing one fails here rather than in the middle of a
// command. It goes through an anonymous memory file sealed against writes; where that is refused (no /proc, memory
// files that must not be executed) through a copy written for this process alone in `private_dir` and removed once
// loaded. `private_dir` and the folder holding it must be the effective user's and writable by no one else, and
// every folder above root's or the user's, writable by others only when sticky, as ssh asks of its keys' folders:
// another user who could write there could swap the copy, or move a folder on its way, before it is loaded.
// Throws a qeb::machine_error "<what> could not be loaded: ..." naming both causes when neither works.
void* load(const image& module, const std::filesystem::path& private_dir, const std::string& what);

namespace detail {
// The handle, or null with the reason in `refusal`.
void* load_from_memory_file(const image& module, std::string& refusal);
// Checks `dir`, its parent and every folder above (root's or the user's, writable by no one else unless sticky),
// removes what earlier runs left there, writes the copy into a folder of its own in `dir` and loads it, all through
// descriptors opened from the root down; the copy is loaded by name only while that name still leads through the
// same folders to it. Throws what made it fail (a folder's owner, mode or kind, a folder moved, the write, the
// loader).
void* load_from_private_file(const image& module, const std::filesystem::path& dir);
// Called with the copy just before it is loaded, when set: lets tests act between the writing and the loading.
extern std::function<void(const std::filesystem::path& copy)> before_loading;
// Called after each step of the copy's way ("home checked", "modules opened", "old copies removed", "folder made",
// "copy written"), when set: lets tests act between any two of them.
extern std::function<void(std::string_view step)> after_step;
}  // namespace detail
}  // namespace qeb::embedded_module
