// The drill as its users meet it: the real program in a pseudo-terminal with a
// word list in a temporary directory, its screen read back cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "drill_checks.h"
#include "drill_screen.h"

namespace {

using testing_support::answer_prompt;
using testing_support::await_card;
using testing_support::bar;
using testing_support::card_up;
using testing_support::card_word;
using testing_support::drill_in;
using testing_support::drill_row;
using testing_support::expect_exit;
using testing_support::Launch;
using testing_support::numbered_words;
using testing_support::pty_black;
using testing_support::pty_blue;
using testing_support::pty_yellow;
using testing_support::PtySession;
using testing_support::TempDir;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Silent, and the card up for one to two seconds: quick, and long enough to read.
const std::vector<std::string> quick = {"1", "S"};

std::string glyphs(std::string_view bytes) {
  std::string out;
  for (char c : bytes) console::append_utf8(out, console::cp437_glyph(static_cast<std::uint8_t>(c)));
  return out;
}

// The exposure is over: the screen is blank and the answer key is awaited.
void await_blank(PtySession& s) {
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s) && s.screen_text().find_first_not_of(" \n") ==
                                                          std::string::npos; },
                         15s))
      << s.screen_text();
}

// n cells of drill row `row` from drill column `col` (both 1-based).
std::string cells(const PtySession& s, int row, int col, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s.cell(row - 1, testing_support::screen_left + col - 1 + i).text;
  return out;
}

void end_with_esc(PtySession& s) {
  await_blank(s);
  s.type("\x1b");
  expect_exit(s, 0);
}

TEST(DrillCard, BarsAndWordInTheirCellsYellowOnBlue) {
  TempDir dir;
  dir.write_words({"reading"});
  PtySession s(drill_in(dir, quick));
  await_card(s);
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  const std::string side(6, ' '), tail(8, ' ');
  EXPECT_EQ(drill_row(s, 10), side + bar("╔", "═", "╗") + tail);
  EXPECT_EQ(drill_row(s, 11), side + "║" + std::string(24, ' ') + "║" + tail);
  // Seven letters: (40 - 7) / 2 = 16.5 goes to the even column 16.
  EXPECT_EQ(drill_row(s, 12), side + "║        reading         ║" + tail);
  EXPECT_EQ(drill_row(s, 13), side + "║" + std::string(24, ' ') + "║" + tail);
  EXPECT_EQ(drill_row(s, 14), side + bar("╚", "═", "╝") + tail);
  for (int row : {1, 9, 15, 25}) EXPECT_EQ(drill_row(s, row), std::string(40, ' ')) << row;

  // Drill (row, column), 1-based: corners, the word, blank screen away from the card.
  for (auto [row, col] : {std::pair{10, 7}, {14, 32}, {12, 16}, {12, 22}, {1, 1}, {25, 40}}) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    testing_support::ScreenCell c = s.cell(row - 1, testing_support::screen_left + col - 1);
    EXPECT_EQ(c.fg, pty_yellow);
    EXPECT_EQ(c.bg, pty_blue);
  }
  for (auto [row, col] : {std::pair{0, 19}, {11, 60}, {24, 0}}) {
    EXPECT_EQ(s.cell(row, col).bg, pty_black) << "terminal row " << row << " col " << col;
  }
  end_with_esc(s);
}

TEST(DrillCard, WordLengthsAtTheEdgeOfTheScreen) {
  struct Case {
    const char* name;
    std::size_t length;
    int first_column;  // 1-based drill column
  };
  for (const Case& c : {Case{"one letter", 1, 20}, Case{"24 letters fill the card", 24, 8},
                        Case{"38 letters cover both side bars", 38, 1}}) {
    SCOPED_TRACE(c.name);
    std::string word;
    for (std::size_t i = 0; i < c.length; ++i) word += static_cast<char>('a' + i % 26);
    TempDir dir;
    dir.write_words({word});
    PtySession s(drill_in(dir, quick));
    await_card(s);
    const std::string row = drill_row(s, 12);
    EXPECT_EQ(cells(s, 12, c.first_column, static_cast<int>(c.length)), word) << row;
    if (c.first_column > 1) {  // what the word leaves to its left: blank, or the side bar
      EXPECT_EQ(cells(s, 12, c.first_column - 1, 1), c.length < 24 ? " " : "║");
    }
    if (c.length == 38) {
      EXPECT_EQ(row.find("║"), std::string::npos) << row;
    }
    end_with_esc(s);
  }
}

