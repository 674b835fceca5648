/*
 * Finds and stores the session's token pair, with the environment taking precedence over two files
 * in the given directory. Reading goes through the lookup function or straight to one file;
 * writing goes through write_secret_file. The write functions never touch the environment, so
 * while both variables are set the lookup keeps returning them, whatever has been stored.
 */
#include "cloud/session_tokens.hpp"

#include <cstdlib>

#include "cloud/secret_files.hpp"
#include "qeb/file.hpp"

namespace kuzo::accounts {
namespace {
constexpr const char* access_file = ".access_token";
constexpr const char* refresh_file = ".refresh_token";
}  // namespace

session_auth_t get_existing_access_tokens_if_available(const std::filesystem::path& dir) {
  const char* access = std::getenv("KUZO_ACCESS_TOKEN");
  const char* refresh = std::getenv("KUZO_REFRESH_TOKEN");
  // One variable alone is ignored, so a token from the environment is never paired with one from a
  // file.
  if (access != nullptr && refresh != nullptr) return {access, refresh};
  // With an error code, a directory that cannot be examined counts as having no tokens instead of
  // raising.
  std::error_code ec;
  if (std::filesystem::exists(dir / access_file, ec) && std::filesystem::exists(dir / refresh_file, ec))
    return {read_access_token(dir), read_refresh_token(dir)};
  return {};
}

std::string read_access_token(const std::filesystem::path& dir) {
  return qeb::file::to_string((dir / access_file).string());
}

std::string read_refresh_token(const std::filesystem::path& dir) {
  return qeb::file::to_string((dir / refresh_file).string());
}

void write_token_file_access_token(const std::string& access, const std::filesystem::path& dir) {
  cloud::write_secret_file(dir, access_file, access);
}

void write_token_file_refresh_token(const std::string& refresh, const std::filesystem::path& dir) {
  cloud::write_secret_file(dir, refresh_file, refresh);
}

void write_tokens_files(const std::string& access, const std::string& refresh, const std::filesystem::path& dir) {
  write_token_file_access_token(access, dir);
  write_token_file_refresh_token(refresh, dir);
}
}  // namespace kuzo::accounts
