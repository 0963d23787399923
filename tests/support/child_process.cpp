#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <map>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// What a child must not inherit from the person running the tests: the
// terminal's size and Esc delay, its type, whatever picks or shapes the
// window screen (on a desktop a run without a terminal would open a window),
// and the way to the desktop's sound server (a run would play aloud and time
// its sound through it). Tests that start a private server set their own.
constexpr const char* dropped_variables[] = {
    "LINES",           "COLUMNS",         "ESCDELAY",
    "TERM",            "DISPLAY",         "WAYLAND_DISPLAY",
    "SDL_VIDEODRIVER", "MIRODANE_SCREEN", "MIRODANE_TEST_WINDOW_DUMP",
    "MIRODANE_TEST_WINDOW_SIZE", "PULSE_SERVER", "PIPEWIRE_REMOTE",
    "XDG_RUNTIME_DIR"};

std::vector<std::string> child_environment(const Launch& launch, bool terminal) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos)
      env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const char* drop : dropped_variables) env.erase(drop);
  if (terminal) env["TERM"] = "xterm-256color";
  env["LC_ALL"] = "C.UTF-8";
  for (const auto& [k, v] : launch.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Moves fd to target in the child; -1 closes target.
void place(int fd, int target) {
  if (fd < 0) {
    close(target);
  } else if (fd != target) {
    dup2(fd, target);
  } else {
    fcntl(fd, F_SETFD, 0);
  }
}

void make_pipe(int (&fds)[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void close_open(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

// Feeds the child's input and reads its output until both outputs end and it
// has ended, or the deadline passes.
class Pump {
 public:
  Pump(std::string_view input, int to_child, int out, int err, Outcome& result)
      : pending_(input), to_child_(to_child), from_{out, err}, into_{&result.out, &result.err} {
    if (to_child_ >= 0 && pending_.empty()) finish_input();
    for (int fd : {to_child_, from_[0], from_[1]})
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~Pump() { close_open({to_child_, from_[0], from_[1]}); }

  // True once both outputs have ended.
  bool step(std::chrono::milliseconds at_most) {
    std::array<pollfd, 3> p{};
    p[0] = {to_child_, POLLOUT, 0};
    p[1] = {from_[0], POLLIN, 0};
    p[2] = {from_[1], POLLIN, 0};
    poll(p.data(), p.size(), static_cast<int>(at_most.count()));
    if (to_child_ >= 0 && p[0].revents != 0) feed();
    for (int i = 0; i < 2; ++i)
      if (from_[i] >= 0 && p[i + 1].revents != 0) drain(i);
    return from_[0] < 0 && from_[1] < 0;
  }

 private:
  void feed() {
    ssize_t w = ::write(to_child_, pending_.data(), pending_.size());
    if (w > 0) pending_.remove_prefix(static_cast<std::size_t>(w));
    if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending_.empty()) finish_input();
  }
  void finish_input() {
    close(to_child_);
    to_child_ = -1;
  }
  void drain(int i) {
    std::array<char, 65536> buffer;
    ssize_t n = ::read(from_[i], buffer.data(), buffer.size());
    if (n > 0) {
      into_[i]->append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      close(from_[i]);
      from_[i] = -1;
    }
  }

  std::string_view pending_;
  int to_child_;
  std::array<int, 2> from_;
  std::array<std::string*, 2> into_;
};

}  // namespace

ChildArgs::ChildArgs(const Launch& launch, bool terminal)
    : program_(launch.program), cwd_(launch.cwd), env_(child_environment(launch, terminal)) {
  args_.push_back(launch.program);
  args_.insert(args_.end(), launch.args.begin(), launch.args.end());
  argv_ = pointers(args_);
  envp_ = pointers(env_);
}

void ChildArgs::exec() const {
  // Every signal at its default and none blocked, whatever the test runner
  // was started with (a background job ignores Ctrl-C and Ctrl-\): a test
  // that wants a signal ignored says so in its launch.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &by_default, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) _exit(126);
  execvpe(program_.c_str(), argv_.data(), envp_.data());
  _exit(127);
}

ExitStatus exit_status_of(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

Outcome run_detached(const Launch& launch, const Input& input, Output output,
                     std::chrono::milliseconds timeout) {
  signal(SIGPIPE, SIG_IGN);  // the child may stop reading its input early
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2];
  if (!input.closed) make_pipe(in);
  if (output != Output::closed) make_pipe(out);
  make_pipe(err);
  if (output == Output::broken_pipe) {
    close(out[0]);
    out[0] = -1;
  }
  const ChildArgs args(launch, false);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    place(err[1], STDERR_FILENO);
    place(in[0], STDIN_FILENO);
    place(out[1], STDOUT_FILENO);
    args.exec();
  }
  close_open({in[0], out[1], err[1]});

  Outcome result;
  int raw = 0;
  rusage usage{};
  {
    Pump pump(input.bytes, in[1], out[0], err[0], result);
    const auto deadline = Clock::now() + timeout;
    bool drained = false;
    while (Clock::now() < deadline) {
      // Once its outputs are closed the child is ending: look for its status
      // often, as short runs (the X tools) come one after another.
      drained = pump.step(drained ? 1ms : 20ms);
      if (drained && wait4(pid, &raw, WNOHANG, &usage) == pid) {
        result.status = exit_status_of(raw);
        break;
      }
    }
  }
  if (!result.status) {
    kill(pid, SIGKILL);
    wait4(pid, &raw, 0, &usage);
  }
  result.peak_rss_kb = usage.ru_maxrss;
  return result;
}

PipedResult run_piped(const Launch& launch, std::string_view stdin_bytes,
                      std::chrono::milliseconds timeout) {
  return run_detached(launch, Input{std::string(stdin_bytes)}, Output::captured, timeout);
}

}  // namespace testing_support
