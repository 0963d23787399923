// A console wired to fakes, switched to 40 columns as the drill starts it.
#pragma once

#include <string>

#include "console/console.h"
#include "fakes.h"
#include "raised_error.h"

namespace console_test {

struct Rig {
  struct Setup {
    int rows = 25;
    bool redirected_output = false;
    bool console_keys = true;
    bool with_display = true;
  };
  Rig() : Rig(Setup{}) {}
  explicit Rig(Setup s)
      : keys(time, s.console_keys),
        con(console::Options{s.with_display ? &display : nullptr, &keys,
                             s.redirected_output ? &out : nullptr, s.rows}) {
    con.set_text_width(40);
  }

  testing_support::FakeTime time;
  testing_support::ScriptedKeys keys;
  testing_support::FakeDisplay display;
  testing_support::StringOut out;
  console::Console con;
};

using testing_support::error_of;

// A call site in another source file than the tests.
inline console::SourceLocation site_in_rig() { return console::SourceLocation::current(); }

}  // namespace console_test
