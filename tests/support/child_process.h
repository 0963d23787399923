// Starting the program under test as a child: its environment and arguments,
// and the run with no controlling terminal, standard input fed from a pipe,
// standard output and error read until it ends.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

using Env = std::vector<std::pair<std::string, std::string>>;

// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// The ExitStatus of a raw status from waitpid.
ExitStatus exit_status_of(int wait_status);

struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;  // empty: this process's
  Env env;          // added to the environment
  int cols = 80;
  int rows = 25;
};

// argv and envp built before fork, so the child only arranges its descriptors
// and calls exec. The child gets this process's environment without LINES,
// COLUMNS, ESCDELAY, what picks and shapes a window (DISPLAY,
// WAYLAND_DISPLAY, SDL_VIDEODRIVER, MIRODANE_SCREEN, MIRODANE_TEST_WINDOW_*) or
// what finds the desktop's sound server (PULSE_SERVER, PIPEWIRE_REMOTE,
// XDG_RUNTIME_DIR), with LC_ALL=C.UTF-8 and TERM=xterm-256color when it runs
// in a terminal (no TERM otherwise), and the launch's own variables over
// those; every signal at its default and none blocked. A program without a
// slash is looked up on PATH.
class ChildArgs {
 public:
  ChildArgs(const Launch& launch, bool terminal);
  ChildArgs(const ChildArgs&) = delete;
  ChildArgs& operator=(const ChildArgs&) = delete;

  // In the child: enters the launch's folder and runs the program.
  [[noreturn]] void exec() const;

 private:
  std::string program_, cwd_;
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// Standard input of a detached child: a pipe holding these bytes then its
// end, or no descriptor 0 at all.
struct Input {
  std::string bytes;
  bool closed = false;
};

enum class Output {
  captured,     // a pipe read by the test
  broken_pipe,  // a pipe whose read end is closed before the child starts
  closed,       // no descriptor 1 at all
};

struct Outcome {
  std::optional<ExitStatus> status;  // none: killed after the timeout
  std::string out, err;
  long peak_rss_kb = 0;              // the child's high-water resident size
};

// Runs the program in a new session without a controlling terminal (so
// /dev/tty cannot open), its standard error always captured. It is reaped
// once its output is drained, so nothing it wrote is lost.
Outcome run_detached(const Launch& launch, const Input& input, Output output,
                     std::chrono::milliseconds timeout);

using PipedResult = Outcome;

// The detached run with standard input stdin_bytes then end of file and
// standard output captured.
PipedResult run_piped(const Launch& launch, std::string_view stdin_bytes,
                      std::chrono::milliseconds timeout = 10s);

}  // namespace testing_support
