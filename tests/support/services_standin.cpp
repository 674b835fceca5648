/*
 * Runs a service process that takes its behaviour from a scenario file and logs requests to
 * another file, both in one state directory. The constructor writes the scenario before it starts
 * the process, so the process finds one from the beginning. A separate function runs a token
 * script through the shell and returns what it prints.
 */
#include "tests/support/services_standin.hpp"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kuzo_test {
services_standin::services_standin(const std::string& json, const std::filesystem::path& cert,
                                   const std::filesystem::path& key)
    : scheme_(cert.empty() ? "http" : "https") {
  std::filesystem::create_directories(state());
  scenario(json);
  std::vector<std::string> args{"--state", state().string()};
  if (!cert.empty()) args.insert(args.end(), {"--cert", cert.string(), "--key", key.string()});
  process_ = std::make_unique<standin>(KUZO_SERVICES_SCRIPT, dir_.path() / "log.jsonl", args);
}

void services_standin::scenario(const std::string& json) const {
  const auto temporary = state() / "scenario.json.tmp";
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << json;
  // The temporary stream is closed at the end of the statement above, so the text is written out
  // by now. The rename swaps the file in one step: a request served meanwhile sees the old
  // scenario or the new one, not half of it.
  std::filesystem::rename(temporary, state() / "scenario.json");
}

std::vector<std::string> services_standin::requests() const {
  std::vector<std::string> lines;
  std::ifstream log(state() / "requests.jsonl");
  for (std::string line; std::getline(log, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string mint_token(const std::string& kind, long exp_in) {
  const std::string command =
      "'" + std::string(KUZO_JWT_MINT_SCRIPT) + "' " + kind + " --exp-in=" + std::to_string(exp_in);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string token;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) token += buffer;
  if (::pclose(pipe) != 0 || token.empty()) throw std::runtime_error(command + " failed");
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}
}  // namespace kuzo_test
