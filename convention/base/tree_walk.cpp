/*
 * Walks a directory tree depth first with openat, readdir and fstatat, and hands the visitor views
 * into one path buffer that is rewritten for each entry. The visitor's answer, joined for links by
 * the follow callback, decides whether the walk descends. A listing's first walk runs the same
 * walker with a recorder, which stores the entries in visiting order along with the end of each
 * subtree. A later walk of that root replays this array and reads directories again only where the
 * first walk did not enter. A root that cannot be opened throws filesystem_error; a directory
 * failing below it throws build_step_failure.
 */
#include "convention/base/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "convention/base/build_step_failure.hpp"
#include "convention/base/cmake_text.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
struct dir_closer {
  void operator()(DIR* dir) const { closedir(dir); }
};
using dir_handle = std::unique_ptr<DIR, dir_closer>;

// Reads errno, so it must run before another call, such as close(), can overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Opens a directory the way the standard iterator does: the root as given, the entries below it without
// following a symbolic link that took a directory's place.
dir_handle open_dir(int parent, const char* name, bool follow, std::error_code& ec) {
  const int fd = openat(parent, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    ec = last_error();
    return nullptr;
  }
  // On success the stream owns the descriptor and closedir() closes it too; on failure it is still
  // ours to close.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    ec = last_error();
    close(fd);
  }
  return dir_handle(dir);
}

// Whether a link to a directory is to be entered.
bool follows(const follow_link_fn& follow, const tree_entry& entry) {
  // The file system is asked about the target last, only for links the callback accepts. An empty
  // `follow` refuses every link.
  return entry.is_symlink && follow && follow(entry) && entry.leads_to_directory();
}

// A directory of the project that cannot be read ends the walk with one line naming it: the user can act on it.
[[noreturn]] void unreadable(const std::string& dir, const std::error_code& ec) {
  throw build_step_failure("cannot read the directory " + quoted_path(dir) + ": " + ec.message());
}

// The start of entries' relative paths in their full paths: entries are the root joined with their relative
// path, as fs::path's operator/ joins them.
std::size_t relative_start_of(const std::string& root) {
  // "src" and "src/" both give 4, an empty root gives 0.
  return root.size() + (!root.empty() && root.back() != '/' ? 1 : 0);
}
}  // namespace

// Keeps the entries a walk meets in a listing.
class tree_recorder {
 public:
  explicit tree_recorder(tree_listing& listing) : listing_(listing) {}
  // Returns the entry's index for close(), which fills in the subtree end and the entered flag
  // left at 0 and false here. For "a/b.c" the name starts at 5 - 3 = 2.
  std::size_t keep(const tree_entry& entry) {
    auto& texts = listing_.texts_;
    const std::size_t start = texts.size();
    texts += entry.relative;
    const std::size_t name_start = entry.relative.size() - entry.name.size();
    listing_.entries_.push_back({start, entry.relative.size(), name_start, 0, entry.is_symlink, entry.is_directory,
                                 entry.is_regular_file, false});
    return listing_.entries_.size() - 1;
  }
  // Call it once everything below the entry is recorded: the count is then the index after its
  // subtree. With "a" and "a/x" kept, closing "a" (index 0) stores 2; an entry with nothing below
  // gets its own index plus one.
  void close(std::size_t kept, bool entered) {
    auto& entry = listing_.entries_[kept];
    entry.entered = entered;
    entry.subtree_end = listing_.entries_.size();
  }

 private:
  tree_listing& listing_;
};

namespace {
// Holds references to both callbacks, which must outlive it. All recursion levels share path_.
class walker {
 public:
  walker(const std::function<bool(const tree_entry&)>& visit, std::string root, const follow_link_fn& follow,
         tree_recorder* recorder = nullptr)
      : visit_(visit), follow_(follow), path_(std::move(root)), relative_start_(relative_start_of(path_)),
        recorder_(recorder) {}

  // Walks the directory at `relative` below the root (through a link when `through_link`): once, on a walker that
  // walked nothing yet.
  void walk_below(std::string_view relative, bool through_link) {
    // True only for a root that needs a separator and has none yet.
    if (relative_start_ > path_.size()) path_ += '/';
    path_ += relative;
    std::error_code ec;
    const auto dir = open_dir(AT_FDCWD, path_.c_str(), through_link, ec);
    if (!dir) unreadable(path_, ec);
    walk(dir.get());
  }

