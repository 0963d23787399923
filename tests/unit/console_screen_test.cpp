// Writing, scrolling, cursor placement, colours and width changes on the
// screen model, read back as pictures.
#include <gtest/gtest.h>

#include <string>

#include "console/screen_text.h"
#include "console_test_rig.h"

namespace {

using console::Cell;
using console_test::error_of;
using console_test::Rig;

// The code of "Illegal function call", which error_of gives back when the console refuses an
// argument.
constexpr int illegal = 5;

// n must not be negative, as the cast would turn it into an enormous length.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(ConsoleWrite, FortyCharactersLeaveAPendingWrapThatTheNextCharacterTakes) {
  Rig rig;
  rig.con.write_text(repeat('a', 40), false);
  EXPECT_EQ(rig.con.cursor_row(), 1);
  // Column 41 is one past the edge: the row is full, but the move to row 2 is put off until
  // something more is written.
  EXPECT_EQ(rig.con.cursor_column(), 41);
  // A one-character string at the pending wrap: the fit check gives one new line.
  rig.con.write_text("b", false);
  EXPECT_EQ(rig.con.cell(2, 1).ch, 'b');
  EXPECT_EQ(rig.con.cursor_row(), 2);
  EXPECT_EQ(rig.con.cursor_column(), 2);
}

// The line end uses up the pending wrap. If both counted, the cursor would land on row 3.
TEST(ConsoleWrite, LineEndAfterTheLastColumnMovesDownOnce) {
  Rig rig;
  rig.con.write_text(repeat('a', 40), true);
  EXPECT_EQ(rig.con.cursor_row(), 2);
  EXPECT_EQ(rig.con.cursor_column(), 1);
}

