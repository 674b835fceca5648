/*
 * Runs the spinner on in-memory streams and compares the exact characters it draws, blanks and
 * leaves behind, then repeats the main checks through a probe on a real pipe and terminal. While
 * launched, the spinner draws from its own thread, so tests that look at the text during a run use
 * written_text, and those with an ostringstream read it only after stop() or destruction. The
 * probe also serves to check the switching of terminal echo, and the last test pins the frame
 * lists.
 */
#include "console/spin_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/log.hpp"
#include "console/spinner_symbols.hpp"
#include "console/stdin_echo.hpp"
#include "console/termcolor.hpp"
#include "tests/support/console_text.hpp"
#include "tests/support/written_text.hpp"

namespace {
using namespace std::chrono_literals;

// Two characters, the symbol and a blank, although it takes four bytes in UTF-8. The blanking
// widths in these tests count characters, not bytes.
const std::string hourglass = "\u23F3 ";
const std::string dots = "\u25CF\u25CF\u25CF";
// Blanking of the final line: prefix 2 + brackets 2 + text 3 + width 10 + 1.
const std::string final_blanks = "\r" + std::string(18, ' ');

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size check comes first because the unsigned subtraction would wrap around for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t frames_in(const std::string& text) {
  std::size_t frames = 0;
  // The final line begins with the same prefix, so the count equals the number of frames only
  // while stop() has not been called.
  for (auto at = text.find("\r" + hourglass); at != std::string::npos; at = text.find("\r" + hourglass, at + 1))
    ++frames;
  return frames;
}

// Frames come with time: a test waits for a number of them rather than for a time.
void wait_for_frames(kuzo_test::written_text& written, std::size_t count) {
  written.wait_until([&](const std::string& text) { return frames_in(text) >= count; });
}

TEST(Spinner, FramesSlideTheDotsAndTheFinalLineReplacesThem) {
  kuzo_test::written_text written;
  std::ostream out(&written);
  {
    cli_widgets::spin_loader spinner(out);
    spinner.period = 1ms;  // many frames in a short wait
    spinner.launch();
    wait_for_frames(written, 3);
    spinner.stop("built", false);
  }  // an explicit stop leaves nothing for the destructor
  const std::string text = written.text();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The band between the brackets is the text plus 10 blanks, 13 wide for three dots. The first
  // frame has 1 blank before and 9 after the dots, the next one 2 and 8, so the closing bracket
  // stays in place.
  EXPECT_EQ(text.rfind("\r" + hourglass + "{ " + dots + std::string(9, ' ') + "}", 0), 0u) << text;
  EXPECT_NE(text.find("\r" + hourglass + "{  " + dots + std::string(8, ' ') + "}"), std::string::npos) << text;
  // The thread blanks its own line (prefix, brackets and the 13-wide band), then stop() writes the final line.
  EXPECT_TRUE(ends_with(text, "\r" + std::string(17, ' ') + final_blanks + "\r" + hourglass + "built\n")) << text;
}

// Text printed while the spinner runs reads the same however many frames were drawn once they are taken out, in
// colour or not, because each frame is written whole.
TEST(Spinner, WithoutItsFramesTheTextIsTheSameHoweverLongTheStepTook) {
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    std::vector<std::string> shown;
    for (const std::size_t frames : {1u, 2u, 5u}) {
      kuzo_test::written_text written;
      std::ostream out(&written);
      termcolor::_internal::set_colorized(out, colour);
      cli_widgets::spin_loader spinner(out);
      spinner.period = 1ms;
      out << "scanning ";
      spinner.launch();
      wait_for_frames(written, frames);
      out << "found ";
      // The count runs from the start of the text, so this waits for 2 * frames in total, not for
      // that many more after "found ".
      wait_for_frames(written, 2 * frames);
      out << "3 files\n";
      spinner.stop("done.", false);
      const auto writes = written.writes();
      const auto whole_frames = std::count_if(writes.begin(), writes.end(), [](const std::string& write) {
        // A write counts if it is not empty but vanishes once whole frames are removed. A frame
        // sent in several pieces would leave remains in each write and lower the count.
        return !write.empty() && kuzo_test::without_spinner_frames(write).empty();
      });
      EXPECT_GE(whole_frames, static_cast<std::ptrdiff_t>(2 * frames)) << "frames written in pieces";
      shown.push_back(kuzo_test::without_spinner_frames(written.text()));
    }
    const std::string colour_on = colour ? "\x1b[32m" : "", colour_off = colour ? "\x1b[00m" : "";
    // The drawing thread resets the colour and blanks its 17 columns (prefix 2, brackets 2, band
    // 13). Then stop() switches to green, blanks 18 columns, writes the line and resets again.
    // Without colour both escapes are empty strings.
    EXPECT_EQ(shown[0], "scanning found 3 files\n" + colour_off + "\r" + std::string(17, ' ') + colour_on +
                            final_blanks + "\r" + hourglass + "done.\n" + colour_off);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
  }
}

