// Selector speed against references taken in the same run:
// - find("script") and find("body") on a 5 MB page of 50,000 elements, against gumbo's parse of that page;
// - find("*") on pages of 10,000 and 20,000 nodes: twice the nodes should cost about twice the time.
#include <gumbo.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "third/selector/document.hpp"

namespace {
double seconds_of(const auto& body, int rounds = 5) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// elements paragraphs of about `bytes_each` bytes; every tenth one a script.
std::string page_of(std::size_t elements, std::size_t bytes_each) {
  const std::string filler(bytes_each > 40 ? bytes_each - 40 : 1, 'x');
  std::string page = "<!DOCTYPE html><html><head><title>b</title></head><body>\n";
  for (std::size_t i = 0; i < elements; ++i) {
    if (i % 10 == 0) {
      page += "<script type=\"text/c++\">int v" + std::to_string(i) + ";</script>\n";
    } else {
      page += "<p class=\"c\">" + filler + "</p>\n";
    }
  }
  return page + "</body></html>\n";
}
}  // namespace

int main() {
  const std::string big = page_of(50000, 130);
  const double parse = seconds_of([&] {
    GumboOutput* output = gumbo_parse(big.c_str());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  });
  CDocument document;
  document.parse(big);
  const double find = seconds_of([&] {
    if (document.find("script").nodeNum() + document.find("body").nodeNum() == 0) std::puts("nothing found");
  });
  std::printf("page of %.1f MB: gumbo parse %.1f ms, find script+body %.1f ms, ratio %.2f (target at most 0.5)\n",
              static_cast<double>(big.size()) / 1e6, parse * 1e3, find * 1e3, find / parse);

  double star[2] = {0, 0};
  std::size_t nodes[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    CDocument small;
    // Each paragraph gives two nodes (element and text), each line break a whitespace node.
    small.parse(page_of(3333 * static_cast<std::size_t>(k + 1), 50));
    nodes[k] = small.find("*").nodeNum();
    star[k] = seconds_of([&] { (void)small.find("*"); });
  }
  std::printf("find(\"*\"): %zu nodes %.2f ms, %zu nodes %.2f ms, ratio %.2f (target at most 2.5)\n", nodes[0],
              star[0] * 1e3, nodes[1], star[1] * 1e3, star[1] / star[0]);
  return 0;
}