// A list saved as UTF-8 with a byte-order mark: the mark is not shown, and
// "niño" is four glyphs on the card, centred as a four-letter word.
TEST(DrillCard, Utf8WordListShowsItsLettersCentredByWhatThePupilSees) {
  TempDir dir;
  dir.write("wordlist.txt", "\xEF\xBB\xBFni\xC3\xB1o\r\n");
  PtySession s(drill_in(dir, quick));
  await_card(s);
  EXPECT_EQ(card_word(s), "niño");
  EXPECT_EQ(cells(s, 12, 18, 4), "niño") << drill_row(s, 12);
  end_with_esc(s);
}

TEST(DrillCard, ThirtyNineLettersStopWithIllegalFunctionCall) {
  TempDir dir;
  dir.write_words({std::string(39, 'x')});
  PtySession s(drill_in(dir, quick));
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system", 15s)) << s.screen_text();
  EXPECT_NE(
      testing_support::drill_text(s).find("Illegal function call in module MIRODANE at address "),
      std::string::npos)
      << s.screen_text();
  answer_prompt(s, 5);
}

TEST(DrillAnswers, MinusShowsTheSameWordAgainEveryTime) {
  TempDir dir;
  dir.write_words(numbered_words(100));
  PtySession s(drill_in(dir, quick));
  await_card(s);
  const std::string word = card_word(s);
  ASSERT_FALSE(word.empty());
  // A new draw would hit the same word one time in a hundred each.
  for (int repeat = 0; repeat < 3; ++repeat) {
    SCOPED_TRACE(repeat);
    await_blank(s);
    s.type("-");
    await_card(s);
    EXPECT_EQ(card_word(s), word);
  }
  end_with_esc(s);
}

TEST(DrillAnswers, PlusPraisesAndTheNextKeyGivesANewCard) {
  TempDir dir;
  dir.write_words({"cat"});
  PtySession s(drill_in(dir, quick));
  await_card(s);
  await_blank(s);
  s.type("+");
  ASSERT_TRUE(s.wait_for_text("VERY GOOD!!!", 15s)) << s.screen_text();
  s.settle(100ms);
  EXPECT_EQ(drill_row(s, 12), std::string(13, ' ') + "VERY GOOD!!!" + std::string(15, ' '));
  EXPECT_EQ(s.cell(11, testing_support::screen_left + 13).fg, pty_yellow);
  EXPECT_EQ(s.cell(11, testing_support::screen_left + 13).bg, pty_blue);
  EXPECT_FALSE(card_up(s));
  // The praise screen waits; Esc there is taken as any key, not as the end.
  EXPECT_FALSE(s.wait_exit(500ms));
  EXPECT_FALSE(card_up(s));
  s.type("\x1b");
  await_card(s);
  EXPECT_EQ(card_word(s), "cat");
  end_with_esc(s);
}

TEST(DrillAnswers, AnyOtherKeyGivesANewCard) {
  struct Case {
    const char* name;
    const char* bytes;
  };
  TempDir dir;
  dir.write_words({"cat"});
  PtySession s(drill_in(dir, quick));
  await_card(s);
  // Ctrl-C and Ctrl-\ are keys here, not signals; an arrow key is code 0.
  for (const Case& k : {Case{"letter", "x"}, Case{"Ctrl-C", "\x03"}, Case{"Ctrl-backslash", "\x1c"},
                        Case{"arrow", "\x1bOA"}, Case{"Enter", "\r"}}) {
    SCOPED_TRACE(k.name);
    await_blank(s);
    s.type(k.bytes);
    await_card(s);
    EXPECT_FALSE(s.wait_exit(0ms));
  }
  end_with_esc(s);
}

