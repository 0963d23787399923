// The message table, the error report, the error stop with its key prompt,
// the program end and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/screen_text.h"
#include "console_test_rig.h"

namespace {

using console::RuntimeError;
using console_test::Rig;

// Builds an error whose place lies in this file. Tests that need its line read it back from
// e.where() and do not assume a number.
RuntimeError error_here(std::uint16_t code,
                        console::SourceLocation where = console::SourceLocation::current()) {
  return RuntimeError(code, where);
}

TEST(ConsoleErrors, MessagesByCode) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  // The high byte of a code is its class. The fallback text is reached in two ways: 99 and 0 have
  // a class that is known but no message, while 0x1234 has a class with no messages at all.
  const Case cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {53, "File not found"},
      {62, "Input past end of file"},
      {67, "Too many files"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {0x1005, "Illegal function call"},  // class 0 is looked up as class 10h
      {99, "Unprintable error"},
      {0, "Unprintable error"},
      {0x1234, "Unprintable error"},
      {0x9007, "Out of stack space"},
      {0x9802, "Out of memory"},
      {0x9804, "Far heap corrupt"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(console::error_message(c.code), c.text);
  }
}

TEST(ConsoleErrors, RaiseCarriesTheCodeAndTheCallSite) {
  int line = 0;
  try {
    // raise_error must stay on the line right after this one, because the expected line is worked
    // out as this line plus one. The variable is declared outside the try block so that the
    // handler can compare it.
    line = __LINE__ + 1;
    console::raise_error(console::err::file_not_found);
    ADD_FAILURE() << "raise_error returned";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), 53);
    EXPECT_EQ(e.where().line(), static_cast<unsigned>(line));
  }
}

