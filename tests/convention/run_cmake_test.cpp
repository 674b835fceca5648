/*
 * Checks how the builder drives CMake and CTest without running either, along with two helpers
 * that edit the recipe and the build cache. A recorder script is linked under the program's name
 * at the front of PATH; it logs each start as a line of JSON and ends with a chosen status. Tests
 * call run_cmake or run_by_convention, then read the log back as argument lists. The remaining
 * tests work on plain files and start no program.
 */
#include "convention/building/run_cmake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "convention/base/build_step_failure.hpp"
#include "convention/recipe/ide_remote_targets.hpp"
#include "convention/building/moved_cache.hpp"
#include "convention/building/run_by_convention.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using kuzo_test::isolated_home;
using testing::ElementsAre;

namespace {
// A recorded program (cmake unless named) first on PATH, ending with the status given; map_generators() gives the
// selected "environments" tool a mapping of linux-cxx17 to Ninja.
struct fake_program {
  // Members are initialised in this order, and the later ones use the earlier: bin and record need
  // home, and the two environment entries need bin and record. Reordering them would read members
  // that are not built yet.
  isolated_home home;
  fs::path bin = home.root.path() / "bin";
  fs::path record = home.root.path() / "record.jsonl";
  // The former PATH stays behind the new directory, so other programs are still found. The scoped
  // entries last as long as this object.
  kuzo_test::scoped_env path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  kuzo_test::scoped_env record_env{"KUZO_RECORD_FILE", record.string()};
  kuzo_test::scoped_verbosity quiet{1};

  explicit fake_program(const std::string& program = "cmake", int status = 0) {
    fs::create_directories(bin);
    fs::create_symlink(kuzo_test::standin_path("recorder.py"), bin / program);
    // The recorder's settings sit beside the link and carry the program's name, so the exit status
    // belongs to that one program.
    qeb::file::from_string((bin / (program + ".recorder.json")).string(),
                           "{\"status\": " + std::to_string(status) + "}");
  }
  void map_generators() {
    // The tool must be selected before this runs, because the directory written to is looked up
    // from the selected tool. That is why tests create selected_environments first.
    isolated_home::write(lacuret::distro::target_dir_from_tool("environments"), "build_engine_mapping.json",
                         R"({"linux-cxx17": "Ninja"})");
  }
  // The runs, without the listings that first ask CTest which tests a run would select.
  std::vector<std::vector<std::string>> runs() const {
    auto all = calls();
    // The listing flag is expected right after the program's name. Tests that count real runs use
    // this method, those that must prove nothing started use calls().
    std::erase_if(all, [](const auto& argv) { return argv.size() > 1 && argv[1] == "--show-only=json-v1"; });
    return all;
  }
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> argvs;
    // Until a program has run there is no record file. Passing the error condition makes that read
    // as empty text, so the result is an empty list and not a failure.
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
  lacuret::run_cmake({.project_dir = dep,
                      .target = "linux-cxx17",
                      .build_type = "Release",
                      .generate = false,
                      .cmake_args = {"-DU=1"},
                      .only = std::string("app"),
                      .install = true,
                      .is_dependency = true,
                      .jobs = 6},
                     build_dir, "/tc/proxy.cmake", fs::path("/prefix"));
  testing::internal::GetCapturedStdout();

  // Two starts are expected, configure and then build. The given arguments come before the ones
  // kuzo adds, and Ninja comes from the mapping, since no generator was given. The job count shows
  // up twice, for Hunter and for the build itself. Although "app" was asked for, it appears
  // nowhere: a dependency's build goes to the install target.
  EXPECT_THAT(fake.calls(),
              ElementsAre(ElementsAre("cmake", fs::canonical(dep).string(), "-DU=1", "-DHUNTER_JOBS_NUMBER=6",
                                      "-DCMAKE_TOOLCHAIN_FILE=/tc/proxy.cmake", "-DCMAKE_BUILD_TYPE=Release",
                                      "-DKUZO_LIB_ONLY=ON", "-DQVVK_LIB_ONLY=ON", "-G", "Ninja",
                                      "-DCMAKE_INSTALL_PREFIX=/prefix", "-DHUNTER_STATUS_DEBUG=ON"),
                          ElementsAre("cmake", "--build", build_dir.string(), "--config", "Release", "--target",
                                      "install", "--parallel", "6")));
}

TEST(RunCmake, AGivenGeneratorStillNeedsTheEnvironmentsTool) {
  fake_program fake;
  kuzo_test::selected_environments restored_after_the_test;
  // Empties the global table of tools. The selected_environments object above puts it back when
  // the test ends, so later tests do not run without their tools.
  lacuret::distro::tools_for_current_platform.clear();
  const auto project = isolated_home::write(fake.home.work(), "p/main.cpp", "").parent_path();
  try {
    lacuret::run_cmake(
        {.project_dir = project, .target = "linux-cxx17", .build_type = "Debug", .generate = false, .generator = "Ninja"},
        fake.home.work(), "/tc/proxy.cmake", fs::path("/prefix"));
    ADD_FAILURE() << "expected the missing tool to stop the runner";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("environments"));
  }
  // The error has to come before the configure step, so not even one start may be on record.
  EXPECT_TRUE(fake.calls().empty());
}

