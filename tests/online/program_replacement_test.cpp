#include <gtest/gtest.h>

#include "online/remote_job.hpp"
#include "qeb/process_globals.hpp"
#include "tests/online/remote_job_world.hpp"
#include "web/sha1.hpp"

namespace fs = std::filesystem;

namespace {
struct replacement_world {
  kuzo_test::remote_job_world world;
  kuzo_test::fake_node node{world.env};
  fs::path saved_binary = kuzo::cli::CURRENT_KUZO_BINARY;

  replacement_world() { qeb::file::from_string((world.env.home() / "tree" / "README").string(), "sources"); }
  ~replacement_world() { kuzo::cli::CURRENT_KUZO_BINARY = saved_binary; }

  std::unique_ptr<kuzo::cli::remote_job> job(const std::string& target) {
    auto made = world.job(target);
    made->response = {"127.0.0.1", 2222, "", "m-7"};
    return made;
  }
  fs::path file(const std::string& name, const std::string& content) {
    const fs::path path = world.env.home() / name;
    qeb::file::from_string(path.string(), content);
    return path;
  }
  fs::path tree() const { return world.env.home() / "tree"; }
  static std::string sha_of(const std::string& content) { return sha1::to_hex(sha1::hash(content)); }
  std::string error_of(kuzo::cli::remote_job& job) {
    try {
      job.force_remote_kuzo(job.target);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  bool ran_chmod() const {
    for (const auto& call : node.calls())
      for (const auto& word : call["argv"])
        if (word == "chmod") return true;
    return false;
  }
};
}  // namespace

TEST(ProgramReplacement, ProgramFileIsCopiedUnderItsHashAndStartsEveryLaterCommand) {
  replacement_world w;
  const std::string digits = w.sha_of("program bytes");
  w.world.env.set("FORCE_REMOTE_KUZO", w.file("my-kuzo", "program bytes").string());
  w.world.env.set("HTTPS_PROXY", "http://proxy.example:3128");
  auto job = w.job("linux-cxx17");
  job->force_remote_kuzo(job->target);
  EXPECT_EQ(job->uploaded_program, "/usr/local/bin/" + digits);

  const auto scp = w.node.calls("scp");
  ASSERT_EQ(scp.size(), 1u);
  const std::string ssh_dir = (w.world.env.home() / ".ssh").string();
  // The same configuration file as ssh (its proxy line), the same bounded, prompt-free connection.
  EXPECT_EQ(scp[0]["argv"], (std::vector<std::string>{"scp", "-i", ssh_dir + "/id_rsa_linux", "-P", "2222",
                                                      "-F", ssh_dir + "/config", "-oCheckHostIP=no",
                                                      "-oStrictHostKeyChecking=no",
                                                      "-oUserKnownHostsFile=" + ssh_dir + "/known_hosts-m-7",
                                                      "-oConnectTimeout=15", "-oBatchMode=yes",
                                                      (w.world.env.home() / "my-kuzo").string(),
                                                      "127.0.0.1:/usr/local/bin/" + digits}));
  EXPECT_EQ(scp[0]["config"], kuzo::cli::ssh_config_content());
  const fs::path copied = w.node.root() / ("usr/local/bin/" + digits);
  EXPECT_EQ(kuzo_test::read_file(copied), "program bytes");
  EXPECT_NE(kuzo_test::mode_of(copied) & 0100, 0u);  // made executable on the node

  // The first node command stopped whatever ran that program; every later one starts it.
  const auto before = w.node.calls();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before[0]["kinds"], (std::vector<std::string>{"cancel_remote_procedure_t"}));
  w.node.rules(R"([{"status": 0}])");
  job->cancel_remote_command({}, "");
  std::vector<std::string> argv = w.node.calls().back()["argv"];
  EXPECT_EQ(argv[13], "/usr/local/bin/" + digits);
}

TEST(ProgramReplacement, WindowsNodeGetsAnExeOnDriveCAndNoChmod) {
  replacement_world w;
  w.node.rules(R"([{"kind": "cancel_remote_procedure_t", "status": 0}])");
  w.world.env.set("FORCE_REMOTE_KUZO", w.file("kuzo.exe", "windows program").string());
  auto job = w.job("windows-msvc");
  job->force_remote_kuzo(job->target);
  EXPECT_EQ(job->uploaded_program, "C:\\" + w.sha_of("windows program") + ".exe");
  EXPECT_EQ(w.node.calls("scp")[0]["argv"].back(), "127.0.0.1:C:\\" + w.sha_of("windows program") + ".exe");
  EXPECT_FALSE(w.ran_chmod());
}

TEST(ProgramReplacement, SourceTreeForALinuxTargetSendsTheRunningProgram) {
  replacement_world w;
  w.node.rules(R"([{"kind": "cancel_remote_procedure_t", "status": 0}])");
  kuzo::cli::CURRENT_KUZO_BINARY = w.file("running-kuzo", "the running program");
  w.world.env.set("FORCE_REMOTE_KUZO", w.tree().string());
  auto job = w.job("linux-cxx17");
  job->force_remote_kuzo(job->target);
  EXPECT_EQ(job->uploaded_program, "/usr/local/bin/" + w.sha_of("the running program"));
}

TEST(ProgramReplacement, SourceTreeBuildsTheProgramForOtherTargets) {
  replacement_world w;
  w.node.rules(R"([{"kind": "cancel_remote_procedure_t", "status": 0}])");
  w.world.env.set("FORCE_REMOTE_KUZO", w.tree().string());
  auto job = w.job("windows-msvc");
  EXPECT_EQ(w.error_of(*job),
            "Replacing kuzo remotely requires either running the command from the kuzo-labs/cli sources or providing a "
            "path to a compatible kuzo in FORCE_REMOTE_KUZO");

  // The builder gets its words, not the variable; a failing one stops the job.
  const fs::path builder = w.tree() / "ancestral" / "linux" / "bin" / "kuzo";
  qeb::file::from_string(builder.string(),
                         "#!/bin/sh\necho \"$@\" \"[${FORCE_REMOTE_KUZO-unset}]\" > \"$(dirname \"$0\")/words\"\n"
                         "[ -f \"$(dirname \"$0\")/fail\" ] && exit 1\n"
                         "mkdir -p \"$2/build/$4/bin/src\" && printf built > \"$2/build/$4/bin/src/kuzo\"\n");
  fs::permissions(builder, fs::perms::owner_all);
  qeb::file::from_string((builder.parent_path() / "fail").string(), "");
  EXPECT_EQ(w.error_of(*job), "Couldn't build a kuzo for the remote targetwindows-msvc");
  EXPECT_EQ(kuzo_test::read_file(builder.parent_path() / "words"), "build " + w.tree().string() + " -t windows-msvc [unset]\n");

  fs::remove(builder.parent_path() / "fail");
  job->force_remote_kuzo(job->target);
  EXPECT_EQ(job->uploaded_program, "C:\\" + w.sha_of("built") + ".exe");
}

TEST(ProgramReplacement, FailuresOfCopyChmodAndReadingStopTheJob) {
  replacement_world w;
  w.world.env.set("FORCE_REMOTE_KUZO", w.file("k", "x").string());
  auto job = w.job("linux-cxx17");
  w.node.rules(R"([{"kind": "cancel_remote_procedure_t", "status": 0}, {"kind": "scp", "status": 1}])");
  EXPECT_EQ(w.error_of(*job), "Impossible to replace the remote kuzo");
  w.node.rules(R"([{"kind": "cancel_remote_procedure_t", "status": 0}, {"kind": "scp", "status": 0},
                   {"status": 1}])");
  EXPECT_EQ(w.error_of(*job), "Impossible to make remote kuzo executable");
  const std::string missing = (w.world.env.home() / "nothing").string();
  w.world.env.set("FORCE_REMOTE_KUZO", missing);
  EXPECT_EQ(w.error_of(*job).rfind("Reading File " + missing + " error ", 0), 0u);
}
