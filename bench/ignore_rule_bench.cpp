// One wildcard rule that backtracks, "*a*a*a*a*a*a*a*a*b" in a project's .kuzoignore, asked of a name of sixty
// "a" as the scan asks it. Its answer must take at most 10 ms; beside it, in the same rounds, the same rule on a
// name half as long (the cost grows with the name's length, not as a power of it) and "*.o" on the long name,
// which libgit2 answers.
// Then a search for the costliest answer: rules of at most 100 characters (shapes known to cost, and random ones
// drawn from pieces of the syntax), each alone in a project's .kuzoignore, against paths of at most 255 characters
// (deep, long-named, matching and not). It prints the worst answer found among the rules kuzo answers itself and
// among those libgit2 answers, with the rule and path that gave each; bound 1 ms.
// Given a rule and a path (`ignore_rule_bench RULE PATH`), it asks that question alone: under
// `valgrind --tool=callgrind --toggle-collect='*ask_once*'` the instructions of an answer, which load does not move.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.hpp"
#include "convention/ignore/ignore_rule_list.hpp"
#include "convention/ignore/kuzoignore.hpp"

namespace fs = std::filesystem;

namespace {
constexpr int questions = 200;

struct project {
  fs::path root;
  std::vector<std::string> rules;
  std::string target = "linux-cxx17";
  lacuret::kuzoignore_t engine;

  project(const fs::path& where, const std::string& ignore_file)
      : root(make(where, ignore_file)), engine(fs::canonical(root), rules, target) {
    engine.commit_ignorerules_to_gitignore_engine();
  }
  static fs::path make(const fs::path& where, const std::string& ignore_file) {
    fs::create_directories(where / "build");
    std::ofstream(where / ".kuzoignore") << ignore_file;
    return where;
  }
  // Milliseconds of one answer, and the answer.
  [[gnu::noinline]] std::pair<double, bool> ask_once(const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    const bool ignored = engine.is_ignored(name, lacuret::path_kind::file);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), ignored};
  }
  // Milliseconds per answer, and the answer.
  std::pair<double, bool> ask(const std::string& name) {
    bool ignored = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < questions; ++i) ignored = engine.is_ignored(name, lacuret::path_kind::file);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count() / questions, ignored};
  }
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Text up to `size` characters: the piece repeated, then `tail`.
std::string filled(const std::string& piece, std::size_t size, const std::string& tail = "") {
  std::string text = repeated(piece, (size - tail.size()) / piece.size());
  return text + tail;
}

std::vector<std::string> costly_rules() {
  std::vector<std::string> rules{
      filled("*a", 99, "b"),   filled("*/", 100),           filled("a*/", 99, "b"),   filled("*a*/", 100),
      "**/" + filled("*a", 96, "b"), filled("?*", 100),      filled("*?", 100),        filled("[a]*", 100),
      filled("*[!b]", 100),    "**/" + filled("*/", 97),     filled("**/a*", 100),     filled("a/**/", 100),
      filled("*a*a/", 100),    "*" + filled("a", 98, "*"),   filled("a", 49, "*") + filled("a", 50, "*b"),
      "a*a/" + filled("a", 95, "*"), filled("*/**/", 100),   "/" + filled("*a", 98, "b"), filled("a*a*a*/", 100),
      // Ending as the path does but one character: each "*" fails late, from every place.
      filled("*a", 100), "**/" + filled("*a", 96), filled("**a", 99),
      // A long rest after a "**" spanning folders, which libgit2 matches again for each folder above a path.
      "**/" + filled("a/", 97, "b"), "a/**/" + filled("a/", 95, "b"), "**/" + filled("a/", 96, "*b"),
      // Brackets told apart for each character a path holds.
      "**/" + filled("[[:alnum:]]*/", 97), filled("**/[!/]", 100), filled("[a-z]/**/", 100),
  };
  // Random ones, the same every run.
  const std::vector<std::string> pieces{"*", "*", "**", "a", "a", "b", "/", "/", "?", "[a]", "[!b]", "**/", "\\*"};
  std::mt19937 random(20241214);
  for (int i = 0; i < 150; ++i) {
    std::string rule;
    const std::size_t size = 10 + random() % 91;
    while (rule.size() < size) rule += pieces[random() % pieces.size()];
    rule.resize(size);
    if (rule.back() == '\\') rule.pop_back();
    rules.push_back(rule);
  }
  return rules;
}

std::vector<std::string> costly_paths() {
  return {filled("a", 255),       filled("a/", 254, "a"), filled("a/", 254, "b"), filled("aa/", 255),
          filled("a", 254, "b"),  filled("aaaaaaaaa/", 255), filled("a/", 200, filled("a", 54)),
          filled("ab/", 255),     filled("a/a", 255),
          filled("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./", 255),
          // As many folders as libgit2 is asked about, long-named.
          filled(std::string(14, 'a') + "/", 255, std::string(15, 'a')), filled("a/", 255, filled("a", 223))};
}

// The fastest of some answers: the cost of the answer, not of what else the machine ran.
double fastest_answer(project& one, const std::string& path, int rounds) {
  double fastest = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    one.engine.is_ignored(path, lacuret::path_kind::file);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, elapsed.count());
  }
  return fastest;
}