TEST(RunByConvention, AFailingNameStopsTheLaterOnes) {
  fake_program ctest("ctest", 8);
  const fs::path project = ctest.home.work() / "p";
  fs::create_directories(project / "build/linux-cxx17/bin");
  // The project is given as "." below, which has to mean this directory.
  kuzo_test::scoped_cwd cwd(project);
  testing::internal::CaptureStdout();
  EXPECT_THROW(lacuret::run_by_convention(".", "linux-cxx17", {"unit", "all"}, "", "Debug", 3, false),
               std::runtime_error);
  testing::internal::GetCapturedStdout();
  // An ASSERT, because the next line indexes the first run. With status 8 from "unit", the name
  // "all" must never reach CTest.
  ASSERT_EQ(ctest.runs().size(), 1u);
  EXPECT_EQ(ctest.runs()[0].back(), "unit");

  // With no names at all nothing is started. This counts calls, not runs, so a listing would be
  // noticed too.
  const auto before = ctest.calls().size();
  lacuret::run_by_convention(".", "linux-cxx17", {}, "", "Debug", 3, false);
  EXPECT_EQ(ctest.calls().size(), before);
}

// In live mode the watcher works on another thread while tests run: CTest is started in the build directory by
// name, and the process's own directory never changes.
TEST(RunByConvention, CTestStartsInTheBuildDirectoryAndOurDirectoryStaysPut) {
  fake_program ctest("ctest");
  const fs::path project = ctest.home.work() / "p";
  fs::create_directories(project / "build/linux-cxx17/bin");
  // The current directory is set to the parent of the project, so a change into the project or its
  // build directory would show in the comparison below.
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
  // The recorded directory is a resolved one, so the expected path has to be resolved as well.
  const std::string build_dir = fs::canonical(project / "build/linux-cxx17/bin").string();
  // Testing each element passes on an empty list, so this count makes sure that there were starts
  // to check.
  EXPECT_EQ(ctest.runs().size(), 2u);
  EXPECT_THAT(started_in, testing::Each(build_dir));
}

// A failing step of the user's build is told apart from kuzo's own failures, so it ends without a bug report.
TEST(RunCmake, FailingStepsOfTheUsersBuildAreBuildStepFailures) {
  // Both programs go through the same steps, each with a fresh home and a recorder that ends with
  // status 2.
  for (const char* program : {"cmake", "ctest"}) {
    fake_program fake(program, 2);
    kuzo_test::selected_environments environments;
    fake.map_generators();
    const fs::path project = fake.home.work() / "p";
    const fs::path build_dir = project / "build/linux-cxx17/bin";
    fs::create_directories(build_dir);
    kuzo_test::scoped_cwd cwd(project);
    testing::internal::CaptureStdout();
    try {
      if (std::string(program) == "cmake")
        lacuret::run_cmake(
            {.project_dir = ".", .target = "linux-cxx17", .build_type = "Debug", .generate = false, .jobs = 1},
            build_dir, "/tc/proxy.cmake", fs::path("/prefix"));
      else
        lacuret::run_by_convention(".", "linux-cxx17", {"all"}, "", "Debug", 1, false);
      ADD_FAILURE() << program << " failed without an error";
    } catch (const lacuret::build_step_failure& failure) {
      const std::string expected = std::string(program) == "cmake" ? "configure failed in " + build_dir.string()
                                                                   : fake.bin.string() + "/ctest --build-config";
      // A reverse search from position 0 finds the text only at the very start, so this tests for
      // a prefix. The rest of the message may vary.
      EXPECT_EQ(std::string(failure.what()).rfind(expected, 0), 0u) << failure.what();
    }
    testing::internal::GetCapturedStdout();
  }
}

