#include "pulse_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {
constexpr int rate = 48000;
constexpr std::size_t chunk_frames = 96;  // 2 ms per read
}  // namespace

pid_t PulseServer::spawn(const std::vector<std::string>& argv, const std::string& log_file) const {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);  // one process group: the server and whatever it starts go together
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("HOME", dir_.c_str(), 1);
  unsetenv("PULSE_SERVER");
  if (FILE* log = std::fopen(log_file.c_str(), "a")) {
    dup2(fileno(log), 1);
    dup2(fileno(log), 2);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

PulseServer::PulseServer(Kind kind, bool start_now) : kind_(kind) {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirodane-pulse-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  dir_ = pattern;
  chmod(dir_.c_str(), 0700);
  if (start_now) start();
}

bool PulseServer::start() {
  if (dir_.empty()) return false;
  stop();
  log_.clear();
  const std::string log_file = dir_ + "/server.log";
  const std::string socket = dir_ + "/pulse/native";
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);  // left by a server that was killed
  if (kind_ == Kind::pulseaudio) {
    // -n: no default configuration (no real device is probed); the null sink
    // runs on the system clock at real time. It runs as root here, so no
    // system mode and no idle exit.
    pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--system=no",
                  "--disallow-exit", "--disable-shm=yes", "--log-target=stderr",
                  "--load=module-null-sink sink_name=drill rate=48000 channels=1",
                  "--load=module-native-protocol-unix"},
                 log_file);
  } else {
    // The session manager, which links streams to the sink, needs a session bus.
    pid_ = spawn({"dbus-run-session", "--", "sh", "-c",
                  "pipewire & sleep 0.3; wireplumber & pipewire-pulse & wait"},
                 log_file);
  }
  if (pid_ < 0) return false;
  // Up to 20 s: eight servers starting at once on two busy cores take seconds.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    up = std::filesystem::exists(socket);
    if (!up) usleep(50'000);
  }
  if (up && kind_ == Kind::pipewire) {
    // The pulse layer may take connections before the session manager is
    // ready for the module: a few tries of each step.
    const std::string pactl = "XDG_RUNTIME_DIR=" + dir_ + " PULSE_SERVER=" + server() + " pactl ";
    const std::string log = " >>" + log_file + " 2>&1";
    for (const std::string& step :
         {pactl + "load-module module-null-sink sink_name=drill rate=48000 channels=1" + log,
          pactl + "set-default-sink drill" + log}) {
      up = false;
      for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        up = std::system(step.c_str()) == 0;
        if (!up) usleep(500'000);
      }
      if (!up) break;
    }
  }
  if (up) return true;
  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  log_ = text.str();
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return false;
}

void PulseServer::pause() {
  if (pid_ > 0) kill(-pid_, SIGSTOP);
}

void PulseServer::resume() {
  if (pid_ > 0) kill(-pid_, SIGCONT);
}

PulseServer::~PulseServer() {
  stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

void PulseServer::stop() {
  if (pid_ > 0) {
    // The whole group; pulseaudio with --disallow-exit may ignore the TERM,
    // and a stopped group takes it only once continued.
    kill(-pid_, SIGTERM);
    kill(-pid_, SIGCONT);
    bool gone = false;
    for (int i = 0; i < 20 && !gone; ++i) {
      gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!gone) usleep(50'000);
    }
    kill(-pid_, SIGKILL);
    if (!gone) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_env() const {
  return {{"PULSE_SERVER", server()}, {"XDG_RUNTIME_DIR", dir_}, {"SDL_AUDIODRIVER", ""}};
}

MonitorRecorder::MonitorRecorder(const PulseServer& server) {
  std::unique_lock lock(start_mutex_);
  thread_ = std::thread([this, s = server.server()] { run(s); });
}

MonitorRecorder::~MonitorRecorder() { stop(); }

void MonitorRecorder::stop() {
  if (!thread_.joinable()) return;
  quit_ = true;
  thread_.join();
  if (origins_ns_.empty()) return;
  // The first reads come while the stream settles; the median of the rest
  // stands for the mapping, and the middle half's range says how well it holds.
  // A recorder that joins a sink left idle reads a latency far too long (690 ms
  // here, held for 0.6 s and then falling at the pace of real time to its
  // floor by 1.4 s), while the samples come at the sink's pace all along: the
  // reads before the latency first comes down to its floor are left out too,
  // or the range grows by hundreds of milliseconds.
  std::vector<std::int64_t> later(latencies_us_.begin() + latencies_us_.size() / 2, latencies_us_.end());
  std::nth_element(later.begin(), later.begin() + later.size() / 10, later.end());
  const std::int64_t floor_us = later[later.size() / 10];
  std::size_t first = origins_ns_.size() / 4;
  while (first + 1 < origins_ns_.size() && latencies_us_[first] > floor_us + 1000) ++first;
  std::vector<std::int64_t> sorted(origins_ns_.begin() + static_cast<std::ptrdiff_t>(first), origins_ns_.end());
  std::sort(sorted.begin(), sorted.end());
  origin_ns_ = sorted[sorted.size() / 2];
  spread_ = std::chrono::microseconds((sorted[sorted.size() * 3 / 4] - sorted[sorted.size() / 4]) / 1000);
  range_ = std::chrono::microseconds((sorted.back() - sorted.front()) / 1000);
}

std::vector<float> MonitorRecorder::samples_so_far() const {
  std::lock_guard lock(samples_mutex_);
  return samples_;
}

MonitorRecorder::Clock::time_point MonitorRecorder::time_of(std::size_t sample) const {
  const std::int64_t ns =
      origin_ns_ + static_cast<std::int64_t>(sample) * 1'000'000'000LL / rate;
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

void MonitorRecorder::run(std::string server) {
  pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = chunk_frames * sizeof(float);
  int error = 0;
  pa_simple* rec = pa_simple_new(server.c_str(), "mirodane-test", PA_STREAM_RECORD, "drill.monitor",
                                 "monitor", &format, nullptr, &attr, &error);
  if (rec == nullptr) return;
  ok_ = true;
  std::vector<float> chunk(chunk_frames);
  while (!quit_) {
    if (pa_simple_read(rec, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    const auto now = Clock::now().time_since_epoch();
    const pa_usec_t latency = pa_simple_get_latency(rec, &error);
    std::lock_guard lock(samples_mutex_);
    samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    // The last sample read was played `latency` ago.
    const std::int64_t end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                                static_cast<std::int64_t>(latency) * 1000;
    latencies_us_.push_back(static_cast<std::int64_t>(latency));
    origins_ns_.push_back(end_ns -
                          static_cast<std::int64_t>(samples_.size()) * 1'000'000'000LL / rate);
  }
  pa_simple_free(rec);
}

}  // namespace testing_support
