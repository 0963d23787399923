#include "pulse_server.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace {
constexpr int rate = 48000;
constexpr std::size_t chunk_frames = 96;  // 2 ms per read
}  // namespace

PulseServer::PulseServer() {
  const std::string& dir = dir_.path();  // mode 0700, as a runtime directory must be
  const std::string log_file = dir_.file("server.log");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("PULSE_SERVER");
    FILE* log = std::fopen(log_file.c_str(), "w");
    if (log) {
      dup2(fileno(log), 1);
      dup2(fileno(log), 2);
    }
    // -n: no default configuration (no real device is probed); the null sink
    // runs on the system clock at real time. It runs as root here, so no
    // system mode and no idle exit.
    execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
           "--system=no", "--disallow-exit", "--disable-shm=yes", "--log-target=stderr",
           "--load=module-null-sink sink_name=drill rate=48000 channels=1",
           "--load=module-native-protocol-unix", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return;
  pid_ = pid;
  const std::string socket = dir_.file("pulse/native");
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (std::filesystem::exists(socket)) return;
    usleep(50'000);
  }
  std::ifstream in(log_file);
  std::stringstream text;
  text << in.rdbuf();
  log_ = text.str();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_env() const {
  return {{"PULSE_SERVER", server()}, {"XDG_RUNTIME_DIR", dir_.path()}, {"SDL_AUDIODRIVER", ""}};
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
  std::vector<std::int64_t> sorted(origins_ns_.begin() + origins_ns_.size() / 4, origins_ns_.end());
  std::sort(sorted.begin(), sorted.end());
  origin_ns_ = sorted[sorted.size() / 2];
  spread_ = std::chrono::microseconds((sorted[sorted.size() * 3 / 4] - sorted[sorted.size() / 4]) / 1000);
}

MonitorRecorder::Clock::time_point MonitorRecorder::time_of(std::size_t sample) const {
  const std::int64_t ns =
      origin_ns_ + static_cast<std::int64_t>(sample) * 1'000'000'000LL / rate;
  return Clock::time_point(std::chrono::nanoseconds(ns));
}

void MonitorRecorder::run(std::string server) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = chunk_frames * sizeof(float);
  int error = 0;
  pa_simple* rec = pa_simple_new(server.c_str(), "mirodane-test", PA_STREAM_RECORD, "drill.monitor",
                                 "monitor", &spec, nullptr, &attr, &error);
  if (rec == nullptr) return;
  ok_ = true;
  std::vector<float> chunk(chunk_frames);
  while (!quit_) {
    if (pa_simple_read(rec, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    const auto now = Clock::now().time_since_epoch();
    const pa_usec_t latency = pa_simple_get_latency(rec, &error);
    samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    // The last sample read was played `latency` ago.
    const std::int64_t end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                                static_cast<std::int64_t>(latency) * 1000;
    origins_ns_.push_back(end_ns -
                          static_cast<std::int64_t>(samples_.size()) * 1'000'000'000LL / rate);
  }
  pa_simple_free(rec);
}

}  // namespace e2e