TEST(ConsoleWrite, FitCheckStartsAStringThatDoesNotFitOnTheNextLine) {
  struct Case {
    const char* name;
    int column;
    int length;
    int start_row;
    int start_column;
  };
  // A string that starts past column 1 and would run beyond column 40 first moves to a new line:
  // ten at column 35 would end at 44, ten at column 31 end at 40 exactly. From column 1 there is
  // nothing to gain by moving, so a long string stays and wraps.
  const Case cases[] = {
      {"ten at column 35 moves down", 35, 10, 2, 1},
      {"ten at column 31 just fits", 31, 10, 1, 31},
      {"fifty at column 1 stays and wraps", 1, 50, 1, 1},
      {"256 at column 2 moves down however short the line", 2, 256, 2, 1},
      {"300 at column 1 stays", 1, 300, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.con.place_cursor(1, c.column);
    rig.con.write_text(repeat('x', c.length), false);
    EXPECT_EQ(rig.con.cell(c.start_row, c.start_column).ch, 'x');
    // A blank cell just before the start proves that the text begins there and not further left.
    if (c.start_column > 1) {
      EXPECT_EQ(rig.con.cell(c.start_row, c.start_column - 1).ch, ' ');
    }
    int end = (c.start_row - 1) * 40 + c.start_column - 1 + c.length;  // cells before the cursor
    // The - 1 keeps a full row on its own row as a pending wrap. Ten at column 31 give end = 40,
    // so row 39 / 40 + 1 = 1 and column 39 % 40 + 2 = 41. Ten moved down from column 35 give end =
    // 50, so row 2, column 11.
    EXPECT_EQ(rig.con.cursor_row(), (end - 1) / 40 + 1);
    EXPECT_EQ(rig.con.cursor_column(), (end - 1) % 40 + 2);
  }
}

// An empty string needs no cell, so it must not trigger the new line that "b" gets in the first
// test.
TEST(ConsoleWrite, EmptyStringAtThePendingWrapStaysThere) {
  Rig rig;
  rig.con.write_text(repeat('a', 40), false);
  rig.con.write_text("", false);
  EXPECT_EQ(rig.con.cursor_row(), 1);
  EXPECT_EQ(rig.con.cursor_column(), 41);
}

TEST(ConsoleWrite, NewLineScrollsTheTextWindowAndNeverTheLastRow) {
  // With 4 rows the text window is rows 1 to 3, and row 4 lies outside it.
  Rig rig({.rows = 4});
  rig.con.place_cursor(4, 1);
  rig.con.write_text("last", false);
  rig.con.place_cursor(1, 1);
  rig.con.write_text("one", true);
  rig.con.write_text("two", true);
  rig.con.write_text("three", true);  // on the bottom row of the window: scrolls
  // The line end after "three" pushes "one" off the top and leaves row 3 blank for the cursor,
  // while "last" on row 4 does not move.
  EXPECT_EQ(console::screen_text(rig.con), "two\nthree\n\nlast\n");
  EXPECT_EQ(rig.con.cursor_row(), 3);

  // From the last row a new line lands on the bottom of the window and scrolls.
  rig.con.place_cursor(4, 5);
  rig.con.write_text("", true);
  EXPECT_EQ(console::screen_text(rig.con), "three\n\n\nlast\n");
  EXPECT_EQ(rig.con.cursor_row(), 3);
  EXPECT_EQ(rig.con.cursor_column(), 1);
}

TEST(ConsoleWrite, ScrolledInRowTakesTheCurrentColours) {
  Rig rig({.rows = 3});
  rig.con.set_colours(14, 1);
  rig.con.place_cursor(2, 1);
  rig.con.write_text("", true);
  // The text window here is rows 1 and 2, so the new line on row 2 scrolls. The row that comes in
  // is painted 1E; the others keep 07, as setting colours repaints nothing. Each line gives an
  // attribute in hex and the number of cells that have it.
  EXPECT_EQ(console::attribute_text(rig.con), "07x40\n1Ex40\n07x40\n");
}

TEST(ConsoleWrite, TabWritesSpacesToTheNextStop) {
  struct Case {
    int column;
    int spaces;
  };
  // Stops lie 8 columns apart, at 1, 9, 17 and so on: from column 8 one space reaches 9, from
  // column 9 eight reach 17. At column 40 the single space fills the row and leaves a pending wrap
  // at 41.
  for (Case c : {Case{1, 8}, Case{8, 1}, Case{9, 8}, Case{40, 1}}) {
    SCOPED_TRACE(c.column);
    Rig rig;
    rig.con.set_colours(14, 1);  // the tab's spaces are written, so they take the colour
    rig.con.place_cursor(1, c.column);
    rig.con.write_text("\t", false);
    EXPECT_EQ(rig.con.cursor_column(), c.column + c.spaces);
    int written = 0;
    // A written space and an untouched cell look alike, so they are told apart by attribute: 1E
    // for written, 07 for untouched. Each match adds 1.
    for (int col = 1; col <= 40; ++col) written += rig.con.cell(1, col).attr == 0x1E;
    EXPECT_EQ(written, c.spaces);
  }
}

// LF and CR do the same, a full new line. Left and right run on across row ends inside the text
// window, so left from (2,1) goes to (1,40). None of the four arrow codes crosses between the
// window and the last row; at such an edge the cursor stays put.
TEST(ConsoleWrite, ControlCharactersMoveTheCursorAndWriteNothing) {
  struct Case {
    const char* name;
    char c;
    int row, column;        // from
    int to_row, to_column;  // to
  };
  // A 4-row screen: text window rows 1-3, last row 4.
  const Case cases[] = {
      {"LF", 10, 2, 5, 3, 1},
      {"CR", 13, 2, 5, 3, 1},
      {"home", 11, 3, 7, 1, 1},
      {"right", 28, 2, 5, 2, 6},
      {"right from the edge", 28, 2, 40, 3, 1},
      {"right from the edge of the window's bottom row", 28, 3, 40, 3, 40},
      {"right from the edge of the last row", 28, 4, 40, 4, 40},
      {"right on the last row", 28, 4, 5, 4, 6},
      {"left", 29, 2, 5, 2, 4},
      {"left from column 1", 29, 2, 1, 1, 40},
      {"left from row 1, column 1", 29, 1, 1, 1, 1},
      {"left from the last row's column 1", 29, 4, 1, 4, 1},
      {"up", 30, 2, 5, 1, 5},
      {"up from row 1", 30, 1, 5, 1, 5},
      {"up from the last row", 30, 4, 5, 4, 5},
      {"down", 31, 2, 5, 3, 5},
      {"down from the window's bottom", 31, 3, 5, 3, 5},
      {"down from the last row", 31, 4, 5, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({.rows = 4});
    rig.con.place_cursor(c.row, c.column);
    rig.con.write_text(std::string(1, c.c), false);
    EXPECT_EQ(rig.con.cursor_row(), c.to_row);
    EXPECT_EQ(rig.con.cursor_column(), c.to_column);
    EXPECT_EQ(console::screen_text(rig.con), "\n\n\n\n");
  }
}

TEST(ConsoleWrite, FormFeedClearsAndTheRestOfTheWordStartsAtHome) {
  Rig rig({.rows = 4});
  rig.con.set_colours(14, 1);
  rig.con.place_cursor(4, 1);
  rig.con.write_text("gone", false);
  rig.con.place_cursor(2, 10);
  // "ab" lands on row 2 and is wiped by the form feed, which also clears the last row with "gone".
  // "cd" then starts at row 1, column 1, and all four rows have the current colours.
  rig.con.write_text("ab\fcd", false);
  EXPECT_EQ(console::screen_text(rig.con), "cd\n\n\n\n");
  EXPECT_EQ(console::attribute_text(rig.con), "1Ex40\n1Ex40\n1Ex40\n1Ex40\n");
}

TEST(ConsoleWrite, HomeContinuesTheWordWithoutClearing) {
  Rig rig({.rows = 3});
  rig.con.place_cursor(2, 1);
  // \v is code 11, the home code: "X" goes to row 1 while "abc" stays on row 2.
  rig.con.write_text("abc\vX", false);
  EXPECT_EQ(console::screen_text(rig.con), "X\nabc\n\n");
}

TEST(ConsoleWrite, CodesThatAreNoControlFunctionShowTheirGlyphs) {
  Rig rig({.rows = 2});
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once.
  rig.con.write_text(std::string("\x00\x01\x06\x08\x0E\x1B\x7F", 7), false);
  // The row comes back as UTF-8: one byte for the blank that code 0 shows and three for each of
  // the six glyphs make 19. On the screen they take 7 cells, so the cursor is in column 8.
  EXPECT_EQ(console::row_text(rig.con, 1).substr(0, 19), " ☺♠◘♫←⌂");
  EXPECT_EQ(rig.con.cursor_column(), 8);
}

TEST(ConsoleWrite, BellWaitsForTheMusicThenBeeps) {
  Rig rig;
  std::string order;
  // The hook adds its word on every call, so the final string also shows that one bell asks for
  // one wait.
  rig.con.set_music_wait([&] { order += "wait "; });
  rig.con.write_text("a\ab", false);
  order += rig.display.bells == 1 ? "beeped" : "silent";
  EXPECT_EQ(order, "wait beeped");
  EXPECT_EQ(rig.con.cursor_column(), 3);  // the bell takes no cell
  EXPECT_EQ(console::row_text(rig.con, 1).substr(0, 2), "ab");
}

// No music wait has been set, so the bell must sound without one to call.
TEST(ConsoleWrite, BellWithoutMusicDoesNotWait) {
  Rig rig;
  rig.con.write_text("\a", false);
  EXPECT_EQ(rig.display.bells, 1);
}

TEST(ConsoleCursor, PlacesInsideTheScreenAndRefusesEverythingElse) {
  Rig rig;
  rig.con.place_cursor(25, 40);
  EXPECT_EQ(rig.con.cursor_row(), 25);
  EXPECT_EQ(rig.con.cursor_column(), 40);

  // A valid place comes first, as the value that every refused call must leave alone.
  rig.con.place_cursor(3, 7);
  struct Case {
    int row, column;
  };
  // Rows run from 1 to 25 and columns from 1 to 40. In each pair one number is valid, and it must
  // not be taken over when the other is refused.
  for (Case c : {Case{0, 1}, Case{26, 1}, Case{1, 0}, Case{1, 41}, Case{-1, 1}, Case{1, -1},
                 Case{256, 1}, Case{1, 65536}}) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    EXPECT_EQ(error_of([&] { rig.con.place_cursor(c.row, c.column); }), illegal);
    EXPECT_EQ(rig.con.cursor_row(), 3);
    EXPECT_EQ(rig.con.cursor_column(), 7);
  }
}

TEST(ConsoleCursor, OmittedCoordinateKeepsItsValue) {
  Rig rig;
  rig.con.place_cursor(3, 7);
  rig.con.place_cursor(std::nullopt, 9);
  rig.con.place_cursor(5, std::nullopt);
  EXPECT_EQ(rig.con.cursor_row(), 5);
  EXPECT_EQ(rig.con.cursor_column(), 9);
}

TEST(ConsoleColours, AttributeFromForegroundAndBackground) {
  struct Case {
    int foreground, background;
    std::uint8_t attr;
  };
  // The low four bits come from the foreground, bits 4 to 6 from the background without its 8, and
  // bit 7 is set for a foreground of 16 or more. So 17 on 0 is 0x80 + 1 = 0x81, and 15 on 9 is
  // 0x10 + 0x0F = 0x1F.
  const Case cases[] = {
      {14, 1, 0x1E},  // yellow on blue
      {7, 0, 0x07},
      {17, 0, 0x81},  // blinking blue
      {15, 9, 0x1F},  // only background - 8 reaches the cells
      {31, 15, 0xFF},
  };
  for (Case c : cases) {
    SCOPED_TRACE(std::to_string(c.foreground) + " on " + std::to_string(c.background));
    Rig rig;
    rig.con.set_colours(c.foreground, c.background);
    EXPECT_EQ(rig.con.text_attribute(), c.attr);
  }
}

TEST(ConsoleColours, RepaintNothingAndApplyToLaterClears) {
  Rig rig({.rows = 3});
  rig.con.write_text("old", false);
  rig.con.set_colours(14, 1);
  // The cell written before the change keeps grey on black, 7; the new colours show once
  // clear_screen paints with them.
  EXPECT_EQ(rig.con.cell(1, 1), (Cell{'o', 7}));
  rig.con.clear_screen();
  EXPECT_EQ(console::attribute_text(rig.con), "1Ex40\n1Ex40\n1Ex40\n");
  EXPECT_EQ(rig.con.cursor_row(), 1);
  EXPECT_EQ(rig.con.cursor_column(), 1);
}

TEST(ConsoleColours, OmittedArgumentsKeepTheirValues) {
  Rig rig;
  rig.con.set_colours(14, 1, 3);
  rig.con.set_colours(std::nullopt, 2);
  EXPECT_EQ(rig.con.foreground(), 14);
  EXPECT_EQ(rig.con.background(), 2);
  EXPECT_EQ(rig.con.border(), 3);
}

TEST(ConsoleColours, BrightBackgroundLightsTheBorderAndLaterCallsStillWork) {
  Rig rig;
  rig.con.set_colours(14, 9, 3);
  // A background above 7 makes border() report 3 + 16 = 19, while the picture's border stays at
  // the 3 that was set.
  EXPECT_EQ(rig.con.border(), 3 + 16);
  EXPECT_EQ(rig.con.image().border, 3);
  // The border the next call keeps is the colour as set, not its bright form,
  // so this is not refused as a border above 15.
  rig.con.set_colours(2);
  EXPECT_EQ(rig.con.border(), 3 + 16);
}

TEST(ConsoleColours, OutOfRangeOrNoArgumentIsRefusedAndChangesNothing) {
  Rig rig;
  rig.con.set_colours(14, 1, 2);
  struct Case {
    std::optional<int> fg, bg, border;
  };
  // Foregrounds end at 31, backgrounds and borders at 15, and a call with no argument at all is
  // refused too. {256, 1, 1} brings a valid border of 1, yet the border must still be 2
  // afterwards: all arguments are checked before any is stored.
  const Case cases[] = {{32, {}, {}}, {{}, 16, {}}, {{}, {}, 16}, {-1, {}, {}},
                        {256, 1, 1},  {{}, {}, {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { rig.con.set_colours(c.fg, c.bg, c.border); }), illegal);
    EXPECT_EQ(rig.con.text_attribute(), 0x1E);
    EXPECT_EQ(rig.con.border(), 2);
  }
}

TEST(ConsoleWidth, ChangeBlanksInGreyButTheLastRowInTheCurrentColours) {
  Rig rig({.rows = 3});
  rig.con.set_colours(14, 1);
  // Painting the whole screen 1E first makes the grey rows below proof that the width change
  // repainted them.
  rig.con.clear_screen();
  rig.con.write_text("card", false);
  rig.con.set_text_width(80);
  EXPECT_EQ(rig.con.width(), 80);
  EXPECT_EQ(console::screen_text(rig.con), "\n\n\n");
  EXPECT_EQ(console::attribute_text(rig.con), "07x80\n07x80\n1Ex80\n");
  EXPECT_EQ(rig.con.cursor_row(), 1);
  EXPECT_EQ(rig.con.cursor_column(), 1);
  EXPECT_EQ(rig.con.text_attribute(), 0x1E);  // the colours survive
}

TEST(ConsoleWidth, SameWidthKeepsTheScreen) {
  Rig rig;
  rig.con.place_cursor(5, 3);
  rig.con.write_text("kept", false);
  // Asking for the width already in use, with or without the row count of 25, clears nothing and
  // leaves the cursor at 3 + 4 = 7.
  rig.con.set_text_width(40);
  rig.con.set_text_width(40, 25);
  EXPECT_EQ(rig.con.cell(5, 3).ch, 'k');
  EXPECT_EQ(rig.con.cursor_column(), 7);
}

TEST(ConsoleWidth, RefusesOtherWidthsAndRowCounts) {
  Rig rig;
  rig.con.write_text("kept", false);
  struct Case {
    std::optional<int> columns, rows;
  };
  // 296 is 256 + 40 and would pass for 40 if cut to a byte, so the full number has to be checked.
  // In the pairs with 80 the width is valid but the rows are not, and the width must not change on
  // its own.
  for (Case c : {Case{60, {}}, Case{0, {}}, Case{-40, {}}, Case{296, {}}, Case{80, 43},
                 Case{{}, 50}, Case{80, 256}}) {
    EXPECT_EQ(error_of([&] { rig.con.set_text_width(c.columns, c.rows); }), illegal);
    EXPECT_EQ(rig.con.width(), 40);
    EXPECT_EQ(rig.con.cell(1, 1).ch, 'k');
  }
}

TEST(ConsoleDisplay, ShowsOnlyChangesAndOnlyBeforeWaiting) {
  Rig rig;
  int after_start = rig.display.shows;
  EXPECT_EQ(after_start, 0);  // nothing shown until the console waits
  rig.con.write_text("word", false);
  rig.con.place_cursor(3, 3);
  EXPECT_EQ(rig.display.shows, 0);
  // A poll counts as a wait here: both changes made so far reach the display in one show.
  rig.con.poll_key();
  EXPECT_EQ(rig.display.shows, 1);
  EXPECT_EQ(rig.display.cells[0].ch, 'w');
  rig.con.poll_key();
  rig.con.idle(std::chrono::milliseconds{10});
  EXPECT_EQ(rig.display.shows, 1);  // nothing changed since
  rig.con.write_text("x", false);
  rig.con.idle(std::chrono::milliseconds{10});
  EXPECT_EQ(rig.display.shows, 2);
}

TEST(ConsoleRedirectedOutput, TextGoesOutWithEveryNewLineAsCrLf) {
  struct Case {
    const char* name;
    int column;
    std::string text;
    bool line_end;
    std::string out;
  };
  // Every new line goes out as CR LF, whether it comes from the line end, a CR or LF in the text,
  // the fit check or a full row. The cursor's column still counts although the screen stays blank:
  // ten characters at column 35 put CR LF in front. Other codes pass through unchanged.
  const Case cases[] = {
      {"line end", 1, "abc", true, "abc\r\n"},
      {"CR and LF characters", 1, "a\rb\nc", false, "a\r\nb\r\nc"},
      {"fit check", 35, "0123456789", false, "\r\n0123456789"},
      {"pending wrap", 1, repeat('y', 41), false, repeat('y', 40) + "\r\ny"},
      {"other codes byte by byte", 1, "\x01\x08\x7F\xC9", false, "\x01\x08\x7F\xC9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({.redirected_output = true});
    rig.con.place_cursor(1, c.column);
    rig.con.write_text(c.text, c.line_end);
    EXPECT_EQ(rig.out.text, c.out);
    EXPECT_EQ(console::screen_text(rig.con), repeat('\n', 25));
  }
}

TEST(ConsoleRedirectedOutput, BellIsByteSevenAfterTheMusic) {
  Rig rig({.redirected_output = true});
  // The wait and the bell both write to the same output text, so the order in which they happened
  // can be read from it.
  rig.con.set_music_wait([&] { rig.out.text += "[waited]"; });
  rig.con.write_text("\a", false);
  EXPECT_EQ(rig.out.text, "[waited]\a");
  EXPECT_EQ(rig.display.bells, 0);
}

}  // namespace
