#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "distro/distro.hpp"
#include "online/accounts_client.hpp"
#include "online/authentication_agent.hpp"
#include "online/build_client.hpp"
#include "online/remote_job.hpp"
#include "qeb/file.hpp"
#include "tests/cloud/cloud_fixture.hpp"

namespace kuzo_test {
// A private tool home whose distribution holds the environments "linux" and "windows", and a signed-in agent.
// With services, the agent talks to that stand-in; without, to a closed port.
class remote_job_world {
 public:
  explicit remote_job_world(const services_standin* services = nullptr)
      : saved_tools_(lacuret::distro::tools_for_current_platform) {
    lacuret::distro::tool environments;
    environments.name = "environments";
    environments.sha1 = "0123456789abcdef0123456789abcdef01234567";
    lacuret::distro::tool proxy = environments;
    proxy.name = "ssh-over-http-proxy";
    lacuret::distro::tools_for_current_platform = {environments, proxy};
    const std::filesystem::path dir = lacuret::distro::target_dir_from_tool("environments");
    std::filesystem::create_directories(dir);
    for (const char* name : {"linux.pkr.js", "windows.pkr.js"}) qeb::file::from_string((dir / name).string(), "{}");
    const std::string accounts_url = services ? services->accounts_url() : "http://127.0.0.1:9/api/accounts";
    const std::string build_url = services ? services->build_url() : "http://127.0.0.1:9/api/build";
    agent.accounts = kuzo::accounts::accounts_client::make_shared(
        kuzo::accounts::session_auth_t{mint_token("access"), mint_token("refresh")}, accounts_url);
    agent.builder = kuzo::build::build_client::make_shared(agent.accounts, build_url);
  }
  ~remote_job_world() { lacuret::distro::tools_for_current_platform = saved_tools_; }
  remote_job_world(const remote_job_world&) = delete;
  remote_job_world& operator=(const remote_job_world&) = delete;

  std::unique_ptr<kuzo::cli::remote_job> job(const std::string& target = "linux-cxx17") {
    return std::make_unique<kuzo::cli::remote_job>(agent, target, env.home() / "project", false, false, 1, false);
  }

  cloud_env env;
  kuzo::cli::authentication_agent agent;

 private:
  std::vector<lacuret::distro::tool> saved_tools_;
};

// The fake ssh and scp first on PATH, recording into a file of the world, answering by the rules given.
class fake_node {
 public:
  explicit fake_node(cloud_env& env) : env_(env) {
    const std::string fakes = std::string(std::getenv("KUZO_SOURCE_DIR")) + "/tests/standins/fake-ssh";
    env.set("PATH", fakes + ":" + std::getenv("PATH"));
    env.set("KUZO_RECORD_FILE", (env.home() / "record.jsonl").string());
    env.set("KUZO_FAKE_SSH_RULES", (env.home() / "rules.json").string());
    env.set("KUZO_FAKE_NODE_ROOT", (env.home() / "node").string());
    env.set("SSH_AUTH_SOCK", std::nullopt);
    rules("[]");
  }
  void rules(const std::string& json) const {
    std::filesystem::create_directories(env_.home());
    qeb::file::from_string((env_.home() / "rules.json").string(), json);
  }
  // The recorded calls of one fake, oldest first.
  std::vector<nlohmann::json> calls(const std::string& name = "ssh") const {
    std::vector<nlohmann::json> found;
    std::istringstream lines(read_file(env_.home() / "record.jsonl"));
    for (std::string line; std::getline(lines, line);)
      if (auto record = nlohmann::json::parse(line); record["name"] == name) found.push_back(record);
    return found;
  }
  std::filesystem::path root() const { return env_.home() / "node"; }

 private:
  cloud_env& env_;
};

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The umask for the scope.
struct scoped_umask {
  explicit scoped_umask(mode_t mask) : old(::umask(mask)) {}
  ~scoped_umask() { ::umask(old); }
  mode_t old;
};
}  // namespace kuzo_test
