#pragma once
#include <filesystem>
#include <string>

// Drives the Seafile command-line client to keep a project folder in step with the service's file storage.
namespace lacuret::file_synchronization {
// The client program, found on PATH; every client command line starts with it.
inline constexpr char seaf[] = "seaf-cli ";

// One synchronised library and the client directories that serve it.
struct sync_config {
  std::string project_path;
  std::string library_name;
  std::string ccnet_dir;
  std::string data_dir;
};

// An empty library_name takes the invariant name of the project on this machine. Creates the setup and
// data directories.
sync_config create_sync_config(const std::filesystem::path& project, const std::string& library_name);

// The first 8 hex digits of the SHA-1 of host name + ":" + project path.
std::string compute_invariant_library_name(const std::filesystem::path& project);

// <tool home>/.file_sync/<library>, created with its parents.
std::filesystem::path get_setup_dir(const std::string& library);
// The client's configuration directory (made by the client's "init").
std::filesystem::path get_ccnet_distro_dir(const std::string& library);
// The client's data directory, created with its parents.
std::filesystem::path get_lib_data_dir(const std::string& library);
}  // namespace lacuret::file_synchronization
