#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "cloud/build_runner.hpp"
#include "online/remote_job.hpp"
#include "online/ssh_keys.hpp"
#include "tests/online/remote_job_world.hpp"
#include "web/base64.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kuzo_test::mode_of;

namespace {
std::string word(const std::string& line, int index) {
  std::istringstream words(line);
  std::string w;
  for (int i = 0; i <= index; ++i) words >> w;
  return w;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}
}  // namespace

TEST(RemoteJob, GeneratedPublicLineIsAnOpenSshRsaKeyOfThePrivateOne) {
  kuzo_test::cloud_env env;
  const auto pair = kuzo::cli::generate_ssh_key("kuzo-cli-alice");
  EXPECT_EQ(pair.private_key.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(word(pair.public_key, 0), "ssh-rsa");
  EXPECT_EQ(word(pair.public_key, 2), "kuzo-cli-alice");
  EXPECT_EQ(pair.public_key.find('\n'), std::string::npos);

  const std::string blob = zzqt::util::decode64(word(pair.public_key, 1));
  const std::string head = bytes({0, 0, 0, 7}) + "ssh-rsa" + bytes({0, 0, 0, 3, 1, 0, 1, 0, 0, 1, 1, 0});
  ASSERT_EQ(blob.size(), head.size() + 256);
  EXPECT_EQ(blob.substr(0, head.size()), head);
  EXPECT_NE(static_cast<unsigned char>(blob[head.size()]) & 0x80, 0);  // the zero byte was needed

  // ssh-keygen derives the same public key from the private one.
  const fs::path key = env.home() / "id_rsa_test";
  qeb::file::from_string(key.string(), pair.private_key, qeb::file::access::secret);
  const fs::path derived = env.home() / "derived.pub";
  const std::string command = "ssh-keygen -y -f '" + key.string() + "' > '" + derived.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string line = kuzo_test::read_file(derived);
  EXPECT_EQ(word(line, 0) + " " + word(line, 1), word(pair.public_key, 0) + " " + word(pair.public_key, 1));
}

TEST(RemoteJob, MpintsAreMinimalAndSignSafe) {
  using kuzo::cli::detail::openssh_rsa_blob;
  const std::string prefix = bytes({0, 0, 0, 7}) + "ssh-rsa";
  EXPECT_EQ(openssh_rsa_blob(bytes({0, 1, 0, 1}), bytes({0x7f})), prefix + bytes({0, 0, 0, 3, 1, 0, 1, 0, 0, 0, 1, 0x7f}));
  EXPECT_EQ(openssh_rsa_blob(bytes({3}), bytes({0x80, 0})), prefix + bytes({0, 0, 0, 1, 3, 0, 0, 0, 3, 0, 0x80, 0}));
}

TEST(RemoteJob, KeyFilesAreMadeOnceOwnerOnlyEvenUnderAnOpenUmask) {
  kuzo_test::remote_job_world world;
  kuzo_test::scoped_umask open_mask(0);
  const auto job = world.job("linux-cxx17");
  EXPECT_EQ(job->environment_name, "linux");
  const auto keys = job->keys_for_remote_job();
  const fs::path private_key = job->private_key_path_for_remote_job();
  EXPECT_EQ(private_key, world.env.home() / ".ssh" / "id_rsa_linux");
  EXPECT_EQ(job->public_key_path_for_remote_job().string(), private_key.string() + ".pub");
  EXPECT_EQ(mode_of(private_key), 0600u);
  EXPECT_EQ(mode_of(job->public_key_path_for_remote_job()), 0644u);
  EXPECT_EQ(mode_of(world.env.home() / ".ssh"), 0700u);
  EXPECT_EQ(kuzo_test::read_file(private_key), keys.private_key);
  EXPECT_EQ(kuzo_test::read_file(job->public_key_path_for_remote_job()), keys.public_key);

  // Another job of the same environment reuses the pair; another environment has its own.
  EXPECT_EQ(world.job("linux")->keys_for_remote_job().public_key, keys.public_key);
  const auto windows = world.job("windows-msvc");
  EXPECT_NE(windows->keys_for_remote_job().public_key, keys.public_key);
  EXPECT_EQ(windows->private_key_path_for_remote_job(), world.env.home() / ".ssh" / "id_rsa_windows");
}

TEST(RemoteJob, ExistingPairIsReadAsItIsAndAPrivateKeyAloneIsReplaced) {
  kuzo_test::remote_job_world world;
  const auto job = world.job();
  const fs::path private_key = job->private_key_path_for_remote_job();
  const fs::path public_key = job->public_key_path_for_remote_job();
  qeb::file::from_string(private_key.string(), "not a key");
  qeb::file::from_string(public_key.string(), "ssh-rsa AAAA someone-else");
  fs::permissions(private_key, fs::perms::all);
  auto keys = job->keys_for_remote_job();
  EXPECT_EQ(keys.private_key, "not a key");
  EXPECT_EQ(keys.public_key, "ssh-rsa AAAA someone-else");
  EXPECT_EQ(mode_of(private_key), 0600u);
  EXPECT_EQ(mode_of(public_key), 0644u);

  fs::remove(public_key);
  keys = job->keys_for_remote_job();
  EXPECT_NE(keys.private_key, "not a key");
  EXPECT_EQ(kuzo_test::read_file(private_key), keys.private_key);
  EXPECT_EQ(kuzo_test::read_file(public_key), keys.public_key);
}

TEST(RemoteJob, UnusableBuildNodesAreRefused) {
  using kuzo::build::BuildRunnerResponse;
  for (const auto& node : {BuildRunnerResponse{"127.0.0.1", 22, "", "m-1"}, BuildRunnerResponse{"node.example", 65535, "", "a_b.c"},
                           BuildRunnerResponse{"::1", 1, "", "x"}})
    EXPECT_NO_THROW(kuzo::build::check_build_node(node)) << node.address << " " << node.machine_id;
  for (const auto& node : {BuildRunnerResponse{"-oProxyCommand=sh", 22, "", "m"}, BuildRunnerResponse{"", 22, "", "m"},
                           BuildRunnerResponse{"a b", 22, "", "m"}, BuildRunnerResponse{"h", 0, "", "m"},
                           BuildRunnerResponse{"h", 65536, "", "m"}, BuildRunnerResponse{"h", 22, "", "../x"},
                           BuildRunnerResponse{"h", 22, "", ".."}, BuildRunnerResponse{"h", 22, "", ""},
                           BuildRunnerResponse{"h", 22, "", "a/b"}}) {
    try {
      kuzo::build::check_build_node(node);
      ADD_FAILURE() << node.address << " " << node.port << " " << node.machine_id;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "The build service answered an unusable build node: " + node.address + ":" +
                                               std::to_string(node.port) + " " + node.machine_id);
    }
  }
}