// The costliest answer met for rules of at most 100 characters and paths of at most 255: each pair asked three
// times, then the ten costliest fifty times more, for on a busy machine three may all be interrupted.
double search_the_worst(const fs::path& base) {
  struct answer {
    double ms;
    std::size_t rule;
    std::size_t path;
  };
  std::vector<answer> answers;
  const auto paths = costly_paths();
  const auto rules = costly_rules();
  const auto project_dir = [&base](std::size_t i) { return base / ("worst" + std::to_string(i)); };
  for (std::size_t i = 0; i < rules.size(); ++i) {
    project one(project_dir(i), rules[i] + "\n");
    for (std::size_t j = 0; j < paths.size(); ++j) answers.push_back({fastest_answer(one, paths[j], 3), i, j});
    fs::remove_all(project_dir(i));
  }
  // The ten costliest of those libgit2 answers and of those kuzo answers itself: one may hide the other.
  const auto answered_here = [&rules](const answer& a) {
    lacuret::ignore_rule_list alone;
    alone.add(rules[a.rule]);
    return alone.beyond_libgit2();
  };
  const auto costliest_first = [](const answer& a, const answer& b) { return a.ms > b.ms; };
  std::vector<answer> here;
  std::vector<answer> libgit2;
  for (const auto& a : answers) (answered_here(a) ? here : libgit2).push_back(a);
  std::vector<answer> worst_of;
  for (auto* side : {&here, &libgit2}) {
    std::sort(side->begin(), side->end(), costliest_first);
    side->resize(std::min<std::size_t>(side->size(), 10));
    for (auto& costly : *side) {
      project one(project_dir(costly.rule), rules[costly.rule] + "\n");
      costly.ms = std::min(costly.ms, fastest_answer(one, paths[costly.path], 50));
      fs::remove_all(project_dir(costly.rule));
    }
    std::sort(side->begin(), side->end(), costliest_first);
    if (!side->empty()) worst_of.push_back(side->front());
  }
  double worst = 0;
  for (const auto& costly : worst_of) {
    const std::string& rule = rules[costly.rule];
    const std::string& path = paths[costly.path];
    const char* side = answered_here(costly) ? "kuzo answers itself" : "left to libgit2 on paths of few folders";
    std::printf("worst answer of rules %s, %zu rules of at most 100 characters against %zu paths of at most 255: "
                "%.4f ms (bound 1 ms), rule \"%s\" (%zu characters), path \"%s\" (%zu characters)\n",
                side, rules.size(), paths.size(), costly.ms, rule.c_str(), rule.size(), path.c_str(), path.size());
    worst = std::max(worst, costly.ms);
  }
  return worst;
}
}  // namespace

// One rule and one path given: the answer, asked once after a first time (a count of instructions then shows
// the cost of one answer, whatever the machine's load), and the fastest of a few.
int ask_one(const fs::path& base, const std::string& rule, const std::string& path) {
  project one(base / "one", rule + "\n");
  one.engine.is_ignored(path, lacuret::path_kind::file);
  const auto [once_ms, ignored] = one.ask_once(path);
  double fastest = once_ms;
  for (int round = 0; round < 20; ++round) fastest = std::min(fastest, one.ask_once(path).first);
  std::printf("rule \"%s\" (%zu characters), path \"%s\" (%zu characters): %s, %.4f ms\n", rule.c_str(),
              rule.size(), path.c_str(), path.size(), ignored ? "ignored" : "not ignored", fastest);
  return 0;
}

int main(int argc, char** argv) {
  using kuzo_bench::median;
  const fs::path base = kuzo_bench::fresh_dir("kuzo-ignore-rule-bench");
  // No rule of the user's tool home joins in.
  fs::create_directories(base / "toolhome");
  ::setenv("KUZO_HOME_DIR", (base / "toolhome").c_str(), 1);
  ::unsetenv("QVVK_HOME_DIR");
  if (argc == 3) {
    const int status = ask_one(base, argv[1], argv[2]);
    fs::remove_all(base);
    return status;
  }

  project backtracking(base / "backtracking", "*a*a*a*a*a*a*a*a*b\n");
  project ordinary(base / "ordinary", "*.o\n");
  const std::string long_name(60, 'a');
  const std::string short_name(30, 'a');
  std::vector<double> long_times, short_times, ordinary_times;
  for (int round = 0; round < 15; ++round) {
    const auto [long_ms, long_ignored] = backtracking.ask(long_name);
    const auto [short_ms, short_ignored] = backtracking.ask(short_name);
    const auto [ordinary_ms, ordinary_ignored] = ordinary.ask(long_name);
    if (long_ignored || short_ignored || ordinary_ignored) {
      std::fprintf(stderr, "a name of \"a\" only was said ignored\n");
      return 1;
    }
    long_times.push_back(long_ms);
    short_times.push_back(short_ms);
    ordinary_times.push_back(ordinary_ms);
  }
  const double answer = median(long_times);
  std::printf("\n\"*a*a*a*a*a*a*a*a*b\" against 60 \"a\": %.4f ms an answer (bound 10 ms); %.2f times its cost on 30 "
              "\"a\"; %.2f times libgit2's answer for \"*.o\" on 60 \"a\"\n",
              answer, answer / median(short_times), answer / median(ordinary_times));
  const double worst = search_the_worst(base);
  fs::remove_all(base);
  return answer <= 10.0 && worst <= 1.0 ? 0 : 1;
}
