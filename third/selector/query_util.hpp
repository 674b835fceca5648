#pragma once
#include <gumbo.h>

#include <string>
#include <vector>

// Stateless helpers over gumbo's node tree.
class CQueryUtil {
 public:
  static std::string tolower(std::string text);
  // a, then every node of b not yet taken, order kept.
  static std::vector<GumboNode*> unionNodes(std::vector<GumboNode*> a, const std::vector<GumboNode*>& b);
  static bool nodeExists(const std::vector<GumboNode*>& nodes, GumboNode* node);
  static std::string nodeText(GumboNode* node);
  static void writeNodeText(GumboNode* node, std::string& out);
  static std::string nodeOwnText(GumboNode* node);
  // The children of an element, template or document node; null for the other types.
  static const GumboVector* children(GumboNode* node);
};
