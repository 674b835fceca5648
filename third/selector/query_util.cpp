/*
 * Supplies the text and list operations that selectors need on gumbo trees. Text is gathered
 * either from a whole subtree or from direct children, and lower-casing lets callers compare it
 * without regard to ASCII case. Nodes are borrowed from the gumbo tree and are neither changed nor
 * freed here.
 */
#include "third/selector/query_util.hpp"

#include <algorithm>
#include <unordered_set>

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through and the length
// stays the same.
std::string CQueryUtil::tolower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<GumboNode*> CQueryUtil::unionNodes(std::vector<GumboNode*> a, const std::vector<GumboNode*>& b) {
  // A hash set keeps merging linear; a scan of the list would make large selections quadratic.
  std::unordered_set<GumboNode*> seen(a.begin(), a.end());
  for (GumboNode* node : b) {
    // insert reports whether the node is new, which also drops repeats inside b; repeats already
    // in a stay.
    if (seen.insert(node).second) a.push_back(node);
  }
  return a;
}

bool CQueryUtil::nodeExists(const std::vector<GumboNode*>& nodes, GumboNode* node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

std::string CQueryUtil::nodeText(GumboNode* node) {
  std::string text;
  writeNodeText(node, text);
  return text;
}

// Appends to out without clearing it. Only elements are descended into, and only text nodes add
// output.
void CQueryUtil::writeNodeText(GumboNode* node, std::string& out) {
  if (node == nullptr) return;
  // An explicit stack: deeply nested pages must not exhaust the thread's stack.
  std::vector<GumboNode*> pending{node};
  while (!pending.empty()) {
    GumboNode* current = pending.back();
    pending.pop_back();
    if (current->type == GUMBO_NODE_TEXT) {
      out += current->v.text.text;
    } else if (current->type == GUMBO_NODE_ELEMENT) {
      const GumboVector& kids = current->v.element.children;
      // Pushed last to first, so the first child is popped first and the text comes out in
      // document order.
      for (unsigned int i = kids.length; i > 0; --i) pending.push_back(static_cast<GumboNode*>(kids.data[i - 1]));
    }
  }
}

std::string CQueryUtil::nodeOwnText(GumboNode* node) {
  std::string text;
  if (node == nullptr || node->type != GUMBO_NODE_ELEMENT) return text;
  const GumboVector& kids = node->v.element.children;
  for (unsigned int i = 0; i < kids.length; ++i) {
    auto* child = static_cast<GumboNode*>(kids.data[i]);
    if (child->type == GUMBO_NODE_TEXT) text += child->v.text.text;
  }
  return text;
}

// Documents and elements keep their children in different members of the union v, so the type has
// to be checked before reading. The vector still belongs to the tree.
const GumboVector* CQueryUtil::children(GumboNode* node) {
  if (node == nullptr) return nullptr;
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}
