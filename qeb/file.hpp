#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace qeb::file {
// Who may read a written file: ordinary files follow the umask, secrets are owner-only from the first byte.
enum class access { ordinary, secret };

// Whether a read takes a symbolic link to a regular file. The user's own files (sources, ignore and dependency
// files) may be links; the files kuzo keeps for itself (caches, markers, stamps, memos) are read only where they
// lie: a link planted there by a cloned repository must not choose what kuzo reads.
enum class links { followed, refused };

// Only a regular file (or, when links are followed, a link to one) is read, and never past its size: a FIFO,
// socket or device would block the read or never end it. A link refused reads as "not a regular file". A
// pseudo-file that reports no size (/proc) is read up to `max_unsized_read` bytes. Failures keep the system's error
// number; the throwing form raises qeb::machine_error "Reading File <path> error <reason>".
std::string to_string(const std::string& path);
std::string to_string(const std::string& path, std::error_condition& condition);
std::string to_string(const std::string& path, links how);
std::string to_string(const std::string& path, std::error_condition& condition, links how);
constexpr std::size_t max_unsized_read = 1 << 20;
// As above, but a file of more than `largest` bytes is not read ("File too large", EFBIG).
std::string to_string(const std::string& path, std::error_condition& condition, links how, std::uintmax_t largest);

// The same as `to_string` with links followed, for a file the caller has just seen to be a regular file (a walk of
// its directory): it is opened without looking at it first, one system call less for each of a project's files.
// Should it have become something else since, the open descriptor's status still refuses it.
std::string seen_file_to_string(const std::string& path, std::error_condition& condition, std::uintmax_t largest);

// A file's bytes as `to_string` reads them, into a buffer that is not cleared first: a cache of a large project,
// read on every build and only parsed, costs no pass over memory before the read.
struct bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};
bytes to_bytes(const std::string& path, std::error_condition& condition, links how);

// The condition of a path that exists but is no regular file ("not a regular file").
std::error_condition not_a_regular_file();

// Whether a file the build would take (a source, an ignore file, a dependency file) is one to read: a regular file
// or a link that leads to one. Anything else there but a directory (a FIFO, socket, device, a link to one, a
// dangling link) is left out with a -v line naming it, through `note_not_regular`.
bool is_regular_or_noted(const std::string& path);
void note_not_regular(const std::string& path);

// A name no other process or call picks (".kuzo-tmp." with the process id and a count), for work that is moved into
// place whole once complete.
std::string unique_temporary_name();

// Writes every byte to fd, again after an interrupted call; false with errno set when the system refuses.
bool write_all(int fd, std::string_view content);

// Writes through a temporary file in the same directory and a rename: the old file stays intact on failure. The
// name itself is replaced, never followed: whatever a link there leads to stays as it was, and a FIFO or device
// there is replaced by the file. A folder there is an error ("Is a directory"). Missing parent folders are made.
// Failures, in making the parents too, keep the system's error number; the throwing form raises
// qeb::machine_error "Writing File <path> error <reason>".
void from_string(const std::string& path, const std::string& content, access mode = access::ordinary);
void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode = access::ordinary);
// Whether the bytes reach the disk before the rename. A cache that its reader checks whole need not wait for the
// disk: after a crash it is the old one, or found cut short or empty and made again.
enum class flush { before_rename, left_to_the_system };
void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode, flush when);

// Writes only when the bytes differ (a link there differs from any content); returns whether it wrote.
bool write_if_changed(const std::string& path, const std::string& content);
// How many times `write_if_changed` wrote on the calling thread so far: a build compares two readings to learn
// whether any file it generated changed in between.
unsigned long changed_writes_on_this_thread();

// Creates the directory (and parents) and makes it owner-only.
void create_secret_directory(const std::string& path);

// Whether `path` (absolute, or relative to `dir`) names something below `dir` reached through real folders only:
// no ".." out of it and no link on the way. Records in a build folder may come with a cloned repository; what
// kuzo removes or touches for them must be its own.
bool below_through_no_link(const std::filesystem::path& dir, const std::filesystem::path& path);
}  // namespace qeb::file
