/*
 * Tests how a dependency file in JSON becomes a repo_deps value: which keys count, how
 * target-specific keys displace plain ones, how local paths are rewritten for an owner, and which
 * error texts come out. Most tests write the text to a temporary .kuzo/deps and read it back
 * through read_repo_deps, so locating, parsing and interpreting are exercised together. Others
 * merge two results, ask a hand-built dep for its names, or compare the key splitter with a
 * regular expression over thousands of generated keys. The last tests set limits: on nesting
 * depth, and on where a downloaded dependency may point.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/xpressive/xpressive.hpp>
#include <nlohmann/json.hpp>

#include "deps/read_repo_deps.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "tests/support/temp_dir.hpp"

using lacuret::read_repo_deps;
using lacuret::repo_deps;
using testing::ElementsAre;

namespace {
// Keeps the temporary directory alive along with the files written into it. Tests that need the
// path for an expected error message use this directly instead of read_text.
struct deps_dir {
  kuzo_test::temp_dir dir;
  std::filesystem::path write(const std::string& relative, const std::string& text) {
    auto file = dir.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    qeb::file::from_string(file.string(), text);
    return file;
  }
};

// The file is gone once this returns, so the result must not depend on it. By default there is no
// owner and no confinement, as for the project's own file.
repo_deps read_text(const std::string& text, const std::string& target, const std::filesystem::path& owner = {},
                    const std::optional<std::filesystem::path>& confined_to = std::nullopt) {
  deps_dir d;
  return read_repo_deps(d.write(".kuzo/deps", text), target, owner, confined_to);
}

// Returns the keys in the container's own order; the expectations below list them sorted.
std::vector<std::string> keys(const repo_deps& deps) {
  std::vector<std::string> result;
  for (const auto& [key, value] : deps.deps) result.push_back(key);
  return result;
}

const char* every_kind = R"({
  "@": "v1", "u": true, "s": ["lib"], "s:linux-cxx17": ["src"], "x:wasm-cxx17": null, "x": ["bench/"],
  "packages": ["Calc"], "targets": ["calc::calc"], "find_mode": "CONFIG",
  "requires": { "boostorg/json": { "@": "from-requires" }, "fmtlib/fmt": {} },
  "boostorg/json": { "@": "boost-1.80.0", "requires": { "org/inner": null, "platform": ["ZLIB::ZLIB"] } },
  "boostorg/json:wasm-cxx17": { "@": "wasm-only" },
  "org/repo@file://libs/a": { "s": ["include"] },
  "file://libs/b": null,
  "my-lib": {}, "unrelated": 3,
  "platform": ["Boost::filesystem", "Boost::+system", "Qt5::Core",
               {"packages": ["OpenSSL"], "targets": ["OpenSSL::SSL"]}],
  "platform:wasm-cxx17": [{"packages": ["Gl"], "targets": ["gl"], "find_mode": "MODULE"}],
  "platforms": 7
})";
}  // namespace

TEST(DepsFile, every_key_kind_for_linux) {
  const repo_deps deps = read_text(every_kind, "linux-cxx17");
  EXPECT_EQ(deps.config.ref, "v1");
  EXPECT_TRUE(deps.config.use_cmakelists);
  // The key with the target suffix replaces the plain "s" list; the two are not joined, or "lib"
  // would appear as well.
  EXPECT_THAT(deps.config.sources, ElementsAre("src"));
  EXPECT_THAT(deps.config.excludes, ElementsAre("bench/"));
  EXPECT_THAT(deps.config.packages, ElementsAre("Calc"));
  EXPECT_THAT(deps.config.targets, ElementsAre("calc::calc"));
  EXPECT_EQ(deps.config.find_mode, "CONFIG");

  EXPECT_THAT(keys(deps), ElementsAre("boostorg/json", "file://libs/a", "file://libs/b", "fmtlib/fmt"));
  const auto& json_dep = deps.deps.at("boostorg/json");
  EXPECT_EQ(json_dep.config.ref, "boost-1.80.0");  // top level beats "requires"; the wasm key is ignored
  // No owner was passed, so these count as the project's direct dependencies.
  EXPECT_FALSE(json_dep.transitive);
  ASSERT_TRUE(json_dep.requirements);
  // The nested "platform" entry is not a dependency key; it goes to platform_deps of the nested
  // requirements.
  EXPECT_THAT(keys(*json_dep.requirements), ElementsAre("org/inner"));
  EXPECT_THAT(json_dep.requirements->platform_deps.at("ZLIB").components, ElementsAre("ZLIB"));
  // An empty object yields no requirements at all, not an empty set of them.
  EXPECT_FALSE(deps.deps.at("fmtlib/fmt").requirements);

  const auto& partial = deps.deps.at("file://libs/a");
  EXPECT_EQ(partial.partial_remote_uri, "org/repo");
  EXPECT_EQ(partial.get_in_repo_path(), "libs/a");
  EXPECT_EQ(partial.get_gh_organization(), "org");
  EXPECT_EQ(partial.get_gh_name(), "repo");
  // A local dependency is named after its last folder, while the organization and repository still
  // come from the part before "@".
  EXPECT_EQ(partial.get_name(), "a");
  EXPECT_THAT(partial.config.sources, ElementsAre("include"));
  EXPECT_EQ(json_dep.get_gh_organization(), "boostorg");
  EXPECT_EQ(json_dep.get_name(), "boostorg/json");
  EXPECT_TRUE(deps.deps.at("file://libs/b").is_local_dep());

  // Four list items give three packages, because both Boost entries are gathered under one name.
  // ZLIB belongs to the nested requirements and is not counted here.
  ASSERT_EQ(deps.platform_deps.size(), 3u);
  // The plus sign stays part of the component name.
  EXPECT_THAT(deps.platform_deps.at("Boost").components, ElementsAre("filesystem", "+system"));
  EXPECT_THAT(deps.platform_deps.at("Qt5").components, ElementsAre("Core"));
  const auto& ssl = deps.platform_deps.at("OpenSSL");
  // In the object form the target is kept whole, whereas "Qt5::Core" is split and leaves "Core" as
  // the component.
  EXPECT_THAT(ssl.components, ElementsAre("OpenSSL::SSL"));
  EXPECT_TRUE(ssl.override_form);
  EXPECT_EQ(ssl.find_mode, "");
}

TEST(DepsFile, every_key_kind_for_wasm) {
  const repo_deps deps = read_text(every_kind, "wasm-cxx17");
  // There is no "s:wasm-cxx17", so the plain list applies.
  EXPECT_THAT(deps.config.sources, ElementsAre("lib"));
  EXPECT_THAT(deps.config.excludes, ElementsAre("bench/"));  // null target value falls back
  EXPECT_EQ(deps.deps.at("boostorg/json").config.ref, "wasm-only");
  // The list for this target replaces the plain "platform" list as a whole: Boost, Qt5 and OpenSSL
  // are gone.
  ASSERT_EQ(deps.platform_deps.size(), 1u);
  const auto& gl = deps.platform_deps.at("Gl");
  EXPECT_THAT(gl.components, ElementsAre("gl"));
  EXPECT_EQ(gl.find_mode, "MODULE");
}

TEST(DepsFile, location_and_shadowing) {
  deps_dir d;
  // With neither file present the answer is still a path, the .qvvk one, and reading that missing
  // file gives an empty result instead of an error.
  EXPECT_EQ(lacuret::dependency_file_of(d.dir.path()), d.dir.path() / ".qvvk/deps");
  EXPECT_TRUE(read_repo_deps(lacuret::dependency_file_of(d.dir.path()), "linux-cxx17", {}).deps.empty());
  d.write(".qvvk/deps", R"({"a/b": {}, "s": ["old"]})");
  EXPECT_THAT(keys(read_repo_deps(lacuret::dependency_file_of(d.dir.path()), "linux-cxx17", {})), ElementsAre("a/b"));
  // Once .kuzo/deps exists it hides the other file completely. Even an empty object wins, and
  // neither "a/b" nor the source folder "old" shows through.
  d.write(".kuzo/deps", "{}");
  const auto chosen = lacuret::dependency_file_of(d.dir.path());
  EXPECT_EQ(chosen, d.dir.path() / ".kuzo/deps");
  const auto deps = read_repo_deps(chosen, "linux-cxx17", {});
  EXPECT_TRUE(deps.deps.empty());
  EXPECT_TRUE(deps.config.sources.empty());
}

TEST(DepsFile, owner_directory_rewrites_local_paths_and_marks_transitive) {
  const auto deps = read_text(R"({"file://libs/a": {"requires": {"file://inner": {}}}, "o/r": {}, "o/r@file://p": {}})",
                              "linux-cxx17", "/x/src");
  EXPECT_THAT(keys(deps), ElementsAre("file:///x/src/libs/a", "file://p", "o/r"));
  for (const auto& [key, d] : deps.deps) EXPECT_TRUE(d.transitive) << key;
  // A nested local path is resolved against the owner too, not against the dependency that
  // requires it; otherwise it would be /x/src/libs/a/inner.
  EXPECT_THAT(keys(*deps.deps.at("file:///x/src/libs/a").requirements), ElementsAre("file:///x/src/inner"));
}

TEST(DepsFile, errors_carry_exact_texts) {
  struct error_case {
    std::string text;
    std::string message;
  };
  const std::vector<error_case> cases{
      {R"({"platform": ["Boost"]})",
       "platform_deps : Boost is incorrect, should be formatted as <pkg>::<component> or <pkg>::+<component> ."},
      {R"({"platform": ["a::b::c"]})",
       "platform_deps : a::b::c is incorrect, should be formatted as <pkg>::<component> or <pkg>::+<component> ."},
      {R"({"platform": [{"packages": ["A", "B"], "targets": []}]})",
       R"(Overriding platform dependencies with { "packages" : ["PackageName"] } is only possible with 1 Package name. Check {"packages":["A","B"],"targets":[]})"},
      {R"({"platform": [{"packages": [], "targets": ["t"]}]})",
       R"(Overriding platform dependencies with { "packages" : ["PackageName"] } is only possible with 1 Package name. Check {"packages":[],"targets":["t"]})"},
      {R"({"platform": [{"packages": ["A"]}]})", "Expected null to be a json array."},
      {R"({"a/r1@file://src": {}, "b/r2@file://src": {}})",
       "Dependencies a/r1@file://src and b/r2@file://src refer to the same uri file://src"},
      {R"({"requires": {"file://src": {}}, "b/r2@file://src": {}})",
       "Dependencies file://src and b/r2@file://src refer to the same uri file://src"},
  };
  for (const auto& c : cases) {
    deps_dir d;
    const auto file = d.write(".kuzo/deps", c.text);
    try {
      read_repo_deps(file, "linux-cxx17", {});
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const qeb::input_error& e) {
      // The whole text is compared, including the file's path, which differs for each case as each
      // has its own temporary directory.
      EXPECT_EQ(e.what(), "Error in " + file.string() + ": " + c.message) << c.text;
    }
  }
}

TEST(DepsFile, wrong_json_types_and_syntax_raise_the_library_errors_naming_the_file) {
  // The parse error entry stops before its number, so any syntax error fits, while wrong types
  // must give exactly type error 302.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"@": 3})", "[json.exception.type_error.302]"},  {R"({"s": "src"})", "[json.exception.type_error.302]"},
      {R"({"a/b": 3})", "[json.exception.type_error.302]"}, {R"([1])", "[json.exception.type_error.302]"},
      {R"({"platform": [3]})", "[json.exception.type_error.302]"}, {"{", "[json.exception.parse_error."},
  };
  for (const auto& [text, library_error] : cases) {
    deps_dir d;
    const auto file = d.write(".kuzo/deps", text);
    try {
      read_repo_deps(file, "linux-cxx17", {});
      ADD_FAILURE() << "no error for " << text;
    } catch (const qeb::input_error& e) {
      EXPECT_THAT(e.what(), testing::StartsWith("Error in " + file.string() + ": " + library_error)) << text;
    }
  }
  // A bare null is valid JSON and counts as a file without entries, unlike the array [1] above.
  EXPECT_TRUE(read_text("null", "linux-cxx17").deps.empty());
}

TEST(DepsFile, merge_appends_components_and_keeps_left_dependencies) {
  repo_deps a = read_text(R"({"platform": ["A::x"], "o/one": {"@": "left"}})", "t");
  const repo_deps b = read_text(R"({"platform": ["A::y", "B::z"], "o/one": {"@": "right"}, "o/two": {}})", "t");
  // The order of the operands matters: components of a shared package are appended after the left
  // ones, but for a shared dependency the left entry stays and the right one is dropped.
  a += b;
  EXPECT_THAT(a.platform_deps.at("A").components, ElementsAre("x", "y"));
  EXPECT_THAT(a.platform_deps.at("B").components, ElementsAre("z"));
  EXPECT_EQ(a.deps.at("o/one").config.ref, "left");
  EXPECT_THAT(keys(a), ElementsAre("o/one", "o/two"));
  // Merging into a default-constructed value must create the missing packages instead of expecting
  // them to exist.
  repo_deps empty;
  empty += b;
  EXPECT_THAT(empty.platform_deps.at("A").components, ElementsAre("y"));
}

TEST(DepsFile, names_of_remote_dependencies) {
  lacuret::dep d;
  d.uri = "org/repo/extra";
  // An organization is given for exactly two parts, so three parts yield an empty one, while the
  // name still takes the first two.
  EXPECT_EQ(d.get_gh_organization(), "");
  EXPECT_EQ(d.get_name(), "org/repo");
  d.uri = "lonely";
  // The inner handler checks the text and throws again, so that the outer macro can check the type
  // as well.
  EXPECT_THROW(
      {
        try {
          d.get_name();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Error \"lonely\" is an invalid github-path !");
          throw;
        }
      },
      std::runtime_error);
  // The last folder's name ends at the dot, so "lib.next" gives "lib". Trailing slashes, tried
  // next, are dropped before the last folder is looked for.
  d.uri = "file://third/lib.next";
  EXPECT_EQ(d.get_name(), "lib");
  d.uri = "file://third/lib//";
  EXPECT_EQ(d.get_name(), "lib");
}

// The key grammar as a regular expression: the hand-written splitter must agree with it on every key.
TEST(DepsFile, keys_split_as_the_grammar_reads_them) {
  namespace xp = boost::xpressive;
  const xp::sregex grammar = xp::sregex::compile(
      "((?P<partialremoteuri>[^:]+)@)?((?P<simpledepuri>(file://)+[^:]+|[^:]+/[^:]+))(:(?P<deptarget>.*))?");
  // Every key of up to five tokens from pieces that meet at the grammar's choices.
  const std::vector<std::string> pieces = {"file://", "a", "/", "@", ":", "\n"};
  std::vector<std::string> keys_to_try = {""};
  // Each round extends just the keys of the previous length, found between begin and end. Five
  // rounds give 1 + 6 + 36 + 216 + 1296 + 7776 = 9331 keys.
  for (std::size_t length = 0, begin = 0; length < 5; ++length) {
    // Fixed before the inner loop, because the vector grows while it is being read; without this
    // the loop would go on to extend its own new keys.
    const std::size_t end = keys_to_try.size();
    for (std::size_t i = begin; i < end; ++i)
      for (const auto& piece : pieces) keys_to_try.push_back(keys_to_try[i] + piece);
    begin = end;
  }
  for (const std::string& key : keys_to_try) {
    xp::smatch match;
    const bool matched = xp::regex_match(key, match, grammar);
    const auto parts = lacuret::split_dependency_key(key);
    ASSERT_EQ(parts.has_value(), matched) << key;
    // After agreeing that the key is no dependency there are no parts to compare, and parts must
    // not be dereferenced.
    if (!matched) continue;
    // A group that took no part in the match gives an empty string, so the splitter has to report
    // a missing part as empty too.
    EXPECT_EQ(parts->partial_remote_uri, match["partialremoteuri"].str()) << key;
    EXPECT_EQ(parts->uri, match["simpledepuri"].str()) << key;
    EXPECT_EQ(parts->target, match["deptarget"].str()) << key;
  }
}

// Files that used to exhaust the stack: each is read, or refused with an error naming the file.
TEST(DepsFile, hostile_files_end_in_an_error_or_a_result) {
  std::string deep_requires = "{}";
  // Each turn adds two JSON levels, about 16000 in all, so the general nesting limit of 256 stops
  // this file before "requires" is counted.
  for (int i = 0; i < 8000; ++i) deep_requires = R"({"requires": {"o/r": )" + deep_requires + "}}";
  // "requires" nested as deep as allowed, and one level more.
  std::string within_bound = "{}";
  // With the bound of 64 named in the error text this makes 2 * 64 + 1 = 129 JSON levels. That is
  // well under 256, so one more step can only hit the limit on "requires".
  for (std::size_t i = 0; i < lacuret::MAX_DEPENDENCY_DEPTH; ++i)
    within_bound = R"({"o/r": {"requires": )" + within_bound + "}}";
  const std::string beyond_bound = R"({"o/r": {"requires": )" + within_bound + "}}";
  std::string repeated_scheme;
  // 4000 repetitions of 7 characters make a key of about 28000 characters, aimed at the repeated
  // scheme in the key grammar.
  for (int i = 0; i < 4000; ++i) repeated_scheme += "file://";

  struct row {
    std::string text, error;  // no error: the file is read
  };
  const std::vector<row> rows = {
      {deep_requires, "JSON nested deeper than 256 levels"},
      {beyond_bound, "\"requires\" is nested deeper than 64 levels"},
      {std::string(100000, '[') + std::string(100000, ']'), "JSON nested deeper than 256 levels"},
      {within_bound, ""},
      {R"({")" + std::string(30000, 'a') + R"(": {}})", ""},
      {R"({")" + std::string(30000, '@') + R"(a/b": {}})", ""},
      {R"({")" + repeated_scheme + R"(x": {}})", ""},
  };
  for (const auto& r : rows) {
    deps_dir d;
    const auto file = d.write(".kuzo/deps", r.text);
    try {
      const auto deps = read_repo_deps(file, "t", {});
      // Reached when the file was read, which is right only for rows without an error. The text is
      // cut to 60 characters to keep a failure message short.
      EXPECT_EQ(r.error, "") << r.text.substr(0, 60);
      for (const auto& [key, dep] : deps.deps) {
        dep.get_name();  // the names of a long uri are worked out without recursion as well
        dep.get_gh_organization();
      }
    } catch (const qeb::input_error& e) {
      EXPECT_EQ(e.what(), "Error in " + file.string() + ": " + r.error) << r.text.substr(0, 60);
    }
  }
  const auto scheme_only = read_text(R"({")" + repeated_scheme + R"(x": {}})", "t");
  EXPECT_EQ(scheme_only.deps.begin()->second.get_in_repo_path(), repeated_scheme.substr(7) + "x");
}

// A downloaded dependency's own file names folders of its sources only; the user's own files may name any.
TEST(DepsFile, local_dependencies_of_a_downloaded_dependency_stay_in_its_sources) {
  const std::filesystem::path sources = "/home/u/.kuzo/abc/gh/o/r/c0ffee";
  // The second path climbs but stays inside: from libs/b it leads to libs/b/tools. The check must
  // look at where a path ends, not at whether it contains "..".
  const std::string inside = R"({"file://libs/a": {}, "file://libs/a/../../tools": {}})";
  // The accepted keys keep their ".." parts; resolving them serves the check and does not change
  // the stored uri.
  EXPECT_THAT(keys(read_text(inside, "t", sources / "libs/b", sources)),
              ElementsAre("file://" + (sources / "libs/b").string() + "/libs/a",
                          "file://" + (sources / "libs/b").string() + "/libs/a/../../tools"));
  // The owner lies two folders below the sources, so three steps up leave them. The last path ends
  // in a sibling folder whose name begins with c0ffee, which a comparison of plain string prefixes
  // would take for the inside.
  for (const std::string escape : {"../../../../etc", "libs/../../../../x", "../../../c0ffee-evil"}) {
    deps_dir d;
    // The path is placed under "requires", so the check has to cover those entries as well as
    // top-level keys.
    const auto file = d.write(".kuzo/deps", R"({"requires": {"file://)" + escape + R"(": {}}})");
    try {
      read_repo_deps(file, "t", sources / "libs/b", sources);
      ADD_FAILURE() << escape;
    } catch (const qeb::input_error& e) {
      EXPECT_EQ(e.what(), "Error in " + file.string() + ": the local dependency file://" + escape +
                              " leads outside " + sources.string());
    }
  }
  // Without confinement (the project's own file, or a file of one of its local dependencies) any folder goes.
  EXPECT_THAT(keys(read_text(R"({"file://../../../etc": {}})", "t")), ElementsAre("file://../../../etc"));
  // An owner alone still puts its directory in front, but without the fourth argument the path may
  // lead anywhere.
  EXPECT_THAT(keys(read_text(R"({"file://../../../etc": {}})", "t", "libs/b")),
              ElementsAre("file://libs/b/../../../etc"));
}