  void walk(DIR* dir) {
    // Each level remembers its directory's length in path_ and cuts back to it before every name,
    // dropping what the previous entry and its subtree appended.
    const std::size_t base = path_.size();
    const bool separate = base != 0 && path_.back() != '/';
    for (;;) {
      // readdir() returns null at the end and on an error alike; only errno tells them apart, and
      // the visitor may have left a value in it.
      errno = 0;
      const dirent* found = readdir(dir);
      if (found == nullptr) {
        if (errno != 0) unreadable(path_.substr(0, base), last_error());
        return;
      }
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      path_.resize(base);
      if (separate) path_ += '/';
      path_ += name;

      unsigned char type = found->d_type;
      // Some file systems do not report a type. If the lookup fails too, the type stays unknown
      // and all three flags are false.
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(dirfd(dir), found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) type = IFTODT(status.st_mode);
      }
      // These views hold for the visit only: descending changes path_, so afterwards just the
      // index and the flag are used.
      const tree_entry entry{path_, std::string_view(path_).substr(relative_start_), name, type == DT_LNK,
                             type == DT_DIR, type == DT_REG, dirfd(dir)};
      // Recorded before the visit, so a refused entry is kept too and a later walk can decide
      // differently.
      const std::size_t kept = recorder_ != nullptr ? recorder_->keep(entry) : 0;
      const bool enter = visit_(entry) && (entry.is_directory || follows(follow_, entry));
      if (enter) {
        std::error_code ec;
        const auto below = open_dir(dirfd(dir), found->d_name, entry.is_symlink, ec);
        if (!below) unreadable(path_, ec);
        // Each level keeps its directory open until it returns, so open descriptors grow with the
        // depth.
        walk(below.get());
      }
      if (recorder_ != nullptr) recorder_->close(kept, enter);
    }
  }

 private:
  const std::function<bool(const tree_entry&)>& visit_;
  const follow_link_fn& follow_;
  std::string path_;
  // Must stay declared after path_, since its initializer reads it.
  std::size_t relative_start_;
  tree_recorder* recorder_;
};
}  // namespace

bool tree_entry::leads_to_directory() const {
  if (!is_symlink) return is_directory;
  std::error_code ec;
  // With an error code a dangling link yields false instead of an exception.
  return fs::is_directory(fs::path(path), ec);
}

bool tree_entry::leads_to_regular_file() const {
  if (!is_symlink) return is_regular_file;
  struct stat status;
  // A replayed entry has no open directory, so its full path is used. Otherwise `name` is
  // readdir's own null-terminated string.
  const char* at = parent_fd == AT_FDCWD ? path.c_str() : name.data();
  return fstatat(parent_fd, at, &status, 0) == 0 && S_ISREG(status.st_mode);
}

void walk_tree(const fs::path& root, const std::function<bool(const tree_entry&)>& visit,
               const follow_link_fn& follow) {
  std::error_code ec;
  const auto dir = open_dir(AT_FDCWD, root.c_str(), true, ec);
  if (!dir) throw fs::filesystem_error("recursive directory iterator cannot open directory", root, ec);
  walker(visit, root.native(), follow).walk(dir.get());
}

void tree_listing::walk(const fs::path& root, const std::function<bool(const tree_entry&)>& visit,
                        const follow_link_fn& follow) {
  // Roots are compared as written: "src" and "src/" count as different, and a different root is
  // walked without being kept.
  if (kept_ && root.native() == root_) return replay(visit, follow);
  if (kept_) return walk_tree(root, visit, follow);
  std::error_code ec;
  const auto dir = open_dir(AT_FDCWD, root.c_str(), true, ec);
  if (!dir) throw fs::filesystem_error("recursive directory iterator cannot open directory", root, ec);
  // An earlier walk that threw may have left part of its entries here.
  texts_.clear();
  entries_.clear();
  tree_recorder recorder(*this);
  walker(visit, root.native(), follow, &recorder).walk(dir.get());
  // Set only after a complete walk, so an exception makes the next walk read the file system
  // again.
  root_ = root.native();
  kept_ = true;
}

void tree_listing::replay(const std::function<bool(const tree_entry&)>& visit, const follow_link_fn& follow) const {
  std::string path = root_;
  const std::size_t relative_start = relative_start_of(root_);
  for (std::size_t i = 0; i < entries_.size();) {
    const auto& kept = entries_[i];
    path.resize(root_.size());
    if (relative_start > root_.size()) path += '/';
    path.append(texts_, kept.start, kept.size);
    const std::string_view relative = std::string_view(path).substr(relative_start);
    const tree_entry entry{path,        relative,          relative.substr(kept.name_start), kept.is_symlink,
                           kept.is_directory, kept.is_regular_file, AT_FDCWD};
    // The same test as in the walker. Refusing "a" in the entries "a", "a/x", "b" jumps from index
    // 0 to 2, past all that lies below it.
    if (!visit(entry) || !(kept.is_directory || follows(follow, entry))) {
      i = kept.subtree_end;
      continue;
    }
    // This walker has no recorder, so what it reads is not kept and each later replay entering
    // here reads it again.
    if (!kept.entered) {
      walker(visit, root_, follow).walk_below(relative, kept.is_symlink);
      i = kept.subtree_end;
      continue;
    }
    // The next index is the first entry below this one, or the next entry after it when the
    // directory is empty.
    ++i;
  }
}
}  // namespace lacuret
