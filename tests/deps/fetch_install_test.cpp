#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deps/fetch_install_deps.hpp"
#include "deps/read_repo_deps.hpp"
#include "distro/distro.hpp"
#include "distro/done_marker.hpp"
#include "qeb/file.hpp"
#include "tests/deps/github_world.hpp"

using kuzo_test::sha;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
namespace fs = std::filesystem;

namespace {
// What one call of the dependency build was given.
struct build_call {
  fs::path dir;
  std::string org, name;
  std::vector<std::string> excludes;
  std::set<fs::path> sources;
  fs::path sysroot, toolchain;
  // URIs of the dependencies handed to this build along with the request, not those of the whole
  // project.
  std::vector<std::string> own_deps;
  bool install = false;
  std::string build_dir_name;
};

// Changes the working directory of the whole process and puts it back on scope exit, also when the
// scope is left by an exception.
class scoped_cwd {
 public:
  // The initializer reads the old directory before the body switches to the new one.
  explicit scoped_cwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~scoped_cwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class install : public kuzo_test::github_world {
 protected:
  // Relies on the base class having created its temporary directory first.
  fs::path project = dir.path() / "app";
  // Passed to each run(); a test edits the set between runs to change what dependencies are built
  // with.
  std::set<std::string> defines{"A=1"};
  std::vector<build_call> builds;
  lacuret::dep_install_services services;

  install() {
    fs::create_directories(project);
    services.credentials = [] { return std::vector<lacuret::auth_t>{}; };
    services.roots = {github.url(), github.url()};
    // Puts the base directory in front of the line, so a test sees both arguments: "bench/" with
    // base "." becomes ".|bench/".
    services.transform_ignore_line = [](std::string line, const fs::path& base) { return base.string() + "|" + line; };
    // Creates no files, so build directories that a test needs must be made by the test itself.
    services.build_dep = [this](const lacuret::dep_build_request& r, lacuret::repo_deps& deps) {
      // Aggregate initialization follows the field order of build_call, so the two must change
      // together. The empty braces stand for own_deps, filled by the loop below.
      build_call call{r.dep_dir, r.org,       r.name, r.excludes, r.sources, r.sysroot,
                      r.toolchain, {},        r.install, r.build_dir_name};
      for (const auto& [uri, d] : deps.deps) call.own_deps.push_back(uri);
      builds.push_back(std::move(call));
    };
  }

  // The path is taken from the project folder, and "../shared/s.cpp" therefore lands beside the
  // project.
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((project / relative).parent_path());
    qeb::file::from_string((project / relative).string(), text);
  }

  fs::path sysroot() const { return project / "build/linux-cxx17/sysroot"; }

  // Gives "org/name" in the order of building, which is how the tests check that a dependency
  // comes before its users.
  std::vector<std::string> built_names() const {
    std::vector<std::string> names;
    for (const auto& b : builds) names.push_back(b.org + "/" + b.name);
    return names;
  }

  // When the call throws, the assignment to deps never happens and it stays empty, while error
  // holds the message.
  struct outcome {
    lacuret::repo_deps deps;
    std::string out, error;
  };
  // Enters the project folder for the call because the first argument is the relative path ".".
  // That is also why recorded excludes start with ".|".
  outcome run(bool no_refresh = false) {
    scoped_cwd in_project(project);
    outcome o;
    const auto c = kuzo_test::capture([&] {
      o.deps = lacuret::fetch_install_deps(".", "linux-cxx17", project, 2, no_refresh, defines, "Debug",
                                           sysroot() / "proxy.cmake", false, services);
    });
    o.out = c.out;
    o.error = c.error;
    return o;
  }
};
}  // namespace

TEST_F(install, no_dependency_file_installs_nothing_and_says_nothing) {
  const auto o = run();
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.deps.deps.empty());
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(builds.empty());
}

