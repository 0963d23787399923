// The program's hold on the process: signal handlers, the tty's saved modes
// and standard error while the screen is up. Make one Session first thing in
// main, before the terminal and the sound device start:
//
//   platform::Session session;
//   auto ports = platform::ConsolePorts::open();  // the window, the terminal or the streams
//   ...
//   ports->restore();
//   session.replay_stderr();
#pragma once

#include <string>
#include <string_view>

#include <signal.h>
#include <termios.h>

namespace platform {

class Session {
 public:
  // TERM, HUP, QUIT, INT, the crash signals (SEGV, BUS, FPE, ILL, ABRT, on an
  // alternate stack) and every other signal whose default ends the program
  // (USR1, ALRM, XFSZ, ...) put the terminal back, replay standard error and
  // then take their previous action, so the exit status still names the signal.
  // exit() and a return from main put the terminal back too. A stop signal
  // ignored at start stays ignored; a standard descriptor closed at start is
  // opened on /dev/null.
  Session();
  ~Session();  // restore(), then replay_stderr()
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Puts the terminal back if the screen is still up (normal screen, modes,
  // visible cursor). Idempotent.
  static void restore();
  // Points standard error back where it was and writes out what was printed
  // to it while the screen was up. Call after the terminal is restored.
  // Idempotent.
  static void replay_stderr();
};

// Text from outside the program (a TERM value, a library's message) as it
// may reach the terminal: control bytes but line feed and tab shown as their
// control pictures, C1 controls as "?". Standard error held while the screen
// was up is replayed through the same filter.
std::string shown_on_terminal(std::string_view text);

// Ends the program at once from inside a library's callback that must not
// return (the X connection lost): the tone fades as on a signal, the
// terminal comes back, standard error is replayed, then `text` is written to
// it and the process exits with `status`. Main thread.
[[noreturn]] void end_at_once(std::string_view text, int status);

// The sound's side: what a signal that ends the program does first. `fade`
// is async-signal-safe and returns true when a tone was sounding, whose fade
// out has still to be heard before the end. Set by the sound output's chooser.
void fade_sound_on_signal(bool (*fade)() noexcept);

// The terminal's side of the bargain, used by Terminal alone.
namespace screen_guard {
// The screen is up on tty_fd: saved are the modes from before it opened,
// restore_bytes the escape codes that leave it (prepared now, written from a
// signal handler), normal_restore the full way back (endwin), used at exit;
// null while the screen is still being made (only the modes come back).
// Called again once the screen is made. Standard error, when it is a
// terminal, goes to a memory file from the first call on.
void screen_up(int tty_fd, const termios& saved, std::string_view restore_bytes,
               void (*normal_restore)());
// The terminal has been put back the normal way.
void screen_down();
}  // namespace screen_guard

// While one lives, the signals the session ends the program on (all but the
// crash signals, which belong to the thread that faults) wait blocked on this
// thread instead of arriving. A thread started meanwhile inherits the block
// and keeps it, so those signals are taken by the main thread alone: its
// handler sleeps out the tone's fade, which a sound thread taking the signal
// would never render. Made around every call that starts a thread, the
// program's own or a library's, and by the terminal from before its modes
// change until the way back is registered.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
