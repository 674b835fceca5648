/*
 * Runs the installers through ship_all on a fixture distribution and checks the variables, PATH,
 * files, printed text and mode file they leave. A test writes the distribution with kit(), chooses
 * a mode with select(), which fills the global tools_for_current_platform, and then calls
 * ship_all(), whose text lands in output. The selection must be in place first, because ship_all
 * and install_dir() work from that global. Environment and selection belong to the whole process,
 * so members of the fixture put them back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "distro/distro.hpp"
#include "distro/installers.hpp"
#include "qeb/env.hpp"
#include "qeb/file.hpp"
#include "tests/distro/fresh_selection.hpp"
#include "tests/support/console_text.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/sha1.hpp"

namespace {
namespace fs = std::filesystem;
using lacuret::distro::tools_for_current_platform;

std::string read(const fs::path& path) { return qeb::file::to_string(path.string()); }
// "<unset>" keeps a missing variable apart from one that is set but empty.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "<unset>";
}

// Every variable the installers may change, restored after each test.
struct saved_environment {
  // Held through pointers, so the guards stay where they are while the vector grows.
  std::vector<std::unique_ptr<kuzo_test::scoped_env>> saved;
  saved_environment() {
    for (const char* name : {"PATH", "GOROOT", "JAVA_HOME", "OPENAPI_GEN", "EMSDK", "EM_CONFIG", "EM_CACHE",
                             "EMSCRIPTEN"}) {
      const char* value = std::getenv(name);
      // Each guard gets the value the variable already has, or none if it is unset. Nothing
      // changes now; what counts is the restoring at the end.
      saved.push_back(std::make_unique<kuzo_test::scoped_env>(
          name, value ? std::optional<std::string>(value) : std::nullopt));
    }
  }
};

// Gives each test a home directory of its own below dir, so tools are installed there and not in
// the user's real home.
class installers : public ::testing::Test {
 protected:
  // Writes the fixture distribution (file:// addresses unless a base is given) and selects mode from it.
  fs::path kit(const std::string& options = "") {
    // The options go into the shell command unquoted, so one string can hold several arguments:
    // "--drop hunter_gate.relative_dest_file" arrives as two.
    const fs::path out = dir.path() / "kit";
    const std::string command =
        "python3 " + kuzo_test::standin_path("distro_kit.py").string() + " " + out.string() + " " + options + " >/dev/null";
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and cannot be
    // used in a function that returns a path.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out / "distro.json";
  }
  void select(const std::string& mode, const fs::path& distro) {
    // Cleared first, so that no tool from an earlier select() in the same test remains.
    tools_for_current_platform.clear();
    lacuret::distro::parse_distro_file(distro, mode);
  }
  std::string install_dir(const std::string& name) { return lacuret::distro::target_dir_from_tool(name); }
  // Runs ship_all with standard output (the spinner's frames aside) captured into `output`.
  void ship_all(const std::string& target, const std::string& mode) {
    testing::internal::CaptureStdout();
    try {
      lacuret::distro::ship_all(target, mode);
    } catch (...) {
      // The capture must end on this path too, because GoogleTest allows one capture of standard
      // output at a time. It also lets a test look at what was printed before the failure.
      output = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
      throw;
    }
    output = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
  }

  // The order of these members matters: home is built from dir and home_env from home. Destruction
  // runs backwards, so the variables are restored before the directory goes.
  kuzo_test::temp_dir dir;
  fs::path home = dir.path() / "home";
  kuzo_test::scoped_env home_env{"KUZO_HOME_DIR", home.string()};
  // Unset, so that a value from the shell that started the tests cannot influence them; the same
  // goes for http_proxy below.
  kuzo_test::scoped_env qvvk_home{"QVVK_HOME_DIR", std::nullopt};
  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  saved_environment environment;
  kuzo_test::fresh_selection selection;
  std::string output;
};
}  // namespace

// PATH grows from row to row, as each tool is put in front of the ones before, so inside the loop
// only its beginning is compared.
TEST_F(installers, archive_tools_set_their_variable_and_path) {
  const fs::path distro = kit();
  lacuret::set_env("PATH", "/usr/bin:/bin");
  struct row {
    std::string mode, variable, first_on_path;
  };
  for (const row& r : std::vector<row>{{"go", "GOROOT", "bin"}, {"jdk", "JAVA_HOME", "bin"},
                                       {"openapi", "OPENAPI_GEN", ""}}) {
    select(r.mode, distro);
    ship_all("linux-cxx17", r.mode);
    const fs::path installed = install_dir(r.mode);
    EXPECT_EQ(env(r.variable.c_str()), installed.string());
    // An empty first_on_path means that the install directory itself goes on PATH, as for openapi;
    // the others add their bin.
    const std::string first = r.first_on_path.empty() ? installed.string() : (installed / r.first_on_path).string();
    // The colon makes it a whole entry: a directory whose name merely starts the same way would
    // not match.
    EXPECT_EQ(env("PATH").rfind(first + ":", 0), 0u) << env("PATH");
    EXPECT_NE(output.find("shipping " + r.mode + ".\n"), std::string::npos) << output;
    EXPECT_EQ(read(home / ".distro.mode"), r.mode);
  }
  // Only the linux/x86_64 entry of go was taken (the others have other roots).
  select("go", distro);
  EXPECT_EQ(tools_for_current_platform.size(), 1u);
  EXPECT_TRUE(fs::exists(fs::path(install_dir("go")) / "bin" / "go"));

  // A second run ships nothing and prints nothing, yet sets the environment again.
  lacuret::set_env("PATH", "/usr/bin");
  ship_all("linux-cxx17", "go");
  EXPECT_EQ(output, "");
  // PATH was reset just before, so the full value can be compared here.
  EXPECT_EQ(env("PATH"), install_dir("go") + "/bin:/usr/bin");
}

// The tool is called environments and has no variable or PATH entry to check, just the two
// messages and the unpacked file.
TEST_F(installers, unknown_names_go_to_the_generic_installer) {
  const fs::path distro = kit();
  select("default", distro);
  ship_all("linux-cxx17", "default");
  EXPECT_NE(output.find("shipping environments.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("shipping environments done.\n"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(fs::path(install_dir("environments")) / "linux-cxx17.cmake"));
  // The directory is built from the home, the tool's name and its short sha.
  EXPECT_EQ(install_dir("environments"), (home / "environments" / lacuret::distro::get_sha_from_name("environments")).string());
}

// The gate mode brings cmake along with the gate, and the gate's file has to land inside cmake's
// installed tree.
TEST_F(installers, hunter_gate_writes_one_module_into_the_cmake_tree) {
  select("gate", kit());
  ship_all("linux-cxx17", "gate");
  const fs::path modules = lacuret::distro::cmake::cmake_module_path();
  EXPECT_EQ(modules, fs::path(install_dir("cmake")) / "share/cmake-3.25/Modules");
  EXPECT_EQ(read(modules / "HunterGate.cmake"), "macro(HunterGate)\nendmacro()\n");
  // A file that came with cmake is still there, so the module was added to the directory and did
  // not replace it.
  EXPECT_TRUE(fs::exists(modules / "Existing.cmake"));
  EXPECT_NE(output.find("shipping platform libs recipes.\n"), std::string::npos) << output;

  // A gate without its file name fails before touching anything; the mode file keeps its old content.
  fs::remove_all(dir.path() / "kit");
  select("gate", kit("--drop hunter_gate.relative_dest_file"));
  try {
    // The mode passed here differs from the earlier "gate", so the mode file would show it if it
    // were written before the failure.
    ship_all("linux-cxx17", "other");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The hunter_gate tool has no \"relative_dest_file\" in the distribution file.");
  }
  // Both modules from the first, successful run must survive the failed one.
  EXPECT_TRUE(fs::exists(modules / "Existing.cmake"));
  EXPECT_TRUE(fs::exists(modules / "HunterGate.cmake"));
  EXPECT_EQ(read(home / ".distro.mode"), "gate");
}

// Sets up the selection by hand to reach cases the fixture distribution does not have.
TEST_F(installers, module_path_is_required_and_always_under_cmake) {
  lacuret::distro::tool cmake_tool;
  cmake_tool.name = "cmake";
  cmake_tool.sha1 = "1234567890123456789012345678901234567890";
  cmake_tool.target = "elsewhere";
  cmake_tool.module_path = "share/m";
  tools_for_current_platform = {cmake_tool};
  // The target "elsewhere" has no effect: the path is home, "cmake", the first seven digits of the
  // sha1 and then module_path.
  EXPECT_EQ(lacuret::distro::cmake::cmake_module_path(), home / "cmake" / "1234567" / "share/m");
  // An absent module_path and an empty one are treated alike and give the same message.
  for (const std::optional<std::string>& missing : {std::optional<std::string>(), std::optional<std::string>("")}) {
    tools_for_current_platform[0].module_path = missing;
    try {
      lacuret::distro::cmake::cmake_module_path();
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "The cmake tool has no \"module_path\" in the distribution file.");
    }
  }
  tools_for_current_platform.clear();
  // With no cmake tool selected at all there is still an exception.
  EXPECT_THROW(lacuret::distro::cmake::cmake_module_path(), std::runtime_error);
}

TEST_F(installers, emsdk_already_set_up_only_sets_the_environment) {
  select("emsdk", kit());
  const fs::path sdk = install_dir("emsdk");
  // A set-up marker beside the (absent) directory counts: nothing is shipped or run.
  fs::create_directories(sdk.parent_path());
  // The marker holds the tool's sha1. It lies beside the directory because the directory does not
  // exist; after a real setup it lies inside.
  std::ofstream(sdk.string() + ".kuzo.setup") << tools_for_current_platform[0].sha1;
  const fs::path cwd = fs::current_path();

  lacuret::set_env("PATH", "/usr/bin");
  // Removed first, so that "<unset>" below shows that a linux target does not set it.
  kuzo_test::scoped_env no_emscripten("EMSCRIPTEN", std::nullopt);
  ship_all("linux-cxx17", "emsdk");
  EXPECT_EQ(output, "");
  EXPECT_EQ(env("EMSDK"), sdk.string());
  EXPECT_EQ(env("EM_CONFIG"), (sdk / ".emscripten").string());
  EXPECT_EQ(env("EM_CACHE"), (sdk / ".emscripten_cache").string());
  EXPECT_EQ(env("EMSCRIPTEN"), "<unset>");
  EXPECT_EQ(env("PATH"), (sdk / "node/bin").string() + ":" + sdk.string() + ":/usr/bin");

  // Reset, because each ship_all puts the directories in front again and the exact value is
  // compared below.
  lacuret::set_env("PATH", "/usr/bin");
  ship_all("wasm-cxx17", "emsdk");
  const std::string root = (sdk / "upstream" / "emscripten").string();
  EXPECT_EQ(env("EMSCRIPTEN"), root);
  // The wasm target adds the emscripten root after the two directories that the linux target gets
  // as well.
  EXPECT_EQ(env("PATH"), (sdk / "node/bin").string() + ":" + sdk.string() + ":" + root + ":/usr/bin");
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_FALSE(fs::exists(sdk));
}

// Each row prepares a different kind of make, ships, and compares the recorded sudo call, the
// prompt and PATH.
TEST_F(installers, package_manager_is_asked_only_when_the_program_is_missing) {
  // Has to come before PATH is narrowed, since kit() needs to find python3.
  const fs::path distro = kit();
  // A PATH of one fake directory: the recorder as sudo, and what may or may not be a make.
  const fs::path bin = dir.path() / "fakebin";
  fs::create_directories(bin);
  fs::create_symlink(kuzo_test::standin_path("recorder.py"), bin / "sudo");
  const fs::path record = dir.path() / "record.jsonl";
  kuzo_test::scoped_env record_env("KUZO_RECORD_FILE", record.string());
  lacuret::set_env("PATH", bin.string());
  // Reads one JSON object per line and then deletes the file, so the next row sees only its own
  // calls. A missing file gives an empty list, which means sudo was not run.
  auto sudo_calls = [&record] {
    std::vector<nlohmann::json> calls;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) calls.push_back(nlohmann::json::parse(line));
    fs::remove(record);
    return calls;
  };

  struct row {
    std::string mode;
    std::string make_is;  // "", "dir", "plain" (not executable), "program"
    std::vector<std::string> argv;
    std::string prompt;
  };
  const std::string make_prompt =
      "\U0001F607 We need some build tools, please enter your password : \n  run: sudo apt install build-essential \n";
  const std::string python_prompt =
      "python is required for WebAssembly tools. We are installing it via your package manager. Could you validate "
      "with your password ?\U0001F607 \n  run: sudo apt-get install python -y\n";
  // A directory called make, or a file that may not be executed, counts as missing, just like no
  // make at all.
  const std::vector<row> rows = {
      {"make", "", {"sudo", "apt", "install", "build-essential", "-y"}, make_prompt},
      {"make", "dir", {"sudo", "apt", "install", "build-essential", "-y"}, make_prompt},
      {"make", "plain", {"sudo", "apt", "install", "build-essential", "-y"}, make_prompt},
      {"make", "program", {}, ""},
      {"python", "", {"sudo", "apt-get", "install", "python", "-y"}, python_prompt},
  };
  for (const row& r : rows) {
    // remove_all, because the previous row may have left a directory under this name.
    fs::remove_all(bin / "make");
    if (r.make_is == "dir") fs::create_directories(bin / "make");
    if (r.make_is == "plain" || r.make_is == "program") std::ofstream(bin / "make") << "#!/bin/sh\n";
    // The new file is not executable by itself; this is the one difference between "plain" and
    // "program".
    if (r.make_is == "program") fs::permissions(bin / "make", fs::perms::owner_all);
    // Back to the single directory, since the previous row put the tool's own directory in front.
    lacuret::set_env("PATH", bin.string());
    select(r.mode, distro);
    ship_all("linux-cxx17", r.mode);
    const auto calls = sudo_calls();
    if (r.argv.empty()) {
      EXPECT_TRUE(calls.empty()) << r.make_is;
    } else {
      ASSERT_EQ(calls.size(), 1u) << r.make_is;
      EXPECT_EQ(calls[0]["argv"].get<std::vector<std::string>>(), r.argv);
    }
    // An empty prompt is found in any text, so this says nothing for the "program" row; the check
    // that output is empty covers it.
    EXPECT_NE(output.find(r.prompt), std::string::npos) << output;
    if (r.prompt.empty()) {
      EXPECT_EQ(output, "");
    }
    // The tool's directories go on PATH in every case.
    EXPECT_EQ(env("PATH"), install_dir(r.mode) + "/bin:" + bin.string());
  }

  // A sudo that cannot be found is an error; a failing one is not.
  fs::remove(bin / "make");
  fs::remove(bin / "sudo");
  lacuret::set_env("PATH", bin.string());
  select("make", distro);
  EXPECT_ANY_THROW(ship_all("linux-cxx17", "make"));
  fs::create_symlink(kuzo_test::standin_path("recorder.py"), bin / "sudo");
  // Makes the recorder standing in for sudo end with status 100.
  std::ofstream(bin / "sudo.recorder.json") << R"({"status": 100})";
  ship_all("linux-cxx17", "make");
  // Exactly one call: the attempt without a sudo recorded nothing, and the failing one was
  // recorded without an exception.
  EXPECT_EQ(sudo_calls().size(), 1u);
}

// Three runs in a row: one whose first step fails, one that completes, and one that finds the work
// done.
TEST_F(installers, emsdk_is_set_up_once_and_a_failing_step_is_redone) {
  select("emsdk", kit());
  const fs::path sdk = install_dir("emsdk");
  const fs::path cwd = fs::current_path();
  {
    // Lives only in this block, so the stub works again for the second run.
    kuzo_test::scoped_env failing("KUZO_EMSDK_STUB_STATUS", "3");
    EXPECT_THROW(ship_all("wasm-cxx17", "emsdk"), std::runtime_error);
  }
  // The steps are started as ./emsdk, which needs another working directory; the old one must be
  // back even after the exception.
  EXPECT_EQ(fs::current_path(), cwd);
  // No marker after a failure, or the next run would take the setup for complete.
  EXPECT_FALSE(fs::exists(sdk / ".kuzo.setup"));
  EXPECT_NE(output.find("./emsdk update-tags"), std::string::npos) << output;

  ship_all("wasm-cxx17", "emsdk");
  EXPECT_EQ(fs::current_path(), cwd);
  // The first update-tags is from the failed run, the other three lines from the second, which
  // starts over from the first step instead of going on where it broke off.
  EXPECT_EQ(read(sdk / "stub.log"), "update-tags\nupdate-tags\ninstall 2.0.15\nactivate 2.0.15\n");
  EXPECT_EQ(read(sdk / "upstream" / "emscripten" / "patched.txt"), "patched\n");
  EXPECT_EQ(read(sdk / ".kuzo.setup"), tools_for_current_platform[0].sha1);
  EXPECT_NE(output.find("initializing emsdk.\n"), std::string::npos) << output;

  ship_all("wasm-cxx17", "emsdk");
  // Unchanged since the second run, so the marker kept every step from being run again.
  EXPECT_EQ(read(sdk / "stub.log"), "update-tags\nupdate-tags\ninstall 2.0.15\nactivate 2.0.15\n");
  EXPECT_EQ(output, "");
}
