/*
 * Writes text to a cache file, making its parent folders first; a file system error becomes a
 * false result.
 */
#include "convention/cache_text.hpp"

#include <ostream>

#include "console/log.hpp"
#include "qeb/file.hpp"

namespace lacuret {
bool write_cache_file(const std::filesystem::path& file, const std::string& content, std::string_view what) {
  std::error_condition failed;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (!ec) {
    try {
      qeb::file::from_string(file.string(), content, failed);
    } catch (const std::filesystem::filesystem_error& error) {
      // Kept in `ec`, so that a throw ends like a reported failure.
      ec = error.code();
    }
  }
  // When the folder could not be made, `failed` is still unset and only `ec` has the reason.
  if ((ec || failed) && log::verbosity >= 2)
    log::debug() << what << " " << file.string() << " not written: " << (ec ? ec.message() : failed.message())
                 << std::endl;
  return !ec && !failed;
}
}  // namespace lacuret
