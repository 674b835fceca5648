#include "cloud/secret_files.hpp"

#include "qeb/file.hpp"

namespace kuzo::cloud {
void write_secret_file(const std::filesystem::path& dir, const std::string& name, const std::string& content) {
  std::error_code ec;
  // An existing tool home keeps its mode: it may be a directory the user chose for other things too.
  if (!std::filesystem::exists(dir, ec)) qeb::file::create_secret_directory(dir.string());
  qeb::file::from_string((dir / name).string(), content, qeb::file::access::secret);
}
}  // namespace kuzo::cloud
