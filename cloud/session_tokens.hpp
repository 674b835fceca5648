#pragma once
#include <filesystem>
#include <string>

namespace kuzo::accounts {
// The signed-in user's token pair; an empty access token means not signed in.
struct session_auth_t {
  std::string access_token;
  std::string refresh_token;
};

// KUZO_ACCESS_TOKEN and KUZO_REFRESH_TOKEN when both exist (empty counts), else the two token files of
// `dir` when both exist, else two empty tokens.
session_auth_t get_existing_access_tokens_if_available(const std::filesystem::path& dir);

std::string read_access_token(const std::filesystem::path& dir);
std::string read_refresh_token(const std::filesystem::path& dir);

// Token files are secrets: owner-only, written whole.
void write_token_file_access_token(const std::string& access, const std::filesystem::path& dir);
void write_token_file_refresh_token(const std::string& refresh, const std::filesystem::path& dir);
void write_tokens_files(const std::string& access, const std::string& refresh, const std::filesystem::path& dir);
}  // namespace kuzo::accounts