TEST_F(install, a_shared_dependency_is_built_once_before_both_users_and_listed_once) {
  // graph/b is not named here: it comes in through the other two, which is why it is expected as
  // transitive below.
  write(".kuzo/deps", R"({"graph/a": {"@": "1", "x": ["bench/"], "s": ["src"]}, "graph/c": {"@": "1"}})");
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("graph/b", "graph/a", "graph/c"));
  const auto extracted = lacuret::get_extracted_path(kuzo_test::make_dep("graph/a"), sha('3'));
  EXPECT_EQ(extracted, lacuret::distro::get_distro_dir() / "gh/graph/a" / sha('3'));
  EXPECT_EQ(builds[1].dir, extracted);
  EXPECT_TRUE(fs::exists(extracted / "a.cpp"));
  // The exclude went through transform_ignore_line, with "." as its base.
  EXPECT_THAT(builds[1].excludes, ElementsAre(".|bench/"));
  EXPECT_EQ(builds[1].sources, std::set<fs::path>{"src"});
  EXPECT_THAT(builds[1].own_deps, ElementsAre("graph/b"));
  EXPECT_EQ(builds[1].sysroot, fs::weakly_canonical(sysroot()));
  EXPECT_EQ(builds[1].toolchain, sysroot() / "proxy.cmake");
  EXPECT_TRUE(builds[1].install);

  EXPECT_THAT(o.deps.deps, testing::SizeIs(3));
  const auto& b = o.deps.deps.at("graph/b");
  EXPECT_TRUE(b.transitive);
  EXPECT_FALSE(o.deps.deps.at("graph/a").transitive);
  EXPECT_THAT(b.config.packages, ElementsAre("graph_b"));
  EXPECT_THAT(b.config.targets, ElementsAre("graph::b"));
  EXPECT_EQ(b.config.find_mode, "CONFIG");
  // The first line of a marker is the commit the dependency was built from.
  EXPECT_THAT(kuzo_test::read_file(sysroot() / "graph.b.kuzo.done"), StartsWith(sha('4') + "\n"));
  EXPECT_THAT(o.out, HasSubstr("graph/b@: 1 [" + sha('4') + "]\n"));
  EXPECT_THAT(o.out, HasSubstr("download : graph/a."));

  // Everything pinned and built: no request and no build, with or without refresh.
  const auto requests = github.paths().size();
  // From here on, any recorded build or additional request would come from the two repeated runs.
  builds.clear();
  EXPECT_EQ(run(true).error, "");
  EXPECT_EQ(run(false).error, "");
  EXPECT_TRUE(builds.empty());
  EXPECT_EQ(github.paths().size(), requests);
}

TEST_F(install, a_dependency_already_built_at_its_commit_still_has_its_dependencies_visited) {
  write(".kuzo/deps", R"({"graph/a": {"@": "1"}})");
  ASSERT_EQ(run().error, "");
  // Only the marker of graph/b goes. graph/a still counts as built, so rebuilding graph/b shows
  // that the walk goes on below a dependency that is up to date.
  fs::remove(sysroot() / "graph.b.kuzo.done");
  builds.clear();
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("graph/b"));
  EXPECT_THAT(o.out, HasSubstr("graph/b@: 1 ["));
}

TEST_F(install, a_deleted_build_tree_rebuilds_from_the_unpacked_sources_without_downloads) {
  write(".kuzo/deps", R"({"graph/a": {"@": "1"}})");
  ASSERT_EQ(run().error, "");
  const auto requests = github.paths().size();
  // Takes the sysroot and its markers along, while the unpacked sources live in the tool home and
  // survive.
  fs::remove_all(project / "build");
  builds.clear();
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("graph/b", "graph/a"));
  EXPECT_EQ(github.paths().size(), requests);
  EXPECT_THAT(o.out, Not(HasSubstr("download :")));
}

// The marker holds what the dependency was built with: another define, toolchain or compiler builds it again, and
// another compiler from an empty build directory, since CMake would keep what the first one built.
TEST_F(install, a_dependency_is_built_again_when_what_it_is_built_with_changes) {
  write(".kuzo/deps", R"({"graph/b": {"@": "1"}})");
  lacuret::build_tools_t tools{"toolchain one", "g++ /usr/bin/g++-12 100 1.0", "CXXFLAGS\n"};
  // Captures tools by reference, so a later assignment to one of its fields is seen by the next
  // run.
  services.build_tools = [&](const std::string& target, const fs::path& root_dir) {
    EXPECT_EQ(target, "linux-cxx17");
    EXPECT_EQ(root_dir, project);
    return tools;
  };
  // Applies one change, runs once and returns how many builds that run made: 1 means the marker no
  // longer matched, 0 that it did.
  const auto builds_of = [&](const auto& change) {
    change();
    builds.clear();
    EXPECT_EQ(run().error, "");
    return builds.size();
  };
  const auto nothing = [] {};
  EXPECT_EQ(builds_of(nothing), 1u);
  EXPECT_EQ(builds_of(nothing), 0u);
  // The whole marker is compared, so a new input to the build has to be added here as well.
  EXPECT_EQ(kuzo_test::read_file(sysroot() / "graph.b.kuzo.done"),
            sha('4') + "\ntarget linux-cxx17\nbuild type Debug\ndefine A=1\ntoolchain toolchain one\n"
                       "compiler g++ /usr/bin/g++-12 100 1.0\nCXXFLAGS\n");
  EXPECT_EQ(builds_of([&] { defines.insert("B=2"); }), 1u);
  EXPECT_EQ(builds_of(nothing), 0u);

  // Going back to the first set of defines builds again, because the marker describes just the
  // last build.
  EXPECT_EQ(builds_of([&] { defines.erase("B=2"); }), 1u);
  // Reads the entry left by the builds_of call above, so it must stay directly after a run that
  // built something.
  const fs::path build_dir = project / "build/linux-cxx17/deps" / builds.front().build_dir_name;
  // The recorder makes no build directory; this one, with a fake cache file, shows whether the
  // installer empties it.
  fs::create_directories(build_dir);
  qeb::file::from_string((build_dir / "CMakeCache.txt").string(), "kept");
  EXPECT_EQ(builds_of([&] { tools.toolchain = "toolchain two"; }), 1u);
  EXPECT_TRUE(fs::exists(build_dir / "CMakeCache.txt")) << "the same compiler keeps its build";
  EXPECT_EQ(builds_of([&] { tools.compiler = "g++ /usr/bin/g++-13 120 2.0"; }), 1u);
  EXPECT_FALSE(fs::exists(build_dir / "CMakeCache.txt")) << "another compiler starts from nothing";
  EXPECT_EQ(builds_of(nothing), 0u);
  EXPECT_EQ(builds_of([&] { tools.environment = "CXXFLAGS=-O3\n"; }), 1u);
  EXPECT_EQ(builds_of(nothing), 0u);
}

