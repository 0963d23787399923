// What a drill waiting for a key costs its sound server: the server's own CPU
// and wake-ups (every process of it: PulseAudio, or PipeWire with its session
// manager and pulse layer) while the drill waits, beside the same server with
// no client, in the same run. Then the key typed to the next cue's first note
// heard on that server (the stream let go while waiting is made anew).
//
//   server_sleep [runs] [pulseaudio|pipewire]   (default: both, in turn)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "heard_card.h"

namespace {

using namespace std::chrono_literals;

struct Usage {
  long long cpu_ns = 0;
  long long switches = 0;  // voluntary and not: each is a wake-up or a preemption
};

// Summed over every thread of every process in the group.
Usage group_usage(pid_t group) {
  Usage u;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return u;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp != group) continue;
    const std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(task_dir.c_str());
    if (tasks == nullptr) continue;
    while (dirent* t = readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      const std::string dir = task_dir + "/" + t->d_name;
      std::ifstream sched(dir + "/schedstat");
      long long ns = 0;
      if (sched >> ns) u.cpu_ns += ns;
      std::ifstream status(dir + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          u.switches += std::atoll(line.c_str() + line.find(':') + 1);
      }
    }
    closedir(tasks);
  }
  closedir(proc);
  return u;
}

struct Figure {
  double cpu_percent = 0;
  double wakeups = 0;
};

Figure measure(pid_t group, std::chrono::milliseconds span) {
  const Usage a = group_usage(group);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const Usage b = group_usage(group);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {100.0 * static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e9 / wall,
          static_cast<double>(b.switches - a.switches) / wall};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void run(testing_support::PulseServer::Kind kind, int runs) {
  const char* name =
      kind == testing_support::PulseServer::Kind::pulseaudio ? "PulseAudio" : "PipeWire";
  testing_support::PulseServer server(kind);
  if (!server.running()) {
    std::printf("%s: the server could not start; nothing measured\n", name);
    return;
  }
  std::vector<double> floor_cpu, floor_wake, wait_cpu, wait_wake, settled_cpu, settled_wake;
  for (int i = 0; i < std::max(1, runs / 3); ++i) {
    // The server settles after its start or the last drill: PipeWire suspends
    // an idle sink 5 s after its last stream left.
    std::this_thread::sleep_for(6s);
    const Figure floor = measure(server.group(), 5s);
    floor_cpu.push_back(floor.cpu_percent);
    floor_wake.push_back(floor.wakeups);
    testing_support::TempDir dir;
    dir.write_words({"cat"});
    testing_support::PtySession s(testing_support::drill_in(dir, {"1"}, server.client_env()));
    if (!s.wait_for([&] { return testing_support::card_up(s); }, 15s) ||
        !s.wait_for([&] { return !testing_support::card_up(s); }, 5s)) {
      std::printf("%s: no answer wait reached\n", name);
      return;
    }
    std::this_thread::sleep_for(1500ms);  // past the second after which the stream goes
    const Figure waiting = measure(server.group(), 5s);
    wait_cpu.push_back(waiting.cpu_percent);
    wait_wake.push_back(waiting.wakeups);
    const Figure settled = measure(server.group(), 5s);
    settled_cpu.push_back(settled.cpu_percent);
    settled_wake.push_back(settled.wakeups);
    s.type("\x1b");
    s.wait_exit(5s);
  }
  std::printf("%s server, %zu runs of 5 s each (median; one wake-up in 5 s is 0.2 a second):\n",
              name, floor_cpu.size());
  std::printf("  no client:              CPU %.3f%% of a core, %.1f wake-ups a second\n",
              median(floor_cpu), median(floor_wake));
  std::printf("  drill waiting for a key, 1.5-6.5 s after the exposure: CPU %.3f%% of a core, "
              "%.1f wake-ups a second\n",
              median(wait_cpu), median(wait_wake));
  std::printf("  drill waiting for a key, 6.5-11.5 s after: CPU %.3f%% of a core, %.1f wake-ups "
              "a second (goal: within 2x of no client)\n",
              median(settled_cpu), median(settled_wake));
  std::vector<double> key_to_note;
  for (int i = 0; i < runs; ++i) {
    const testing_support::HeardCards r = testing_support::measure_heard_cards(server);
    if (r.ok) key_to_note.push_back(r.key_to_first_note_ms);
  }
  std::sort(key_to_note.begin(), key_to_note.end());
  if (!key_to_note.empty()) {
    std::printf(
        "  key typed to the next cue's first note heard, %zu runs: median %.1f ms, "
        "min %.1f, max %.1f (one buffer: 10.7 ms)\n",
        key_to_note.size(), median(key_to_note), key_to_note.front(), key_to_note.back());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::printf(
      "Ruler: CPU from each thread's schedstat, wake-ups as context switches from each "
      "thread's status, over every process of the server's group; key to note through the "
      "sink's monitor (its mapping holds within about 0.3 ms on PulseAudio, 2.5 ms on "
      "PipeWire) and the pty (about 1 ms)\n");
  const std::string only = argc > 2 ? argv[2] : "";
  if (only != "pipewire") run(testing_support::PulseServer::Kind::pulseaudio, runs);
  if (only != "pulseaudio") run(testing_support::PulseServer::Kind::pipewire, runs);
}
