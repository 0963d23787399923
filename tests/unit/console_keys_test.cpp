// Reading and polling keys through the type-ahead buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "console_test_rig.h"

namespace {

using console_test::error_of;
using console_test::Rig;

const std::string nul(1, '\0');

struct KeyCase {
  const char* name;
  std::uint8_t ch, scan;
  std::string read;  // what read_key gives, with "z" waiting behind the key
  std::string poll;  // what one poll gives, with "z" waiting behind the key
};

// Discarded keys let the read go on to the "z" behind them; a poll answers "".
// The break key is skipped by a poll, so the "z" answers it.
const KeyCase key_cases[] = {
    {"Esc", 27, 0x01, "\x1b", "\x1b"},
    {"minus", '-', 0x0C, "-", "-"},
    {"plus", '+', 0x0D, "+", "+"},
    {"Ctrl-C", 3, 0x2E, "\x03", "\x03"},
    {"F1", 0, 0x3B, nul, nul + "\x3B"},
    {"up arrow", 0, 0x48, nul, nul + "\x48"},
    {"Shift-F1", 0, 0x54, nul, nul + "\x54"},
    {"Ctrl-2", 0, 0x03, nul, nul + "\x03"},
    {"Alt-F12, last accepted", 0, 0x8C, nul, nul + "\x8C"},
    {"grey up arrow", 0xE0, 0x48, nul, nul + "\x48"},
    {"F0h with a scan code", 0xF0, 0x50, nul, nul + "\x50"},
    {"E0h with scan 0 is an extended key outside the set", 0xE0, 0, "z", ""},
    {"F0h with scan 0 is an extended key outside the set", 0xF0, 0, "z", ""},
    {"code 253", 253, 0, "z", ""},
    {"Alt-Enter", 0, 0x1C, "z", ""},
    {"grey minus, between 4B and 4D", 0, 0x4C, "z", ""},
    {"scan 4A", 0, 0x4A, "z", ""},
    {"scan 4E", 0, 0x4E, "z", ""},
    {"scan 8D", 0, 0x8D, "z", ""},
    {"grey Alt-Enter", 0xE0, 0x1C, "z", ""},
    {"break", 0, 0, nul, "z"},
};

TEST(ConsoleKeys, ReadClassifiesTheOldestKey) {
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.keys.at(0, c.ch, c.scan).at(0, 'z');
    EXPECT_EQ(rig.con.read_key(), c.read);
  }
}

TEST(ConsoleKeys, PollClassifiesTheOldestKey) {
  for (const KeyCase& c : key_cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.keys.at(0, c.ch, c.scan).at(0, 'z');
    EXPECT_EQ(rig.con.poll_key(), c.poll);
  }
}

TEST(ConsoleKeys, PollWithNothingTypedAnswersAtOnce) {
  Rig rig;
  rig.keys.at(5.0, 'a');
  double before = rig.time.now;
  EXPECT_EQ(rig.con.poll_key(), "");
  EXPECT_EQ(rig.time.now, before);
}

TEST(ConsoleKeys, PollWithOnlyTheBreakKeyAnswersEmpty) {
  Rig rig;
  rig.keys.at(0, 0, 0);
  EXPECT_EQ(rig.con.poll_key(), "");
  EXPECT_EQ(rig.con.keys_waiting(), 0u);
}

TEST(ConsoleKeys, KeysTypedAheadAnswerInOrder) {
  Rig rig;
  rig.keys.typed("ab").at(0.5, '+').at(2.0, 0, 0x3B).at(2.0, 27);
  rig.con.idle(std::chrono::milliseconds{1000});  // the '+' arrives during the wait
  EXPECT_EQ(rig.con.read_key(), "a");
  EXPECT_EQ(rig.con.poll_key(), "b");
  EXPECT_EQ(rig.con.read_key(), "+");
  EXPECT_EQ(rig.con.read_key(), nul);
  EXPECT_EQ(rig.con.poll_key(), "\x1b");
}

// The type-ahead holds 15 keys, as the PC's keyboard buffer did: a held key's
// repeats beyond that are lost, and an Esc typed into the full buffer is the
// next key read, so the tutor is not kept waiting behind fifteen cards.
TEST(ConsoleKeys, TypeAheadHoldsFifteenKeysAndEscCutsAFullOneShort) {
  struct Case {
    const char* name;
    bool console_keys;
    std::string typed;
    std::string read;  // every key read until none is waiting
  };
  const std::string held(30, 'a');
  const Case cases[] = {
      {"held key", true, held, std::string(15, 'a')},
      {"held key, then Esc", true, held + "\x1b" + "b", "\x1b" "b"},
      {"Esc behind fewer keys keeps its place", true, std::string(14, 'a') + "\x1b", std::string(14, 'a') + "\x1b"},
      {"redirected input keeps every byte", false, held + "\x1b", held + "\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({.console_keys = c.console_keys});
    rig.keys.typed(c.typed);
    std::string read;
    for (std::string k = rig.con.poll_key(); !k.empty(); k = rig.con.poll_key()) read += k;
    EXPECT_EQ(read, c.read);
  }
}

TEST(ConsoleKeys, RedirectedInputGivesEveryByteAsACharacter) {
  Rig rig({.console_keys = false});
  rig.keys.at(0, 0).at(0, 253).at(0, 0xE0).at(0, '-');
  EXPECT_EQ(rig.con.read_key(), nul);
  EXPECT_EQ(rig.con.poll_key(), "\xFD");
  EXPECT_EQ(rig.con.read_key(), "\xE0");
  EXPECT_EQ(rig.con.poll_key(), "-");
}

TEST(ConsoleKeys, EndOfInputEndsTheProgramNormally) {
  Rig rig({.console_keys = false});
  rig.keys.typed("x");
  EXPECT_EQ(rig.con.read_key(), "x");
  EXPECT_EQ(error_of([&] { rig.con.read_key(); }), 0);

  Rig polled({.console_keys = false});
  polled.keys.ended_after_script = true;
  EXPECT_EQ(error_of([&] { polled.con.poll_key(); }), 0);
}

TEST(ConsoleKeys, IdleLetsTheTimePassAfterInputHasEnded) {
  Rig rig({.console_keys = false});
  rig.keys.ended_after_script = true;
  double before = rig.time.now;
  rig.con.idle(std::chrono::milliseconds{500});
  EXPECT_NEAR(rig.time.now - before, 0.5, 1e-9);
}

// A closed console (the window's close button) ends the program at the next
// wait of any kind, without the wait's time passing and before the keys
// typed ahead are answered; the error prompt still gives the error's status.
TEST(ConsoleKeys, AClosedConsoleEndsTheProgramAtEveryWait) {
  const std::pair<const char*, std::function<void(console::Console&)>> waits[] = {
      {"read", [](console::Console& c) { c.read_key(); }},
      {"poll", [](console::Console& c) { c.poll_key(); }},
      {"idle", [](console::Console& c) { c.idle(std::chrono::milliseconds{5000}); }},
      {"a tune's wait", [](console::Console& c) { c.serve(console::wait_forever); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    Rig rig;
    rig.keys.typed("+x");
    rig.con.idle(std::chrono::milliseconds{0});
    ASSERT_EQ(rig.con.keys_waiting(), 2u);
    rig.keys.close();
    double before = rig.time.now;
    EXPECT_EQ(error_of([&] { wait(rig.con); }), 0);
    EXPECT_EQ(rig.time.now, before);
  }
  Rig prompt;
  prompt.keys.close();
  EXPECT_EQ(prompt.con.error_stop(console::RuntimeError(53, console::SourceLocation::current())), 53);
}

}  // namespace
