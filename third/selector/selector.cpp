/*
 * Decides whether a gumbo node satisfies a compiled selector and gathers the nodes of a subtree
 * that do. matchAll walks the subtree and puts the nodes it visits to the virtual match, so one
 * walk serves plain, combined, attribute and text selectors. Combined selectors pass the question
 * on to their operands, applied to the node itself, its parent, ancestors, earlier siblings or
 * descendants. Matching only reads the tree and stores nothing in the selector, so the answer
 * depends on the node and its surroundings alone.
 */
#include "third/selector/selector.hpp"

#include "third/selector/query_util.hpp"

namespace {
GumboNode* child_at(const GumboVector& kids, unsigned int index) { return static_cast<GumboNode*>(kids.data[index]); }

bool is_element(const GumboNode* node) { return node != nullptr && node->type == GUMBO_NODE_ELEMENT; }

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Compares whole whitespace-separated words: "note" is found in "big note" but not in "notes". An
// empty word, or one containing whitespace, is never found.
bool includes_word(const std::string& value, const std::string& word) {
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_whitespace(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !is_whitespace(value[i])) ++i;
    if (i > start && value.compare(start, i - start, word) == 0) return true;
  }
  return false;
}

// compare clips the range to the text's length, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter text.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

bool CSelector::match(GumboNode* node) {
  switch (mOp) {
    case EDummy:
      return true;
    // Comments and whitespace-only nodes do not count as content; a child element or text node
    // does.
    case EEmpty: {
      if (!is_element(node)) return false;
      const GumboVector& kids = node->v.element.children;
      for (unsigned int i = 0; i < kids.length; ++i) {
        GumboNodeType type = child_at(kids, i)->type;
        if (type == GUMBO_NODE_ELEMENT || type == GUMBO_NODE_TEXT) return false;
      }
      return true;
    }
    case EOnlyChild:
      return matchOnlyChild(node);
    case ENthChild:
      return matchNth(node);
    case ETag:
      return is_element(node) && node->v.element.tag == mTag;
    default:
      return false;
  }
}

// Counts the parent's element children, limited to the node's own tag when mOfType is set. The
// node is among them, so a count of one means it has no rival.
bool CSelector::matchOnlyChild(GumboNode* node) const {
  if (!is_element(node) || node->parent == nullptr) return false;
  const GumboVector* kids = CQueryUtil::children(node->parent);
  if (kids == nullptr) return false;
  int count = 0;
  for (unsigned int i = 0; i < kids->length; ++i) {
    GumboNode* kid = child_at(*kids, i);
    if (!is_element(kid)) continue;
    if (mOfType && kid->v.element.tag != node->v.element.tag) continue;
    if (++count > 1) return false;
  }
  return count == 1;
}

// Finds the node's 1-based position among its element siblings, from the back when mLast is set,
// and then solves an+b for it.
bool CSelector::matchNth(GumboNode* node) const {
  if (!is_element(node) || node->parent == nullptr) return false;
  const GumboVector* kids = CQueryUtil::children(node->parent);
  if (kids == nullptr) return false;
  std::int64_t position = 0;
  bool found = false;
  for (unsigned int k = 0; k < kids->length && !found; ++k) {
    GumboNode* kid = child_at(*kids, mLast ? kids->length - 1 - k : k);
    if (!is_element(kid)) continue;
    // Skipped before counting, so for the of-type forms the position runs over siblings with the
    // same tag only.
    if (mOfType && kid->v.element.tag != node->v.element.tag) continue;
    ++position;
    found = kid == node;
  }
  if (!found) return false;
  // Some n >= 0 with a*n + b == position, decided in 64 bits without iterating over n.
  const std::int64_t a = mA;
  const std::int64_t diff = position - mB;
  // Handled apart to avoid dividing by zero; only position b matches.
  if (a == 0) return diff == 0;
  // For 2n+1 at position 3, diff is 2 and n is 1, a match. For -n+3 at position 4, diff is 1 and n
  // would be -1, so the sign test rejects it.
  return diff % a == 0 && diff / a >= 0;
}

std::vector<GumboNode*> CSelector::matchAll(GumboNode* node) {
  std::vector<GumboNode*> nodes;
  matchAllInto(node, nodes);
  return nodes;
}

// Appends to nodes, and tests the starting node as well as what lies below it.
void CSelector::matchAllInto(GumboNode* node, std::vector<GumboNode*>& nodes) {
  if (node == nullptr) return;
  // Pre-order walk with an explicit stack, safe for deeply nested pages.
  std::vector<GumboNode*> pending{node};
  while (!pending.empty()) {
    GumboNode* current = pending.back();
    pending.pop_back();
    if (match(current)) nodes.push_back(current);
    if (current->type != GUMBO_NODE_ELEMENT) continue;
    const GumboVector& kids = current->v.element.children;
    // Reverse order puts the first child on top of the stack, which keeps the results in document
    // order.
    for (unsigned int i = kids.length; i > 0; --i) pending.push_back(child_at(kids, i - 1));
  }
}

std::vector<GumboNode*> CSelector::filter(const std::vector<GumboNode*>& nodes) {
  std::vector<GumboNode*> kept;
  for (GumboNode* node : nodes) {
    if (match(node)) kept.push_back(node);
  }
  return kept;
}

// Both operands must be non-null, since they are retained at once and later used without a check.
CBinarySelector::CBinarySelector(TOperator op, CSelector* first, CSelector* second)
    : mOp(op), mpS1(first), mpS2(second) {
  mpS1->retain();
  mpS2->retain();
}

