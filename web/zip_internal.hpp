#pragma once
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "web/zip_archive.hpp"

namespace zip_detail {
inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::uint32_t end_record_signature = 0x06054b50;
inline constexpr size_t local_header_size = 30;
inline constexpr size_t central_header_size = 46;
inline constexpr size_t end_record_size = 22;
inline constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr size_t zip64_end_record_size = 56;
inline constexpr size_t zip64_locator_size = 20;
inline constexpr std::uint16_t zip64_extra_id = 0x0001;
inline constexpr size_t max_entries = 65535;
inline constexpr size_t max_path = 32767;

// One entry as the central directory describes it.
struct central_entry {
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attr = 0;
  std::uint64_t local_header_offset = 0;
  std::string name;
};

// Reads the central directory of an archive held in memory, ZIP64 records included; false when it is not a
// readable zip, with why saying what was wrong.
bool read_central_directory(const unsigned char* data, size_t size, std::vector<central_entry>& entries,
                            std::string& why);
// Where an entry's data starts (after its local header, name and extra field); false when out of bounds.
bool entry_data_offset(const unsigned char* data, size_t size, const central_entry& entry, size_t& offset);

// How streaming an entry's data ended.
enum class inflated {
  complete,
  beyond_declared_size,  // stopped at the declared size: the data holds more
  short_of_declared_size,
  checksum_mismatch,
  corrupt_data,
  unknown_method,
  outside_archive,  // the entry's header or data lie beyond the archive's end
  sink_refused,
};
// The reason in words, for a refusal message.
std::string describe(inflated outcome, const central_entry& entry);

// Streams the uncompressed bytes of an entry to sink in chunks, never more than its declared size.
template <class Sink>
inflated inflate_entry(const unsigned char* data, size_t size, const central_entry& entry, Sink&& sink);

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t get64(const unsigned char* p) { return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32); }

template <class Sink>
inflated inflate_entry(const unsigned char* data, size_t size, const central_entry& entry, Sink&& sink) {
  size_t offset = 0;
  if (!entry_data_offset(data, size, entry, offset)) return inflated::outside_archive;
  if (entry.compressed_size > size - offset) return inflated::outside_archive;
  const unsigned char* in = data + offset;
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  std::uint64_t produced = 0;
  // Hands on at most what the entry declares, so a hostile archive cannot fill the disk.
  auto deliver = [&](const unsigned char* bytes, size_t count) {
    if (count > entry.uncompressed_size - produced) {
      sink(reinterpret_cast<const char*>(bytes), static_cast<size_t>(entry.uncompressed_size - produced));
      return inflated::beyond_declared_size;
    }
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(count)));
    produced += count;
    return sink(reinterpret_cast<const char*>(bytes), count) ? inflated::complete : inflated::sink_refused;
  };
  if (entry.method == 0) {
    size_t left = entry.compressed_size;
    while (left > 0) {
      const size_t chunk = left < (1u << 30) ? left : (1u << 30);
      if (const inflated outcome = deliver(in, chunk); outcome != inflated::complete) return outcome;
      in += chunk;
      left -= chunk;
    }
  } else if (entry.method == 8) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return inflated::corrupt_data;
    unsigned char out[65536];
    size_t left = entry.compressed_size;
    int status = Z_OK;
    inflated outcome = inflated::complete;
    while (outcome == inflated::complete && status != Z_STREAM_END) {
      if (stream.avail_in == 0 && left > 0) {
        const uInt chunk = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
        stream.next_in = const_cast<unsigned char*>(in);
        stream.avail_in = chunk;
        in += chunk;
        left -= chunk;
      }
      stream.next_out = out;
      stream.avail_out = sizeof out;
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        outcome = inflated::corrupt_data;
        break;
      }
      const size_t have = sizeof out - stream.avail_out;
      if (have > 0) {
        outcome = deliver(out, have);
      } else if (status == Z_OK && stream.avail_in == 0 && left == 0) {
        outcome = inflated::corrupt_data;  // truncated stream
      }
    }
    inflateEnd(&stream);
    if (outcome != inflated::complete) return outcome;
  } else {
    return inflated::unknown_method;
  }
  if (produced != entry.uncompressed_size) return inflated::short_of_declared_size;
  return crc == entry.crc32 ? inflated::complete : inflated::checksum_mismatch;
}
}  // namespace zip_detail
