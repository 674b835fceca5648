/*
 * Runs selector text against a list of nodes and returns the matches as a new list. The text is
 * compiled on each find, so a malformed selector throws even when the selection is empty.
 */
#include "third/selector/selection.hpp"

#include <unordered_set>

#include "third/selector/parser.hpp"
#include "third/selector/selector.hpp"

CSelection::CSelection(GumboNode* node) : mNodes{node} {}

CSelection::CSelection(std::vector<GumboNode*> nodes) : mNodes(std::move(nodes)) {}

CNode CSelection::nodeAt(std::size_t index) const {
  if (index >= mNodes.size()) return CNode();
  return CNode(mNodes[index]);
}

CSelection CSelection::find(const std::string& selector) const {
  counted_ref<CSelector> root(CParser::create(selector));
  std::vector<GumboNode*> result;
  std::unordered_set<GumboNode*> seen;
  for (GumboNode* node : mNodes) {
    for (GumboNode* match : root->matchAll(node)) {
      // Nested nodes in the selection reach the same match twice; only the first is kept.
      if (seen.insert(match).second) result.push_back(match);
    }
  }
  return CSelection(std::move(result));
}
