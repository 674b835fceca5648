#pragma once
#include <gumbo.h>

#include <string>

#include "third/selector/object.hpp"
#include "third/selector/selection.hpp"

// One parsed HTML page. Nodes and selections taken from it end with the next parse or reset.
class CDocument : public CObject {
 public:
  CDocument() = default;
  ~CDocument() override;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  void parse(const std::string& text);
  void reset();
  // Runs from the html element; throws the C string "document not initialized" before a parse.
  CSelection find(const std::string& selector) const;

 private:
  GumboOutput* mpOutput = nullptr;
  // gumbo's tree points into the parsed bytes, so they live as long as the tree.
  std::string mText;
};