// The remote targets of an IDE generator sit at the end of the recipe once, and a recipe that already has them is
// not written again (CMake would configure again for nothing).
TEST(RunCmake, RemoteTargetsAreAddedOnceAndTakenAwayAgain) {
  isolated_home home;
  const fs::path recipe = isolated_home::write(home.work(), "CMakeLists.txt", "project(p)\n");
  const std::optional<fs::path> dir = fs::path("/src/my proj");
  lacuret::set_remote_targets(recipe, dir);
  const std::string with_targets = "project(p)\n" + lacuret::remote_targets_block(*dir);
  EXPECT_EQ(qeb::file::to_string(recipe.string()), with_targets);
  const auto written = fs::last_write_time(recipe);
  // Moving the time back an hour makes a second write visible even when both would fall within one
  // tick of the file system's clock.
  fs::last_write_time(recipe, written - std::chrono::hours(1));
  lacuret::set_remote_targets(recipe, dir);
  EXPECT_EQ(fs::last_write_time(recipe), written - std::chrono::hours(1));
  EXPECT_EQ(lacuret::without_remote_targets(with_targets), "project(p)\n");

  // Another directory replaces the lines; another generator takes them away.
  lacuret::set_remote_targets(recipe, fs::path("/elsewhere"));
  EXPECT_EQ(qeb::file::to_string(recipe.string()), "project(p)\n" + lacuret::remote_targets_block("/elsewhere"));
  lacuret::set_remote_targets(recipe, std::nullopt);
  EXPECT_EQ(qeb::file::to_string(recipe.string()), "project(p)\n");

  // Lines of the user's own that only look alike are not touched.
  const std::string own = with_targets + "message(STATUS done)\n";
  EXPECT_EQ(lacuret::without_remote_targets(own), own);
}

// Only a whole block ending the recipe is taken away, whatever stands before it.
TEST(RunCmake, OnlyTheBlockEndingTheRecipeIsTakenAway) {
  const std::string block = lacuret::remote_targets_block("/src/p");
  // The block opens with a line break, so the search starts at 1 to find the end of the first real
  // line. This piece therefore has a line break at both ends.
  const std::string first_line = block.substr(0, block.find('\n', 1) + 1);  // the line break and the first line
  const std::string own_remote_line = "add_custom_target(remote-mine \"kuzo\" \"build\" ) \n";
  struct row {
    std::string name, recipe, left;
  };
  // Each row gives a recipe and what must be left of it. In the row with the block's own first
  // line, the break ending that line is also the one opening the block, so it goes with the block
  // and the line is left without its ending. A block lacking its final line break does not count
  // as whole.
  const std::vector<row> rows = {
      {"a block alone", block, ""},
      {"a block after lines that look alike", "project(p)\n" + own_remote_line + block,
       "project(p)\n" + own_remote_line},
      {"two blocks: the last goes", "project(p)\n" + block + block, "project(p)\n" + block},
      {"a block cut short", "project(p)\n" + block.substr(0, block.size() - 1),
       "project(p)\n" + block.substr(0, block.size() - 1)},
      {"a block whose last line starts another", "project(p)\n" + block + first_line.substr(1),
       "project(p)\n" + block + first_line.substr(1)},
      {"a block after its own first line", "project(p)\n" + first_line + block.substr(1),
       "project(p)\n" + first_line.substr(0, first_line.size() - 1)},
      {"no block", "project(p)\n", "project(p)\n"},
      {"nothing", "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(lacuret::without_remote_targets(r.recipe), r.left) << r.name;
}

// A cache CMake wrote for another directory (the project was copied or moved) is set aside, so the configure
// starts afresh; the cache of this very directory, even reached through a link, stays.
TEST(MovedCache, OnlyACacheMadeForAnotherDirectoryIsSetAside) {
  kuzo_test::temp_dir dir;
  const fs::path here = dir.path() / "copy" / "bin";
  fs::create_directories(here);
  fs::create_directory_symlink(dir.path() / "copy", dir.path() / "link");
  // Only the cache directory line differs between the rows. The home directory line is the same in
  // each, so it cannot be what decides.
  const auto cache_for = [](const fs::path& made_for) {
    return "# comment\nCMAKE_CACHEFILE_DIR:INTERNAL=" + made_for.string() + "\nCMAKE_HOME_DIRECTORY:INTERNAL=/x\n";
  };
  struct row {
    std::string name, cache;
    bool set_aside;
  };
  const std::vector<row> rows = {
      {"another directory", cache_for(dir.path() / "first" / "bin"), true},
      {"this directory", cache_for(here), false},
      {"this directory through a link", cache_for(dir.path() / "link" / "bin"), false},
      {"no directory line", "CMAKE_HOME_DIRECTORY:INTERNAL=/x\n", false},
  };
  for (const auto& r : rows) {
    // Removes what an earlier row set aside, so each row starts with no moved cache.
    fs::remove(here / "CMakeCache.txt.moved");
    qeb::file::from_string((here / "CMakeCache.txt").string(), r.cache);
    EXPECT_EQ(lacuret::set_aside_cache_made_elsewhere(here), r.set_aside) << r.name;
    EXPECT_EQ(fs::exists(here / "CMakeCache.txt"), !r.set_aside) << r.name;
    if (r.set_aside) {
      // The cache is renamed whole: its former content must be found unchanged under the new name.
      EXPECT_EQ(qeb::file::to_string((here / "CMakeCache.txt.moved").string()), r.cache) << r.name;
    }
  }
  fs::remove(here / "CMakeCache.txt");
  EXPECT_FALSE(lacuret::set_aside_cache_made_elsewhere(here));  // none yet
}
