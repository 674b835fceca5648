/*
 * Checks the log streams from outside by running a probe executable through the shell, first into
 * a pipe and then on a pseudo-terminal, and comparing the text it prints. The remaining tests call
 * the stream, colour and symbol helpers inside this process. The symbol switches are process-wide,
 * so the test that flips them has to put them back.
 */
#include "console/log.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "console/symbols.hpp"
#include "console/termcolor.hpp"

namespace {
std::string probe() { return KUZO_LOG_PROBE; }

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The status is zero only if the command exited with 0. A failure is recorded here, but the text
  // is still returned for the caller's own checks.
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Log, PipeGetsMarkersButNoEscapes) {
  const std::string out = run(probe());
  // popen captures standard output alone, so this equality also pins that the error line goes
  // there. At the default verbosity of 1 the debug line is missing.
  EXPECT_EQ(out,
            "info line\n"
            "\u25CF [err] error line\n"
            "\u2714 [ok] success line\n"
            "plain line\n");
}

TEST(Log, VerbosityChoosesTheStreams) {
  EXPECT_TRUE(has(run(probe() + " 2"), "debug line\n"));
  EXPECT_EQ(run(probe() + " 0"), "plain line\n");  // nowhere_sink swallows, standard output still works
}

TEST(Log, TerminalGetsColours) {
  // `script` gives the probe a terminal as standard output and, with -e, passes on its exit status
  // for run() to check. The terminal turns "\n" into "\r\n", so the text is searched in pieces.
  const std::string out = run("script -qec '" + probe() + "' /dev/null </dev/null");
  EXPECT_TRUE(has(out, "\x1b[00m\x1b[33minfo line")) << out;
  EXPECT_TRUE(has(out, "\x1b[00m\x1b[31m\u25CF [err] error line")) << out;
  EXPECT_TRUE(has(out, "\x1b[00m\x1b[32m\u2714 [ok] success line")) << out;
  EXPECT_TRUE(has(out, "\x1b[00mplain line")) << out;  // reset_color on a terminal
  EXPECT_FALSE(has(out, "never shown")) << out;
}

TEST(Log, NowhereSinkStaysSilent) {
  std::ostream& sink = lacuret::log::nowhere_sink();
  sink << "a" << 1 << std::endl;
  // A stream without a buffer gets badbit back even from clear(), so the second write is dropped
  // as well.
  sink.clear();
  sink << "b";
  EXPECT_EQ(sink.rdbuf(), nullptr);
  EXPECT_TRUE(sink.bad());
  EXPECT_EQ(&sink, &lacuret::log::nowhere_sink());
}

TEST(TermColor, OnlyTerminalsOrMarkedStreamsGetEscapes) {
  std::ostringstream plain, marked;
  termcolor::_internal::set_colorized(marked, true);
  plain << termcolor::red << "x" << termcolor::reset;
  marked << termcolor::bold << termcolor::red << termcolor::green << termcolor::yellow << termcolor::cyan
         << termcolor::bright_magenta << termcolor::bright_white << termcolor::reset;
  EXPECT_EQ(plain.str(), "x");
  EXPECT_EQ(marked.str(), "\x1b[1m\x1b[31m\x1b[32m\x1b[33m\x1b[36m\x1b[95m\x1b[97m\x1b[00m");
  EXPECT_FALSE(termcolor::_internal::is_colorized(lacuret::log::nowhere_sink()));
}

TEST(ConsoleSymbols, BothFormsOfEverySymbol) {
  namespace cs = lacuret::console_symbols;
  struct row {
    const char* (*symbol)();
    std::string unicode, fallback;
  };
  const std::vector<row> rows = {
      {cs::dot, "\u25CF", "\u00B7"},          {cs::check_mark, "\u2714", "\u2713"},
      {cs::cross_mark, "\u274C", "\u00D7"},   {cs::gear, "\u2699\uFE0F", "\u00A4"},
      {cs::play, "\u25B6", "\u25BA"},         {cs::pause, "\u23F8", "||"},
      {cs::halo, "\U0001F607", "O:)"},        {cs::line_prefix, "\r\x1b[K", "\r"},
  };
  for (const bool utf8 : {true, false}) {
    cs::use_utf8_symbols = utf8;
    cs::use_vt100_escape = utf8;
    for (const auto& r : rows) EXPECT_EQ(r.symbol(), utf8 ? r.unicode : r.fallback);
  }
  // The switches are globals that outlive this test; left false, they would change the symbols
  // seen by later tests in the same process.
  cs::use_utf8_symbols = cs::use_vt100_escape = true;
}
}  // namespace