// Cards chained by typed-ahead keys begin on a whole second, so with an
// exposure of 1 each card after the first lasts exactly two seconds.
TEST(DrillAnswers, TwoKeysTypedDuringAnExposureAnswerThisCardAndTheNext) {
  TempDir dir;
  dir.write_words({"cat"});
  PtySession s(drill_in(dir, quick));
  await_card(s);
  const auto first_card = SteadyClock::now();
  s.type("x+");
  ASSERT_TRUE(s.wait_for_text("VERY GOOD!!!", 15s)) << s.screen_text();
  // "x" ends the first card (1 to 2 s), "+" the second (2 s more); "+" taken
  // by the first card would praise after 2 s at the latest.
  const double seconds =
      std::chrono::duration<double>(SteadyClock::now() - first_card).count();
  EXPECT_GT(seconds, 2.5);
  s.type("y");
  await_card(s);
  end_with_esc(s);
}

TEST(DrillEnd, MissingWordListReportsFileNotFoundAndExits53) {
  TempDir dir;  // no wordlist.txt
  PtySession s(drill_in(dir, quick));
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system", 15s)) << s.screen_text();
  const std::string on_screen = testing_support::drill_text(s);
  EXPECT_NE(on_screen.find("File not found in module MIRODANE at address "), std::string::npos)
      << s.screen_text();
  EXPECT_TRUE(s.alt_screen());
  answer_prompt(s, 53);
  // Standard error is this terminal too: the report stays after the screen goes.
  const std::string after = s.screen_text();
  EXPECT_NE(after.find("File not found in module MIRODANE at address "), std::string::npos)
      << after;
  EXPECT_EQ(after.find("Hit any key"), std::string::npos) << after;
}

TEST(DrillEnd, NoDrawableWordEndsWithAMessage) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Empty slots only, or words beyond slot 200 that are never drawn.
  std::string late(200, ',');
  late += "late\r\n";
  for (const Case& c : {Case{"empty file", ""}, Case{"commas and blank lines", ",,\r\n\r\n"},
                        Case{"only words past slot 200", late}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("wordlist.txt", c.bytes);
    PtySession s(drill_in(dir, quick));
    auto status = s.wait_exit(15s);
    ASSERT_TRUE(status) << s.screen_text();
    EXPECT_TRUE(status->exited);
    EXPECT_NE(status->code, 0);
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_NE(s.screen_text().find("wordlist.txt has no word to show"), std::string::npos)
        << s.screen_text();
  }
}

// Control bytes in a word are glyphs on the card: they clear nothing, set no
// title, switch no screen and move no cursor.
TEST(DrillCard, ControlBytesInAWordShowAsGlyphs) {
  const std::string word = "\x1b[2J\x1b]0;title\x07\x1b[?1049l\x1b[?25h\x08\x0e\x9b" "5n\x7f";
  TempDir dir;
  dir.write("wordlist.txt", word + "\r\n");
  PtySession s(drill_in(dir, quick));
  await_card(s);
  // Every byte is its glyph but the bell (7), which sounds and shows nothing.
  std::string shown = word;
  std::erase(shown, '\x07');
  const int length = static_cast<int>(shown.size());
  // 34 bytes, the bell counted: the word starts at column (40 - 34) / 2 = 3.
  ASSERT_EQ(word.size(), 34u);
  EXPECT_EQ(cells(s, 12, 3, length), glyphs(shown))
      << drill_row(s, 12);
  EXPECT_EQ(cells(s, 10, 7, 3), "╔══");
  EXPECT_EQ(cells(s, 14, 30, 3), "══╝");
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.title(), "");
  end_with_esc(s);
  EXPECT_EQ(s.title(), "");
}

TEST(DrillEnd, EscEndsWithStatusZeroAndTheTerminalBack) {
  TempDir dir;
  dir.write_words({"cat", "dog"});
  PtySession s(drill_in(dir, {"-1"}));  // no wait: the card goes at once
  await_blank(s);
  s.type("\x1b");
  expect_exit(s, 0);
}