TEST(Spinner, ShortStepStillShowsOneFrame) {
  std::ostringstream out;
  cli_widgets::spin_loader spinner(out);
  spinner.launch();
  // stop() may be called before the new thread has had a chance to run, so the first frame must
  // not depend on how long the step lasts.
  spinner.stop("ok", false);
  EXPECT_EQ(out.str().rfind("\r" + hourglass + "{ " + dots, 0), 0u) << out.str();
}

TEST(Spinner, StopWithoutLaunchPrintsOnlyTheFinalLineInItsColour) {
  std::ostringstream plain, failed, succeeded;
  termcolor::_internal::set_colorized(failed, true);
  termcolor::_internal::set_colorized(succeeded, true);
  // The second argument of stop() marks a failure and selects red instead of green. Each spinner
  // is a temporary destroyed at the end of its statement, which must add nothing after the final
  // line.
  cli_widgets::spin_loader(plain).stop("nothing ran", true);
  cli_widgets::spin_loader(failed).stop("broken", true);
  cli_widgets::spin_loader(succeeded).stop("fine", false);
  EXPECT_EQ(plain.str(), final_blanks + "\r" + hourglass + "nothing ran\n");
  EXPECT_EQ(failed.str(), "\x1b[31m" + final_blanks + "\r" + hourglass + "broken\n\x1b[00m");
  EXPECT_EQ(succeeded.str(), "\x1b[32m" + final_blanks + "\r" + hourglass + "fine\n\x1b[00m");
}

TEST(Spinner, DestroyedWhileRunningEndsWithDone) {
  std::ostringstream out;
  termcolor::_internal::set_colorized(out, true);
  {
    cli_widgets::spin_loader spinner(out);
    spinner.launch();
    std::this_thread::sleep_for(100ms);
  }
  const std::string text = out.str();
  EXPECT_NE(text.find("\r" + hourglass + "\x1b[32m{\x1b[00m\x1b[33m " + dots), std::string::npos) << text;
  // The destructor ends a running spinner as a success, in green and with the text "done.".
  EXPECT_TRUE(ends_with(text, "\x1b[32m" + final_blanks + "\r" + hourglass + "done.\n\x1b[00m")) << text;
}

TEST(Spinner, CallerTextMakesALongerBandAndASecondStopRepeatsTheLine) {
  std::ostringstream out;
  cli_widgets::spin_loader spinner(out);
  spinner.text = L"compiling";
  spinner.launch();
  spinner.stop("a", false);
  // No thread is running any more, so this call only blanks and writes its own line. The stream is
  // not colorized, so the failure flag leaves no trace in the text.
  spinner.stop("b", true);
  // Prefix 2, brackets 2, the nine letters of "compiling", width 10 and 1 more make 24 columns.
  const std::string blanks = "\r" + std::string(2 + 2 + 9 + 10 + 1, ' ');
  EXPECT_EQ(out.str().rfind("\r" + hourglass + "{ compiling" + std::string(9, ' ') + "}", 0), 0u) << out.str();
  EXPECT_TRUE(ends_with(out.str(), blanks + "\r" + hourglass + "a\n" + blanks + "\r" + hourglass + "b\n"));
}

