#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/ignore/kuzoignore.hpp"
#include "convention/recipe/project_layout.hpp"
#include "convention/recipe/recipe_memo.hpp"
#include "convention/scan/scan_cache.hpp"
#include "qeb/file.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/support/console_text.hpp"

namespace {
namespace fs = std::filesystem;
using kuzo_test::isolated_home;

// A second well in the past: files this old are trusted to the cache at once.
constexpr std::time_t OLD_SECOND = 1'600'000'000;

void set_mtime(const fs::path& file, std::time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

void age_tree(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) set_mtime(entry.path(), OLD_SECOND, 0);
}

// Rewrites a file where it is, keeping its inode, as an editor saving in place does.
void rewrite_in_place(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::int64_t ctime_ns(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Everything the scan decides, with file records and programs by their project-relative names.
std::string describe(const lacuret::project_layout_t& layout, const fs::path& canonical) {
  std::string text;
  for (const auto& [key, info] : layout.files) {
    text += key + (info.has_main ? " main" : "") + "\n";
    for (const auto& include : info.includes) text += "  includes " + include + "\n";
    // By name: the set itself is in the order of the records' addresses.
    std::set<std::string> linked;
    for (const auto* link : info.links) linked.insert(link->relative_path);
    for (const auto& name : linked) text += "  links " + name + "\n";
    for (const auto& root : info.include_roots) text += "  root " + root + "\n";
    for (const auto& as : info.included_as) text += "  as " + as + "\n";
  }
  for (const auto& source : layout.sources) text += "source " + source.string() + "\n";
  for (const auto& source : layout.library_sources)
    text += "library " + fs::path(source).lexically_relative(canonical).string() + "\n";
  for (const auto& [dir, programs] : layout.programs)
    for (const auto& program : programs) {
      text += "program " + program.name + " " + program.relative_path;
      for (const auto& source : program.sources) text += " " + source.lexically_relative(canonical).string();
      text += "\n";
    }
  return text;
}

struct cached_project {
  isolated_home home;
  fs::path root = home.work() / "proj";
  fs::path cache = home.work() / "cache" / ".scan-cache";
  std::vector<std::string> rules;

  cached_project() {
    write("src/a.cpp", "#include \"b.hpp\"\nint a() { return b(); }\n");
    write("src/b.hpp", "#pragma once\nint b();\n");
    write("src/b.cpp", "#include <src/b.hpp>\nint b() { return 1; }\n");
    write("app/main.cpp", "#include <a.hpp>\nint main() { return 0; }\n");
    write("include/a.hpp", "#pragma once\nint a();\n");
    age_tree(root);
  }
  fs::path write(const std::string& relative, const std::string& text) {
    return isolated_home::write(root, relative, text);
  }
  lacuret::project_layout_t scan(bool cached, std::set<fs::path> sources = {},
                                 const lacuret::recipe_known_check& recipe_known = nullptr) {
    auto engine_rules = rules;  // the engine appends the rules it loads
    lacuret::kuzoignore_t ignore(fs::canonical(root), engine_rules, "linux-cxx17");
    return lacuret::scan_project_layout(root, std::move(sources), std::nullopt, std::nullopt, ignore,
                                        cached ? std::optional<fs::path>(cache) : std::nullopt, recipe_known);
  }
  // The cached scan must decide exactly what a scan from nothing decides.
  std::size_t scan_matching_uncached(std::set<fs::path> sources = {}) {
    const auto fresh = scan(false, sources);
    const auto cached = scan(true, sources);
    EXPECT_EQ(describe(cached, fs::canonical(root)), describe(fresh, fs::canonical(root)));
    return cached.files_read;
  }
};

TEST(ScanCache, UnchangedFilesAreNotReadAgainAndEveryChangeIsAnalysedAgain) {
  struct change {
    const char* what;
    std::function<void(cached_project&)> apply;
    std::size_t files_read;
  };
  const std::vector<change> changes = {
      {"nothing", [](cached_project&) {}, 0},
      {"same size, same second, other include",
       [](cached_project& p) {
         const auto file = p.root / "src/a.cpp";
         rewrite_in_place(file, "#include \"c.hpp\"\nint a() { return b(); }\n");
         p.write("src/c.hpp", "#pragma once\n");
         set_mtime(p.root / "src/c.hpp", OLD_SECOND, 0);
         set_mtime(file, OLD_SECOND, 7);
       },
       2},
      {"same size and the very same time set back",
       [](cached_project& p) {
         const auto file = p.root / "src/b.cpp";
         const auto before = ctime_ns(file);
         // The change time moves on with the clock tick; the test only waits for it to differ.
         while (ctime_ns(file) == before) {
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
           set_mtime(file, OLD_SECOND, 0);
         }
         rewrite_in_place(file, "#include <src/b.hpp>\nint main(){return 1;}\n");
         set_mtime(file, OLD_SECOND, 0);
       },
       1},
      {"added",
       [](cached_project& p) {
         p.write("src/d.cpp", "#include \"b.hpp\"\n");
         set_mtime(p.root / "src/d.cpp", OLD_SECOND, 0);
       },
       1},
      {"removed", [](cached_project& p) { fs::remove(p.root / "src/b.hpp"); }, 0},
      {"renamed over another of the same size and time",
       [](cached_project& p) {
         p.write("src/x.cpp", "#include \"x.hpp\"\nint a() { return x(); }\n");
         set_mtime(p.root / "src/x.cpp", OLD_SECOND, 0);
         fs::rename(p.root / "src/x.cpp", p.root / "src/a.cpp");
       },
       1},
      {"renamed", [](cached_project& p) { fs::rename(p.root / "src/b.cpp", p.root / "src/e.cpp"); }, 1},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    cached_project p;
    EXPECT_EQ(p.scan(true).files_read, 5u);
    c.apply(p);
    EXPECT_EQ(p.scan_matching_uncached(), c.files_read);
    // What was read is remembered in turn.
    EXPECT_EQ(p.scan(true).files_read, 0u);
  }
}

// With a recipe to keep, a file whose stamp moved is read once: kept when it says what the cache holds, analysed
// from that one reading when it does not. Either way the cache learns its new stamp.
TEST(ScanCache, AFileWhoseStampMovedIsReadOnceWhateverItSays) {
  struct change {
    const char* what;
    const char* text;
    bool unchanged;
  };
  const std::vector<change> changes = {
      {"a function body", "#include <src/b.hpp>\nint b() { return 2 + 3; }\n", true},
      {"an include", "#include <src/b.hpp>\n#include \"a.hpp\"\nint b() { return 1; }\n", false},
  };
  const auto recipe_known = [](lacuret::scan_facts) { return true; };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    cached_project p;
    p.scan(true);
    rewrite_in_place(p.root / "src/b.cpp", c.text);
    set_mtime(p.root / "src/b.cpp", OLD_SECOND, 0);
    const auto changed = p.scan(true, {}, recipe_known);
    EXPECT_EQ(changed.unchanged, c.unchanged);
    EXPECT_EQ(changed.files_read, 1u);
    EXPECT_EQ(p.scan(true, {}, recipe_known).files_read, 0u);
    EXPECT_EQ(p.scan_matching_uncached(), 0u);
  }
}

// A file changed just before a scan is kept to be read again next time; that next scan does not count it as
// changed where the cache holds it, or every build after an edit would rebuild it once more.
TEST(ScanCache, AFileKeptAsJustChangedIsNoChangeOfItsOwnNextTime) {
  using in_cache = lacuret::stamped_file::in_cache;
  cached_project p;
  p.write("src/b.cpp", "#include <src/b.hpp>\nint b() { return 2; }\n");
  p.scan(true);
  const auto again = p.scan(true);
  std::map<std::string, in_cache> cached;
  for (const auto& file : again.stamped) cached[std::string(file.relative)] = file.cached;
  EXPECT_EQ(cached.at("src/b.cpp"), in_cache::no);
  EXPECT_EQ(cached.at("src/a.cpp"), in_cache::as_now);
}

// Enough files to be taken on several threads: every stamp lands at its own path's place, whichever folder holds
// it (folders whose names share a beginning, one reached through a link, one missing, runs of one folder broken).
TEST(ScanCache, StampsTakenTogetherAreEachFilesOwn) {
  isolated_home home;
  const auto dir = home.work() / "many";
  const std::vector<fs::path> folders{dir / "a", dir / "ab", dir / "a" / "b", dir / "link"};
  fs::create_directories(dir / "a" / "b");
  fs::create_directories(dir / "ab");
  fs::create_directory_symlink("ab", dir / "link");
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    names.push_back((folders[static_cast<std::size_t>(i / 7 % 4)] / ("f" + std::to_string(i))).string());
    std::ofstream(names.back()) << std::string(static_cast<std::size_t>(i % 97), 'x');
  }
  names.insert(names.begin() + 2500, (dir / "missing").string());
  names.insert(names.begin() + 10, (dir / "gone" / "f").string());
  names.insert(names.begin() + 11, (dir / "a" / "f0").string());
  std::vector<const char*> paths;
  for (const auto& name : names) paths.push_back(name.c_str());
  const auto stamps = lacuret::stamps_of(paths);
  ASSERT_EQ(stamps.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(stamps[i], lacuret::stamp_at(AT_FDCWD, paths[i])) << i;
  EXPECT_FALSE(stamps[10]);
  EXPECT_EQ(stamps[11], stamps[0]);
  EXPECT_FALSE(stamps[2502]);
  EXPECT_EQ(stamps[5001]->size, 4998u % 97);
}

TEST(ScanCache, FilesJustWrittenAreReadAgainUntilTheyAreOld) {
  cached_project p;
  p.write("src/new.cpp", "int n();\n");
  EXPECT_EQ(p.scan(true).files_read, 6u);
  EXPECT_EQ(p.scan(true).files_read, 1u);
  set_mtime(p.root / "src/new.cpp", OLD_SECOND, 0);
  EXPECT_EQ(p.scan(true).files_read, 1u);
  EXPECT_EQ(p.scan(true).files_read, 0u);
}

TEST(ScanCache, FilesDatedBefore1970AreRememberedLikeOthers) {
  cached_project p;
  p.scan(true);
  set_mtime(p.root / "src/a.cpp", -86'400, 5);
  EXPECT_EQ(p.scan(true).files_read, 1u);
  EXPECT_EQ(p.scan_matching_uncached(), 0u);
}

TEST(ScanCache, AnUnusableCacheOrOtherSettingsStartFromNothing) {
  struct spoil {
    const char* what;
    std::function<void(cached_project&)> apply;
    std::set<fs::path> sources;
    std::size_t files_read = 5;
  };
  const std::vector<spoil> spoils = {
      {"cut short",
       [](cached_project& p) {
         const auto text = qeb::file::to_string(p.cache.string());
         qeb::file::from_string(p.cache.string(), text.substr(0, text.size() - 2));
       },
       {}},
      {"garbage in an entry",
       [](cached_project& p) {
         auto text = qeb::file::to_string(p.cache.string());
         const auto at = text.find(" 0 ");
         ASSERT_NE(at, std::string::npos);
         text[at] = 'x';
         qeb::file::from_string(p.cache.string(), text);
       },
       {}},
      {"another format",
       [](cached_project& p) {
         auto text = qeb::file::to_string(p.cache.string());
         text[text.find('1')] = '9';
         qeb::file::from_string(p.cache.string(), text);
       },
       {}},
      {"a number too large for its field",
       [](cached_project& p) {
         auto text = qeb::file::to_string(p.cache.string());
         const auto key = text.find("src/a.cpp\n");
         ASSERT_NE(key, std::string::npos);
         text.insert(key + 10, "99999999999999999999");
         qeb::file::from_string(p.cache.string(), text);
       },
       {}},
      // Still read whole, but no longer what was written: "b.hpp" included as "c.hpp".
      {"a byte changed that still reads",
       [](cached_project& p) {
         auto text = qeb::file::to_string(p.cache.string());
         const auto at = text.find("\"5:b.hpp\n");
         ASSERT_NE(at, std::string::npos);
         text[at + 3] = 'c';
         qeb::file::from_string(p.cache.string(), text);
       },
       {}},
      {"unreadable", [](cached_project& p) { fs::remove(p.cache); fs::create_directory(p.cache); }, {}},
      {"another ignore rule", [](cached_project& p) { p.rules.push_back("/nothing_here"); }, {}},
      {"other source directories", [](cached_project&) {}, {"src"}},
      // A file the cache holds may be ignored from now on: the matcher's answers are only taken from the cache
      // for the same rules.
      {"an ignore file", [](cached_project& p) { p.write(".kuzoignore", "b.cpp\n"); }, {}, 4},
  };
  for (const auto& s : spoils) {
    SCOPED_TRACE(s.what);
    cached_project p;
    p.scan(true);
    s.apply(p);
    EXPECT_EQ(p.scan_matching_uncached(s.sources), s.files_read);
  }
}

TEST(ScanCache, AnUnchangedScanLeavesTheCacheFileAlone) {
  cached_project p;
  p.scan(true);
  const auto written = fs::last_write_time(p.cache);
  const auto changed_writes = qeb::file::changed_writes_on_this_thread();
  p.scan(true);
  EXPECT_EQ(fs::last_write_time(p.cache), written);
  // A file gone, with all the others unchanged, still leaves the cache.
  fs::remove(p.root / "src" / "b.cpp");
  p.scan(true);
  EXPECT_EQ(qeb::file::to_string(p.cache.string()).find("src/b.cpp"), std::string::npos);
  EXPECT_NE(qeb::file::to_string(p.cache.string()).find("src/a.cpp"), std::string::npos);
  // The cache is no input of CMake's: writing it never counts as a generated file changing.
  fs::remove(p.cache);
  p.scan(true);
  EXPECT_TRUE(fs::exists(p.cache));
  EXPECT_EQ(qeb::file::changed_writes_on_this_thread(), changed_writes);
}

// The recipes and the summary of the fixture projects are the same from nothing, from the cache, from the memo of
// the recipe, and with a damaged cache.
TEST(ScanCache, FixtureRecipesAndSummariesDoNotDependOnTheCache) {
  const char* source = std::getenv("KUZO_SOURCE_DIR");
  const fs::path fixtures = fs::path(source != nullptr ? source : ".") / "tests/fixtures";
  std::vector<fs::path> projects{fixtures / "layout"};
  for (const auto& entry : fs::directory_iterator(fixtures / "layouts")) projects.push_back(entry.path());
  for (const auto& fixture : projects) {
    SCOPED_TRACE(fixture.filename().string());
    isolated_home home;
    kuzo_test::selected_environments tools;
    const fs::path root = home.work() / fixture.filename();
    fs::copy(fixture, root, fs::copy_options::recursive);
    age_tree(root);
    const std::string target = "linux-cxx17";
    const fs::path recipe = root / "build" / target / "recipe";
    const fs::path cache = lacuret::scan_cache_file(root, target, false);

    auto infer = [&](bool keep_recipe = false) {
      std::vector<std::string> rules;
      lacuret::kuzoignore_t ignore(fs::canonical(root), rules, target);
      testing::internal::CaptureStdout();
      lacuret::infer_project_layout({.project = root, .target = target}, ignore);
      std::string result = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
      for (const auto& entry : fs::recursive_directory_iterator(recipe))
        if (entry.is_regular_file())
          result += "\n== " + entry.path().lexically_relative(recipe).string() + "\n" +
                    qeb::file::to_string(entry.path().string());
      if (!keep_recipe) fs::remove_all(recipe);
      return result;
    };
    const std::string from_nothing = infer();
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(infer(), from_nothing);
    // With the recipe left in place, the build after it finds everything as it was: it prints what was printed
    // and reads the memo of the recipe without writing it again.
    EXPECT_EQ(infer(true), from_nothing);
    const fs::path memo = lacuret::recipe_memo_file(root, target, false);
    const auto memo_stamp = lacuret::stamp_at(AT_FDCWD, memo.c_str());
    ASSERT_TRUE(memo_stamp);
    EXPECT_EQ(infer(true), from_nothing);
    EXPECT_EQ(lacuret::stamp_at(AT_FDCWD, memo.c_str()), memo_stamp);
    {
      std::vector<std::string> rules;
      lacuret::kuzoignore_t ignore(fs::canonical(root), rules, target);
      EXPECT_EQ(lacuret::scan_project_layout(root, {}, std::nullopt, std::nullopt, ignore, cache).files_read, 0u);
    }
    const auto text = qeb::file::to_string(cache.string());
    qeb::file::from_string(cache.string(), text.substr(0, text.size() / 2) + "garbage");
    EXPECT_EQ(infer(), from_nothing);
  }
}
// A small project shaped like a real one, with a page and an ignore file, built as a build builds it.
struct memo_project {
  isolated_home home;
  kuzo_test::selected_environments tools;
  fs::path root = home.work() / "proj";
  std::string target = "linux-cxx17";
  fs::path recipe = root / "build" / target / "recipe";
  std::set<fs::path> sources;
  std::optional<std::string> org;
  std::optional<std::string> name;
  lacuret::repo_deps deps;
  bool libgit2_started = false;  // by the last build
  bool answers_read = false;     // by the last build

  memo_project() {
    write("src/geometry/shape.hpp", "#pragma once\nint area();\n");
    write("src/geometry/shape.cpp", "#include \"shape.hpp\"\nint area() { return 1; }\n");
    write("src/tool.cpp", "int helper() { return 2; }\n");
    write("app/main.cpp", "#include <geometry/shape.hpp>\nint main() { return area(); }\n");
    write("test/unit/shape_test.cpp", "#include <src/geometry/shape.hpp>\nint main() { return area() - 1; }\n");
    write("web/index.html",
          "<html><body><script type=\"text/c++\">\nint main() { return 0; }\n</script></body></html>\n");
    write(".kuzoignore", "*.tmp\n");  // a rule only libgit2 answers, whose answers are kept
    age_tree(root);
    fs::create_directories(root / "build" / target);  // as a build lays it out before the scan
  }
  void write(const std::string& relative, const std::string& text) {
    set_mtime(isolated_home::write(root, relative, text), OLD_SECOND, 0);
  }
  // What a build prints while it makes its recipe (the spinner's frames aside), then the recipe's files.
  std::string infer() {
    std::vector<std::string> rules;
    lacuret::kuzoignore_t ignore(fs::canonical(root), rules, target,
                                 lacuret::ignore_answers_file(root, target, false));
    testing::internal::CaptureStdout();
    lacuret::infer_project_layout(
        {.project = root, .sources = sources, .target = target, .org = org, .name = name, .deps = deps}, ignore);
    libgit2_started = ignore.matcher_started();
    answers_read = ignore.answers_read();
    std::string result = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
    for (const auto& entry : fs::recursive_directory_iterator(recipe))
      if (entry.is_regular_file())
        result += "\n== " + entry.path().lexically_relative(recipe).string() + "\n" +
                  qeb::file::to_string(entry.path().string());
    return result;
  }
  // Moves whenever the memo is written: a build that made its recipe again.
  std::optional<lacuret::file_stamp> memo_stamp() const {
    return lacuret::stamp_at(AT_FDCWD, lacuret::recipe_memo_file(root, target, false).c_str());
  }
  // The same with no scan cache, no memo, no kept answers and no recipe left from an earlier build.
  std::string infer_from_nothing() {
    fs::remove(lacuret::scan_cache_file(root, target, false));
    fs::remove(lacuret::recipe_memo_file(root, target, false));
    fs::remove(lacuret::ignore_answers_file(root, target, false));
    fs::remove_all(recipe);
    return infer();
  }
};

// What a case changes in how the output is shown comes back after it.
struct console_restored {
  ~console_restored() {
    lacuret::log::verbosity = 1;
    lacuret::console_symbols::use_utf8_symbols = true;
  }
};

TEST(RecipeMemo, WhatTheRecipeIsMadeFromChangingMakesItAgain) {
  struct change {
    const char* what;
    std::function<void(memo_project&)> apply;
    bool changes_output;
    std::function<void(memo_project&)> before = nullptr;
    bool keeps_memo = false;  // the files still say what the recipe was made from
  };
  const std::vector<change> changes = {
      {"a dependency", [](memo_project& p) { p.deps.platform_deps["ZLIB"] = {{"ZLIB"}, "", false}; }, true},
      {"an organisation named", [](memo_project& p) { p.org = "acme"; }, true},
      {"a project name given", [](memo_project& p) { p.name = "widgets"; }, true},
      {"the default source directory named", [](memo_project& p) { p.sources = {"src"}; }, true},
      {"a source directory's link moved",
       [](memo_project& p) {
         fs::remove(p.root / "include");
         fs::create_directory_symlink("elsewhere", p.root / "include");
       },
       true,
       [](memo_project& p) {
         fs::create_directories(p.root / "there");
         fs::create_directories(p.root / "elsewhere");
         fs::create_directory_symlink("there", p.root / "include");
       }},
      {"a template of the project's own",
       [](memo_project& p) { p.write("CMakeLists.txt.tpl", "project({{project}})\n# mine\n"); }, true},
      {"a source gaining an entry point",
       [](memo_project& p) { p.write("src/tool.cpp", "int main() { return 2; }\n"); }, true},
      {"a source added", [](memo_project& p) { p.write("src/geometry/circle.cpp", "int circle() { return 3; }\n"); },
       true},
      {"a source removed", [](memo_project& p) { fs::remove(p.root / "src/tool.cpp"); }, true},
      // Too new to be trusted to the cache, so the build that met it is no memo's.
      {"a source written just now, then removed",
       [](memo_project& p) {
         isolated_home::write(p.root, "src/fresh.cpp", "int fresh() { return 4; }\n");
         p.infer();
         fs::remove(p.root / "src/fresh.cpp");
       },
       false},
      {"a recipe file edited by hand",
       [](memo_project& p) { std::ofstream(p.recipe / "CMakeLists.txt", std::ios::app) << "# edited\n"; }, false},
      {"a recipe file removed", [](memo_project& p) { fs::remove(p.recipe / "app" / "CMakeLists.txt"); }, false},
      {"a page's shell removed", [](memo_project& p) { fs::remove(p.recipe / "web" / "shell-index.html"); }, false},
      {"quiet, then not", [](memo_project&) { lacuret::log::verbosity = 1; }, true,
       [](memo_project&) { lacuret::log::verbosity = 0; }},
      {"symbols without UTF-8", [](memo_project&) { lacuret::console_symbols::use_utf8_symbols = false; }, true},
      {.what = "a function body edited",
       .apply = [](memo_project& p) { p.write("src/tool.cpp", "int helper() { return 2 + 40; }\n"); },
       .changes_output = false,
       .keeps_memo = true},
      {.what = "a header edited, its includes as they were",
       .apply = [](memo_project& p) { p.write("src/geometry/shape.hpp", "#pragma once\nint area();\nint side();\n"); },
       .changes_output = false,
       .keeps_memo = true},
      // Too new for its stamp to be trusted, so it is read again next time too.
      {.what = "a function body edited just now",
       .apply = [](memo_project& p) { isolated_home::write(p.root, "src/tool.cpp", "int helper() { return 5; }\n"); },
       .changes_output = false,
       .keeps_memo = true},
      {"an include added",
       [](memo_project& p) { p.write("src/tool.cpp", "#include <shape.hpp>\nint helper() { return 2; }\n"); }, true},
      {"an entry point removed",
       [](memo_project& p) {
         p.write("test/unit/shape_test.cpp", "#include <src/geometry/shape.hpp>\nint check() { return area(); }\n");
       },
       true,
       // Another program keeps the directory's recipe file in use.
       [](memo_project& p) { p.write("test/unit/tool_test.cpp", "int main() { return 0; }\n"); }},
      {"a source renamed", [](memo_project& p) { fs::rename(p.root / "src/tool.cpp", p.root / "src/tools.cpp"); },
       true},
      // The recipe holds what the page's scripts are made into.
      {"a page's script edited",
       [](memo_project& p) {
         p.write("web/index.html",
                 "<html><body><script type=\"text/c++\">\nint main() { return 1; }\n</script></body></html>\n");
       },
       true},
      // The recipe names the file the link leads to, which says the same as the one before.
      {"a source that is a link led to a copy elsewhere",
       [](memo_project& p) {
         fs::remove(p.root / "src/linked.cpp");
         fs::create_symlink(p.home.work() / "elsewhere/b.cpp", p.root / "src/linked.cpp");
       },
       true,
       [](memo_project& p) {
         for (const char* copy : {"elsewhere/a.cpp", "elsewhere/b.cpp"})
           set_mtime(isolated_home::write(p.home.work(), copy, "int linked() { return 6; }\n"), OLD_SECOND, 0);
         fs::create_symlink(p.home.work() / "elsewhere/a.cpp", p.root / "src/linked.cpp");
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const console_restored restored;
    memo_project p;
    if (c.before) c.before(p);
    const std::string first = p.infer();
    ASSERT_TRUE(p.memo_stamp());
    c.apply(p);
    const auto memo_before = p.memo_stamp();
    const std::string again = p.infer();
    EXPECT_EQ(p.memo_stamp() == memo_before, c.keeps_memo);
    EXPECT_EQ(again != first, c.changes_output);
    // Whatever the recipe was made from is what the next build compares with: a body edited then leaves it.
    const auto memo_made = p.memo_stamp();
    p.write("src/geometry/shape.cpp", "#include \"shape.hpp\"\nint area() { return 6 * 7; }\n");
    EXPECT_EQ(p.infer(), again);
    EXPECT_EQ(p.memo_stamp(), memo_made);
    EXPECT_EQ(again, p.infer_from_nothing());
  }
}

// Rules that only name paths from the project's top start no libgit2, even on a project's first build, before
// the scratch repository is made; a no-op then reads no kept answer. Other rules keep no answer for a file the scan
// cache holds: the next scan does not ask about it.
TEST(RecipeMemo, PlainRulesStartNoLibgit2AndANoOpReadsNoAnswer) {
  struct row {
    const char* ignore_file;
    bool plain;
  };
  for (const auto& r : std::vector<row>{{"", true}, {"# made by hand\n\n/generated\n", true}, {"*.tmp\n", false}}) {
    memo_project p;
    p.write(".kuzoignore", r.ignore_file);
    const std::string first = p.infer();
    EXPECT_EQ(p.libgit2_started, !r.plain) << r.ignore_file;
    EXPECT_EQ(p.infer(), first) << r.ignore_file;
    EXPECT_FALSE(p.libgit2_started) << r.ignore_file;
    if (r.plain) {
      EXPECT_FALSE(p.answers_read) << r.ignore_file;
    }
    std::error_condition none;  // no answer kept at all
    const auto kept = qeb::file::to_string(lacuret::ignore_answers_file(p.root, p.target, false).string(), none);
    EXPECT_EQ(kept.find("src/tool.cpp"), std::string::npos) << r.ignore_file;
    EXPECT_EQ(first, p.infer_from_nothing()) << r.ignore_file;
  }
}

TEST(RecipeMemo, AnUnchangedBuildPrintsTheSameAndWritesNothing) {
  memo_project p;
  const std::string first = p.infer();
  const fs::path memo = lacuret::recipe_memo_file(p.root, p.target, false);
  const fs::path answers = lacuret::ignore_answers_file(p.root, p.target, false);
  const auto memo_stamp = lacuret::stamp_at(AT_FDCWD, memo.c_str());
  const auto answers_stamp = lacuret::stamp_at(AT_FDCWD, answers.c_str());
  ASSERT_TRUE(answers_stamp);
  const auto writes = qeb::file::changed_writes_on_this_thread();
  EXPECT_EQ(p.infer(), first);
  EXPECT_EQ(lacuret::stamp_at(AT_FDCWD, memo.c_str()), memo_stamp);
  // The questions the shortened scan did not ask are still answered from the file next time.
  EXPECT_EQ(lacuret::stamp_at(AT_FDCWD, answers.c_str()), answers_stamp);
  EXPECT_EQ(qeb::file::changed_writes_on_this_thread(), writes);
  // A damaged memo is no memo: the recipe is made again, the same.
  const auto text = qeb::file::to_string(memo.string());
  qeb::file::from_string(memo.string(), text.substr(0, text.size() - 3));
  EXPECT_EQ(p.infer(), first);
  EXPECT_NE(lacuret::stamp_at(AT_FDCWD, memo.c_str()), memo_stamp);
}
// The digest kept of each file's content tells a file edited in place from one whose status alone moved: the same
// bytes give the same digest however they are fed, and any one changed byte, or a length that differs by zero
// bytes only, gives another.
TEST(ContentDigest, SameBytesAgreeAndAnyOneChangedByteDiffers) {
  const auto digest = [](const std::vector<std::string_view>& pieces) {
    lacuret::text_digest d;
    for (const auto piece : pieces) d.add(piece);
    return d.value();
  };
  std::string text;
  for (int size = 0; size <= 40; ++size) {
    SCOPED_TRACE(size);
    const std::string_view whole(text);
    const auto value = digest({whole});
    for (std::size_t a = 0; a <= whole.size(); ++a) {
      const std::size_t b = (a + whole.size()) / 2;
      ASSERT_EQ(digest({whole.substr(0, a), whole.substr(a)}), value) << "split at " << a;
      ASSERT_EQ(digest({whole.substr(0, a), "", whole.substr(a, b - a), whole.substr(b)}), value);
    }
    for (std::size_t at = 0; at < text.size(); ++at)
      for (const unsigned char flip : {0x01, 0x80, 0xff}) {
        std::string changed = text;
        changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ flip);
        ASSERT_NE(digest({changed}), value) << "byte " << at << " ^ " << int(flip);
      }
    EXPECT_NE(digest({text + std::string(1, '\0')}), value);
    text += static_cast<char>('a' + size % 26);
  }
  // The top bit of two words flipped together: a step that only multiplies would let them cancel.
  std::string words(16, 'x');
  std::string both = words;
  both[7] = static_cast<char>(both[7] ^ 0x80);
  both[15] = static_cast<char>(both[15] ^ 0x80);
  EXPECT_NE(digest({both}), digest({words}));
}
}  // namespace
