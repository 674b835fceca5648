/*
 * Checks how the links in an Eclipse .project file are read, and how the source directory link is
 * pointed elsewhere while the rest is kept. Each test writes a file made of HEAD and some form of
 * linked resources into a temporary directory, calls the parser and compares the result byte for
 * byte. Input that cannot be rewritten must leave the file as it was.
 */
#include "convention/building/eclipse_project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {
// The head of a project file as CMake's Eclipse generator writes it, up to the linked resources.
const std::string HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<projectDescription>\n"
    "\t<name>hello-Debug@bin</name>\n"
    "\t<comment></comment>\n"
    "\t<natures>\n"
    "\t\t<nature>org.eclipse.cdt.make.core.makeNature</nature>\n"
    "\t</natures>\n"
    "\t";

// The source directory link stands between two others, so a rewrite that loses or reorders
// neighbours shows up. The first link has a locationURI and the others a location, which covers
// both kinds.
const std::string LINKS =
    "<linkedResources>\n"
    "\t\t<link>\n"
    "\t\t\t<name>[Subprojects]/hello</name>\n"
    "\t\t\t<type>2</type>\n"
    "\t\t\t<locationURI>virtual:/virtual</locationURI>\n"
    "\t\t</link>\n"
    "\t\t<link>\n"
    "\t\t\t<name>[Source directory]</name>\n"
    "\t\t\t<type>2</type>\n"
    "\t\t\t<location>/p/build/linux-cxx17/recipe</location>\n"
    "\t\t</link>\n"
    "\t\t<link>\n"
    "\t\t\t<name>[Targets]</name>\n"
    "\t\t\t<type>2</type>\n"
    "\t\t\t<location>/p/build/linux-cxx17/bin</location>\n"
    "\t\t</link>\n"
    "\t</linkedResources>\n"
    "</projectDescription>\n";

// Binary mode here and in write_project keeps line endings untouched, so whole files can be
// compared exactly.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path write_project(const fs::path& dir, const std::string& text) {
  const auto file = dir / ".project";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // path is returned. An existing file is overwritten, which the last test uses to replace its
  // input.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}
}  // namespace

TEST(Eclipse, ReadsLinksInOrderWithTheirLocationKind) {
  kuzo_test::temp_dir dir;
  const auto links = eclipse_parser::read(write_project(dir.path(), HEAD + LINKS).string());
  // Stops the test on a wrong count, since the lines below index the links.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].name, "[Subprojects]/hello");
  EXPECT_EQ(links[0].location, "virtual:/virtual");
  EXPECT_TRUE(links[0].location_is_uri);
  EXPECT_EQ(links[1].name, "[Source directory]");
  EXPECT_EQ(links[1].type, "2");
  EXPECT_EQ(links[1].location, "/p/build/linux-cxx17/recipe");
  EXPECT_FALSE(links[1].location_is_uri);
}

TEST(Eclipse, RepointsTheSourceDirectoryAndKeepsTheOtherLinks) {
  kuzo_test::temp_dir dir;
  const auto file = write_project(dir.path(), HEAD + LINKS);
  eclipse_parser::change_linkedResources_project_eclipse(file, "/home/me/it's \"p\" & <q>");
  // The head is kept as written, including its tabs, while everything from <linkedResources> on is
  // written anew without whitespace or a final newline. Special characters are escaped: it's
  // becomes it&apos;s.
  EXPECT_EQ(read(file), HEAD +
                            "<linkedResources>"
                            "<link><name>[Subprojects]/hello</name><type>2</type>"
                            "<locationURI>virtual:/virtual</locationURI></link>"
                            "<link><name>[Source directory]</name><type>2</type>"
                            "<location>/home/me/it&apos;s &quot;p&quot; &amp; &lt;q&gt;</location></link>"
                            "<link><name>[Targets]</name><type>2</type>"
                            "<location>/p/build/linux-cxx17/bin</location></link>"
                            "</linkedResources></projectDescription>");
  EXPECT_FALSE(fs::exists(dir.path() / ".temporary"));
  EXPECT_EQ(eclipse_parser::read(file.string())[1].location, "/home/me/it's \"p\" & <q>");

  // A second run with the same path must change nothing: the compact form has to be readable as
  // input, and &amp; must not be escaped again to &amp;amp;.
  const std::string once = read(file);
  eclipse_parser::change_linkedResources_project_eclipse(file, "/home/me/it's \"p\" & <q>");
  EXPECT_EQ(read(file), once);
}

TEST(Eclipse, EmptyLinkedResourcesLeavesTheHeadAndTheClosingTag) {
  kuzo_test::temp_dir dir;
  const auto file = write_project(dir.path(), HEAD + "<linkedResources>\n\t</linkedResources>\n</projectDescription>\n");
  eclipse_parser::change_linkedResources_project_eclipse(file, "/src");
  // With no links left to write, the section is dropped altogether instead of being kept as an
  // empty element.
  EXPECT_EQ(read(file), HEAD + "</projectDescription>");
}

TEST(Eclipse, WriterGivesTheDeclarationAloneForNoLinks) {
  kuzo_test::temp_dir dir;
  std::string file = (dir.path() / "out.xml").string();
  // Without links there is no source directory entry to change, so "/src" does not appear in the
  // result.
  eclipse_parser::write({}, file, "/src");
  EXPECT_EQ(read(file), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
}

TEST(Eclipse, UnusualOrMissingLinkedResourcesLeaveTheFileUnchanged) {
  kuzo_test::temp_dir dir;
  // With attributes the start tag cannot be cut at "<linkedResources>".
  const std::string with_attribute = HEAD + "<linkedResources kind=\"x\">" + LINKS.substr(LINKS.find('\n'));
  const auto file = write_project(dir.path(), with_attribute);
  eclipse_parser::change_linkedResources_project_eclipse(file, "/src");
  // This case is given up quietly: no exception, and the bytes stay the same. The two cases below
  // must throw.
  EXPECT_EQ(read(file), with_attribute);

  const std::string without = HEAD + "</projectDescription>\n";
  write_project(dir.path(), without);
  EXPECT_ANY_THROW(eclipse_parser::change_linkedResources_project_eclipse(file, "/src"));
  EXPECT_EQ(read(file), without);

  // The linkedResources tag is closed but projectDescription is not, so the document is not well
  // formed. The error must come before the original is replaced.
  const std::string malformed = HEAD + "<linkedResources><link><name>x</name></link>";
  write_project(dir.path(), malformed);
  EXPECT_ANY_THROW(eclipse_parser::change_linkedResources_project_eclipse(file, "/src"));
  EXPECT_EQ(read(file), malformed);
  EXPECT_FALSE(fs::exists(dir.path() / ".temporary"));
}
