/*
 * Reads one gumbo node: neighbours, attributes, text and byte range. The union v is valid only for
 * the member matching the node's type, so the type is checked before it is read. A null node or a
 * step out of range gives an empty result, which lets calls be chained.
 */
#include "third/selector/node.hpp"

#include "third/selector/query_util.hpp"
#include "third/selector/selection.hpp"

CNode CNode::parent() const { return CNode(mpNode ? mpNode->parent : nullptr); }

CNode CNode::sibling(long step) const {
  // The root element's parent is the document node, not an element, so the root has no siblings
  // here.
  if (mpNode == nullptr || mpNode->parent == nullptr || mpNode->parent->type != GUMBO_NODE_ELEMENT) return CNode();
  const GumboVector& kids = mpNode->parent->v.element.children;
  // Signed, so that stepping back from index 0 gives -1 and fails the range check.
  long index = static_cast<long>(mpNode->index_within_parent) + step;
  if (index < 0 || index >= static_cast<long>(kids.length)) return CNode();
  return CNode(static_cast<GumboNode*>(kids.data[index]));
}

CNode CNode::nextSibling() const { return sibling(1); }

CNode CNode::prevSibling() const { return sibling(-1); }

unsigned int CNode::childNum() const {
  if (mpNode == nullptr || mpNode->type != GUMBO_NODE_ELEMENT) return 0;
  return mpNode->v.element.children.length;
}

CNode CNode::childAt(std::size_t index) const {
  // childNum is 0 for null and non-element nodes, so this one test covers them as well.
  if (index >= childNum()) return CNode();
  return CNode(static_cast<GumboNode*>(mpNode->v.element.children.data[index]));
}

std::string CNode::attribute(const std::string& name) const {
  if (mpNode == nullptr || mpNode->type != GUMBO_NODE_ELEMENT) return "";
  const GumboVector& attributes = mpNode->v.element.attributes;
  for (unsigned int i = 0; i < attributes.length; ++i) {
    auto* attribute = static_cast<GumboAttribute*>(attributes.data[i]);
    // The match is exact, and gumbo stores HTML attribute names in lower case. A missing attribute
    // and an empty one both give "".
    if (name == attribute->name) return attribute->value;
  }
  return "";
}

std::string CNode::text() const { return CQueryUtil::nodeText(mpNode); }

std::string CNode::ownText() const { return CQueryUtil::nodeOwnText(mpNode); }

std::string CNode::tag() const {
  if (mpNode == nullptr || mpNode->type != GUMBO_NODE_ELEMENT) return "";
  return gumbo_normalized_tagname(mpNode->v.element.tag);
}

CSelection CNode::find(const std::string& selector) const {
  // Returns before the selector is looked at.
  if (mpNode == nullptr) return CSelection(std::vector<GumboNode*>{});
  return CSelection(mpNode).find(selector);
}

std::size_t CNode::startPos() const {
  if (mpNode == nullptr) return 0;
  switch (mpNode->type) {
    case GUMBO_NODE_ELEMENT:
      // Skips the opening tag: a p element at offset 0 with a 3-byte tag has its content start at
      // 3.
      return mpNode->v.element.start_pos.offset + mpNode->v.element.original_tag.length;
    case GUMBO_NODE_TEXT:
      return mpNode->v.text.start_pos.offset;
    default:
      return 0;
  }
}

std::size_t CNode::endPos() const {
  if (mpNode == nullptr) return 0;
  switch (mpNode->type) {
    case GUMBO_NODE_ELEMENT:
      // Where the closing tag begins: 5 if that p element holds "hi".
      return mpNode->v.element.end_pos.offset;
    case GUMBO_NODE_TEXT:
      // Counts source bytes, so an entity has its written length, not that of the decoded
      // character.
      return mpNode->v.text.start_pos.offset + mpNode->v.text.original_text.length;
    default:
      return 0;
  }
}

std::size_t CNode::startPosOuter() const {
  if (mpNode == nullptr) return 0;
  switch (mpNode->type) {
    case GUMBO_NODE_ELEMENT:
      return mpNode->v.element.start_pos.offset;
    case GUMBO_NODE_TEXT:
      return mpNode->v.text.start_pos.offset;
    default:
      return 0;
  }
}

std::size_t CNode::endPosOuter() const {
  if (mpNode == nullptr) return 0;
  switch (mpNode->type) {
    case GUMBO_NODE_ELEMENT:
      // Adds the closing tag, 5 + 4 = 9 in the same example. If the source has none, its length is
      // 0 and both ends agree.
      return mpNode->v.element.end_pos.offset + mpNode->v.element.original_end_tag.length;
    case GUMBO_NODE_TEXT:
      return mpNode->v.text.start_pos.offset + mpNode->v.text.original_text.length;
    default:
      return 0;
  }
}