// The drill in the terminal with its standard error into a file of the
// directory, read once it has ended.
Launch with_stderr_to_file(const TempDir& dir, std::vector<std::string> args) {
  Launch launch = drill_in(dir, {});
  launch.program = "/bin/bash";
  launch.args = {"-c", "exec \"$0\" \"$@\" 2>stderr.txt", MIRODANE};
  for (std::string& a : args) launch.args.push_back(std::move(a));
  return launch;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* hint_start = "mirodane: wordlist.txt has Unix line ends (LF)";

// Lines saved with Unix line ends run together, as always; when the drill
// ends, standard error names the cause last, after any report.
TEST(DrillEnd, UnixLineEndsAreNamedOnStandardErrorAtTheEnd) {
  {
    SCOPED_TRACE("ten short words: one word too long for the card");
    TempDir dir;
    std::string bytes;
    for (int n = 0; n < 10; ++n) bytes += "word" + std::to_string(n) + "\n";
    dir.write("wordlist.txt", bytes);
    PtySession s(with_stderr_to_file(dir, quick));
    ASSERT_TRUE(s.wait_for_text("Hit any key to return to system", 15s)) << s.screen_text();
    EXPECT_NE(testing_support::drill_text(s).find("Illegal function call"), std::string::npos);
    answer_prompt(s, 5);
    const std::string err = file_text(dir.file("stderr.txt"));
    const auto report = err.find("Illegal function call in module MIRODANE");
    const auto hint = err.find(hint_start);
    ASSERT_NE(report, std::string::npos) << err;
    ASSERT_NE(hint, std::string::npos) << err;
    EXPECT_LT(report, hint) << err;
    EXPECT_TRUE(err.ends_with("mirodane --check\n")) << err;
    EXPECT_EQ(std::count(err.begin() + static_cast<long>(hint), err.end(), '\n'), 1) << err;
  }
  {
    SCOPED_TRACE("three short words: one joined word, Esc");
    TempDir dir;
    dir.write("wordlist.txt", "cat\ndog\nemu\n");
    PtySession s(with_stderr_to_file(dir, quick));
    await_card(s);
    EXPECT_EQ(card_word(s), "catdogemu");
    end_with_esc(s);
    EXPECT_TRUE(file_text(dir.file("stderr.txt")).starts_with(hint_start))
        << file_text(dir.file("stderr.txt"));
  }
  {
    SCOPED_TRACE("the same words with CR LF: no hint");
    TempDir dir;
    dir.write_words({"cat", "dog", "emu"});
    PtySession s(with_stderr_to_file(dir, quick));
    await_card(s);
    end_with_esc(s);
    EXPECT_EQ(file_text(dir.file("stderr.txt")), "");
  }
}

// --check reads the list and answers on standard output, with no screen.
TEST(WordListCheck, PrintsTheTableAndTheSummaryWithoutAScreen) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\ndog\r\n,\xEF\xBF\xBD\r\n");
  PtySession s(with_stderr_to_file(dir, {"--check"}));
  auto status = s.wait_exit(15s);
  ASSERT_TRUE(status) << s.screen_text();
  EXPECT_EQ(status->code, 0);
  EXPECT_FALSE(s.alt_screen());
  const std::string screen = s.screen_text();
  EXPECT_NE(screen.find("   1       6  shown; contains line feeds that joined lines  catdog"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("   2       0  empty slot (never drawn)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("2 words can be drawn; line ends: mixed (2 CR LF, 0 CR, 1 LF only)"),
            std::string::npos)
      << screen;
  EXPECT_EQ(file_text(dir.file("stderr.txt")), "");

  TempDir empty;  // no wordlist.txt
  auto r = testing_support::run_piped(drill_in(empty, {"--check"}), "", 10s);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->code, 53);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mirodane: wordlist.txt: File not found (run-time error 53)\n");
}

TEST(NoTerminal, RedirectedRunGoesThroughCardsPraiseAndEnd) {
  TempDir dir;
  dir.write_words({"zebra"});
  // Keys as bytes: a new word, praise, its key, a repeat, then the end of input.
  auto r = testing_support::run_piped(drill_in(dir, {"-1", "S"}), "x+y-", 20s);
  ASSERT_TRUE(r.status) << r.out;
  EXPECT_TRUE(r.status->exited);
  EXPECT_EQ(r.status->code, 0);
  EXPECT_NE(r.out.find("VERY GOOD!!!"), std::string::npos) << r.out;
  // A card per answer: x, +, - after the praise, and the repeat the end of input answers.
  std::size_t cards = 0;
  for (auto at = r.out.find("zebra"); at != std::string::npos; at = r.out.find("zebra", at + 1))
    ++cards;
  EXPECT_EQ(cards, 4u) << r.out;
  // The bars go out as the code page's bytes, with no terminal codes around them.
  EXPECT_NE(r.out.find("\xC9\xCD\xCD"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

}  // namespace