namespace {
// A job whose node was handed out by the stand-in, with a keep-alive every second.
struct kept_node {
  kuzo_test::services_standin services;
  kuzo_test::remote_job_world world{&services};
  std::unique_ptr<kuzo::cli::remote_job> job = world.job();

  kept_node() {
    job->response = world.agent.builder->build_env_start({"ssh-rsa AAAA c", "linux", "h", "z", "1"});
    machine_id = job->response.machine_id;
    job->keepalive_interval = 1;
  }
  std::string machine_id = job->response.machine_id;
  std::string keepalive_path() const { return "/api/build/machine/keepalive/" + machine_id; }
  // The logged keep-alives; read them once the job no longer sends any.
  std::vector<nlohmann::json> keepalives() const { return kuzo_test::logged_requests(services, keepalive_path()); }
  // Waits, with a cap far above the interval for a loaded machine, until count keep-alives have arrived.
  bool wait_for_keepalives(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      size_t seen = 0;
      for (const auto& line : services.requests())
        if (line.find("\"" + keepalive_path() + "\"") != std::string::npos) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

double seconds_since_epoch(std::chrono::system_clock::time_point when) {
  return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// Each keep-alive came a whole interval (1 s) after the previous one, the first one after the start.
void expect_one_interval_apart(const std::vector<nlohmann::json>& calls, double started) {
  double previous = started;
  for (const auto& call : calls) {
    const double at = call["time"].get<double>();
    EXPECT_GE(at - previous, 0.999) << call.dump();
    previous = at;
  }
}
}  // namespace

TEST(RemoteJob, NodeRequestCarriesTheRequestAndAnswersTheNode) {
  kept_node node;
  EXPECT_EQ(node.job->response.address, "127.0.0.1");
  EXPECT_EQ(node.job->response.port, 22);
  EXPECT_EQ(node.job->response.machine_id, "machine-1");
  const auto start = kuzo_test::logged_requests(node.services, "/api/build/build_environment/start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(start[0]["body"].get<std::string>()),
            nlohmann::json::parse(R"({"ssh_public_key": "ssh-rsa AAAA c", "environment_name": "linux",
                                      "environment_zip_hash": "h", "environment_zip": "z", "job_size": "1"})"));
}

TEST(RemoteJob, KeepAlivesFollowTheIntervalAndEndWithTheJob) {
  // Ended half an interval after the start: no call. A loaded machine may oversleep past the interval, which
  // proves nothing either way, so such a round is tried again.
  bool ended_in_time = false;
  for (int round = 0; round < 10 && !ended_in_time; ++round) {
    kept_node early;
    const auto started = std::chrono::steady_clock::now();
    early.job->start_alive_keeper();
    std::this_thread::sleep_for(500ms);
    early.job.reset();
    // Measured once ended: the first call could not be due before the interval.
    ended_in_time = std::chrono::steady_clock::now() - started < 1s;
    if (ended_in_time) {
      EXPECT_EQ(early.keepalives().size(), 0u);
    }
  }
  EXPECT_TRUE(ended_in_time) << "every round overslept the interval";

  kept_node late;
  const double started = seconds_since_epoch(std::chrono::system_clock::now());
  late.job->start_alive_keeper();
  late.job->start_alive_keeper();  // restarting leaves one keep-alive thread: two would call twice a second
  ASSERT_TRUE(late.wait_for_keepalives(2));
  late.job.reset();
  const auto calls = late.keepalives();
  EXPECT_GE(calls.size(), 2u);
  expect_one_interval_apart(calls, started);
  // Nothing comes after the job has ended.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(late.keepalives().size(), calls.size());
}

TEST(RemoteJob, AFailedKeepAliveIsReportedAndTheNextOneStillSent) {
  kept_node node;
  node.services.scenario(R"({"overrides": [{"method": "POST", "path": "/api/build/machine/keepalive/machine-1",
                                             "times": 1, "status": 500, "reason": "Internal Server Error",
                                             "body": "node store down"}]})");
  kuzo_test::captured_stdout out;
  const double started = seconds_since_epoch(std::chrono::system_clock::now());
  node.job->start_alive_keeper();
  ASSERT_TRUE(node.wait_for_keepalives(2));
  node.job->stop_alive_keeper();
  const auto calls = node.keepalives();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0]["status"], 500);
  EXPECT_EQ(calls[1]["status"], 200);
  expect_one_interval_apart(calls, started);  // the failure re-armed the timer, it did not retry at once
  const std::string text = out.text();
  const auto first = text.find("keep_machine_alive : ");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("keep_machine_alive : ", first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("node store down"), std::string::npos) << text;
}

TEST(RemoteJob, ForwardedVariablesAreThoseThatExist) {
  kuzo_test::cloud_env env;
  env.set("KUZO_TEST_EMPTY", "");
  env.set("KUZO_TEST_MISSING", std::nullopt);
  const auto found = kuzo::cli::remote_job::env_variables_to_forward(
      {"KUZO_ENDPOINT", "KUZO_TEST_MISSING", "KUZO_TEST_EMPTY", "KUZO_ENDPOINT"});
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"KUZO_ENDPOINT", "http://127.0.0.1:9"}, {"KUZO_TEST_EMPTY", ""}}));
}
