// Which console a run gets from what its standard streams are.
#include <gtest/gtest.h>

#include "platform/console_choice.h"

namespace {

struct Row {
  const char* name;
  bool stdin_tty, stdout_tty, screen_opened;
  bool open_screen, keys_from_screen, text_to_stdout, text_as_glyphs;
};

TEST(ConsoleChoice, FromTheStandardStreams) {
  const Row rows[] = {
      {"both terminals", true, true, true, true, true, false, false},
      {"keys redirected", false, true, true, true, false, false, false},
      {"text redirected", true, false, true, true, true, true, false},
      {"neither a terminal", false, false, false, false, false, true, false},
      {"screen failed, text to a terminal", true, true, false, true, false, true, true},
      {"screen failed, text redirected", true, false, false, true, false, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const platform::ConsoleChoice c =
        platform::choose_console({r.stdin_tty, r.stdout_tty}, r.screen_opened);
    EXPECT_EQ(c.open_screen, r.open_screen);
    EXPECT_EQ(c.keys_from_screen, r.keys_from_screen);
    EXPECT_EQ(c.text_to_stdout, r.text_to_stdout);
    EXPECT_EQ(c.text_as_glyphs, r.text_as_glyphs);
  }
}

}  // namespace

namespace {

TEST(ConsoleChoice, AWindowWhenThereIsNoTerminalOrWhenAsked) {
  struct Case {
    const char* variable;
    bool terminal_opens, window;
  };
  const Case cases[] = {
      {nullptr, true, false},   {nullptr, false, true},      {"", false, true},
      {"window", true, true},   {"window", false, true},     {"terminal", false, false},
      {"terminal", true, false}, {"something", true, false}, {"something", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::try_window(c.variable, c.terminal_opens), c.window)
        << (c.variable ? c.variable : "(unset)") << ", terminal " << c.terminal_opens;
  }
}

}  // namespace
