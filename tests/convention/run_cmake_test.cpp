#include "convention/run_cmake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "convention/run_by_convention.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/support/standin.hpp"

namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using testing::ElementsAre;

namespace {
// A recorded program (cmake unless named) first on PATH, ending with the status given; map_generators() gives the
// selected "environments" tool a mapping of linux-cxx17 to Ninja.
struct fake_program {
  isolated_home home;
  fs::path bin = home.root.path() / "bin";
  fs::path record = home.root.path() / "record.jsonl";
  kuzo_test::scoped_env path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  kuzo_test::scoped_env record_env{"KUZO_RECORD_FILE", record.string()};
  kuzo_test::scoped_verbosity quiet{1};

  explicit fake_program(const std::string& program = "cmake", int status = 0) {
    fs::create_directories(bin);
    fs::create_symlink(kuzo_test::standin_path("recorder.py"), bin / program);
    qeb::file::from_string((bin / (program + ".recorder.json")).string(),
                           "{\"status\": " + std::to_string(status) + "}");
  }
  void map_generators() {
    isolated_home::write(lacuret::distro::target_dir_from_tool("environments"), "build_engine_mapping.json",
                         R"({"linux-cxx17": "Ninja"})");
  }
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> argvs;
    std::error_condition missing;
    std::istringstream lines(qeb::file::to_string(record.string(), missing));
    for (std::string line; std::getline(lines, line);)
      argvs.push_back(nlohmann::json::parse(line)["argv"].get<std::vector<std::string>>());
    return argvs;
  }
};
}  // namespace

TEST(RunCmake, DependencyInstallBuildsOnlyItsLibraryIntoThePrefix) {
  fake_program fake;
  kuzo_test::selected_environments environments;
  fake.map_generators();
  const auto dep = isolated_home::write(fake.home.work(), "dep/lib.cpp", "").parent_path();
  const auto build_dir = fake.home.work() / "build";
  fs::create_directories(build_dir);

  testing::internal::CaptureStdout();
  lacuret::run_cmake(dep, "linux-cxx17", "/tc/proxy.cmake", build_dir, "Release", false, "", {"-DU=1"}, false,
                     std::string("app"), fs::path("/prefix"), true, true, 6);
  testing::internal::GetCapturedStdout();

  EXPECT_THAT(fake.calls(),
              ElementsAre(ElementsAre("cmake", fs::canonical(dep).string(), "-DU=1", "-DHUNTER_JOBS_NUMBER=6",
                                      "-DCMAKE_TOOLCHAIN_FILE=/tc/proxy.cmake", "-DCMAKE_BUILD_TYPE=Release",
                                      "-DKUZO_LIB_ONLY=ON", "-DQVVK_LIB_ONLY=ON", "-G", "Ninja",
                                      "-DCMAKE_INSTALL_PREFIX=/prefix", "-DHUNTER_STATUS_DEBUG=ON"),
                          ElementsAre("cmake", "--build", build_dir.string(), "--config", "Release", "--target",
                                      "install")));
}

TEST(RunCmake, AGivenGeneratorStillNeedsTheEnvironmentsTool) {
  fake_program fake;
  kuzo_test::selected_environments restored_after_the_test;
  lacuret::distro::tools_for_current_platform.clear();
  const auto project = isolated_home::write(fake.home.work(), "p/main.cpp", "").parent_path();
  try {
    lacuret::run_cmake(project, "linux-cxx17", "/tc/proxy.cmake", fake.home.work(), "Debug", false, "Ninja", {},
                       false, std::nullopt, fs::path("/prefix"), false, false, std::nullopt);
    ADD_FAILURE() << "expected the missing tool to stop the runner";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("environments"));
  }
  EXPECT_TRUE(fake.calls().empty());
}

TEST(RunByConvention, AFailingNameStopsTheLaterOnes) {
  fake_program ctest("ctest", 8);
  const fs::path project = ctest.home.work() / "p";
  fs::create_directories(project / "build/linux-cxx17/bin");
  kuzo_test::scoped_cwd cwd(project);
  testing::internal::CaptureStdout();
  EXPECT_THROW(lacuret::run_by_convention(".", "linux-cxx17", {"unit", "all"}, "", "Debug", 3, false),
               std::runtime_error);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ctest.calls().size(), 1u);
  EXPECT_EQ(ctest.calls()[0].back(), "unit");

  lacuret::run_by_convention(".", "linux-cxx17", {}, "", "Debug", 3, false);
  EXPECT_EQ(ctest.calls().size(), 1u);
}

// In live mode the watcher works on another thread while tests run: CTest is started in the build directory by
// name, and the process's own directory never changes.
TEST(RunByConvention, CTestStartsInTheBuildDirectoryAndOurDirectoryStaysPut) {
  fake_program ctest("ctest");
  const fs::path project = ctest.home.work() / "p";
  fs::create_directories(project / "build/linux-cxx17/bin");
  kuzo_test::scoped_cwd cwd(ctest.home.work());
  const fs::path before = fs::current_path();
  testing::internal::CaptureStdout();
  lacuret::run_by_convention(project, "linux-cxx17", {"unit", "all"}, "", "Debug", 3, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fs::current_path(), before);
  std::error_condition missing;
  std::istringstream lines(qeb::file::to_string(ctest.record.string(), missing));
  std::vector<std::string> started_in;
  for (std::string line; std::getline(lines, line);) started_in.push_back(nlohmann::json::parse(line)["cwd"]);
  const std::string build_dir = fs::canonical(project / "build/linux-cxx17/bin").string();
  EXPECT_THAT(started_in, ElementsAre(build_dir, build_dir));
}
