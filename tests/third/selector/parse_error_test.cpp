/*
 * Covers what happens to a selector that cannot be parsed, and who owns one that can.
 * CParser::create either throws a std::string that ends in an offset or returns a root with one
 * reference, which the caller has to release. Composite selectors hold references to their
 * operands, so releasing the root lets go of the tree below it, and a failed parse has to free the
 * parts it had already built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "third/selector/document.hpp"
#include "third/selector/parser.hpp"

namespace {
std::string parse_error(const std::string& selector) {
  try {
    CSelector* root = CParser::create(selector);
    root->release();
  } catch (const std::string& message) {
    return message;
  }
  // A selector that parses unexpectedly thus fails its comparison with a readable text.
  return "(no error)";
}
}  // namespace

TEST(ParseError, MessagesCarryThePosition) {
  // Offsets count from 0, and the end of input is the length of the selector, as 3 for "a >". Some
  // errors point to where a token starts, as 11 for 2147483648, one more than an int holds; others
  // to where reading stopped, as 14 after the three letters of odx.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "expected selector, found EOF instead at:0"},
      {"a,", "expected selector, found EOF instead at:2"},
      {"a >", "expected selector, found EOF instead at:3"},
      {":nth-child(3", "unexpected EOF while attempting to parse expression of form an+b at:12"},
      {":nth-child(", "unexpected EOF while attempting to parse expression of form an+b at:11"},
      {":nth-child(x)", "unexpected character while attempting to parse expression of form an+b at:11"},
      {":nth-child(odx)", "expected 'odd' or 'even', invalid found at:14"},
      {":nth-child(2147483648)", "expected integer, but didn't find it. at:11"},
      {":nth-child(2n+)", "expected integer, but didn't find it. at:14"},
      {":nth-child(2n", "unexpected EOF while attempting to parse expression of form an+b at:13"},
      {":nth-child(2n ", "unexpected EOF while attempting to parse expression of form an+b at:14"},
      {":nth-child(2n+1", "expected ')' but didn't find it at:15"},
      {"[type=text/c++]", "expected attribute selector ([attribute]), found invalid char at:10"},
      {":matches(x)", "unsupported regex at:8"},
      {":hover", "unsupported op:hover at:6"},
      {":HOVER", "unsupported op:hover at:6"},
      {"[a#=b]", "unsupported regex at:4"},
      {"[a!=b]", "unsupported op:!= at:6"},
      {"[a!b]", "expected equality operator, found invalid char at:2"},
      {"[a", "unexpected EOF in attribute selector at:2"},
      {"[a=", "unexpected EOF in attribute selector at:2"},
      {"[a= ", "unexpected EOF in attribute selector at:4"},
      {"[a='x]", "EOF in string at:3"},
      {"[a=']", "EOF in string at:3"},
      {"[a=\"x\ny\"]", "unexpected end of line in string at:3"},
      {"[a=\"", "expected string, found EOF instead at:3"},
      {"a\\", "invalid escape sequence at:1"},
      {"a\\\n", "escaped line ending outside string at:1"},
      {"#\\4", "invalid hex digit at:1"},
      {"#", "expected name, found EOF instead at:1"},
      {">", "expected identifier, found invalid char at:0"},
      {".-", "expected identifier, found EOF instead at:2"},
      {":not(a", "expected ')' but didn't find it at:6"},
      {":not a", "expected '(' but didn't find it at:4"},
      {":contains(", "expected '(' but didn't find it at:10"},
  };
  for (const auto& [selector, message] : cases) EXPECT_EQ(parse_error(selector), message) << selector;
}

TEST(ParseError, StringEscapesAndContinuations) {
  CDocument doc;
  doc.parse("<p id=\"a&quot;b\">x</p><p id=\"AB\">y</p><p id=\"ab\">z</p>");
  EXPECT_EQ(doc.find("[id=\"a\\\"b\"]").nodeNum(), 1u);
  EXPECT_EQ(doc.find("[id='a\\\nb']").nodeAt(0).text(), "z");
  // Hex 41 is A, and the space after it ends the escape and is dropped; without it B would count
  // as another hex digit.
  EXPECT_EQ(doc.find("#\\41 B").nodeAt(0).text(), "y");
  EXPECT_EQ(doc.find("#\\4142").nodeAt(0).text(), "y");
}

TEST(ReferenceCount, TreeHoldsItsOperandsAndReleasesThem) {
  auto* leaf = new CSelector();
  auto* pair = new CBinarySelector(CBinarySelector::EUnion, leaf, leaf);
  // One reference comes from new and one from each of the two operand places.
  EXPECT_EQ(leaf->references(), 3);
  auto* negated = new CUnarySelector(CUnarySelector::ENot, pair);
  pair->release();
  EXPECT_EQ(pair->references(), 1);
  negated->release();
  // Releasing negated frees pair, which gives back both of its references: 3 - 2 = 1.
  EXPECT_EQ(leaf->references(), 1);
  leaf->release();

  CSelector* root = CParser::create("div > p:not(.x) + a, b:has(i)");
  EXPECT_EQ(root->references(), 1);
  root->release();
}

TEST(ReferenceCount, RepeatedFindsAndFailedParsesLeaveNothingBehind) {
  // Meaningful under the leak sanitizer: every parse path, failed ones included.
  CDocument doc;
  doc.parse("<div><p class=x>a</p><p>b</p></div>");
  for (int i = 0; i < 200; ++i) {
    // The first part gives the second p, the middle one nothing, and the last html, head, div and
    // the first p, so 5 in all.
    EXPECT_EQ(doc.find("div > p:not(.x), p:has(b) ~ p, :nth-child(2n+1)").nodeNum(), 5u);
    EXPECT_THROW(doc.find("div > p:not(.x"), std::string);
    EXPECT_THROW(doc.find("a, b, [c=d"), std::string);
    EXPECT_THROW(doc.find(":has(a, b, :hover)"), std::string);
  }
}
