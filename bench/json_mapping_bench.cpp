// Maps a generated GitHub-style tag listing (20,000 references, about 5 MB) to records and compares the
// time with parsing alone. Target: parse + mapping at most twice the parse.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/fusion/include/adapt_struct.hpp>
#include <nlohmann/json.hpp>

#include "qeb/json.hpp"

namespace bench {
// The shape of a git reference as the GitHub API lists it.
struct object_t {
  std::string type, sha, url;
};
struct ref_t {
  std::string ref, url;
  object_t object;
};
}  // namespace bench

// Fusion's adaptation has to stand at global scope, outside any namespace, and it lists the
// members by name for generic code to walk. A member added to the struct but not here stays unseen
// by that code.
BOOST_FUSION_ADAPT_STRUCT(bench::object_t, type, sha, url)
BOOST_FUSION_ADAPT_STRUCT(bench::ref_t, ref, url, object)

namespace {
using clock_type = std::chrono::steady_clock;

std::string fake_sha(unsigned seed) {
  static const char digits[] = "0123456789abcdef";
  std::string sha(40, '0');
  // The product wraps modulo 2^64. The 1 added keeps seed 0 from giving state 0, which the shifts
  // and xors below would never leave, so every digit would be "0".
  unsigned long long state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : sha) {
    // One xorshift step per digit; the low four bits of the new state, 0 to 15, then pick the hex
    // digit.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = digits[state & 15];
  }
  return sha;
}

// A listing as the API answers the references of a repository with many tags.
std::string tag_listing(unsigned count) {
  const std::string repo = "https://api.github.com/repos/me/x";
  std::string text = "[";
  for (unsigned i = 0; i < count; ++i) {
    // Each index gives its own tag: 12345 becomes "v12.34.5", from 12345 / 1000, 1234 % 100 and
    // 12345 % 10.
    const std::string tag =
        "v" + std::to_string(i / 1000) + "." + std::to_string(i / 10 % 100) + "." + std::to_string(i % 10);
    const std::string sha = fake_sha(i);
    text += (i ? "," : "");
    text += R"({"ref":"refs/tags/)" + tag + R"(","url":")" + repo + "/git/refs/tags/" + tag + R"(","object":{"sha":")" +
            sha + R"(","type":"commit","url":")" + repo + "/git/commits/" + sha + R"("}})";
  }
  return text + "]";
}

template <class F>
double best_seconds(int runs, F&& work) {
  // Starts above any plausible run, so the first run replaces it. Keeping the fastest run leaves
  // out delays from other work on the machine.
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = clock_type::now();
    work();
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
  }
  return best;
}
}  // namespace

int main() {
  const unsigned count = 20000;
  const std::string text = tag_listing(count);
  std::size_t parsed_size = 0, mapped_size = 0;
  std::string last_sha;
  const int runs = 7;

  // The parsed tree is a temporary of the timed body, so freeing it counts in the parse time, as
  // freeing the records counts in the mapping time.
  const double parse = best_seconds(runs, [&] { parsed_size = nlohmann::json::parse(text).size(); });
  // Starts from the text again, so this time holds the parsing as well as the mapping.
  const double mapping = best_seconds(runs, [&] {
    const auto refs = qeb::json::from_json<std::vector<bench::ref_t>>(text);
    mapped_size = refs.size();
    last_sha = refs.back().object.sha;
  });
  // Comparing the last record's sha as well as the counts shows that the nested object was filled,
  // not just that enough records were made.
  if (parsed_size != count || mapped_size != count || last_sha != fake_sha(count - 1)) {
    std::printf("json mapping: wrong result (%zu parsed, %zu mapped)\n", parsed_size, mapped_size);
    return 1;
  }
  const double ratio = mapping / parse;
  std::printf("json mapping: %u records, %.2f MB; parse alone %.1f ms, parse + mapping %.1f ms (best of %d)\n", count,
              text.size() / 1e6, parse * 1e3, mapping * 1e3, runs);
  // A missed target changes only the printed word; the exit status is 1 for a wrong result alone.
  std::printf("json mapping: ratio %.2f (target <= 2.00): %s\n", ratio, ratio <= 2.0 ? "met" : "MISSED");
  return 0;
}
