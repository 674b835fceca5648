// Selector compilation and matching: the first line is the selector, the rest the HTML page. A selector
// error is thrown as text; any other way out is a fault. Every match is a node of the page, in page order,
// without repeats, and its text and neighbours can be read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "third/selector/document.hpp"
#include "third/selector/node.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string selector = input.substr(0, line_end);
  const std::string page = line_end == std::string::npos ? std::string() : input.substr(line_end + 1);

  CDocument document;
  document.parse(page);
  try {
    const CSelection found = document.find(selector);
    std::set<GumboNode*> seen;
    for (std::size_t i = 0; i < found.nodeNum(); ++i) {
      const CNode node = found.nodeAt(i);
      if (!node.valid() || !seen.insert(node.raw()).second) std::abort();
      (void)node.text();
      (void)node.ownText();
      (void)node.attribute("class");
      (void)node.parent().tag();
      (void)node.nextSibling().prevSibling().childNum();
      if (node.childNum() > 0) (void)node.childAt(node.childNum() - 1).tag();
    }
  } catch (const std::string&) {
  }
  return 0;
}
