#pragma once
#include <gumbo.h>

#include <string>

class CSelection;

// A view of one node of a parsed document (not owned; invalid once the document is re-parsed,
// reset or destroyed). On an invalid node every operation gives a neutral answer.
class CNode {
 public:
  CNode(GumboNode* node = nullptr) : mpNode(node) {}
  virtual ~CNode() = default;

  bool valid() const { return mpNode != nullptr; }
  CNode parent() const;
  CNode nextSibling() const;
  CNode prevSibling() const;
  unsigned int childNum() const;
  CNode childAt(std::size_t index) const;
  std::string attribute(const std::string& name) const;
  std::string text() const;
  std::string ownText() const;
  std::string tag() const;
  CSelection find(const std::string& selector) const;

  // Byte offsets into the parsed text.
  std::size_t startPos() const;
  std::size_t endPos() const;
  std::size_t startPosOuter() const;
  std::size_t endPosOuter() const;

  GumboNode* raw() const { return mpNode; }

 private:
  CNode sibling(long step) const;

  GumboNode* mpNode;
};
