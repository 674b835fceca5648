#pragma once
#include <string>
#include <system_error>

namespace qeb::file {
// Who may read a written file: ordinary files follow the umask, secrets are owner-only from the first byte.
enum class access { ordinary, secret };

std::string to_string(const std::string& path);
std::string to_string(const std::string& path, std::error_condition& condition);

// A name no other process or call picks (".kuzo-tmp." with the process id and a count), for work that is moved into
// place whole once complete.
std::string unique_temporary_name();

// Writes through a temporary file in the same directory and a rename: the old file stays intact on failure.
void from_string(const std::string& path, const std::string& content, access mode = access::ordinary);
void from_string(const std::string& path, const std::string& content, std::error_condition& condition,
                 access mode = access::ordinary);

// Writes only when the bytes differ; returns whether it wrote.
bool write_if_changed(const std::string& path, const std::string& content);
// How many times `write_if_changed` wrote on the calling thread so far: a build compares two readings to learn
// whether any file it generated changed in between.
unsigned long changed_writes_on_this_thread();

// Creates the directory (and parents) and makes it owner-only.
void create_secret_directory(const std::string& path);
}  // namespace qeb::file
