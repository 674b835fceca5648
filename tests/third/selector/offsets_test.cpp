/*
 * Checks that node positions are byte offsets into the page as it was passed in. A plain string
 * search computes the expected ranges, the parser gives the actual ones, and both lists must agree
 * for pages with a byte order mark, different line ends, multibyte characters and missing end
 * tags. The last test covers text and comment nodes, which have no tags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "third/selector/document.hpp"

namespace {
// Ends are one past the last byte: an 8-byte start tag at offset 0, one byte of text and a 9-byte
// end tag give 0, 8, 9, 18.
struct range {
  std::size_t outer_start, start, end, outer_end;
  bool operator==(const range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const range& r) {
  return out << '[' << r.outer_start << ' ' << r.start << ' ' << r.end << ' ' << r.outer_end << ']';
}

// Expected script ranges, found with plain string search on the fixture; a script without
// its end tag runs to the end of the text.
std::vector<range> expected_scripts(const std::string& page) {
  std::vector<range> ranges;
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    range r{};
    r.outer_start = at;
    // Relies on the opening tag being finished and having no '>' inside an attribute value.
    r.start = page.find('>', at) + 1;
    std::size_t close = page.find("</script>", r.start);
    r.end = close == std::string::npos ? page.size() : close;
    r.outer_end = close == std::string::npos ? page.size() : close + 9;
    ranges.push_back(r);
  }
  return ranges;
}

std::vector<range> engine_scripts(const std::string& page) {
  CDocument doc;
  doc.parse(page);
  CSelection scripts = doc.find("script");
  std::vector<range> ranges;
  for (std::size_t i = 0; i < scripts.nodeNum(); ++i) {
    CNode n = scripts.nodeAt(i);
    ranges.push_back({n.startPosOuter(), n.startPos(), n.endPos(), n.endPosOuter()});
  }
  return ranges;
}

// The byte order mark, the accented letters and the euro sign before the first script take 10
// bytes for 4 characters, so counting characters would put that script 6 too low.
const std::string kHead =
    "\xEF\xBB\xBF<!DOCTYPE html>\r\n<html><head><title>caf\xC3\xA9</title></head>\r\n<body>\r\n"
    "<p>na\xC3\xAFve \xE2\x82\xAC</p>\r\n"
    "<script type=\"text/c++\">int a = 1;</script>\r\n"
    "<script type='text/javascript'>var x = '\xC3\xA9';</script>\r\n"
    "<script type=\"text/c++\">\r\nint main() { return 0; }\r\n</script>\r\n";
}  // namespace

TEST(Offsets, ScriptRangesMatchTheBytesOfThePage) {
  struct variant {
    const char* name;
    std::string page;
  };
  const std::vector<variant> variants = {
      {"crlf and multibyte", kHead + "</body></html>\r\n"},
      {"lone cr line ends", "<html><body>\r<p>\xC3\xA9</p>\r<script type=\"text/c++\">int b;\r</script>\r</body></html>"},
      {"no end of body", kHead + "</html>"},
      {"no end of script", kHead + "<script type=\"text/c++\">int tail = 2;\r\n"},
      {"script after end of html", kHead + "</body></html>\r\n<script type=\"text/c++\">int late;</script>"},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    auto expected = expected_scripts(v.page);
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(engine_scripts(v.page), expected);
  }
}

TEST(Offsets, TextNodeRangeAndOtherNodeTypes) {
  const std::string page = "<html><body><p>ab\xC3\xA9<!--c--></p></body></html>";
  CDocument doc;
  doc.parse(page);
  CNode p = doc.find("p").nodeAt(0);
  CNode text = p.childAt(0);
  CNode comment = p.childAt(1);
  ASSERT_TRUE(text.valid());
  ASSERT_TRUE(comment.valid());
  std::size_t begin = page.find("ab");
  EXPECT_EQ(text.startPosOuter(), begin);
  EXPECT_EQ(text.startPos(), begin);
  // The text starts at 15 and holds 4 bytes, two letters and one 2-byte character, so it ends at
  // 19.
  EXPECT_EQ(text.endPos(), page.find("<!--"));
  EXPECT_EQ(text.endPosOuter(), page.find("<!--"));
  EXPECT_EQ(comment.startPos() + comment.endPos() + comment.startPosOuter() + comment.endPosOuter(), 0u);
}
