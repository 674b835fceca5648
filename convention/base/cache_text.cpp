#include "convention/base/cache_text.hpp"

#include <ostream>

#include "console/log.hpp"
#include "qeb/file.hpp"
#include "qeb/owned_folder.hpp"

namespace lacuret {
bool write_cache_file(const std::filesystem::path& file, const std::string& content, std::string_view what,
                      bool synced) {
  std::error_condition failed;
  std::error_code ec;
  // Only a cache: a folder found in its place goes, as a link, FIFO or device there is replaced by the write.
  std::error_code absent;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file, absent)) &&
      !qeb::file::owned_folder(file.parent_path()).remove_all(file.filename().string()))
    ec = std::error_code(errno, std::generic_category());
  if (!ec)
    qeb::file::from_string(file.string(), content, failed, qeb::file::access::ordinary,
                           synced ? qeb::file::flush::before_rename : qeb::file::flush::left_to_the_system);
  if ((ec || failed) && log::verbosity >= 2)
    log::debug() << what << " " << file.string() << " not written: " << (ec ? ec.message() : failed.message())
                 << std::endl;
  return !ec && !failed;
}
}  // namespace lacuret
