#pragma once
#include <cstddef>
#include <ctime>
#include <sys/types.h>

// A small C-style zip API: in-memory writing of deflated or stored entries and unpacking of archives.
// Failures are negative codes (see zip_strerror); nothing throws.
struct zip_t;

// A level bit that marks already-compressed data: rejected by zip_entry_open.
inline constexpr int ZIP_FLAG_COMPRESSED_DATA = 0x0400;

// The text of an error code (-1 to -29), a null pointer for any other value.
const char* zip_strerror(int errnum);

// mode 'w' with a null stream and size 0: an empty archive in memory; mode 'r' with a buffer: read it
// (the buffer must outlive the handle). Any other combination or a bad level gives a null pointer.
zip_t* zip_stream_open(const char* stream, size_t size, int level, char mode);
// Finalises the archive and hands a malloc'ed copy of its bytes to *buf; returns the size, -1 for null.
ssize_t zip_stream_copy(zip_t* zip, void** buf, size_t* bufsize);
void zip_stream_close(zip_t* zip);

int zip_entry_open(zip_t* zip, const char* entryname);
int zip_entry_write_set_time(zip_t* zip, const void* buf, size_t bufsize, const time_t* mtime);
int zip_entry_write(zip_t* zip, const void* buf, size_t bufsize);
int zip_entry_close(zip_t* zip);
int zip_entries_total(zip_t* zip);

// Unpacks the archive file zipname into dir; on_extract(path, arg) is called after each entry, and a
// negative answer stops the unpacking with result 0. An entry whose name is absolute or holds a ".." component
// stops it with -2. A symbolic link that would point outside dir, and an entry whose name an earlier entry had,
// are skipped; the other entries unpack. No entry is written beyond the size it declares.
int zip_extract(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg),
                void* arg);

// Whether a symbolic link at entryname (a path below an unpacking directory) pointing to target stays inside
// that directory whatever other links lie on its way: a relative target that climbs with ".." only at its
// start, never above the directory.
bool zip_link_stays_inside(const char* entryname, const char* target);

// What an unpacking says besides the paths it writes; either function may be null.
struct zip_extract_report {
  // An entry left out while the rest unpacks: its name in the archive and why.
  void (*skipped)(const char* entryname, const char* why, void* arg) = nullptr;
  // Where an unpacking stopped with an error code: the entry (empty for the archive as a whole) and why.
  void (*refused)(const char* entryname, const char* why, void* arg) = nullptr;
  void* arg = nullptr;
};
// zip_extract that tells report about skipped entries and the reason of a failure.
int zip_extract_reporting(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg),
                          void* arg, const zip_extract_report& report);
int zip_stream_extract(const char* stream, size_t size, const char* dir,
                       int (*on_extract)(const char* filename, void* arg), void* arg);