// A rebuild that fails, or is cut short, leaves no marker claiming the build before it, whose files it removed:
// back at what was built before, the dependency is built again.
TEST_F(install, a_dependency_whose_rebuild_failed_is_built_again_for_what_was_built_before) {
  write(".kuzo/deps", R"({"graph/b": {"@": "1"}})");
  ASSERT_EQ(run().error, "");
  const auto marker = sysroot() / "graph.b.kuzo.done";
  ASSERT_TRUE(fs::exists(marker));
  // Keeps a copy of the recorder, to be put back after the failing build.
  const auto succeeding = services.build_dep;
  services.build_dep = [&](const lacuret::dep_build_request& r, lacuret::repo_deps&) {
    // The marker has to be gone before the build starts, not merely after it fails, so that an
    // interrupted build leaves none either.
    EXPECT_FALSE(fs::exists(marker)) << "the marker still claims the build before while " << r.dep_dir << " builds";
    throw std::runtime_error("does not compile");
  };
  defines.insert("B=2");
  EXPECT_EQ(run().error, "does not compile");
  EXPECT_FALSE(fs::exists(marker));

  services.build_dep = succeeding;
  // These are the defines of the first build again. A leftover marker would match them and the
  // build would be skipped.
  defines.erase("B=2");
  builds.clear();
  EXPECT_EQ(run().error, "");
  EXPECT_THAT(built_names(), ElementsAre("graph/b"));
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(install, directories_of_one_repository_are_unpacked_and_built_apart) {
  // The second path ends in a slash: the name drops it and becomes repo_z, while the build
  // directory keeps it as "libs/z/".
  write(".kuzo/deps", R"({"mono/repo@file://libs/x": {"@": "1"}, "mono/repo@file://libs/z/": {"@": "1"}})");
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("mono/repo_x", "mono/repo_z"));
  EXPECT_EQ(builds[0].dir, lacuret::distro::get_distro_dir() / "gh/mono/repo_x" / sha('8') / "libs/x");
  EXPECT_EQ(builds[1].dir, lacuret::distro::get_distro_dir() / "gh/mono/repo_z" / sha('8') / "libs/z/");
  EXPECT_THAT(kuzo_test::read_file(sysroot() / "mono.repo_x.kuzo.done"), StartsWith(sha('8') + "\n"));
  EXPECT_THAT(kuzo_test::read_file(sysroot() / "mono.repo_z.kuzo.done"), StartsWith(sha('8') + "\n"));
  EXPECT_THAT(o.out, HasSubstr("mono/repo@file://libs/x@: 1 [" + sha('8') + "]\n"));
  EXPECT_TRUE(fs::exists(tool_home() / "gh/mono/repo_x/fetch.db"));
}

TEST_F(install, a_local_dependency_is_built_in_place_on_every_build) {
  write(".kuzo/deps", R"({"file://libs/y": {"x": ["gen/"]}})");
  write("libs/y/y.cpp", "int y() { return 0; }\n");
  ASSERT_EQ(run().error, "");
  // The builds are not cleared after the first run, so two entries mean one build per run, with no
  // marker making the second one skip.
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("y/y", "y/y"));
  EXPECT_EQ(builds[0].dir, "libs/y");
  EXPECT_THAT(builds[0].excludes, ElementsAre(".|gen/"));
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(github.paths().empty());
}

// Build directories and CMake packages are named after the dependency's folder; two of one build never share one.
TEST_F(install, dependencies_with_one_folder_name_get_build_directories_and_packages_of_their_own) {
  // Two folder names, each used twice: "a" by two local folders, "x" by a repository directory and
  // a local folder.
  write(".kuzo/deps", R"({"file://libs/a": {}, "file://third/a": {}, "mono/repo@file://libs/x": {"@": "1"},
                          "file://tools/x": {}})");
  for (const char* dir : {"libs/a", "third/a", "tools/x"}) write(fs::path(dir) / "f.cpp", "int f() { return 0; }\n");
  const auto o = run();
  ASSERT_EQ(o.error, "");
  std::vector<std::string> seen;
  for (const auto& b : builds)
    seen.push_back(b.dir.generic_string() + " " + b.org + "/" + b.name + " " + b.build_dir_name);
  const fs::path unpacked = lacuret::distro::get_distro_dir() / "gh/mono/repo_x" / sha('8');
  // libs/a comes first and gets "a", so third/a becomes third_a in both package and directory. For
  // tools/x the package name x is still free, as the other is repo_x, but the directory x is
  // taken, so only its directory becomes tools_x.
  EXPECT_THAT(seen, ElementsAre("libs/a a/a a", unpacked.string() + "/libs/x mono/repo_x x",
                                "third/a third_a/third_a third_a", "tools/x x/x tools_x"));
  // The project's recipe finds each package under the name its build gave it.
  EXPECT_EQ(o.deps.deps.at("file://libs/a").get_build_name(), "a");
  EXPECT_EQ(o.deps.deps.at("file://third/a").get_build_name(), "third_a");
  EXPECT_EQ(o.deps.deps.at("file://tools/x").get_build_name(), "x");

  // Names depend on the dependency set, not on what was built before: the next build uses the same ones.
  builds.clear();
  // The unpacked sources and build results of the first run are present now, and must not alter
  // the names.
  ASSERT_EQ(run().error, "");
  EXPECT_EQ(builds.back().build_dir_name, "tools_x");
}

