// A small program on the real console and terminal, for the end-to-end tests.
// It wires the ports the way the drill's entry does. Modes:
//   card    40 columns yellow on blue with the card's box; every key is echoed
//           on row 1 as "KEY <count>: <codes>" (a poll's result); Esc ends.
//   read    the same with read one key instead of polls
//   error   the card, then run-time error 53 (the error report and key prompt)
//   stderr  the card, a line to standard error, then waits for a key and ends
//   abort   the card, then abort()
//   glyphs  every code the console writes as a character, code c at row
//           2 + c / 32, column 1 + c % 32; then waits for a key
//   blink   "BLINK" in blinking yellow on blue at row 1; waits for a key
//   text    writes "HELLO" with a line end, then the code of every key read
//           until Esc or the end of input
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/console_choice.h"
#include "platform/session.h"

namespace {

void draw_card(console::Console& con) {
  con.set_text_width(40);
  con.set_colours(14, 1);
  con.clear_screen();
  con.place_cursor(10, 7);
  con.write_text("\xC9" + std::string(24, '\xCD') + "\xBB", false);
  for (int row = 11; row <= 13; ++row) {
    con.place_cursor(row, 7);
    con.write_text("\xBA" + std::string(24, ' ') + "\xBA", false);
  }
  con.place_cursor(14, 7);
  con.write_text("\xC8" + std::string(24, '\xCD') + "\xBC", false);
  con.place_cursor(12, 18);
  con.write_text("WORD", false);
}

void echo_keys(console::Console& con) {
  for (int count = 1;; ++count) {
    std::string key = con.read_key();
    std::string shown = "KEY " + std::to_string(count) + ":";
    for (unsigned char c : key) shown += " " + std::to_string(c);
    con.place_cursor(1, 1);
    con.write_text(shown + std::string(40 - shown.size(), ' '), false);
    if (key == "\x1b") return;
  }
}

void poll_keys(console::Console& con) {
  for (int count = 1;;) {
    con.idle(console::wait_forever);
    // A discarded key polls as "": go on while keys wait.
    while (con.keys_waiting() > 0) {
      std::string key = con.poll_key();
      if (key.empty()) continue;
      std::string shown = "KEY " + std::to_string(count++) + ":";
      for (unsigned char c : key) shown += " " + std::to_string(c);
      con.place_cursor(1, 1);
      con.write_text(shown + std::string(40 - shown.size(), ' '), false);
      if (key == "\x1b") return;
    }
  }
}

void run(console::Console& con, std::string_view mode) {
  if (mode == "text") {
    con.write_text("HELLO", true);
    for (;;) {
      std::string key = con.read_key();
      con.write_text(std::to_string(static_cast<unsigned char>(key[0])), true);
      if (key == "\x1b") return;
    }
  }
  if (mode == "glyphs" || mode == "blink") {
    con.set_text_width(40);
    con.set_colours(mode == "blink" ? 30 : 14, 1);
    con.clear_screen();
    if (mode == "blink") con.write_text("BLINK", false);
    for (int code = 0; mode == "glyphs" && code < 256; ++code) {
      // The control functions move the cursor instead of showing a glyph.
      bool control = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
      if (control) continue;
      con.place_cursor(2 + code / 32, 1 + code % 32);
      con.write_text(std::string(1, static_cast<char>(code)), false);
    }
    con.read_key();
    return;
  }
  if (mode == "backgrounds") {
    // A blue screen with three red cells at the start of row 5.
    con.set_text_width(40);
    con.set_colours(14, 1);
    con.clear_screen();
    con.place_cursor(5, 1);
    con.set_colours(14, 4);
    con.write_text("   ", false);
    con.read_key();
    return;
  }
  draw_card(con);
  if (mode == "card") return poll_keys(con);
  if (mode == "read") return echo_keys(con);
  if (mode == "error") console::raise_error(console::err::file_not_found);
  if (mode == "stderr") {
    std::fputs("a message while the screen is up\n", stderr);
    con.read_key();
    return;
  }
  if (mode == "abort") {
    con.idle(std::chrono::milliseconds(100));
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "card";
  platform::Session session;
  std::unique_ptr<platform::ConsolePorts> ports = platform::ConsolePorts::open();
  console::Console con(ports->options());

  int status = 0;
  std::string report;
  try {
    run(con, mode);
    status = con.end_program();
  } catch (const console::RuntimeError& error) {
    status = con.error_stop(error);
    if (error.code() != 0) report = console::Console::report(error);
  }
  ports->restore();
  session.replay_stderr();
  // The report vanished with the screen: say it again where it stays.
  if (ports->has_screen() && !report.empty()) std::fputs(report.c_str(), stderr);
  return status;
}
