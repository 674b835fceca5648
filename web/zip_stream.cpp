/*
 * Builds a zip archive in a memory buffer, or opens an existing one and looks up its entries by
 * name. A writer repeats open, write and close for each entry and then takes the result with
 * zip_stream_copy, which seals the archive. Closing an entry commits it: its local header is
 * filled in, its directory record is queued in central and archive_end moves forward. Until then,
 * cutting the archive back to archive_end undoes the entry. Calls that fail return a negative code
 * or a null handle.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "web/zip_internal.hpp"

using namespace zip_detail;

// One handle serves both modes, and writer tells which fields are in use. A reader keeps only a
// pointer to the caller's bytes and does not free them; the directory holds its own copies of the
// names.
struct zip_t {
  bool writer = false;
  // Once set, the archive already contains its directory and end record, so no entry may be added.
  bool finalised = false;
  unsigned level = 0;

  // writer: the archive bytes up to the end of the last closed entry, then the open entry's bytes
  std::string archive;
  // End of the last closed entry, and the length to which archive is cut back when an entry is
  // dropped or fails.
  size_t archive_end = 0;
  // Directory records of the closed entries, kept apart because they must follow all the entry
  // data.
  std::string central;
  size_t entries = 0;

  // the open entry
  bool entry_open = false;
  std::string name;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t header_offset = 0;
  std::uint16_t method = 0;
  bool deflating = false;
  // Holds live zlib state only while deflating is true; each path that ends an entry must call
  // deflateEnd once and clear the flag.
  z_stream compressor{};
  std::uint32_t external_attr = 0;
  std::time_t mtime = 0;

  // reader
  const unsigned char* data = nullptr;
  size_t size = 0;
  std::vector<central_entry> directory;
  // Position in directory of the entry last found, or -1 when there is none.
  long entry_index = -1;

  // Drops the open entry without trace: its header, name and data all lie beyond archive_end, and
  // central gets its record only on close.
  void discard_entry() {
    if (deflating) deflateEnd(&compressor);
    deflating = false;
    entry_open = false;
    name.clear();
    mtime = 0;
    if (writer) archive.resize(archive_end);
  }
};

namespace {
constexpr std::uint32_t max_u32 = 0xffffffffu;

// Packs hours, minutes and two-second units into 16 bits: 13:45:30 gives 13 * 2048 + 45 * 32 + 15
// = 28079. An odd second is rounded down.
void dos_time_date(std::time_t t, std::uint16_t& time, std::uint16_t& date) {
  std::tm utc{};
  gmtime_r(&t, &utc);  // thread-safe and independent of the time zone
  time = static_cast<std::uint16_t>(utc.tm_hour * 2048 + utc.tm_min * 32 + utc.tm_sec / 2);
  date = static_cast<std::uint16_t>((utc.tm_year + 1900 - 1980) * 512 + (utc.tm_mon + 1) * 32 + utc.tm_mday);
}

// Compresses the input the caller has set in next_in and avail_in, appending the output to the
// archive.
bool deflate_into(zip_t* zip, int flush) {
  unsigned char out[65536];
  int status;
  do {
    zip->compressor.next_out = out;
    zip->compressor.avail_out = sizeof out;
    status = deflate(&zip->compressor, flush);
    if (status == Z_STREAM_ERROR) return false;
    const size_t have = sizeof out - zip->compressor.avail_out;
    zip->archive.append(reinterpret_cast<const char*>(out), have);
    zip->compressed_size += have;
  } while (zip->compressor.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  return true;
}

void finalise(zip_t* zip) {
  if (zip->finalised) return;
  // An entry still open is thrown away, not closed, so the caller must close it first to keep it.
  if (zip->entry_open) zip->discard_entry();
  const size_t directory_offset = zip->archive.size();
  zip->archive += zip->central;
  std::string& out = zip->archive;
  put32(out, end_record_signature);
  put16(out, 0);
  put16(out, 0);
  // The count is written twice, for this disk and for the whole archive. It fits 16 bits because
  // zip_entry_open refuses to go past max_entries.
  put16(out, static_cast<std::uint16_t>(zip->entries));
  put16(out, static_cast<std::uint16_t>(zip->entries));
  put32(out, static_cast<std::uint32_t>(zip->central.size()));
  put32(out, static_cast<std::uint32_t>(directory_offset));
  // No comment follows, so the end record fills the last 22 bytes, the first place find_end_record
  // looks.
  put16(out, 0);
  zip->archive_end = zip->archive.size();
  zip->finalised = true;
}
}  // namespace

zip_t* zip_stream_open(const char* stream, size_t size, int level, char mode) {
  if (level < 0) level = 6;
  // Only the low four bits are the compression level. 0 stores, 10 is accepted and later lowered
  // to 9, and 11 to 15 are refused.
  if ((level & 0xf) > 10) return nullptr;
  if (mode == 'w' && stream == nullptr && size == 0) {
    auto* zip = new zip_t;
    zip->writer = true;
    zip->level = static_cast<unsigned>(level);
    zip->archive.reserve(1024);
    return zip;
  }
  if (mode == 'r' && stream != nullptr && size != 0) {
    auto* zip = new zip_t;
    zip->level = static_cast<unsigned>(level);
    zip->data = reinterpret_cast<const unsigned char*>(stream);
    zip->size = size;
    // The reason is dropped; the caller sees just a null handle.
    std::string unreadable;
    if (!read_central_directory(zip->data, zip->size, zip->directory, unreadable)) {
      delete zip;
      return nullptr;
    }
    return zip;
  }
  return nullptr;
}

// Frees the handle without finishing the archive, so a writer's bytes must be copied out
// beforehand.
void zip_stream_close(zip_t* zip) {
  if (zip == nullptr) return;
  if (zip->deflating) deflateEnd(&zip->compressor);
  delete zip;
}

ssize_t zip_stream_copy(zip_t* zip, void** buf, size_t* bufsize) {
  if (zip == nullptr) return -1;
  if (!zip->writer) return -4;
  // Ends writing for good: later calls to zip_entry_open return -4, while another copy yields the
  // same bytes.
  finalise(zip);
  void* copy = std::malloc(zip->archive.size() ? zip->archive.size() : 1);
  if (copy == nullptr) return -21;
  std::memcpy(copy, zip->archive.data(), zip->archive.size());
  *buf = copy;
  if (bufsize != nullptr) *bufsize = zip->archive.size();
  return static_cast<ssize_t>(zip->archive.size());
}

int zip_entries_total(zip_t* zip) {
  if (zip == nullptr) return -1;
  return static_cast<int>(zip->writer ? zip->entries : zip->directory.size());
}

int zip_entry_open(zip_t* zip, const char* entryname) {
  if (zip == nullptr) return -1;
  if (entryname == nullptr || *entryname == '\0') return -2;
  if (zip->entry_open) zip->discard_entry();
  std::string name(entryname);
  for (char& c : name)
    if (c == '\\') c = '/';

  if (!zip->writer) {
    // Ignores case and takes the first match. Backslashes were changed in the requested name only,
    // not in the stored ones.
    for (size_t i = 0; i < zip->directory.size(); ++i) {
      const std::string& candidate = zip->directory[i].name;
      if (candidate.size() == name.size() &&
          std::equal(candidate.begin(), candidate.end(), name.begin(),
                     [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); })) {
        zip->entry_index = static_cast<long>(i);
        zip->entry_open = true;
        zip->name = candidate;
        return 0;
      }
    }
    zip->entry_index = -1;
    return -3;
  }

  if (zip->finalised) return -4;
  if (zip->level & ZIP_FLAG_COMPRESSED_DATA) return -5;
  // The writer makes no ZIP64 records, so the entry count must fit 16 bits and offsets 32 bits.
  if (zip->entries >= max_entries ||
      std::uint64_t(zip->archive_end) + 76 + name.size() > max_u32)
    return -6;

  zip->name = std::move(name);
  zip->uncompressed_size = 0;
  zip->compressed_size = 0;
  zip->crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  zip->method = 0;
  zip->external_attr = 0;
  zip->header_offset = zip->archive_end;
  zip->archive.resize(zip->archive_end);
  // Reserves the header as zeros, since the checksum and sizes are known only at close.
  zip->archive.append(local_header_size, '\0');
  zip->archive += zip->name;

  const unsigned deflate_level = zip->level & 0xf;
  if (deflate_level != 0) {
    zip->compressor = z_stream{};
    const int zlib_level = deflate_level > 9 ? 9 : static_cast<int>(deflate_level);
    // Negative window bits give raw deflate without the zlib wrapper, as zip requires and
    // inflate_entry expects.
    if (deflateInit2(&zip->compressor, zlib_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      zip->archive.resize(zip->archive_end);
      zip->name.clear();
      return -9;
    }
    zip->deflating = true;
  }
  // The default time, which zip_entry_write_set_time can replace.
  zip->mtime = std::time(nullptr);
  zip->entry_open = true;
  return 0;
}

int zip_entry_write_set_time(zip_t* zip, const void* buf, size_t bufsize, const time_t* mtime) {
  if (zip == nullptr) return -1;
  if (!zip->writer || !zip->entry_open) return -1;
  // An empty entry still takes the time it is given, so fixed-time archives stay reproducible.
  if (mtime != nullptr) zip->mtime = *mtime;
  if (buf == nullptr || bufsize == 0) return 0;
  zip->uncompressed_size += bufsize;
  const auto* bytes = static_cast<const unsigned char*>(buf);
  // zlib counts in uInt, so large buffers go through in pieces of at most 1 GiB: 2.5 GiB takes
  // three rounds, with the checksum carried over.
  for (size_t left = bufsize, done = 0; left > 0;) {
    const uInt chunk = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
    zip->crc = static_cast<std::uint32_t>(::crc32(zip->crc, bytes + done, chunk));
    done += chunk;
    left -= chunk;
  }
  if (zip->deflating) {
    for (size_t left = bufsize, done = 0; left > 0;) {
      const uInt chunk = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
      zip->compressor.next_in = const_cast<unsigned char*>(bytes + done);
      zip->compressor.avail_in = chunk;
      if (!deflate_into(zip, Z_NO_FLUSH)) return -12;
      done += chunk;
      left -= chunk;
    }
  } else {
    zip->archive.append(static_cast<const char*>(buf), bufsize);
    zip->compressed_size += bufsize;
  }
  return 0;
}

int zip_entry_write(zip_t* zip, const void* buf, size_t bufsize) {
  return zip_entry_write_set_time(zip, buf, bufsize, nullptr);
}

int zip_entry_close(zip_t* zip) {
  if (zip == nullptr) return -1;
  if (!zip->writer) {
    zip->entry_open = false;
    return 0;
  }
  if (!zip->entry_open) return -1;
  int result = 0;
  if (zip->deflating) {
    // All input was consumed by the writes; finishing only flushes what zlib still holds. This
    // runs for an empty entry too, which then has a short deflate stream.
    zip->compressor.next_in = nullptr;
    zip->compressor.avail_in = 0;
    if (!deflate_into(zip, Z_FINISH)) result = -12;
    deflateEnd(&zip->compressor);
    zip->deflating = false;
    zip->method = 8;
  }
  // Tested after the flush, when compressed_size is final, and before the casts to 32 bits below.
  if (result == 0 && (zip->compressed_size > max_u32 || zip->uncompressed_size > max_u32 ||
                      zip->archive.size() > max_u32))
    result = -6;
  if (result == 0) {
    std::uint16_t time = 0, date = 0;
    dos_time_date(zip->mtime, time, date);
    const std::uint16_t needed = zip->method == 8 ? 20 : 0;
    std::string header;
    put32(header, local_header_signature);
    put16(header, needed);
    put16(header, 0);
    put16(header, zip->method);
    put16(header, time);
    put16(header, date);
    put32(header, zip->crc);
    put32(header, static_cast<std::uint32_t>(zip->compressed_size));
    put32(header, static_cast<std::uint32_t>(zip->uncompressed_size));
    put16(header, static_cast<std::uint16_t>(zip->name.size()));
    put16(header, 0);
    // The new header is exactly 30 bytes, like the zeros it replaces, so the name and data after
    // it do not move.
    zip->archive.replace(zip->header_offset, local_header_size, header);

    std::string& c = zip->central;
    put32(c, central_header_signature);
    put16(c, 20);  // made by: version 2.0, no host-specific attributes
    put16(c, needed);
    put16(c, 0);
    put16(c, zip->method);
    put16(c, time);
    put16(c, date);
    put32(c, zip->crc);
    put32(c, static_cast<std::uint32_t>(zip->compressed_size));
    put32(c, static_cast<std::uint32_t>(zip->uncompressed_size));
    put16(c, static_cast<std::uint16_t>(zip->name.size()));
    put16(c, 0);
    put16(c, 0);
    put16(c, 0);
    put16(c, 0);
    put32(c, zip->external_attr);
    put32(c, static_cast<std::uint32_t>(zip->header_offset));
    c += zip->name;
    ++zip->entries;
    // Commits the entry; later rollbacks now stop behind it.
    zip->archive_end = zip->archive.size();
  }
  // A failed entry is cut off again. Nothing was added to central or the count, so the archive can
  // take further entries.
  if (result != 0) zip->archive.resize(zip->archive_end);
  zip->entry_open = false;
  zip->mtime = 0;
  zip->name.clear();
  return result;
}
