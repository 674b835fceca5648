/*
 * Checks how unknown options are found: the arguments are joined into one line, a pattern built
 * from the known names erases what it recognises, and the remainder is reported. The check helper
 * drives options_exists with a prepared argv, while later tests look at the joined line and the
 * pattern by themselves. The last test holds the compiled pattern against the written one on
 * random command lines.
 */
#include "qeb/strict_options.hpp"

#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <random>

#include <string>
#include <vector>

namespace {
using qeb::lyra::options_exists;

std::pair<std::string, bool> check(std::vector<std::string> words, const std::vector<std::string>& names,
                                   bool dont_check = false) {
  // The program name must be inserted before the pointers are collected, since inserting moves the
  // strings. The words are a copy, so the caller's row stays as it was.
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
  // Every word has a blank on each side in the joined line, so -a and -b leave "-a  -b" with two
  // blanks between them, the outer ones trimmed. A value cannot start with a dash: in "-t -x" the
  // -x is left over.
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
    // With dont_check set, even rows with leftovers pass and give no message.
    EXPECT_EQ(check(r.words, names, true), (std::pair<std::string, bool>{"", true}));
  }
}

TEST(StrictOptions, DoubleDashNameSwallowsEveryLongWord) {
  // The name "--" takes the rest of the word as its value, so --zzz is consumed as "--" plus
  // "zzz"; -zzz has one dash and stays.
  const std::vector<std::string> names = {"-t", "--target", "--"};
  EXPECT_TRUE(check({".", "--zzz"}, names).second);
  EXPECT_TRUE(check({"/anything", "."}, names).second);
  EXPECT_EQ(check({".", "-zzz"}, names).first, reported("-zzz"));
}

TEST(StrictOptions, CommandLineAndPattern) {
  // Only a word that holds a blank and does not start with a dash is quoted: "-x a" stays bare.
  // Quotes and backslashes are escaped only inside a quoted word.
  const char* argv[] = {"kuzo", ".", "my dir", "-x a", "q\"b\\"};
  EXPECT_EQ(qeb::lyra::argv_to_full_cmdline(5, argv), " .  \"my dir\"  -x a  q\"b\\ ");
  const char* quoted[] = {"kuzo", "a \"b\\"};
  EXPECT_EQ(qeb::lyra::argv_to_full_cmdline(2, quoted), " \"a \\\"b\\\\\" ");
  EXPECT_EQ(qeb::lyra::create_regex({"-t"}),
            R"(((?:-t(( *)|=|:)(("[^"]*")|((?!-)[^ ]*)))|(?:/t(( *)|=|:)(("[^"]*")|((?!-)[^ ]*)))|)"
            R"((?<quoted> "[^"]+")|(?<pos_or_val> (?!-{1,2})[^ ]+))+)");
}
TEST(StrictOptions, TheCompiledPatternRemovesWhatTheWrittenOneRemoves) {
  const std::vector<std::string> names = {"-t", "--target", "-j", "--jobs", "-v", "--verbose", "--", "-C", "-o"};
  const std::vector<std::string> words = {"-t", "-tfoo", "--target=x", "--target:", "/t", "/target", "x", "my dir",
                                          "\"q\"", "-zzz", "--zz", "-", "-j4", "--jobs", "4", "/x", "=", ":",
                                          "-v-t", "--tx", "-C", "Debug", "-o", "-", "a\"b", "-ox"};
  const boost::regex written(qeb::lyra::create_regex(names), boost::regex::perl);
  const boost::regex compiled(qeb::lyra::compiled_regex(names), boost::regex::perl);
  // Guards the comparison below, which would prove nothing if both patterns were the same text.
  EXPECT_NE(qeb::lyra::compiled_regex(names), qeb::lyra::create_regex(names));
  // The fixed seed repeats the same 3000 lines on every run, each with 0 to 6 words after the
  // program name.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<const char*> argv = {"kuzo"};
    const auto count = random() % 7;
    for (unsigned i = 0; i < count; ++i) argv.push_back(words[random() % words.size()].c_str());
    const auto line = qeb::lyra::argv_to_full_cmdline(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(boost::regex_replace(line, compiled, "", boost::format_all),
              boost::regex_replace(line, written, "", boost::format_all))
        << line;
  }
  // Names holding pattern syntax keep the written pattern.
  EXPECT_EQ(qeb::lyra::compiled_regex({"-t", "-a|b"}), qeb::lyra::create_regex({"-t", "-a|b"}));
}
}  // namespace