TEST(ConsoleReport, OrdinaryAndFatalErrorsNameTheModuleAndLocation) {
  for (std::uint16_t code : {std::uint16_t{5}, std::uint16_t{0x9000}}) {
    SCOPED_TRACE(code);
    RuntimeError e = error_here(code);
    std::string text = console::Console::report(e);
    char line[8];
    std::snprintf(line, sizeof line, "%04X", e.where().line());
    std::string head = "\r\n" + std::string(console::error_message(code)) +
                       " in module MIRODANE at address ";
    // The 9 is four digits for the file, a colon and four digits for the line; the 2 is the
    // closing CR LF. This must be an ASSERT, since the cuts below count on a text of this length.
    ASSERT_EQ(text.size(), head.size() + 9 + 2) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    std::string location = text.substr(head.size(), 9);
    // The first character that is no hex digit must be the one at index 4, the colon, so the four
    // before it are all upper-case hex digits.
    EXPECT_EQ(location.find_first_not_of("0123456789ABCDEF"), 4u) << location;
    EXPECT_EQ(location.substr(4), std::string(":") + line);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

// Cuts out the four file digits, which follow the 8 characters of "address ". Use it just for
// codes whose report has that part; the start-up and low-level forms do not.
std::string file_part(const RuntimeError& e) {
  std::string r = console::Console::report(e);
  return r.substr(r.find("address ") + 8, 4);
}

TEST(ConsoleReport, FileNumberIsStableForAFileAndTellsFilesApart) {
  EXPECT_EQ(file_part(error_here(5)), file_part(error_here(6)));
  // Both errors have code 5, so any difference between the two parts comes from the place alone.
  EXPECT_NE(file_part(error_here(5)), file_part(RuntimeError(5, console_test::site_in_rig())));
}

// These forms name no module or address. For class 9Ah the low byte of the code ends the R number:
// 0x9A03 reads R6003.
TEST(ConsoleReport, StartUpAndLowLevelClassesHaveTheirOwnForm) {
  EXPECT_EQ(console::Console::report(error_here(0x9801)),
            "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(console::Console::report(error_here(0x9A00)),
            "\r\nrun-time error R6000\r\n- stack overflow\r\n");
  EXPECT_EQ(console::Console::report(error_here(0x9A03)),
            "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(ConsoleExit, StatusByClass) {
  struct Case {
    std::uint16_t code;
    int status;
  };
  // An ordinary code is its own exit status. Codes of class 90h, 98h or 9Ah all give 255, whatever
  // their low byte: 0x9007 does not give 7.
  for (Case c : {Case{0, 0}, Case{5, 5}, Case{53, 53}, Case{0x9000, 255}, Case{0x9007, 255},
                 Case{0x9803, 255}, Case{0x9A02, 255}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(console::exit_status_for(c.code), c.status);
  }
}

TEST(ConsoleExit, EndProgramRunsTheHooksInOrderOnceAndShowsTheScreen) {
  Rig rig;
  std::vector<std::string> ran;
  rig.con.add_exit_hook([&] { ran.push_back("files"); });
  rig.con.add_exit_hook([&] { ran.push_back("sound"); });
  rig.con.write_text("bye", false);
  EXPECT_EQ(rig.con.end_program(), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"files", "sound"}));
  // Nothing has waited for a key since the text was written, so the one show comes from
  // end_program itself.
  EXPECT_EQ(rig.display.shows, 1);
  EXPECT_EQ(rig.display.cells[0].ch, 'b');
  // A second end must find the hooks already spent; the list keeps its two entries.
  rig.con.end_program();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(ConsoleErrorStop, ReportWrapsBelowTheCardAndThePromptFollowsAnEmptyLine) {
  Rig rig;
  // Starting in column 2 leaves column 1 blank, hence the " card" read back below. The report's
  // own leading CR LF then takes it from row 12 to row 13.
  rig.con.place_cursor(12, 2);
  rig.con.write_text("card", false);
  std::string rows_when_hooks_ran;
  // Copies row 16 while the hooks run. The prompt ends up on that row, so a blank copy shows that
  // it had not been written yet.
  rig.con.add_exit_hook([&] { rows_when_hooks_ran = console::row_text(rig.con, 16); });
  rig.keys.at(1.0, 'q');

  RuntimeError e = error_here(5);
  EXPECT_EQ(rig.con.error_stop(e), 5);

  // The screen rows hold the report without its line ends, so the two bytes at each end are taken
  // off before comparing.
  std::string line = console::Console::report(e).substr(2, std::string::npos);
  line.resize(line.size() - 2);
  // For code 5 the line has 21 characters of message, 31 of fixed text and 9 of location, 61 in
  // all: 40 on row 13 and 21 on row 14. The check also keeps size() - 40 from wrapping round.
  ASSERT_GT(line.size(), 40u);
  EXPECT_EQ(console::row_text(rig.con, 12).substr(0, 5), " card");
  EXPECT_EQ(console::row_text(rig.con, 13), line.substr(0, 40));
  EXPECT_EQ(console::row_text(rig.con, 14).substr(0, line.size() - 40), line.substr(40));
  EXPECT_EQ(console::row_text(rig.con, 15), std::string(40, ' '));
  EXPECT_EQ(console::row_text(rig.con, 16).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(rig.con.cursor_row(), 17);
  EXPECT_EQ(rig.con.cursor_column(), 1);
  // The hooks (files, sound) run before the prompt appears.
  EXPECT_EQ(rows_when_hooks_ran, std::string(40, ' '));
  EXPECT_GE(rig.display.shows, 1);
  // The display's cells run row by row from 0, so 15 * 40 is row 16, column 1, where the prompt
  // starts.
  EXPECT_EQ(rig.display.cells[15 * 40].ch, 'H');
}

TEST(ConsoleErrorStop, PromptDiscardsKeysTypedAheadAndDuringThePause) {
  Rig rig;
  rig.keys.typed("xy").at(0.1, 'w').at(2.0, 'q').at(5.0, 'r');
  rig.con.error_stop(error_here(53));
  // 'x', 'y' and 'w' were thrown away and 'q' answered the prompt; 'r' is still to come.
  EXPECT_NEAR(rig.time.now - 12 * 3600.0, 2.0, 1e-6);
  EXPECT_EQ(rig.con.keys_waiting(), 0u);
  // The stop took a single key for its answer, so the one due at 5.0 seconds is still delivered to
  // the next read.
  EXPECT_EQ(rig.con.read_key(), "r");
}

TEST(ConsoleErrorStop, PromptOnlyForOrdinaryAndFatalErrorsOnTheConsole) {
  struct Case {
    const char* name;
    Rig::Setup setup;
    std::uint16_t code;
    bool prompt;
  };
  const Case cases[] = {
      {"ordinary error on the console", {}, 5, true},
      {"fatal error on the console", {}, 0x9000, true},
      {"start-up error", {}, 0x9801, false},
      {"low-level error", {}, 0x9A00, false},
      {"keys redirected", {.console_keys = false}, 5, false},
      {"no display", {.with_display = false}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.setup);
    rig.keys.at(1.0, 'q');
    rig.con.error_stop(error_here(c.code));
    bool prompted = console::screen_text(rig.con).find("Hit any key") != std::string::npos;
    EXPECT_EQ(prompted, c.prompt);
    // The rig's clock starts at 12 * 3600 seconds. A prompt waits for the key due a second later,
    // so the clock has moved on; without a prompt it stands still. The clock decides here, since
    // no key is waiting in a case without a prompt either, as long as 'q' has not arrived.
    EXPECT_EQ(rig.con.keys_waiting() == 0 && rig.time.now > 12 * 3600.0, c.prompt);
  }
}

TEST(ConsoleErrorStop, RedirectedOutputGetsTheReportAndNoPrompt) {
  Rig rig({.redirected_output = true});
  rig.con.place_cursor(3, 10);
  RuntimeError e = error_here(53);
  EXPECT_EQ(rig.con.error_stop(e), 53);
  // The output equals the report byte for byte, so the cursor's column 10 adds no line end of its
  // own and no prompt text follows.
  EXPECT_EQ(rig.out.text, console::Console::report(e));
  EXPECT_EQ(console::screen_text(rig.con), std::string(25, '\n'));
}

// No key is scripted, so the prompt has nothing to wait for. The stop must still return the
// error's status and leave the cursor at the start of a line.
TEST(ConsoleErrorStop, PromptGoesOnWhenInputEnds) {
  Rig rig;
  EXPECT_EQ(rig.con.error_stop(error_here(6)), 6);
  EXPECT_EQ(rig.con.cursor_column(), 1);
}

// Code 0 still runs the hooks, once, but writes neither report nor prompt: the screen stays at 25
// empty rows.
TEST(ConsoleErrorStop, CodeZeroIsTheNormalEnd) {
  Rig rig;
  int hooks = 0;
  rig.con.add_exit_hook([&] { ++hooks; });
  EXPECT_EQ(rig.con.error_stop(error_here(0)), 0);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(console::screen_text(rig.con), std::string(25, '\n'));
}

}  // namespace
