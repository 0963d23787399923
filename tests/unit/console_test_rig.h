// A console wired to fakes, switched to 40 columns as the drill starts it.
#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "fakes.h"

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

  fakes::FakeTime time;
  fakes::ScriptedKeys keys;
  fakes::FakeDisplay display;
  fakes::StringOut out;
  console::Console con;
};

// The code of the run-time error the call raises; -1 when it raises none.
inline int error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const console::RuntimeError& e) {
    return e.code();
  }
  return -1;
}

// A call site in another source file than the tests.
inline console::SourceLocation site_in_rig() { return console::SourceLocation::current(); }

}  // namespace console_test
