// Which console a run gets from what its standard streams are.
#include <gtest/gtest.h>

#include "platform/console_choice.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the functions that choose, from plain values, where a run shows its screen and sends its
// text, together with the helpers that wrap a message and read the screen settings. The choices
// are tested as tables: a loop calls the function once per row, and the row's name or inputs label
// a failure. Only the settings test touches state outside itself: it changes the process's
// environment and puts it back before checking.
struct Row {
  const char* name;
  bool stdin_tty, stdout_tty, screen_opened;
  bool open_screen, keys_from_screen, text_to_stdout, text_as_glyphs;
};

// The first and fifth rows have the same streams and differ only in screen_opened. When the screen
// fails, keys no longer come from it and text goes to stdout, as glyphs because stdout is a
// terminal; with stdout redirected, as in the last row, text_as_glyphs stays false. open_screen is
// false only where neither stream is a terminal.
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
  // "window" and "terminal" settle the answer whatever terminal_opens says. Null, empty and
  // unknown values leave it to terminal_opens: "something" gives a window only when no terminal
  // opens.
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

namespace {

// Started as the desktop starts programs (standard input /dev/null) or with
// a display that did not answer, and nothing opened: refused. A redirected
// run on purpose, with no terminal or display at all, goes on.
TEST(ConsoleChoice, NothingToShowOnOnlyWhenNoStreamCanStandInForTheScreen) {
  struct Case {
    const char* name;
    bool terminal_opens, window_opened, stdin_tty, stdout_tty, detached, display_named, refused;
  };
  // An opened terminal, an opened window or a stdout that is a terminal is each enough to go on.
  // With none of them, either detached or display_named alone brings the refusal; the fourth row
  // has neither, so it goes on.
  const Case cases[] = {
      {"from the menu, display gone", false, false, false, false, true, true, true},
      {"from the menu, no display", false, false, false, false, true, false, true},
      {"keys from a file, display that did not answer", false, false, false, false, false, true, true},
      {"keys and text redirected, no display", false, false, false, false, false, false, false},
      {"a window", false, true, false, false, true, true, false},
      {"a terminal", true, false, false, false, true, true, false},
      {"text to a terminal", false, false, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::nothing_to_show_on({c.stdin_tty, c.stdout_tty}, c.terminal_opens,
                                           c.window_opened, c.detached, c.display_named),
              c.refused)
        << c.name;
  }
}

TEST(MessageLines, WrapsAtSpacesKeepsLineBreaksCutsLongWordsAndMasksBytes) {
  using Lines = std::vector<std::string>;
  // "one two" takes 7 of the 9 columns and " three" would make 13, so the line breaks there and
  // the space is dropped. The final newline adds no empty line.
  EXPECT_EQ(platform::message_lines("one two three\n", 9), (Lines{"one two", "three"}));
  EXPECT_EQ(platform::message_lines("a\n\nb", 9), (Lines{"a", "", "b"}));
  // The ten-letter word is cut into pieces of 4, 4 and 2. "ij kl" would need 5 columns, so "kl"
  // gets its own line.
  EXPECT_EQ(platform::message_lines("abcdefghij kl", 4), (Lines{"abcd", "efgh", "ij", "kl"}));
  // A text exactly as wide as the limit still fits on one line.
  EXPECT_EQ(platform::message_lines("ab cd", 5), (Lines{"ab cd"}));
  // Masking goes byte by byte: ESC and BEL become one "?" each, and the two UTF-8 bytes of one
  // letter become two.
  EXPECT_EQ(platform::message_lines("\x1b]0;x\a \xC3\xA9", 20), (Lines{"?]0;x? ??"}));
  EXPECT_EQ(platform::message_lines("", 20), Lines{});
}

// The settings the screens get: the locale is the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty; a video driver set empty still counts
// as named (SDL then picks), so no desktop is looked for.
TEST(ScreenSettings, ReadFromTheEnvironmentOnce) {
  struct Variable {
    const char* name;
    const char* value;  // null: unset
  };
  const Variable environment[] = {
      {"MIRODANE_SCREEN", "window"}, {"TERM", "vt220"},
      {"ESCDELAY", "40"},            {"LC_ALL", ""},
      {"LC_CTYPE", "de_DE.UTF-8"},   {"LANG", "C"},
      {"SDL_VIDEODRIVER", ""},       {"DISPLAY", ":7"},
      {"WAYLAND_DISPLAY", nullptr},  {"MIRODANE_TEST_WINDOW_DUMP", "/tmp/frames"},
      {"MIRODANE_TEST_WINDOW_SIZE", "640x400"},
  };
  // setenv can only give a variable a value, empty included, so a null value has to go through
  // unsetenv to make it truly unset.
  auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // An empty optional records that a variable was unset, which an empty string could not tell from
  // one set empty. Entries follow the order of environment, since the restoring loop pairs the two
  // by index.
  std::vector<std::optional<std::string>> before;
  for (const Variable& v : environment) {
    const char* old = std::getenv(v.name);
    // The old value is copied before it is overwritten, because a later setenv or unsetenv may
    // invalidate the pointer getenv returned.
    before.push_back(old ? std::optional<std::string>(old) : std::nullopt);
    set(v.name, v.value);
  }
  const platform::ScreenSettings s = platform::screen_settings_from_environment();
  for (std::size_t i = 0; i < before.size(); ++i) {
    set(environment[i].name, before[i] ? before[i]->c_str() : nullptr);
  }

  EXPECT_EQ(s.screen, "window");
  EXPECT_EQ(s.terminal.type, "vt220");
  EXPECT_EQ(s.terminal.escape_delay, "40");
  EXPECT_EQ(s.terminal.locale, "de_DE.UTF-8");
  // The driver keeps set-but-empty apart from unset, while WAYLAND_DISPLAY, unset above, simply
  // reads as an empty string.
  EXPECT_EQ(s.window.video_driver, std::optional<std::string>(""));
  EXPECT_EQ(s.window.display, ":7");
  EXPECT_EQ(s.window.wayland_display, "");
  EXPECT_EQ(s.window.test_frame_dump, "/tmp/frames");
  EXPECT_EQ(s.window.test_window_size, "640x400");
}

}  // namespace
