// Checks on any program in a pseudo-terminal, for the end-to-end tests: how
// it ended, and the terminal given back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "pty_harness.h"

namespace testing_support {

inline void expect_restored(const PtySession& s) {
  EXPECT_FALSE(s.alt_screen()) << s.screen_text();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_TRUE(s.line_modes_cooked()) << "the terminal was left in raw mode";
}

inline void expect_exit_code(const std::optional<ExitStatus>& status, int code) {
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, code);
}

// Types `key` until the program ends, at most for the timeout.
inline std::optional<ExitStatus> type_until_exit(PtySession& s, const char* key,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    s.type(key);
    if (auto status = s.wait_exit(700ms)) return status;
  }
  return std::nullopt;
}

}  // namespace testing_support
