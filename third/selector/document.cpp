/*
 * Owns a gumbo tree together with the text it points into, and starts searches at its root
 * element.
 */
#include "third/selector/document.hpp"

CDocument::~CDocument() { reset(); }

void CDocument::parse(const std::string& text) {
  reset();
  // gumbo reads up to the first NUL byte.
  mText = text.substr(0, text.find('\0'));
  mpOutput = gumbo_parse(mText.c_str());
}

void CDocument::reset() {
  if (mpOutput != nullptr) {
    // gumbo_parse uses these default options, so freeing must use them too.
    gumbo_destroy_output(&kGumboDefaultOptions, mpOutput);
    mpOutput = nullptr;
  }
  mText.clear();
}

CSelection CDocument::find(const std::string& selector) const {
  if (mpOutput == nullptr) throw "document not initialized";
  return CSelection(mpOutput->root).find(selector);
}
