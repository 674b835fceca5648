#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "web/zip_archive.hpp"

namespace kuzo_test {
// The bytes of a zip archive holding the given (name, content) entries; a name ending in "/" is a folder.
inline std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_t* zip = zip_stream_open(nullptr, 0, 6, 'w');
  for (const auto& [name, content] : entries) {
    zip_entry_open(zip, name.c_str());
    zip_entry_write(zip, content.data(), content.size());
    zip_entry_close(zip);
  }
  void* buffer = nullptr;
  size_t size = 0;
  zip_stream_copy(zip, &buffer, &size);
  zip_stream_close(zip);
  std::string bytes(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}
}  // namespace kuzo_test
