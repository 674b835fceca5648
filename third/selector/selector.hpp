/*
 * Defines the node types of a compiled selector tree. Callers use the matching functions of the
 * base class, which go through the virtual match, so they need not know which kind of node is the
 * root. Combining nodes hold counted references to their operands, so releasing the root also
 * frees operands that nothing else holds.
 */
#pragma once
#include <gumbo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "third/selector/object.hpp"

// A compiled simple selector; the subclasses combine selectors or test attributes and text.
class CSelector : public CObject {
 public:
  enum TOperator { EDummy = 0, EEmpty = 1, EOnlyChild = 2, ENthChild = 3, ETag = 4 };

  explicit CSelector(TOperator op = EDummy) : mOp(op) {}
  // The argument's exact type picks the constructor: a bool means only-child, a TOperator a plain
  // test, a GumboTag a tag test. A plain int would be ambiguous.
  explicit CSelector(bool ofType) : mOp(EOnlyChild), mOfType(ofType) {}
  // Matches positions a*n + b for n >= 0, counted from 1.
  CSelector(std::int32_t a, std::int32_t b, bool last, bool ofType)
      : mOp(ENthChild), mOfType(ofType), mA(a), mB(b), mLast(last) {}
  explicit CSelector(GumboTag tag) : mOp(ETag), mTag(tag) {}
  ~CSelector() override = default;

  // Subclasses must override this: their base part keeps EDummy, which accepts any node.
  virtual bool match(GumboNode* node);
  // Matches in the node's subtree in document order; only elements are descended into.
  std::vector<GumboNode*> matchAll(GumboNode* node);
  void matchAllInto(GumboNode* node, std::vector<GumboNode*>& nodes);
  std::vector<GumboNode*> filter(const std::vector<GumboNode*>& nodes);

 private:
  bool matchNth(GumboNode* node) const;
  bool matchOnlyChild(GumboNode* node) const;

  // Selects which of the fields below are used; the others keep their defaults.
  std::int32_t mOp;
  bool mOfType = false;
  std::int32_t mA = 0;
  std::int32_t mB = 0;
  bool mLast = false;
  GumboTag mTag = GUMBO_TAG_UNKNOWN;
};

class CBinarySelector : public CSelector {
 public:
  // Hides the base enum of the same name, and mOp below likewise hides the base field.
  enum TOperator { EUnion = 0, EIntersection = 1, EChild = 2, EDescendant = 3, EAdjacent = 4 };

  // Takes a reference of each operand; the caller keeps its own.
  CBinarySelector(TOperator op, CSelector* first, CSelector* second);
  // A sibling selector: adjacent ("+") or general ("~").
  CBinarySelector(CSelector* first, CSelector* second, bool adjacent);
  ~CBinarySelector() override;

  bool match(GumboNode* node) override;

 private:
  bool matchSibling(GumboNode* node) const;

  TOperator mOp;
  // Owned through the reference count; for combinators this is the left side of the text and mpS2
  // the right.
  CSelector* mpS1;
  CSelector* mpS2;
  // Read only for EAdjacent, which covers both sibling forms.
  bool mAdjacent = false;
};

class CUnarySelector : public CSelector {
 public:
  // The two "has" forms differ in depth: direct children only, or anything below the node.
  enum TOperator { ENot = 0, EHasDescendant = 1, EHasChild = 2 };

  CUnarySelector(TOperator op, CSelector* operand);
  ~CUnarySelector() override;

  bool match(GumboNode* node) override;

 private:
  TOperator mOp;
  CSelector* mpS;
};

class CAttributeSelector : public CSelector {
 public:
  enum TOperator { EExists = 0, EEquals = 1, EIncludes = 2, EDashMatch = 3, EPrefix = 4, ESuffix = 5, ESubString = 6 };

  // The value may be omitted for EExists, which ignores it.
  CAttributeSelector(TOperator op, std::string key, std::string value = "");
  ~CAttributeSelector() override = default;

  bool match(GumboNode* node) override;

 private:
  TOperator mOp;
  std::string mKey;
  std::string mValue;
};

class CTextSelector : public CSelector {
 public:
  // EOwnContains looks at text directly inside an element, EContains at the text of the whole
  // subtree.
  enum TOperator { EOwnContains = 0, EContains = 1 };

  // The value is kept in lower case.
  CTextSelector(TOperator op, const std::string& value);
  ~CTextSelector() override = default;

  bool match(GumboNode* node) override;

 private:
  std::string mValue;
  TOperator mOp;
};