TEST(Spinner, SilentSinkStillStartsAndStops) {
  cli_widgets::spin_loader spinner(lacuret::log::nowhere_sink());
  spinner.launch();
  spinner.launch();  // already running: ignored rather than leaking a second thread
  spinner.stop("x", false);
  spinner.launch();  // may run again once stopped
  spinner.stop("y", false);
  EXPECT_EQ(lacuret::log::nowhere_sink().rdbuf(), nullptr);
}

TEST(Spinner, RealStandardOutput) {
  const std::string probe = KUZO_WIDGETS_PROBE;
  const std::string piped = run(probe + " spin");
  EXPECT_EQ(piped.find('\x1b'), std::string::npos);
  EXPECT_TRUE(ends_with(piped, final_blanks + "\r" + hourglass + "done.\n")) << piped;
  const std::string terminal = run("script -qec '" + probe + " spin' /dev/null </dev/null");
  // The newline after "done." is left out of the search because the terminal turns it into "\r\n".
  EXPECT_NE(terminal.find("\x1b[32m\r" + std::string(18, ' ') + "\r" + hourglass + "done."), std::string::npos)
      << terminal;
}

TEST(StdinEcho, HidesAndShowsTypedCharactersOnATerminal) {
  // The probe's standard input is the pseudo-terminal made by `script`, even though `script`
  // itself reads from /dev/null.
  const std::string out = run("script -qec '" + std::string(KUZO_WIDGETS_PROBE) + " echo' /dev/null </dev/null");
  const auto hidden = out.find("hidden:"), shown = out.find("shown:");
  ASSERT_NE(hidden, std::string::npos) << out;
  ASSERT_NE(shown, std::string::npos) << out;
  // stty prints "-echo" when echo is off and "echo" when it is on. The surrounding blanks keep
  // longer setting names such as "echoe" from matching.
  EXPECT_NE(out.substr(hidden, shown - hidden).find(" -echo "), std::string::npos) << out;
  EXPECT_NE(out.substr(shown).find(" echo "), std::string::npos) << out;
  EXPECT_EQ(out.substr(shown).find(" -echo "), std::string::npos) << out;
}

TEST(StdinEcho, NotATerminalIsIgnored) {
  // The redirection adds the complaints of stty to the captured text. run() also expects exit
  // status 0, so switching the echo off a terminal must not end the probe.
  const std::string out = run(std::string(KUZO_WIDGETS_PROBE) + " echo </dev/null 2>&1");
  EXPECT_NE(out.find("hidden:"), std::string::npos) << out;
  EXPECT_NE(out.find("shown:"), std::string::npos) << out;
}

TEST(SpinnerSymbols, FrameListsInOrder) {
  namespace s = cli_widgets::spinner_symbols;
  EXPECT_EQ(s::symbols_angles, (std::vector<std::string>{"┤", "┘", "┴", "└", "├", "┌", "┬", "┐"}));
  // An assertion that ends the test, because front() and back() are undefined on an empty list.
  // The clocks start at twelve and end at eleven.
  ASSERT_EQ(s::symbols_clocks.size(), 12u);
  EXPECT_EQ(s::symbols_clocks.front(), "\U0001F55B");
  EXPECT_EQ(s::symbols_clocks.back(), "\U0001F55A");
  EXPECT_EQ(s::symbols_bars_vertical.size(), 14u);
  EXPECT_EQ(s::symbols_bars_horizontal.size(), 13u);
  // Each shape is listed twice in a row, so it stays for two frames.
  EXPECT_EQ(s::symbols_circles, (std::vector<std::string>{"◡", "◡", "⊙", "⊙", "◠", "◠"}));
}
}  // namespace
