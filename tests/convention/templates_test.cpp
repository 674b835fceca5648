/*
 * Pins the CMake template strings from three sides: their raw text and lengths, what they render
 * to through mstch, and the copies written to disk for a user to edit. The fixture swaps mstch's
 * process-wide escape function around each test, so the rendered text is compared without HTML
 * escaping. The last test also moves the process into a temporary directory, because the generator
 * writes to relative paths. An intended edit to a template therefore has to be matched here in the
 * lengths, the offsets and the expected text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convention/recipe/cmake_templates.hpp"
#include "convention/recipe/template_files.hpp"
#include "qeb/file.hpp"
#include "tests/support/temp_dir.hpp"
#include "third/mustache/mstch.hpp"

namespace {
// Resumes one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class Templates : public ::testing::Test {
 protected:
  // By default mstch escapes HTML characters, "/" among them, which would spoil a path such as
  // "../a.cpp". The identity function leaves values as they are.
  void SetUp() override { mstch::config::escape = [](const std::string& s) { return s; }; }
  // The setting is global to mstch and would outlive the fixture; null gives the default escaping
  // back.
  void TearDown() override { mstch::config::escape = nullptr; }
};

TEST_F(Templates, HaveTheirExactLengthsAndLayout) {
  EXPECT_EQ(lacuret::cmakelist_tpl.size(), 5163u);
  EXPECT_EQ(lacuret::subdir_cmakelist_tpl.size(), 968u);
  EXPECT_EQ(lacuret::test_subdir_cmakelist_tpl.size(), 1293u);
  EXPECT_EQ(lacuret::subdir_banner.size(), 83u);
  EXPECT_EQ(lacuret::config_cmake_in_tpl.size(), 128u);
  // The program piece is shared by the top template and the subdirectory template.
  EXPECT_EQ(lacuret::cmakelist_tpl.substr(1205 + 886, 968), lacuret::subdir_cmakelist_tpl);
  // Counts are compared instead of mere presence, so a piece lost or pasted twice fails even if
  // the total length happened to stay the same.
  EXPECT_EQ(count_of(lacuret::cmakelist_tpl, "if (NOT KUZO_LIB_ONLY)"), 2u);
  EXPECT_EQ(count_of(lacuret::cmakelist_tpl, "\n\tadd_definitions(\n"), 1u);
  EXPECT_EQ(count_of(lacuret::cmakelist_tpl, "\n\t\t#-Werror\n\t\t-Wno-unused-local-typedefs\n\t\t-Wno-unused-variable\n"), 1u);
  EXPECT_EQ(count_of(lacuret::cmakelist_tpl, "    URL \"unused\" \n    SHA1 \"unused\" \n"), 1u);
  EXPECT_EQ(lacuret::cmakelist_tpl.front(), '\n');
  EXPECT_EQ(lacuret::cmakelist_tpl.substr(lacuret::cmakelist_tpl.size() - 3), ")\n\n");
  EXPECT_EQ(lacuret::subdir_banner,
            "\n# To modify it edit CMakeLists.txt.tpl ( i.e. Generate it with `qvvk cmaketpl` )\n\n");
  // Searching backwards from position 0 can match at the very start alone, so a result of 0 means
  // "starts with".
  EXPECT_EQ(lacuret::top_banner.rfind("\n# This is an #lacuret <> generated CMakeLists.txt (", 0), 0u);
  EXPECT_NE(lacuret::top_banner.find(")\n# To modify it edit CMakeLists.txt.tpl ( i.e. Generate it with "
                                     "`lacuret cmaketpl` )\n\n"),
            std::string::npos);
  EXPECT_EQ(lacuret::editable_template_header.rfind("\n# This is an #lacuret <> template !\n#\n", 0), 0u);
  EXPECT_EQ(lacuret::editable_template_header.substr(lacuret::editable_template_header.size() - 3), "\n#\n");
  EXPECT_EQ(lacuret::config_cmake_in_tpl.rfind("\n@PACKAGE_INIT@\n", 0), 0u);
}

TEST_F(Templates, ProgramDirectoriesRenderOnlyTheirKindOfTarget) {
  // The trailing space in cpp_files is part of the value and reappears before the closing bracket
  // in "add_executable(t ../a.cpp )".
  const mstch::map program{{"cmake_target_name", "t"}, {"cpp_files", "../a.cpp "}, {"output_name", "a"}};
  const mstch::map page{{"cmake_target_name", "p"},      {"preprocessed_html_file", "i.html.cpp"},
                        {"shell_html_file", "shell-i.html"}, {"html_file_name", "i.html"},
                        {"original_src_dir", "../web"},  {"cpp_files", ""}};
  // Pointers are used so that the last check in the loop can tell by address which of the two
  // templates is being rendered.
  for (const std::string* templ : {&lacuret::subdir_cmakelist_tpl, &lacuret::test_subdir_cmakelist_tpl}) {
    // An empty array makes a mustache section render nothing, so any add_executable left over
    // would have to stand outside the executables section.
    const std::string only_pages = mstch::render(
        *templ, mstch::map{{"org", "o"}, {"project", "n"}, {"executables", mstch::array{}},
                           {"html_executables", mstch::array{page}}});
    EXPECT_EQ(only_pages.find("add_executable"), std::string::npos);
    EXPECT_NE(only_pages.find("add_library(p_impl SHARED i.html.cpp )"), std::string::npos);
    const std::string only_programs = mstch::render(
        *templ, mstch::map{{"org", "o"}, {"project", "n"}, {"executables", mstch::array{program}},
                           {"html_executables", mstch::array{}}});
    EXPECT_EQ(only_programs.find("add_library"), std::string::npos);
    EXPECT_NE(only_programs.find("  add_executable(t ../a.cpp )\n"
                                 "  set_target_properties(t PROPERTIES OUTPUT_NAME a)\n"
                                 "  target_link_libraries(t o_n::n)\n"),
              std::string::npos);
    // For one program the test template registers two tests, while the ordinary template registers
    // none.
    EXPECT_EQ(count_of(only_programs, "add_test(NAME t COMMAND"), templ == &lacuret::test_subdir_cmakelist_tpl ? 2u : 0u);
  }
}

TEST_F(Templates, EditableCopyRendersLikeTheDefaultAfterItsHeader) {
  const mstch::map context{{"org", "acme"}, {"project", "calc"}, {"HUNTER_ROOT", "/h"}};
  const std::string header = mstch::render(lacuret::editable_template_header, context);
  // Rendering the joined text must equal joining the two renderings: the header may not leave a
  // section or tag open that would swallow part of the template behind it.
  EXPECT_EQ(mstch::render(lacuret::editable_template_header + lacuret::cmakelist_tpl, context),
            header + mstch::render(lacuret::cmakelist_tpl, context));
  EXPECT_NE(header.find("\n# * acme : github organization name\n"), std::string::npos);
  EXPECT_NE(header.find("\n#   -  : same as above but with a guaranteed end slash.\n"), std::string::npos);
}

// Changes the working directory of the whole process for one scope. The old path is saved before
// the switch, and the destructor restores it even when a test returns early or throws.
class cwd_guard {
 public:
  explicit cwd_guard(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~cwd_guard() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_F(Templates, CmaketplWritesTheEditableTemplatesOverExistingFiles) {
  kuzo_test::temp_dir dir;
  // Declared after dir, so it is destroyed first and the process has left the temporary directory
  // before dir goes away.
  cwd_guard in(dir.path());
  qeb::file::from_string("CMakeLists.txt.tpl", "old");
  testing::internal::CaptureStdout();
  lacuret::generate_cmakelists_tpl();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("CMake expert : generating templates that you can edit in CMakeLists.txt.tpl and "
                     "cmake/modules/Config.cmake.in\n"),
            std::string::npos);
  const std::string top = qeb::file::to_string("CMakeLists.txt.tpl");
  EXPECT_EQ(top, lacuret::editable_template_header + lacuret::cmakelist_tpl);
  // Cutting off the last 5163 characters ties the written file to the template length pinned in
  // the first test: the header comes before the template and nothing follows it.
  EXPECT_EQ(top.substr(top.size() - 5163), lacuret::cmakelist_tpl);
  // The test makes no cmake/modules folder, so the generator has to bring it into being along with
  // the file.
  EXPECT_EQ(qeb::file::to_string("cmake/modules/Config.cmake.in.tpl"), lacuret::config_cmake_in_tpl);
  EXPECT_FALSE(std::filesystem::exists("cmake/modules/Config.cmake.in"));
}
}  // namespace
