#include "web/zip_internal.hpp"

namespace zip_detail {
bool read_central_directory(const unsigned char* data, size_t size, std::vector<central_entry>& entries) {
  entries.clear();
  if (data == nullptr || size < end_record_size) return false;
  // The end record sits in the last 22 + 65535 bytes (its comment may be up to 65535 bytes).
  const size_t lowest = size > end_record_size + 65535 ? size - end_record_size - 65535 : 0;
  size_t end = size - end_record_size + 1;
  bool found = false;
  while (end-- > lowest) {
    if (get32(data + end) == end_record_signature) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  const unsigned char* record = data + end;
  const std::uint16_t total = get16(record + 10);
  const std::uint32_t directory_size = get32(record + 12);
  const std::uint32_t directory_offset = get32(record + 16);
  if (total == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff) return false;  // ZIP64
  if (directory_offset > end || directory_size > end - directory_offset) return false;
  const unsigned char* p = data + directory_offset;
  const unsigned char* limit = p + directory_size;
  entries.reserve(total);
  for (std::uint16_t i = 0; i < total; ++i) {
    if (limit - p < static_cast<std::ptrdiff_t>(central_header_size) || get32(p) != central_header_signature)
      return false;
    central_entry entry;
    entry.version_made_by = get16(p + 4);
    entry.version_needed = get16(p + 6);
    entry.flags = get16(p + 8);
    entry.method = get16(p + 10);
    entry.dos_time = get16(p + 12);
    entry.dos_date = get16(p + 14);
    entry.crc32 = get32(p + 16);
    entry.compressed_size = get32(p + 20);
    entry.uncompressed_size = get32(p + 24);
    const std::uint16_t name_length = get16(p + 28);
    const std::uint16_t extra_length = get16(p + 30);
    const std::uint16_t comment_length = get16(p + 32);
    entry.external_attr = get32(p + 38);
    entry.local_header_offset = get32(p + 42);
    const size_t record_size = central_header_size + name_length + extra_length + comment_length;
    if (limit - p < static_cast<std::ptrdiff_t>(record_size)) return false;
    entry.name.assign(reinterpret_cast<const char*>(p + central_header_size), name_length);
    entries.push_back(std::move(entry));
    p += record_size;
  }
  return true;
}

bool entry_data_offset(const unsigned char* data, size_t size, const central_entry& entry, size_t& offset) {
  if (entry.local_header_offset > size || size - entry.local_header_offset < local_header_size) return false;
  const unsigned char* header = data + entry.local_header_offset;
  if (get32(header) != local_header_signature) return false;
  // The local extra field may differ from the central one: take its own length.
  const size_t skip = local_header_size + get16(header + 26) + get16(header + 28);
  if (size - entry.local_header_offset < skip) return false;
  offset = entry.local_header_offset + skip;
  return true;
}
}  // namespace zip_detail