// A build directory that CMake configured for other sources would refuse them: a dependency does not take it.
TEST_F(install, a_build_directory_configured_for_other_sources_is_left_alone) {
  write(".kuzo/deps", R"({"file://libs/a": {}})");
  write("libs/a/f.cpp", "int f() { return 0; }\n");
  const fs::path own_recipe = fs::weakly_canonical(project / "libs/a/build/linux-cxx17/recipe");
  // Each case pairs the content of an existing CMake cache in deps/a with the directory name
  // expected: a foreign home moves the dependency to libs_a, its own home or none lets it keep
  // "a".
  const std::pair<std::string, std::string> cases[] = {
      {"CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere/a/build/linux-cxx17/recipe\n", "libs_a"},
      {"CMAKE_HOME_DIRECTORY:INTERNAL=" + own_recipe.string() + "\n", "a"},
      {"# no home recorded\n", "a"},
  };
  for (const auto& [cache, expected] : cases) {
    write("build/linux-cxx17/deps/a/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Debug\n" + cache);
    builds.clear();
    ASSERT_EQ(run().error, "");
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].build_dir_name, expected) << cache;
    // Only the directory gives way; the package name is "a" in all three cases.
    EXPECT_EQ(builds[0].name, "a");
  }
}

// One sysroot holds one version of a repository.
TEST_F(install, one_repository_required_at_two_references_is_refused_with_both) {
  // Gives tag 2 a commit of its own, so the two references lead to different sources.
  github.move_ref("graph/b", "tags/2", sha('9'));
  write(".kuzo/deps", R"({"graph/a": {"@": "1"}, "graph/b": {"@": "2"}})");
  const auto o = run();
  EXPECT_EQ(o.error, "The repository graph/b is required at two references: \"1\" [" + sha('4') +
                         "] by graph/a and \"2\" [" + sha('9') + "] by the project \"app\". Require it at one "
                         "reference in both.");
  // The conflict is found only when the project's own graph/b is reached, after graph/a and the
  // graph/b it needs were built.
  EXPECT_THAT(built_names(), ElementsAre("graph/b", "graph/a"));
  EXPECT_THAT(kuzo_test::read_file(sysroot() / "graph.b.kuzo.done"), StartsWith(sha('4') + "\n"));
}

