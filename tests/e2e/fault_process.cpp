/*
 * Runs a program as a detached child with chosen standard streams and environment, collects its
 * output, exit status and peak memory, and provides scratch directories and measurements of
 * recorded float samples. A run prepares pipes, arguments and environment, forks, then feeds input
 * and drains output in one poll loop until both captured streams end and the child is reaped, or
 * the timeout kills it. The sample helpers work separately, on a finished capture file.
 */
#include "fault_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace e2e::fault {
namespace {

using Clock = std::chrono::steady_clock;

// The environment as the pty harness gives it, minus the terminal: built
// before fork, so the child only rearranges descriptors and calls exec.
std::vector<std::string> child_environment(const Launch& launch) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos)
      env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  // Order decides who wins: inherited values are dropped first, then the locale is set, then
  // launch.env is applied, so a launch can still put TERM back or override LC_ALL.
  for (const char* drop : {"LINES", "COLUMNS", "ESCDELAY", "TERM"}) env.erase(drop);
  env["LC_ALL"] = "C.UTF-8";
  for (const auto& [k, v] : launch.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The result points into the given strings, which must outlive it unchanged; the closing null is
// the end marker execve needs.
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
    // dup2 onto the same number would do nothing and leave close-on-exec set, so exec would close
    // the stream; clearing the flag keeps it open.
    fcntl(fd, F_SETFD, 0);
  }
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the string then holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "mirodane-fault-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator advances, because advancing is what opens a directory to descend
    // into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

Outcome run_detached(const Launch& launch, const Input& input, Output output,
                     std::chrono::milliseconds timeout) {
  // This holds for the whole process and outlasts the call. An ignored signal also stays ignored
  // across exec, so the child starts out seeing EPIPE rather than dying of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);  // the child may stop reading its input early
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2];
  if (!input.closed && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (output != Output::closed && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (output == Output::broken_pipe) {
    close(out[0]);
    out[0] = -1;
  }

  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = child_environment(launch);
  std::vector<char*> argv = pointers(args), envp = pointers(env);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot open
    place(err[1], STDERR_FILENO);
    place(in[0], STDIN_FILENO);
    place(out[1], STDOUT_FILENO);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
    execve(launch.program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the parent; 127 marks a failed
    // exec, 126 a failed chdir.
    _exit(127);
  }
  // While the parent held a write end open, reading that pipe would never reach its end.
  for (int fd : {in[0], out[1], err[1]})
    if (fd >= 0) close(fd);

  Outcome result;
  std::string_view pending = input.bytes;
  int to_child = in[1];
  if (to_child >= 0 && pending.empty()) {
    close(to_child);
    to_child = -1;
  }
  std::array<int, 2> from = {out[0], err[0]};
  std::array<std::string*, 2> into = {&result.out, &result.err};
  // With blocking writes, large input could fill the pipe while the child itself waits for its
  // output to be read, and both would hang.
  for (int fd : {to_child, from[0], from[1]})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  auto deadline = Clock::now() + timeout;
  int raw = 0;
  rusage usage{};
  while (Clock::now() < deadline) {
    std::array<pollfd, 3> p{};
    p[0] = {to_child, POLLOUT, 0};
    p[1] = {from[0], POLLIN, 0};
    p[2] = {from[1], POLLIN, 0};
    // Negative descriptors are skipped with revents left 0; once all are closed, this is just a 20
    // ms pause between attempts to reap.
    poll(p.data(), p.size(), 20);
    // Any event counts, not only POLLOUT: when the child has closed its input, the write fails
    // with EPIPE and the pipe is dropped.
    if (to_child >= 0 && p[0].revents != 0) {
      ssize_t w = ::write(to_child, pending.data(), pending.size());
      if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
        close(to_child);
        to_child = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (from[i] < 0 || p[i + 1].revents == 0) continue;
      std::array<char, 4096> buffer;
      ssize_t n = ::read(from[i], buffer.data(), buffer.size());
      if (n > 0) {
        into[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(from[i]);
        from[i] = -1;
      }
    }
    // Reaped only once its output is drained, so nothing it wrote is lost.
    if (from[0] < 0 && from[1] < 0 && wait4(pid, &raw, WNOHANG, &usage) == pid) {
      result.status = exit_status_of(raw);
      break;
    }
  }
  for (int fd : {to_child, from[0], from[1]})
    if (fd >= 0) close(fd);
  if (!result.status) {
    kill(pid, SIGKILL);
    // Blocks until the killed child is reaped, which leaves no zombie and still fills in its
    // memory use.
    wait4(pid, &raw, 0, &usage);
  }
  result.peak_rss_kb = usage.ru_maxrss;
  return result;
}

std::size_t sample_count(const std::string& capture) {
  std::error_code ec;
  auto size = std::filesystem::file_size(capture, ec);
  // Whole samples only: a 10-byte file gives 2, a missing one 0.
  return ec ? 0 : static_cast<std::size_t>(size / sizeof(float));
}

std::size_t loud_end(const std::string& capture) {
  std::ifstream in(capture, std::ios::binary);
  std::vector<float> samples(sample_count(capture));
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  // Keeps only what was really read, should the file have shrunk since it was measured.
  samples.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
  // The tones peak near 0.25; their ramps and band-limiting never sit this
  // low for long, and silence is written as exact zeros.
  constexpr float threshold = 1e-3f;
  // Counting i one past the sample avoids unsigned wrap at zero: for 0, 0.2, 0 it returns 2.
  for (std::size_t i = samples.size(); i > 0; --i)
    if (std::fabs(samples[i - 1]) > threshold) return i;
  return 0;
}

}  // namespace e2e::fault
