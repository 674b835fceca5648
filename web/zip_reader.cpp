/*
 * Turns the tail of an in-memory zip into a list of entries and finds where one entry's data
 * begins. The search starts at the end record, swaps in the ZIP64 values when a locator stands
 * before it, then walks the central directory record by record. Each offset and length taken from
 * the archive is checked against the space left before it is followed. Failures come back as
 * false, and the directory reader adds a reason in words.
 */
#include "web/zip_internal.hpp"

namespace zip_detail {
namespace {
constexpr std::uint32_t escape32 = 0xffffffff;

// Finds the end record; it sits in the last 22 + 65535 bytes (its comment may be up to 65535 bytes).
bool find_end_record(const unsigned char* data, size_t size, size_t& end) {
  // The subtraction below would wrap round for fewer than 22 bytes.
  if (size < end_record_size) return false;
  const size_t lowest = size > end_record_size + 65535 ? size - end_record_size - 65535 : 0;
  // Searches backwards, so the match nearest the end wins. With 100 bytes the first position
  // tested is 78 and the last is 0; with 70000 bytes the last is 4443. After a failed search end
  // holds no usable position.
  for (end = size - end_record_size + 1; end-- > lowest;)
    if (get32(data + end) == end_record_signature) return true;
  return false;
}

struct directory_t {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  size_t limit = 0;  // where the records that follow the central directory begin
};

// The 16- and 32-bit values of the end record, replaced by the ZIP64 record when a locator precedes it.
// Without a locator an end record counting 0xffff entries means exactly that many.
bool locate_directory(const unsigned char* data, size_t end, directory_t& directory, std::string& why) {
  const unsigned char* record = data + end;
  // The limit is the end record itself here; the ZIP64 branch lowers it to the start of the ZIP64
  // record.
  directory = {get16(record + 10), get32(record + 12), get32(record + 16), end};
  if (end < zip64_locator_size || get32(data + end - zip64_locator_size) != zip64_locator_signature) return true;
  const size_t locator = end - zip64_locator_size;
  const std::uint64_t at = get64(data + locator + 8);
  // Compares by subtraction because at comes from the file and at + 56 could overflow. The order
  // matters: the signature is read only once the 56 bytes are known to fit before the locator.
  if (at > locator || locator - at < zip64_end_record_size || get32(data + at) != zip64_end_record_signature) {
    why = "its ZIP64 end record is missing or out of place";
    return false;
  }
  const unsigned char* zip64 = data + at;
  directory = {get64(zip64 + 32), get64(zip64 + 40), get64(zip64 + 48), static_cast<size_t>(at)};
  return true;
}

// Takes the 64-bit sizes and offset an entry keeps in its ZIP64 extra field, each present only when its
// 32-bit field holds 0xffffffff.
bool read_zip64_extra(const unsigned char* extra, size_t length, central_entry& entry, std::uint32_t compressed,
                      std::uint32_t uncompressed, std::uint32_t offset) {
  while (length >= 4) {
    const std::uint16_t id = get16(extra);
    const size_t field = get16(extra + 2);
    // A field may not claim more than what follows its 4-byte id and length, which also keeps the
    // subtraction from length below from wrapping.
    if (field > length - 4) return false;
    if (id == zip64_extra_id) {
      const unsigned char* value = extra + 4;
      size_t left = field;
      // The values have no tags, so only their order tells them apart: uncompressed size,
      // compressed size, offset. If only the offset is escaped, the first 8 bytes are the offset,
      // and reading an unwanted value would shift the rest.
      for (auto [wanted, slot] : {std::pair{uncompressed == escape32, &entry.uncompressed_size},
                                  std::pair{compressed == escape32, &entry.compressed_size},
                                  std::pair{offset == escape32, &entry.local_header_offset}}) {
        if (!wanted) continue;
        if (left < 8) return false;
        *slot = get64(value);
        value += 8;
        left -= 8;
      }
      return true;
    }
    extra += 4 + field;
    length -= 4 + field;
  }
  // The caller asks only when some 32-bit field is escaped, so finding no ZIP64 field is a
  // failure.
  return false;
}
}  // namespace

bool read_central_directory(const unsigned char* data, size_t size, std::vector<central_entry>& entries,
                            std::string& why) {
  entries.clear();
  size_t end = 0;
  if (data == nullptr || !find_end_record(data, size, end)) {
    why = "no end of central directory record: it is not a zip archive, or it is cut short";
    return false;
  }
  directory_t directory;
  if (!locate_directory(data, end, directory, why)) return false;
  // Subtracting after the offset test avoids overflow: with limit 1000 and offset 900, a size of
  // 200 exceeds the 100 left and is refused. The entry count is bounded by the 46-byte minimum per
  // record, so 100 bytes can hold at most 2, and the reserve below cannot be driven by a made-up
  // count.
  if (directory.offset > directory.limit || directory.size > directory.limit - directory.offset ||
      directory.entries > directory.size / central_header_size) {
    why = "its central directory lies outside the archive";
    return false;
  }
  const unsigned char* p = data + directory.offset;
  const unsigned char* limit = p + directory.size;
  entries.reserve(static_cast<size_t>(directory.entries));
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    // The fixed 46 bytes must be there before any field is read; the variable part is checked once
    // its lengths are known.
    if (limit - p < static_cast<std::ptrdiff_t>(central_header_size) || get32(p) != central_header_signature) {
      why = "entry " + std::to_string(i + 1) + " of its central directory is damaged";
      return false;
    }
    central_entry entry;
    entry.version_made_by = get16(p + 4);
    entry.version_needed = get16(p + 6);
    entry.flags = get16(p + 8);
    entry.method = get16(p + 10);
    entry.dos_time = get16(p + 12);
    entry.dos_date = get16(p + 14);
    entry.crc32 = get32(p + 16);
    const std::uint32_t compressed = get32(p + 20);
    const std::uint32_t uncompressed = get32(p + 24);
    const std::uint16_t name_length = get16(p + 28);
    const std::uint16_t extra_length = get16(p + 30);
    const std::uint16_t comment_length = get16(p + 32);
    entry.external_attr = get32(p + 38);
    const std::uint32_t offset = get32(p + 42);
    // Holds the 32-bit values for now; read_zip64_extra overwrites just those that are 0xffffffff.
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.local_header_offset = offset;
    const size_t record_size = central_header_size + name_length + extra_length + comment_length;
    if (limit - p < static_cast<std::ptrdiff_t>(record_size)) {
      why = "entry " + std::to_string(i + 1) + " of its central directory is cut short";
      return false;
    }
    entry.name.assign(reinterpret_cast<const char*>(p + central_header_size), name_length);
    if ((compressed == escape32 || uncompressed == escape32 || offset == escape32) &&
        !read_zip64_extra(p + central_header_size + name_length, extra_length, entry, compressed, uncompressed,
                          offset)) {
      why = "the entry " + entry.name + " lacks the ZIP64 sizes its header announces";
      return false;
    }
    // Records read before a damaged one stay in entries even when the function then returns false,
    // so the list counts only on success.
    entries.push_back(std::move(entry));
    p += record_size;
  }
  return true;
}

// Checks the local header only; inflate_entry compares the compressed size with what remains after
// it. For a header at 100 with an 8-byte name and no extra field, offset becomes 100 + 30 + 8 =
// 138. It is left untouched on failure.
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

// The texts are clauses without a final full stop, meant to be fitted into a longer message.
std::string describe(inflated outcome, const central_entry& entry) {
  const std::string declared = std::to_string(entry.uncompressed_size) + " bytes";
  switch (outcome) {
    case inflated::complete: return "unpacked";
    case inflated::beyond_declared_size: return "its data holds more than the " + declared + " it declares";
    case inflated::short_of_declared_size: return "its data holds less than the " + declared + " it declares";
    case inflated::checksum_mismatch: return "its data does not match its CRC-32";
    case inflated::corrupt_data: return "its compressed data is damaged";
    case inflated::unknown_method:
      return "it is compressed with method " + std::to_string(entry.method) + ", not stored or deflated";
    case inflated::outside_archive: return "its data lies outside the archive";
    case inflated::sink_refused: return "its data could not be written";
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown failure";
}
}  // namespace zip_detail
