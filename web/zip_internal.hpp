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

// Reads the central directory of an archive held in memory; false when it is not a readable zip.
bool read_central_directory(const unsigned char* data, size_t size, std::vector<central_entry>& entries);
// Where an entry's data starts (after its local header, name and extra field); false when out of bounds.
bool entry_data_offset(const unsigned char* data, size_t size, const central_entry& entry, size_t& offset);
// Streams the uncompressed bytes of an entry to sink in chunks; false on corrupt data or a failing sink.
template <class Sink>
bool inflate_entry(const unsigned char* data, size_t size, const central_entry& entry, Sink&& sink);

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

template <class Sink>
bool inflate_entry(const unsigned char* data, size_t size, const central_entry& entry, Sink&& sink) {
  size_t offset = 0;
  if (!entry_data_offset(data, size, entry, offset)) return false;
  if (entry.compressed_size > size - offset) return false;
  const unsigned char* in = data + offset;
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
  std::uint64_t produced = 0;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size) return false;
    size_t left = entry.compressed_size;
    while (left > 0) {
      const uInt chunk = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
      crc = static_cast<std::uint32_t>(::crc32(crc, in, chunk));
      if (!sink(reinterpret_cast<const char*>(in), static_cast<size_t>(chunk))) return false;
      in += chunk;
      left -= chunk;
      produced += chunk;
    }
  } else if (entry.method == 8) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    unsigned char out[65536];
    size_t left = entry.compressed_size;
    int status = Z_OK;
    bool ok = true;
    while (ok && status != Z_STREAM_END) {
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
        ok = false;
        break;
      }
      const size_t have = sizeof out - stream.avail_out;
      if (have > 0) {
        crc = static_cast<std::uint32_t>(::crc32(crc, out, static_cast<uInt>(have)));
        produced += have;
        if (!sink(reinterpret_cast<const char*>(out), have)) ok = false;
      } else if (status == Z_OK && stream.avail_in == 0 && left == 0) {
        ok = false;  // truncated stream
      }
    }
    inflateEnd(&stream);
    if (!ok) return false;
  } else {
    return false;
  }
  return produced == entry.uncompressed_size && crc == entry.crc32;
}
}  // namespace zip_detail