CBinarySelector::CBinarySelector(CSelector* first, CSelector* second, bool adjacent)
    : mOp(EAdjacent), mpS1(first), mpS2(second), mAdjacent(adjacent) {
  mpS1->retain();
  mpS2->retain();
}

// Gives back the two references taken in the constructor; an operand nobody else holds is deleted
// here, and its own operands with it.
CBinarySelector::~CBinarySelector() {
  mpS1->release();
  mpS2->release();
}

bool CBinarySelector::match(GumboNode* node) {
  switch (mOp) {
    case EUnion:
      return mpS1->match(node) || mpS2->match(node);
    case EIntersection:
      return mpS1->match(node) && mpS2->match(node);
    case EChild:
      // The second operand describes the node and the first its parent, following the text order
      // of "a > b".
      return mpS2->match(node) && node->parent != nullptr && mpS1->match(node->parent);
    case EDescendant:
      if (!mpS2->match(node)) return false;
      // Goes on past an ancestor that fails, because one further up may still match: in "a > b c"
      // the nearest b may not sit directly under an a.
      for (GumboNode* up = node->parent; up != nullptr; up = up->parent) {
        if (mpS1->match(up)) return true;
      }
      return false;
    case EAdjacent:
      return matchSibling(node);
  }
  return false;
}

// Walks back from the node through its earlier siblings. Text and comments are skipped, so they do
// not break adjacency.
bool CBinarySelector::matchSibling(GumboNode* node) const {
  if (!mpS2->match(node) || !is_element(node) || node->parent == nullptr) return false;
  const GumboVector* kids = CQueryUtil::children(node->parent);
  if (kids == nullptr) return false;
  // Testing i before using i - 1 keeps the unsigned index from wrapping; a first child has nothing
  // to visit.
  for (std::size_t i = node->index_within_parent; i > 0; --i) {
    GumboNode* before = child_at(*kids, static_cast<unsigned int>(i - 1));
    if (!is_element(before)) continue;
    if (mpS1->match(before)) return true;
    // For "+", the nearest preceding element alone decides; "~" keeps looking.
    if (mAdjacent) return false;
  }
  return false;
}

// Takes its own reference to a non-null operand, which the destructor gives back.
CUnarySelector::CUnarySelector(TOperator op, CSelector* operand) : mOp(op), mpS(operand) { mpS->retain(); }

CUnarySelector::~CUnarySelector() { mpS->release(); }

bool CUnarySelector::match(GumboNode* node) {
  switch (mOp) {
    case ENot:
      return !mpS->match(node);
    case EHasChild: {
      if (!is_element(node)) return false;
      const GumboVector& kids = node->v.element.children;
      for (unsigned int i = 0; i < kids.length; ++i) {
        if (mpS->match(child_at(kids, i))) return true;
      }
      return false;
    }
    case EHasDescendant: {
      if (!is_element(node)) return false;
      // Seeded with the children rather than the node, so an element does not count as its own
      // descendant. Visiting order is irrelevant because one match settles the answer.
      std::vector<GumboNode*> pending;
      const GumboVector& kids = node->v.element.children;
      for (unsigned int i = 0; i < kids.length; ++i) pending.push_back(child_at(kids, i));
      while (!pending.empty()) {
        GumboNode* current = pending.back();
        pending.pop_back();
        if (mpS->match(current)) return true;
        if (current->type != GUMBO_NODE_ELEMENT) continue;
        const GumboVector& below = current->v.element.children;
        for (unsigned int i = 0; i < below.length; ++i) pending.push_back(child_at(below, i));
      }
      return false;
    }
  }
  return false;
}

CAttributeSelector::CAttributeSelector(TOperator op, std::string key, std::string value)
    : mOp(op), mKey(std::move(key)), mValue(std::move(value)) {}

// An absent attribute fails for all operators, so an equality test against an empty value still
// needs the attribute to be present.
bool CAttributeSelector::match(GumboNode* node) {
  if (!is_element(node)) return false;
  const GumboVector& attributes = node->v.element.attributes;
  const GumboAttribute* found = nullptr;
  for (unsigned int i = 0; i < attributes.length && found == nullptr; ++i) {
    auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (mKey == attribute->name) found = attribute;
  }
  if (found == nullptr) return false;
  const std::string value = found->value;
  switch (mOp) {
    case EExists:
      return true;
    case EEquals:
      return value == mValue;
    case EIncludes:
      return includes_word(value, mValue);
    case EDashMatch:
      // The added dash keeps the match on a boundary: "en" accepts "en" and "en-US" but not
      // "english".
      return value == mValue || starts_with(value, mValue + "-");
    // An empty operand matches nothing for these three, as in CSS.
    case EPrefix:
      return !mValue.empty() && starts_with(value, mValue);
    case ESuffix:
      return !mValue.empty() && ends_with(value, mValue);
    case ESubString:
      return !mValue.empty() && value.find(mValue) != std::string::npos;
  }
  return false;
}

CTextSelector::CTextSelector(TOperator op, const std::string& value) : mValue(CQueryUtil::tolower(value)), mOp(op) {}

// Lower-cases the node's text to match the stored value, so the search ignores ASCII case. An
// empty value matches without gathering text.
bool CTextSelector::match(GumboNode* node) {
  if (mValue.empty()) return true;
  std::string text = mOp == EOwnContains ? CQueryUtil::nodeOwnText(node) : CQueryUtil::nodeText(node);
  return CQueryUtil::tolower(std::move(text)).find(mValue) != std::string::npos;
}
