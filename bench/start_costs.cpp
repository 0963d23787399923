// The drill's start to its first card (silent switch) with no sound device,
// SDL's dummy driver, its disk driver and a sound server, warm and cold
// (the program's and its libraries' pages dropped from the page cache first),
// each beside an ncurses-only floor in the same run; then CPU and wake-ups a
// second while the answer key is awaited, with no device, with SDL's device
// let go after its second of silence (disk and pulseaudio drivers) and with
// the sound server's stream corked.
//
//   start_costs [runs]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drill_screen.h"
#include "process_cpu.h"
#include "pty_harness.h"
#include "pulse_server.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// The files a running process has mapped (the program and its libraries).
std::set<std::string> mapped_files(int pid) {
  std::set<std::string> files;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) files.insert(line.substr(slash));
  }
  return files;
}

// Drops the files' pages from the page cache where no one else maps them.
void evict(const std::set<std::string>& files) {
  for (const std::string& f : files) {
    const int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Milliseconds from the start to the card's corner; the files it mapped.
double start_to_card(const testing_support::Launch& launch, std::set<std::string>* files) {
  const auto start = SteadyClock::now();
  testing_support::PtySession s(launch);
  if (!s.wait_for([&] { return testing_support::card_up(s); }, 30s)) return -1;
  const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
  if (files) {
    // The sound libraries load beside the first card: let them finish first.
    s.wait_for([] { return false; }, 500ms);
    *files = mapped_files(s.pid());
  }
  s.type("\x1b");
  s.wait_exit(100ms);
  return ms;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Context switches (voluntary and not) summed over the process's threads.
long long switches(int pid) {
  long long total = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::string cmd = "cat " + dir + "/*/status 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::atoll(line.c_str() + line.find(':') + 1);
  }
  pclose(p);
  return total;
}

void answer_wait(const char* what, const testing_support::Launch& launch) {
  testing_support::PtySession s(launch);
  if (!s.wait_for([&] { return testing_support::card_up(s); }, 30s) ||
      !s.wait_for([&] { return !testing_support::card_up(s); }, 30s)) {
    std::printf("%-28s no answer wait reached\n", what);
    return;
  }
  s.wait_for([] { return false; }, 1500ms);  // past the idle time that stops a stream
  const long long cpu0 = bench::cpu_ns(s.pid());
  const long long sw0 = switches(s.pid());
  const auto t0 = SteadyClock::now();
  s.wait_for([] { return false; }, 3s);
  const double wall = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  const long long cpu = bench::cpu_ns(s.pid()) - cpu0;
  const long long sw = switches(s.pid()) - sw0;
  std::printf("%-28s answer wait: CPU %.3f%% of a core, %.1f wake-ups a second\n", what,
              100.0 * static_cast<double>(cpu) / 1e9 / wall, static_cast<double>(sw) / wall);
  s.type("\x1b");
  s.wait_exit(5s);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::DiskCapture disk(dir.file("sound.f32"));
  testing_support::PulseServer server;
  struct Config {
    const char* name;
    Env env;
  };
  // No server answers at this address, and SDL then finds no card here.
  const Env none = {{"PULSE_SERVER", "unix:/nonexistent"}};
  std::vector<Config> configs = {
      {"no device", none},
      {"SDL dummy driver", {{"SDL_AUDIODRIVER", "dummy"}}},
      {"SDL disk driver", disk.env()},
  };
  if (server.running()) configs.push_back({"PulseAudio server", server.client_env()});
  const testing_support::Launch floor{CARD_FLOOR, {}, dir.path(), {}, 80, 25};

  std::printf("start to first card, silent, median of %d runs (floor: ncurses alone, same runs)\n",
              runs);
  for (const Config& c : configs) {
    const testing_support::Launch drill = testing_support::drill_in(dir, {"5", "S"}, c.env);
    std::set<std::string> drill_files, floor_files;
    start_to_card(drill, &drill_files);  // warms up and learns the mapped files
    start_to_card(floor, &floor_files);
    std::vector<double> warm, warm_floor, cold, cold_floor;
    for (int i = 0; i < runs; ++i) {
      warm.push_back(start_to_card(drill, nullptr));
      warm_floor.push_back(start_to_card(floor, nullptr));
      evict(drill_files);
      cold.push_back(start_to_card(drill, nullptr));
      evict(floor_files);
      cold_floor.push_back(start_to_card(floor, nullptr));
    }
    std::printf("%-20s warm %6.1f ms (floor %5.1f) | cold %6.1f ms (floor %5.1f)\n", c.name,
                median(warm), median(warm_floor), median(cold), median(cold_floor));
  }
  // With cues: the output opens at the first tune, so the answer wait has a
  // device behind it, let go a second after the cue.
  answer_wait("no device", testing_support::drill_in(dir, {"1"}, none));
  answer_wait("SDL disk driver (released)", testing_support::drill_in(dir, {"1"}, disk.env()));
  if (server.running()) {
    answer_wait("PulseAudio (corked)", testing_support::drill_in(dir, {"1"}, server.client_env()));
    Env sdl_pulse = server.client_env();
    sdl_pulse.emplace_back("SDL_AUDIODRIVER", "pulseaudio");
    answer_wait("SDL_AUDIODRIVER=pulseaudio (server)", testing_support::drill_in(dir, {"1"}, sdl_pulse));
  }
  return 0;
}
