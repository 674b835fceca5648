#include "qeb/strict_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using qeb::lyra::options_exists;

std::pair<std::string, bool> check(std::vector<std::string> words, const std::vector<std::string>& names,
                                   bool dont_check = false) {
  words.insert(words.begin(), "kuzo");
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  return options_exists(static_cast<int>(argv.size()), argv.data(), names, dont_check);
}

std::string reported(const std::string& rest) { return "The option : '" + rest + "' does not exist in qvvk."; }

TEST(StrictOptions, WhatIsLeftIsReported) {
  const std::vector<std::string> names = {"-t", "--target"};
  struct row {
    std::vector<std::string> words;
    std::string rest;  // empty: passes
  };
  const std::vector<row> rows = {
      {{".", "-t", "linux-cxx17"}, ""},
      {{".", "-zzz"}, "-zzz"},
      {{".", "-tfoo"}, ""},
      {{".", "/t", "x"}, ""},
      {{".", "/target=x"}, ""},
      {{".", "--target:x"}, ""},
      {{".", "--tx"}, "-"},  // the inner -tx is taken as -t with a value
      {{".", "-t", "-x"}, "-x"},
      {{"my project dir", "-t", "a"}, ""},
      {{}, ""},
      {{".", "-a", "-b"}, "-a  -b"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.words));
    const auto [message, ok] = check(r.words, names);
    EXPECT_EQ(ok, r.rest.empty());
    EXPECT_EQ(message, r.rest.empty() ? "" : reported(r.rest));
    EXPECT_EQ(check(r.words, names, true), (std::pair<std::string, bool>{"", true}));
  }
}

TEST(StrictOptions, DoubleDashNameSwallowsEveryLongWord) {
  const std::vector<std::string> names = {"-t", "--target", "--"};
  EXPECT_TRUE(check({".", "--zzz"}, names).second);
  EXPECT_TRUE(check({"/anything", "."}, names).second);
  EXPECT_EQ(check({".", "-zzz"}, names).first, reported("-zzz"));
}

TEST(StrictOptions, CommandLineAndPattern) {
  const char* argv[] = {"kuzo", ".", "my dir", "-x a", "q\"b\\"};
  EXPECT_EQ(qeb::lyra::argv_to_full_cmdline(5, argv), " .  \"my dir\"  -x a  q\"b\\ ");
  const char* quoted[] = {"kuzo", "a \"b\\"};
  EXPECT_EQ(qeb::lyra::argv_to_full_cmdline(2, quoted), " \"a \\\"b\\\\\" ");
  EXPECT_EQ(qeb::lyra::create_regex({"-t"}),
            R"(((?:-t(( *)|=|:)(("[^"]*")|((?!-)[^ ]*)))|(?:/t(( *)|=|:)(("[^"]*")|((?!-)[^ ]*)))|)"
            R"((?<quoted> "[^"]+")|(?<pos_or_val> (?!-{1,2})[^ ]+))+)");
}
}  // namespace
