/*
 * Checks walking from node to node, reading text and attributes, replacing a parsed document, and
 * searching a tree far deeper than a normal page. A step that leaves the tree gives an invalid
 * node, which answers further calls with empty values, so calls can be chained without a check at
 * each step. A document without a tree behaves differently: its find throws a C string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "third/selector/document.hpp"
#include "third/selector/parser.hpp"

TEST(Node, SelectionIndexingAndAttributes) {
  CDocument doc;
  doc.parse("<script type=\"text/c++\">a</script><script data-x=\"\">b</script>");
  CSelection scripts = doc.find("script");
  ASSERT_EQ(scripts.nodeNum(), 2u);
  EXPECT_FALSE(scripts.nodeAt(2).valid());
  EXPECT_EQ(scripts.nodeAt(0).attribute("type"), "text/c++");
  EXPECT_EQ(scripts.nodeAt(0).tag(), "script");
  // A missing attribute and an empty one both read as an empty string, so attribute() cannot tell
  // them apart.
  EXPECT_EQ(scripts.nodeAt(1).attribute("type"), "");
  EXPECT_EQ(scripts.nodeAt(1).attribute("data-x"), "");
  CNode text = scripts.nodeAt(1).childAt(0);
  ASSERT_TRUE(text.valid());
  EXPECT_EQ(text.attribute("type"), "");
  EXPECT_EQ(text.tag(), "");
  EXPECT_EQ(text.childNum(), 0u);
}

TEST(Node, TextOwnTextAndSiblings) {
  CDocument doc;
  doc.parse("<html><body><p>a<b>b</b>c</p></body></html>");
  CNode p = doc.find("p").nodeAt(0);
  EXPECT_EQ(p.text(), "abc");
  EXPECT_EQ(p.ownText(), "ac");
  ASSERT_EQ(p.childNum(), 3u);
  CNode first = p.childAt(0);
  CNode last = p.childAt(2);
  EXPECT_FALSE(first.prevSibling().valid());
  EXPECT_FALSE(last.nextSibling().valid());
  EXPECT_EQ(first.nextSibling().tag(), "b");
  EXPECT_EQ(last.prevSibling().tag(), "b");
  EXPECT_EQ(first.parent().tag(), "p");
  EXPECT_FALSE(p.childAt(3).valid());
  // The html element's parent is the document node, whose children have no siblings.
  CNode html = doc.find("html").nodeAt(0);
  EXPECT_FALSE(html.nextSibling().valid());
  EXPECT_FALSE(html.parent().parent().valid());
}

TEST(Node, InvalidNodeGivesNeutralAnswers) {
  CNode none;
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.parent().valid());
  EXPECT_FALSE(none.nextSibling().valid());
  EXPECT_FALSE(none.prevSibling().valid());
  EXPECT_FALSE(none.childAt(0).valid());
  EXPECT_EQ(none.childNum(), 0u);
  EXPECT_EQ(none.attribute("type"), "");
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(none.ownText(), "");
  EXPECT_EQ(none.tag(), "");
  // The positions are unsigned, so a zero sum stands for four zeros.
  EXPECT_EQ(none.startPos() + none.endPos() + none.startPosOuter() + none.endPosOuter(), 0u);
  EXPECT_EQ(none.find("*").nodeNum(), 0u);
}

TEST(Document, ParseAgainKeepsOnlyTheNewTree) {
  CDocument doc;
  // The inner handler checks the text and throws again, since EXPECT_THROW sees only the type of
  // what leaves the statement.
  EXPECT_THROW(
      try { doc.find("p"); } catch (const char* message) {
        EXPECT_STREQ(message, "document not initialized");
        throw;
      },
      const char*);
  doc.parse("<p id=old>x</p><p id=old2>y</p>");
  doc.parse("<p id=new>z</p>");
  CSelection ps = doc.find("p");
  ASSERT_EQ(ps.nodeNum(), 1u);
  EXPECT_EQ(ps.nodeAt(0).attribute("id"), "new");
  doc.reset();
  EXPECT_THROW(doc.find("p"), const char*);
}

TEST(Document, ParseStopsAtTheFirstNulByte) {
  CDocument doc;
  // The length covers 13 + 1 + 13 characters; without it the string would end at the NUL by itself
  // and the second p would never reach parse.
  doc.parse(std::string("<p id=a>x</p>\0<p id=b>y</p>", 27));
  EXPECT_EQ(doc.find("p").nodeNum(), 1u);
}

namespace {
// A chain of nested div elements built by hand: gumbo itself needs minutes for this depth.
struct div_chain {
  // Both vectors get their full size first, because the nodes hold addresses into them; growing or
  // copying them would leave those pointers behind. Depth 3 gives div, div, p.
  explicit div_chain(std::size_t depth) : nodes(depth), slots(depth) {
    for (std::size_t i = 0; i < depth; ++i) {
      GumboNode& n = nodes[i];
      n.type = GUMBO_NODE_ELEMENT;
      n.parent = i == 0 ? nullptr : &nodes[i - 1];
      n.index_within_parent = 0;
      n.v.element = GumboElement{};
      n.v.element.tag = i + 1 == depth ? GUMBO_TAG_P : GUMBO_TAG_DIV;
      if (i + 1 < depth) {
        slots[i] = &nodes[i + 1];
        n.v.element.children.data = &slots[i];
        n.v.element.children.length = 1;
      }
    }
  }
  std::vector<GumboNode> nodes;
  // Slot i is the one-entry child array of node i; the last slot stays null.
  std::vector<void*> slots;
};
}  // namespace

TEST(Selection, DeeplyNestedTreeDoesNotExhaustTheStack) {
  const std::size_t depth = 400000;
  div_chain chain(depth);
  CSelection top(&chain.nodes[0]);
  EXPECT_EQ(top.find("div p").nodeNum(), 1u);
  EXPECT_EQ(top.find("div").nodeNum(), depth - 1);
  EXPECT_EQ(CNode(&chain.nodes[0]).text(), "");
  counted_ref<CSelector> has_p(CParser::create(":has(p)"));
  // The only p sits at the bottom, so the match has to go down the whole chain.
  EXPECT_TRUE(has_p->match(&chain.nodes[0]));
}
