// The console and the terminal together: a demo program in a pseudo-terminal,
// its screen read back cell by cell.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "console/cp437.h"
#include "drill_screen.h"
#include "pty_harness.h"
#include "terminal_checks.h"

namespace {

using testing_support::bar;
using testing_support::expect_restored;
using testing_support::Launch;
using testing_support::pty_black;
using testing_support::pty_blue;
using testing_support::pty_yellow;
using testing_support::PtySession;
using namespace std::chrono_literals;

Launch demo(std::string mode, int cols = 80, int rows = 25) {
  return Launch{CONSOLE_DEMO, {std::move(mode)}, "", {}, cols, rows};
}

// Started and showing its card.
void await_card(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("WORD")) << s.screen_text();
  s.settle();
}

TEST(TerminalScreen, CardIsYellowOnBlueCentredInEightyColumns) {
  PtySession s(demo("card"));
  await_card(s);
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  // The 40-column screen starts at terminal column 20; the card at its column 7.
  const std::string margin(26, ' ');
  EXPECT_EQ(s.row_text(9), margin + bar("╔", "═", "╗"));
  EXPECT_EQ(s.row_text(10), margin + "║" + std::string(24, ' ') + "║");
  EXPECT_EQ(s.row_text(11), margin + "║          WORD          ║");
  EXPECT_EQ(s.row_text(13), margin + bar("╚", "═", "╝"));
  for (auto [row, col] : {std::pair{9, 26}, {9, 51}, {11, 37}, {13, 40}, {0, 20}, {24, 59}}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    EXPECT_EQ(s.cell(row, col).fg, pty_yellow);
    EXPECT_EQ(s.cell(row, col).bg, pty_blue);
  }
  // Around the screen: the border colour, black.
  for (auto [row, col] : {std::pair{0, 0}, {12, 19}, {12, 60}, {24, 79}}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    EXPECT_EQ(s.cell(row, col).bg, pty_black);
  }
}

TEST(TerminalScreen, ColoursFollowWhatTheTerminalHas) {
  struct Case {
    const char* term;
    int fg, bg;  // yellow and blue
  };
  // 256 colours: fixed palette entries; 16 to 255 (rxvt-unicode has 88, with
  // a cube unlike xterm's): ANSI order; 8: yellow is brown made bold.
  for (const Case& c : {Case{"xterm-256color", pty_yellow, pty_blue}, Case{"rxvt-unicode", 11, 4},
                        Case{"xterm", 3, 4}}) {
    SCOPED_TRACE(c.term);
    Launch launch = demo("card");
    launch.env = {{"TERM", c.term}};
    PtySession s(launch);
    await_card(s);
    EXPECT_EQ(s.cell(9, 26).text, "╔");
    EXPECT_EQ(s.cell(9, 26).fg, c.fg);
    EXPECT_EQ(s.cell(9, 26).bg, c.bg);
  }
}

TEST(TerminalScreen, SmallerTerminalShowsTheTopRowsAndRedrawsOnResize) {
  PtySession s(demo("card", 80, 24));
  await_card(s);
  EXPECT_EQ(s.cell(9, 26).text, "╔");
  EXPECT_EQ(s.cell(23, 20).bg, pty_blue);  // row 24 of the screen on the last line

  s.resize(12, 50);  // rows 1-12 of the screen, 5 columns of border each side
  ASSERT_TRUE(s.wait_for([&] { return s.cell(9, 11).text == "╔"; })) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.cell(11, 22).text + s.cell(11, 23).text, "WO");
  EXPECT_EQ(s.cell(0, 4).bg, pty_black);
  EXPECT_EQ(s.cell(0, 5).bg, pty_blue);
  EXPECT_EQ(s.cell(11, 45).bg, pty_black);
}

TEST(TerminalScreen, EveryCodeShowsItsGlyphNeverAControlSequence) {
  PtySession s(demo("glyphs"));
  ASSERT_TRUE(s.wait_for([&] { return s.cell(8, 20 + 31).text != " "; })) << s.screen_text();
  s.settle();
  for (int code = 0; code < 256; ++code) {
    bool control = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
    if (control) continue;
    std::string want;
    console::append_utf8(want, console::cp437_glyph(static_cast<std::uint8_t>(code)));
    testing_support::ScreenCell c = s.cell(1 + code / 32, 20 + code % 32);
    EXPECT_EQ(c.text, want) << "code " << code;
    EXPECT_EQ(c.bg, pty_blue) << "code " << code;
  }
  // Nothing moved the cursor or scrolled: the rows around are blank.
  EXPECT_EQ(s.row_text(0), "");
  EXPECT_EQ(s.row_text(9), "");
}

TEST(TerminalScreen, BlinkingTextBlinksByTimer) {
  PtySession s(demo("blink"));
  ASSERT_TRUE(s.wait_for_text("BLINK"));
  EXPECT_EQ(s.cell(0, 20).fg, pty_yellow);
  ASSERT_TRUE(s.wait_for([&] { return s.cell(0, 20).text == " "; }, 3s));
  EXPECT_EQ(s.cell(0, 20).bg, pty_blue);
  ASSERT_TRUE(s.wait_for([&] { return s.cell(0, 20).text == "B"; }, 3s));
}

// Each row: what the terminal sends, and what a poll for the key gives.
struct KeyCase {
  const char* name;
  const char* bytes;
  const char* codes;
};

