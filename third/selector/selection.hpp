#pragma once
#include <gumbo.h>

#include <string>
#include <vector>

#include "third/selector/node.hpp"
#include "third/selector/object.hpp"

// An ordered list of nodes of one document; the document must outlive it.
class CSelection : public CObject {
 public:
  explicit CSelection(GumboNode* node);
  explicit CSelection(std::vector<GumboNode*> nodes);
  ~CSelection() override = default;

  std::size_t nodeNum() const { return mNodes.size(); }
  CNode nodeAt(std::size_t index) const;
  // Every node matching the selector in the subtrees of this selection, first match first.
  CSelection find(const std::string& selector) const;

 private:
  std::vector<GumboNode*> mNodes;
};
