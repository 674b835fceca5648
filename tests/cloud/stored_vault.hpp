#pragma once
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "qeb/file.hpp"
#include "tests/cloud/vault_oracle.hpp"

namespace kuzo_test {
// Writes a tool home's ".access_key" and ".vault" as a connection would: the plain data key, and the credential
// list encrypted under it by the independent oracle. Each credential: [user, pass, endpoint, type].
inline void write_stored_vault(const std::filesystem::path& tool_home, const nlohmann::json& credentials,
                               const std::string& data_key = "plain data key") {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : credentials) list.push_back({{"user", c[0]}, {"pass", c[1]}, {"endpoint", c[2]}, {"type", c[3]}});
  std::filesystem::create_directories(tool_home);
  qeb::file::from_string((tool_home / ".access_key").string(), data_key);
  qeb::file::from_string((tool_home / ".vault").string(), oracle::encrypt(data_key, list.dump()));
}
}  // namespace kuzo_test