constexpr KeyCase key_cases[] = {
    {"letter", "a", "97"},
    {"Ctrl-C", "\x03", "3"},
    {"Ctrl-Z", "\x1a", "26"},
    {"Ctrl-backslash", "\x1c", "28"},
    {"Ctrl-S", "\x13", "19"},
    {"Ctrl-Q", "\x11", "17"},
    {"Enter", "\r", "13"},
    {"Backspace", "\x7f", "8"},
    {"Tab", "\t", "9"},
    {"F1", "\x1bOP", "0 59"},
    {"F5", "\x1b[15~", "0 63"},
    {"F12", "\x1b[24~", "0 134"},
    {"Shift-F1", "\x1b[1;2P", "0 84"},
    {"Ctrl-F1", "\x1b[1;5P", "0 94"},
    {"Alt-F1", "\x1b[1;3P", "0 104"},
    {"Up", "\x1bOA", "0 72"},
    {"Left", "\x1bOD", "0 75"},
    {"Home", "\x1bOH", "0 71"},
    {"PgDn", "\x1b[6~", "0 81"},
    {"Del", "\x1b[3~", "0 83"},
    {"Ctrl-Left", "\x1b[1;5D", "0 115"},
    {"Ctrl-Right", "\x1b[1;5C", "0 116"},
    {"Ctrl-Home", "\x1b[1;5H", "0 119"},
    {"Ctrl-PgDn", "\x1b[6;5~", "0 118"},
    {"Ctrl-PgUp", "\x1b[5;5~", "0 132"},
    {"Alt-A", "\x1b" "a", "0 30"},
    {"Alt-1", "\x1b" "1", "0 120"},
    {"e acute", "\xc3\xa9", "130"},
    {"smiley", "\xe2\x98\xba", "1"},
    // A letter the code page lacks still answers a key wait.
    {"euro sign, outside the code page, as a question mark", "\xe2\x82\xac", "63"},
    // Keys with no code: nothing shows, the next key is the next count.
    {"unknown sequence", "\x1b[99~b", "98"},
    {"Alt-Enter", "\x1b\rb", "98"},
    {"Ctrl-Up (8Dh, beyond the keys the console takes)", "\x1b[1;5Ab", "98"},
};

TEST(TerminalKeys, EachKeyArrivesAsItsPcCodes) {
  PtySession s(demo("card"));
  await_card(s);
  int count = 0;
  for (const KeyCase& k : key_cases) {
    SCOPED_TRACE(k.name);
    s.type(k.bytes);
    std::string want = "KEY " + std::to_string(++count) + ": " + k.codes;
    EXPECT_TRUE(s.wait_for([&] { return s.row_text(0) == std::string(20, ' ') + want; }))
        << "want " << want << ", screen shows " << s.row_text(0);
  }
  // Ctrl-C and its kin were keys, not signals: the program still runs.
  EXPECT_FALSE(s.wait_exit(std::chrono::milliseconds(100)));
}

TEST(TerminalKeys, EscEndsNormallyAndGivesTheTerminalBack) {
  PtySession s(demo("read"));
  await_card(s);
  s.type("\x01");  // Ctrl-A first, so Esc is known to arrive alone
  ASSERT_TRUE(s.wait_for_text("KEY 1: 1"));
  s.type("\x1b");
  auto status = s.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  expect_restored(s);
}

TEST(ErrorStop, ReportAndKeyPromptThenTheTerminalBack) {
  PtySession s(demo("error"));
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  std::string screen = s.screen_text();
  EXPECT_NE(screen.find("File not found in module MIRODANE at add"), std::string::npos) << screen;
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.wait_exit(std::chrono::milliseconds(300)));  // it waits for the key

  // Keys typed during the prompt's pause are thrown away: type until one counts.
  auto status = testing_support::type_until_exit(s, "x", 20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 53);
  expect_restored(s);
  // The report again, on the normal screen where it stays.
  EXPECT_NE(s.screen_text().find("File not found in module MIRODANE at address "),
            std::string::npos)
      << s.screen_text();
}

TEST(Session, SignalsGiveTheTerminalBackAndStillEndTheProgram) {
  for (auto [name, mode, sig] : {std::tuple{"SIGTERM", "card", SIGTERM},
                                 {"SIGHUP", "card", SIGHUP},
                                 {"abort", "abort", SIGABRT}}) {
    SCOPED_TRACE(name);
    PtySession s(demo(mode));
    await_card(s);
    if (sig != SIGABRT) s.send_signal(sig);
    auto status = s.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, sig);
    expect_restored(s);
  }
}

TEST(Session, StandardErrorIsHeldWhileTheScreenIsUpAndShownAfter) {
  PtySession s(demo("stderr"));
  await_card(s);
  const std::string message = "a message while the screen is up";
  EXPECT_EQ(s.screen_text().find(message), std::string::npos);
  s.type("x");
  auto status = s.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  expect_restored(s);
  EXPECT_NE(s.screen_text().find(message), std::string::npos) << s.screen_text();
}

TEST(NoTerminal, KeysAreStandardInputBytesAndTextGoesToStandardOutput) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  for (const Case& c : {Case{"Esc ends", "ab\x1bz", "HELLO\r\n97\r\n98\r\n27\r\n"},
                        Case{"end of input ends", "a", "HELLO\r\n97\r\n"},
                        Case{"nothing at all", "", "HELLO\r\n"}}) {
    SCOPED_TRACE(c.name);
    auto r = testing_support::run_piped(demo("text"), c.in);
    ASSERT_TRUE(r.status);
    EXPECT_TRUE(r.status->exited);
    EXPECT_EQ(r.status->code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(NoTerminal, ErrorReportGoesToStandardOutputWithoutTheKeyPrompt) {
  auto r = testing_support::run_piped(demo("error"), "");
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->code, 53);
  EXPECT_NE(r.out.find("\r\nFile not found in module MIRODANE at address "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Hit any key"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("\r\n"));
}

}  // namespace
