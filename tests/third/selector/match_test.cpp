/*
 * Parses one small page and checks which nodes a selector finds and in which order. The table test
 * turns a selection into a string of ids through found, so a case is a selector and the ids it
 * must give, and an empty string means no match. The other tests look at the node types the star
 * selector returns and at searches that start from a selection or a single node.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "third/selector/document.hpp"

namespace {
// The results depend on the children of d1: h1, p1, p2, sec, e1 and p4 are element positions 1 to
// 6, and the whitespace and comments between them take no position.
const char* const kPage = R"(<html><head><script id="s1" type="text/c++">int x;</script></head>
<body>
<div id="d1">
  <h1 id="h1">Title</h1>
  <!-- between -->
  <p id="p1" class="btn " lang="en-US">Hello world</p>
  <p id="p2" class="a btn b"><b id="b1">bold</b></p>
  <section id="sec"><p id="p3" class="x">deep</p></section>
  <span id="e1"></span>
  <p id="p4" lang="en"><!-- only a comment --></p>
</div>
<p id="p5">only<i id="i1">x</i></p>
<script id="s2" type="text/javascript">var y;</script>
<foo id="u1"></foo><bar id="u2"></bar>
</body></html>)";

// The id of each found element (its tag when it has none), in result order.
std::string found(const CDocument& doc, const std::string& selector) {
  CSelection selection = doc.find(selector);
  std::string ids;
  for (std::size_t i = 0; i < selection.nodeNum(); ++i) {
    CNode n = selection.nodeAt(i);
    std::string id = n.attribute("id");
    // The separator is chosen before the append, so the first id gets no leading space.
    ids += (ids.empty() ? "" : " ") + (id.empty() ? n.tag() : id);
  }
  return ids;
}
}  // namespace

TEST(Match, SelectorsFindTheirElementsInDocumentOrder) {
  // For 2n+1 the positions are 1, 3 and 5, so h1, p2 and e1; for -n+3 they are 3, 2 and 1, still
  // listed in document order. A step of 2147483647 must not wrap around: n = 0 gives 1, and n = 1
  // is already past what an int holds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"script", "s1 s2"},
      {"div p", "p1 p2 p3 p4"},
      {"div > p", "p1 p2 p4"},
      {"h1 + p", "p1"},
      {"h1 ~ p", "p1 p2 p4"},
      {"h1+section", ""},
      {"#d1 > :nth-child(2n+1)", "h1 p2 e1"},
      {"#d1 > :nth-child(-n+3)", "h1 p1 p2"},
      {"#d1 > :nth-child(n)", "h1 p1 p2 sec e1 p4"},
      {"#d1 > :nth-child(2n-1)", "h1 p2 e1"},
      {"#d1 > :nth-child(odd)", "h1 p2 e1"},
      {"#d1 > :nth-child(EVEN)", "p1 sec p4"},
      {"#d1 > :nth-child( 3 )", "p2"},
      {"#d1 > :nth-child(-2n+0)", ""},
      {"#d1 > :nth-child(2147483647n+1)", "h1"},
      {"#d1 > :nth-child(-2147483647n-2147483647)", ""},
      {"#d1 > :nth-last-child(1)", "p4"},
      {"#d1 > :last-child", "p4"},
      {"p:first-of-type", "p1 p3 p5"},
      {"p:nth-of-type(2)", "p2"},
      {"p:nth-last-of-type(1)", "p3 p4 p5"},
      {":only-child", "html s1 b1 p3 i1"},
      {"b:only-of-type", "b1"},
      {":empty", "e1 p4 u1 u2"},
      {"p:not(.x)", "p1 p2 p4 p5"},
      {":has(b)", "html body d1 p2"},
      {":haschild(b)", "p2"},
      {"p:contains(HELLO)", "p1"},
      {"p:contains('o w')", "p1"},
      {"p:containsown(only)", "p5"},
      {"p:containsown(x)", ""},
      {".btn", "p1 p2"},
      {"[class~=b]", "p2"},
      {"[type=\"text/c++\"]", "s1"},
      {"[lang|=en]", "p1 p4"},
      {"[lang^=en]", "p1 p4"},
      {"[lang$=US]", "p1"},
      {"[id*=e]", "sec e1"},
      {"[lang^=\"\"], [lang$=''], [lang*=\"\"]", ""},
      {"[lang]", "p1 p4"},
      {"#p2 b, h1", "h1 b1"},
      {"script)", "s1 s2"},
      {"foo", "u1 u2"},
      {"\\62 ", "b1"},
      {"/* c */ div /* c */ > /* c */ span", "e1"},
      {"P:NTH-CHILD(1)", "p3"},
  };
  CDocument doc;
  doc.parse(kPage);
  for (const auto& [selector, ids] : cases) EXPECT_EQ(found(doc, selector), ids) << selector;
}

TEST(Match, StarVisitsEveryNodeUnderTheRootElement) {
  CDocument doc;
  doc.parse(kPage);
  CSelection all = doc.find("*");
  ASSERT_GT(all.nodeNum(), 0u);
  EXPECT_EQ(all.nodeAt(0).tag(), "html");
  std::size_t texts = 0;
  std::size_t whitespace = 0;
  std::size_t comments = 0;
  for (std::size_t i = 0; i < all.nodeNum(); ++i) {
    GumboNodeType type = all.nodeAt(i).raw()->type;
    texts += type == GUMBO_NODE_TEXT;
    whitespace += type == GUMBO_NODE_WHITESPACE;
    comments += type == GUMBO_NODE_COMMENT;
  }
  // The eight are the two script bodies, Title, Hello world, bold, deep, only and x. Whitespace
  // has a node type of its own and stays out of this count.
  EXPECT_EQ(texts, 8u);
  EXPECT_GT(whitespace, 0u);
  EXPECT_EQ(comments, 2u);
}

TEST(Match, FindOnASelectionMergesWithoutDuplicates) {
  CDocument doc;
  doc.parse(kPage);
  // The nested p3 is found from both d1 and sec but listed once.
  CSelection scopes = doc.find("div, section");
  EXPECT_EQ(scopes.nodeNum(), 2u);
  CSelection ps = scopes.find("p");
  ASSERT_EQ(ps.nodeNum(), 4u);
  // The order is p1, p2, p3, p4: a search from several scopes still gives document order.
  EXPECT_EQ(ps.nodeAt(3).attribute("id"), "p4");
  EXPECT_EQ(doc.find("#d1").nodeAt(0).find("b").nodeNum(), 1u);
}
