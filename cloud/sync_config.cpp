/*
 * Derives the name and the directories that belong to one synchronised project. create_sync_config
 * settles the name first, then builds both client directories from it under a common setup
 * directory. Asking for a path also creates directories on disk, so these getters are not free of
 * side effects.
 */
#include "cloud/sync_config.hpp"

#include <unistd.h>

#include <stdexcept>

#include "qeb/paths.hpp"
#include "web/sha1.hpp"

namespace lacuret::file_synchronization {
namespace {
std::string host_name() {
  // One byte more than gethostname may fill, so the name ends in a zero even when it is cut short.
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0) throw std::runtime_error("Failed to determine the hostname of this machine");
  return name;
}
}  // namespace

// The path counts as spelled: "/work/a" and "/work/a/" give different names.
std::string compute_invariant_library_name(const std::filesystem::path& project) {
  return sha1::to_hex(sha1::hash(host_name() + ":" + project.string())).substr(0, 8);
}

std::filesystem::path get_setup_dir(const std::string& library) {
  const auto dir = distro::get_kuzo_dir() / ".file_sync" / library;
  std::filesystem::create_directories(dir);
  return dir;
}

// Creates the parent only; ".ccnet" itself is not made here.
std::filesystem::path get_ccnet_distro_dir(const std::string& library) { return get_setup_dir(library) / ".ccnet"; }

std::filesystem::path get_lib_data_dir(const std::string& library) {
  const auto dir = get_setup_dir(library) / ".shared_lib";
  std::filesystem::create_directories(dir);
  return dir;
}

sync_config create_sync_config(const std::filesystem::path& project, const std::string& library_name) {
  const std::string name = library_name.empty() ? compute_invariant_library_name(project) : library_name;
  return sync_config{project.string(), name, get_ccnet_distro_dir(name).string(), get_lib_data_dir(name).string()};
}
}  // namespace lacuret::file_synchronization
