#include <stdexcept>

#include "distro/installers.hpp"
#include "distro/ship.hpp"

namespace lacuret::distro::hunter_gate {
void ship(tool t) {
  // Without a file name the target would be the module directory itself, which shipping replaces whole.
  if (!t.relative_dest_file || t.relative_dest_file->empty())
    throw std::runtime_error("The hunter_gate tool has no \"relative_dest_file\" in the distribution file.");
  const std::filesystem::path target = cmake::cmake_module_path() / *t.relative_dest_file;
  distro::ship("hunter_gate/" + t.sha1, t.url, t.sha1, target, std::filesystem::path(t.root),
               "shipping platform libs recipes", get_download_dir(), true, std::nullopt);
}
}  // namespace lacuret::distro::hunter_gate
