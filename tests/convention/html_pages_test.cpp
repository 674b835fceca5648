/*
 * Checks how an HTML page with embedded C++ scripts is split in two: a C++ text as long as the
 * page with the rest blanked, and a shell page with the scripts cut out and a loader put in. The
 * expected texts are worked out here by plain string searches over one table of pages, then
 * compared byte for byte. Later tests fix the loader text, pages with no body, nested scripts, and
 * the versions that work on files. The file tests pick rows 0 and 1 of the table by index.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convention/scan/html_pages.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

const std::string app = "libindex_impl.js";

// The 12 is the length of "{{app_name}}" and must follow it. One replacement is enough because the
// loader holds the placeholder once, which a test below checks; without a placeholder, find would
// give npos and replace would throw.
std::string loader_for(const std::string& module) {
  std::string loader = htmlpp::detail::html_wasm_loader_scripts_tpl;
  loader.replace(loader.find("{{app_name}}"), 12, module);
  return loader;
}

// One page: its C++ script elements (taken out of the shell page whole; their content is what lies
// between the start tag's ">" and the end tag, or the end of the page) and where the loader goes.
struct page_case {
  const char* name;
  std::string page;
  // Each string must occur word for word in `page`: the expected texts find it by a plain search
  // and use the position unchecked. Two equal elements would both resolve to the first.
  std::vector<std::string> cpp_elements;
  std::string loader_before;  // the shell page text the loader precedes; "" for the end of the page
};

const std::string js = "<script type=\"text/javascript\">console.log('js');</script>";
// The "<cstdio>" puts angle brackets inside the content, and the line ends and the two-byte letter
// must come through as the same bytes.
const std::string cpp1 = "<script type=\"text/c++\">#include <cstdio>\r\nint main() { std::puts(\"\xC3\xA9\"); }\r\n</script>";
const std::string cpp2 = "<script type=\"text/c++\">int helper = 2;</script>";
const std::string unclosed = "<script type=\"text/c++\">int main() { return 0; }\n";

const std::vector<page_case> page_cases = {
    {"no scripts", "<html><body><p>plain</p></body></html>\n", {}, "</body>"},
    {"two scripts around javascript",
     "\xEF\xBB\xBF<html><head><title>caf\xC3\xA9</title>" + cpp2 + "</head>\r\n<body>\r\n" + js + "\r\n" + cpp1 +
         "\r\n</body></html>\r\n",
     {cpp2, cpp1},
     "</body>"},
    {"javascript and other letter cases are not C++",
     "<html><body>" + js + "<script type=\"TEXT/C++\">int a;</script><script type=\" text/c++\">int b;</script>" +
         "<script>int c;</script></body></html>",
     {},
     "</body>"},
    {"no explicit body", "<title>t</title>" + cpp2 + "<p>x</p>", {cpp2}, ""},
    {"unclosed script at the end", "<html><body><p>x</p>" + unclosed, {unclosed}, ""},
};

// Starts from blanks and copies the content of each script back to its own offset, so a position
// in the C++ text equals the position in the page. Line ends outside scripts become spaces too.
// The start tag of cpp2 is 24 bytes long, so its "int helper = 2;" lands 24 bytes after the
// element's start.
std::string expected_cpp_text(const page_case& c) {
  std::string text(c.page.size(), ' ');
  for (const auto& element : c.cpp_elements) {
    const std::size_t at = c.page.find(element);
    const std::size_t begin = c.page.find('>', at) + 1;
    const std::size_t close = c.page.find("</script>", begin);
    const std::size_t end = close == std::string::npos ? c.page.size() : close;
    text.replace(begin, end - begin, c.page, begin, end - begin);
  }
  return text;
}

std::string expected_shell(const page_case& c) {
  std::string shell = c.page;
  for (const auto& element : c.cpp_elements) shell.erase(shell.find(element), element.size());
  // Searched after the erasing, which moves everything behind a script forward; a position taken
  // from the page itself would be too large.
  const std::size_t at = c.loader_before.empty() ? shell.size() : shell.find(c.loader_before);
  return shell.insert(at, loader_for(app));
}

TEST(htmlpp, PageTable) {
  for (const auto& c : page_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(htmlpp::is_html_with_cpp_embedded(c.page), !c.cpp_elements.empty());
    const std::string cpp = htmlpp::preprocess(c.page);
    EXPECT_EQ(cpp.size(), c.page.size());
    EXPECT_EQ(cpp, expected_cpp_text(c));
    EXPECT_EQ(htmlpp::generate_processed_html(c.page, app), expected_shell(c));
  }
}

TEST(htmlpp, LoaderIsTheFixedTextWithOnePlaceholder) {
  const std::string& loader = htmlpp::detail::html_wasm_loader_scripts_tpl;
  EXPECT_EQ(loader.size(), 1408u);
  EXPECT_EQ(loader.rfind("<script type='text/javascript'>\n  var Module = {\n", 0), 0u);
  EXPECT_NE(loader.find("      if (0) { // XXX disabled for safety typeof dump == 'function') \n"), std::string::npos);
  const std::string tail = "</script>\n<script async type=\"text/javascript\" src=\"{{app_name}}\"></script>";
  EXPECT_EQ(loader.substr(loader.size() - tail.size()), tail);
  // First and last occurrence at one position means there is no second; the check of the tail has
  // shown there is one.
  EXPECT_EQ(loader.find("{{app_name}}"), loader.rfind("{{app_name}}"));
}

// A frameset page has no body: the loader has nowhere to go, which is an error, not a crash.
TEST(htmlpp, FramesetPageIsRefused) {
  const std::string page = "<html><head><script type=\"text/c++\">int main() { return 0; }</script></head>"
                           "<frameset><frame src=\"a.html\"></frameset></html>";
  EXPECT_TRUE(htmlpp::is_html_with_cpp_embedded(page));
  EXPECT_EQ(htmlpp::preprocess(page).find("int main() { return 0; }"), page.find("int main() { return 0; }"));
  try {
    htmlpp::generate_processed_html(page, app);
    ADD_FAILURE() << "no error";
  } catch (const qeb::input_error& e) {
    EXPECT_STREQ(e.what(), "the page has no body element, the loader cannot be inserted !");
  }

  kuzo_test::temp_dir tmp;
  const std::string page_file = (tmp.path() / "frames.html").string();
  qeb::file::from_string(page_file, page);
  try {
    htmlpp::process_html_file(page_file, app, tmp.path() / "shell-frames.html");
    ADD_FAILURE() << "no error";
  } catch (const qeb::input_error& e) {
    EXPECT_EQ(std::string(e.what()), page_file + " has no body element, the loader cannot be inserted !");
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "shell-frames.html"));
}

// A script nested in another (foreign content) overlaps it: the inner one is skipped, the outer one kept whole,
// and nothing beyond the page is blanked or erased.
TEST(htmlpp, OverlappingScriptRangesAreSkipped) {
  const std::string page =
      "<svg><script type=\"text/c++\">a<svg><script type=\"text/c++\">b</script></svg></script></svg>";
  const std::size_t outer = page.find("<script");
  // The outer content runs from the first start tag's ">" to the last end tag, so the inner tags
  // stay in the C++ text as they are.
  const std::size_t begin = page.find('>', outer) + 1;
  const std::size_t end = page.rfind("</script>");
  std::string cpp(page.size(), ' ');
  cpp.replace(begin, end - begin, page, begin, end - begin);
  EXPECT_EQ(htmlpp::preprocess(page), cpp);
  std::string shell = page;
  // 9 is the length of "</script>", so the end tag goes with the element and "<svg></svg>"
  // remains; with no body tag the loader follows at the end.
  shell.erase(outer, end + 9 - outer);
  EXPECT_EQ(htmlpp::generate_processed_html(page, app), shell + loader_for(app));
}

TEST(htmlpp, FilesAreWrittenOnlyWhenTheirBytesChange) {
  kuzo_test::temp_dir tmp;
  const fs::path page = tmp.path() / "web" / "index.html";
  const page_case& c = page_cases[1];
  qeb::file::from_string(page.string(), c.page);
  // No folder is made for the outputs beforehand, so the calls themselves must create
  // "recipe/web".
  const fs::path cpp = tmp.path() / "recipe" / "web" / "index.html.cpp";
  const fs::path shell = tmp.path() / "recipe" / "web" / "shell-index.html";

  htmlpp::preprocess(page.string(), cpp.string());
  htmlpp::process_html_file(page, app, shell);
  EXPECT_EQ(qeb::file::to_string(cpp.string()), expected_cpp_text(c));
  EXPECT_EQ(qeb::file::to_string(shell.string()), expected_shell(c));

  // Equal inodes before and after a second run show that no new file was put in the place of the
  // old one, which equal contents alone could not tell.
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  const auto cpp_inode = inode(cpp);
  const auto shell_inode = inode(shell);
  htmlpp::preprocess(page.string(), cpp.string());
  htmlpp::process_html_file(page, app, shell);
  EXPECT_EQ(inode(cpp), cpp_inode);
  EXPECT_EQ(inode(shell), shell_inode);

  // A changed page is written again.
  qeb::file::from_string(page.string(), page_cases[0].page);
  htmlpp::process_html_file(page, app, shell);
  EXPECT_EQ(qeb::file::to_string(shell.string()), expected_shell(page_cases[0]));
}

TEST(htmlpp, UnreadablePageOrUnwritableOutputNamesTheFile) {
  kuzo_test::temp_dir tmp;
  const std::string missing = (tmp.path() / "missing.html").string();
  const std::string page = (tmp.path() / "index.html").string();
  qeb::file::from_string(page, page_cases[0].page);
  // The parent "file" is a regular file, so opening a path below it fails whatever the user's
  // rights, root included.
  const std::string blocked = (tmp.path() / "file" / "out").string();
  qeb::file::from_string((tmp.path() / "file").string(), "not a directory");

  // Turns the error into text so that it can be compared whole; a call that throws nothing gives
  // "(no error)", which shows up as a mismatch.
  const auto message = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(message([&] { htmlpp::preprocess(missing, (tmp.path() / "x.cpp").string()); }),
            missing + " cannot be opened ! No such file or directory");
  EXPECT_EQ(message([&] { htmlpp::process_html_file(missing, app, tmp.path() / "shell.html"); }),
            missing + " cannot be opened ! No such file or directory");
  EXPECT_EQ(message([&] { htmlpp::preprocess(page, blocked); }), blocked + " cannot be opened ! Not a directory");
  EXPECT_EQ(message([&] { htmlpp::process_html_file(page, app, blocked); }), blocked + " cannot be opened ! Not a directory");
}
}  // namespace