TEST_F(install, a_requires_clause_replaces_the_dependency_file) {
  write(".kuzo/deps", R"({"graph/a": {"@": "1", "requires": {"graph/c": {"@": "1"}}}})");
  const auto o = run();
  ASSERT_EQ(o.error, "");
  // graph/b is still built, now because graph/c needs it, and it reaches graph/a through graph/c.
  EXPECT_THAT(built_names(), ElementsAre("graph/b", "graph/c", "graph/a"));
  EXPECT_THAT(builds[2].own_deps, ElementsAre("graph/b", "graph/c"));
  EXPECT_TRUE(o.deps.deps.at("graph/a").config.packages.empty());
  EXPECT_THAT(o.deps.deps.at("graph/b").config.packages, ElementsAre("graph_b"));
}

TEST_F(install, cycles_are_refused_with_the_chain) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cycle/x": {}})", "Dependency cycle detected : cycle/x -> cycle/y -> cycle/x"},
      {R"({"file://libs/p/": {}})", "Dependency cycle detected : file://libs/p/ -> file://libs/p//../p"},
  };
  // The folder names itself by another spelling, so the cycle shows only once paths are resolved:
  // "libs/p//../p" is libs/p.
  write("libs/p/.kuzo/deps", R"({"file://../p": {}})");
  for (const auto& [deps, error] : cases) {
    write(".kuzo/deps", deps);
    EXPECT_EQ(run().error, error);
  }
  EXPECT_TRUE(builds.empty());
}

TEST_F(install, a_partial_dependency_may_not_leave_its_repository) {
  write(".kuzo/deps", R"({"mono/repo@file://../../x": {"@": "1"}})");
  EXPECT_EQ(run().error,
            "Invalid path \"../../x\" in the dependency mono/repo@file://../../x : it must stay inside the repository");
  // The path is refused before anything is asked of the server.
  EXPECT_TRUE(github.paths().empty());
}

// A downloaded repository's own file names a folder outside its sources: nothing of it is built, or read.
TEST_F(install, a_downloaded_dependency_cannot_name_a_folder_outside_its_sources) {
  write(".kuzo/deps", R"({"escape/out": {}})");
  // The fixture's commit is "12" repeated to 40 characters, which sha() cannot make from a single
  // character.
  std::string commit;
  for (int i = 0; i < 20; ++i) commit += "12";
  const fs::path sources = lacuret::get_extracted_path(kuzo_test::make_dep("escape/out"), commit);
  const auto o = run();
  EXPECT_EQ(o.error, "Error in " + (sources / ".kuzo/deps").string() +
                         ": the local dependency file://../../../../../../victim leads outside " + sources.string());
  EXPECT_TRUE(builds.empty());
}

// The user's own files may name any folder; one outside the project is shown where it lies.
TEST_F(install, a_local_dependency_outside_the_project_is_built_and_shown) {
  write(".kuzo/deps", R"({"file://../shared": {}, "file://libs/y": {}})");
  write("../shared/s.cpp", "int s() { return 0; }\n");
  write("libs/y/y.cpp", "int y() { return 0; }\n");
  const auto o = run();
  ASSERT_EQ(o.error, "");
  EXPECT_THAT(built_names(), ElementsAre("shared/shared", "y/y"));
  // An exact comparison, so it also shows that libs/y, inside the project, is not mentioned.
  EXPECT_EQ(o.out, "The local dependency file://../shared lives outside the project, in " +
                       fs::weakly_canonical(dir.path() / "shared").string() + "\n");
}

TEST_F(install, dependencies_nested_deeper_than_the_bound_are_refused) {
  write(".kuzo/deps", R"({"file://d0": {}})");
  // Writes d0 to d64, each naming the next folder. Ending the chain at d63 then leaves exactly 64
  // levels, d0 to d63.
  for (std::size_t i = 0; i <= lacuret::MAX_DEPENDENCY_DEPTH; ++i)
    write("d" + std::to_string(i) + "/.kuzo/deps", R"({"file://../d)" + std::to_string(i + 1) + R"(": {}})");
  // 64 levels are built, deepest first.
  write("d63/.kuzo/deps", "{}");
  ASSERT_EQ(run().error, "");
  EXPECT_EQ(builds.size(), lacuret::MAX_DEPENDENCY_DEPTH);
  builds.clear();
  // Adds level 65, one more than allowed.
  write("d63/.kuzo/deps", R"({"file://../d64": {}})");
  EXPECT_THAT(run().error, testing::AllOf(testing::StartsWith("The dependency file://d0/../d1/"),
                                          testing::EndsWith("/../d64 is nested deeper than 64 levels, below file://d0")));
  // The depth is checked on the way down, so not even the permitted levels are built.
  EXPECT_TRUE(builds.empty());
}
