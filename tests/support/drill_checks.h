// Waits and checks on a drill in a pseudo-terminal, for the end-to-end tests:
// the card up, the key prompt answered, the terminal given back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "drill_screen.h"
#include "pty_harness.h"
#include "terminal_checks.h"

namespace testing_support {

inline constexpr const char* prompt = "Hit any key to return to system";

inline void await_card(PtySession& s, std::chrono::milliseconds timeout = 15s) {
  ASSERT_TRUE(s.wait_for([&] { return card_up(s); }, timeout)) << s.screen_text();
  s.settle();
}

// It ends with this code and gives the terminal back.
inline void expect_exit(PtySession& s, int code) {
  auto status = s.wait_exit(15s);
  ASSERT_TRUE(status) << "still running; screen:\n" << s.screen_text();
  expect_exit_code(status, code);
  expect_restored(s);
}

// Esc until the program ends: one typed during a card answers the key read
// after it.
inline std::optional<ExitStatus> escape(PtySession& s, std::chrono::milliseconds timeout = 20s) {
  return type_until_exit(s, "\x1b", timeout);
}

// The key prompt first throws away what was typed during its pause, so a
// key is typed again until one is taken.
inline std::optional<ExitStatus> answer_prompt(PtySession& s) {
  EXPECT_TRUE(s.wait_for_text(prompt, 15s)) << s.screen_text();
  return type_until_exit(s, "x", 20s);
}

// A user reads the report before the key, and so does this: the prompt waits
// for it, and the program ends with `code`.
inline void answer_prompt(PtySession& s, int code) {
  ASSERT_TRUE(s.wait_for_text(prompt, 15s)) << s.screen_text();
  EXPECT_FALSE(s.wait_exit(600ms));  // it waits for the key
  // On a loaded machine the prompt's pause may still run: type until a key counts.
  expect_exit_code(type_until_exit(s, "q", 20s), code);
}

}  // namespace testing_support
