#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lacuret {
// One entry met by `walk_tree`.
struct tree_entry {
  const std::string& path;    // the root as given, a separator and `relative`
  std::string_view relative;  // relative to the root, elements separated by '/'
  std::string_view name;      // the last element of `relative`
  bool is_symlink;
  bool is_directory;     // a directory itself, not a symbolic link to one: the walk enters it unless told not to
  bool is_regular_file;  // a regular file itself; FIFOs, sockets and devices are neither this nor a directory
  int parent_fd;         // the open directory holding the entry, for *at() calls on `name`; AT_FDCWD: none

  // Whether the entry is a directory once symbolic links are followed.
  bool leads_to_directory() const;
  // Whether the entry is a regular file once symbolic links are followed: only such a file may be read whole. A
  // FIFO would block the reader, a device such as /dev/zero never end it, and a dangling link holds nothing.
  bool leads_to_regular_file() const;
};

// Tells whether to enter a symbolic link to a directory, which the walk otherwise never does.
using follow_link_fn = std::function<bool(const tree_entry&)>;

// Visits every entry below `root`, depth first in the file system's directory order and without following
// symbolic links: the entries, order and errors of std::filesystem::recursive_directory_iterator, without
// building a path object for each entry. `visit` returns whether to enter a directory entry (ignored for others);
// a link to a directory is entered when `visit` and `follow` both say so.
void walk_tree(const std::filesystem::path& root, const std::function<bool(const tree_entry&)>& visit,
               const follow_link_fn& follow = nullptr);

// The entries of one walk kept in memory: a build walks its project several times (ignore files, use-cmake
// markers, sources), and reading every directory again cost more than the later walks' own work. A later walk
// meets the kept entries in the same order; a directory the first walk did not enter is read from the file
// system when a later one enters it.
class tree_listing {
 public:
  // The first walk of a root reads the file system and keeps what it meets; a later walk of the same root
  // walks what was kept.
  void walk(const std::filesystem::path& root, const std::function<bool(const tree_entry&)>& visit,
            const follow_link_fn& follow = nullptr);

 private:
  friend class tree_recorder;
  struct kept_entry {
    std::size_t start;        // of the relative path in `texts_`
    std::size_t size;
    std::size_t name_start;   // of the name within the relative path
    std::size_t subtree_end;  // the index after the entries below it
    bool is_symlink;
    bool is_directory;
    bool is_regular_file;
    bool entered;  // the first walk read what is below it
  };
  void replay(const std::function<bool(const tree_entry&)>& visit, const follow_link_fn& follow) const;

  std::string root_;
  bool kept_ = false;
  std::string texts_;
  std::vector<kept_entry> entries_;
};
}  // namespace lacuret
