// On a private PulseAudio server (null sink, monitor recorded): when the card
// comes up against the heard return point of its cue, over many runs, with
// the stream fresh and after an idle wait that stops it; and the CPU the
// drill takes while a tune plays, on the server and with no device at all.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "heard_card.h"
#include "process_cpu.h"

namespace {

using namespace std::chrono_literals;

void print_spread(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double worst = 0;
  for (double m : ms) worst = std::max(worst, std::abs(m));
  std::printf("%-34s median %+6.1f ms, min %+6.1f, max %+6.1f, worst |%.1f| ms\n", what,
              ms[ms.size() / 2], ms.front(), ms.back(), worst);
}

// CPU share of the drill's process over the first cue (it starts at once).
double cue_cpu_percent(const testing_support::Launch& launch) {
  testing_support::PtySession s(launch);
  std::this_thread::sleep_for(50ms);
  const long long before = bench::cpu_ns(s.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(600ms);  // every cue sounds longer than this before its card
  const long long after = bench::cpu_ns(s.pid());
  const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  return 100.0 * static_cast<double>(after - before) / wall;
}

void measure(testing_support::PulseServer::Kind kind, int runs) {
  const char* name =
      kind == testing_support::PulseServer::Kind::pulseaudio ? "PulseAudio" : "PipeWire";
  testing_support::PulseServer server(kind);
  if (!server.running()) {
    std::printf("%s: the server could not start; nothing measured\n%s\n", name,
                server.log().c_str());
    return;
  }
  std::vector<double> first, after_idle, key_to_note;
  long long worst_spread = 0;
  for (int i = 0; i < runs; ++i) {
    const testing_support::HeardCards r = testing_support::measure_heard_cards(server);
    if (!r.ok) {
      std::printf("run %d: %s\n", i, r.why.c_str());
      continue;
    }
    first.push_back(r.first_ms);
    after_idle.push_back(r.after_idle_ms);
    key_to_note.push_back(r.key_to_first_note_ms);
    worst_spread = std::max(worst_spread, r.spread_us);
  }
  std::printf("%s: card minus heard return point, %zu runs (goal: within 11 ms):\n", name,
              first.size());
  print_spread("  fresh stream", first);
  print_spread("  after a 2.5 s idle wait (corked)", after_idle);
  print_spread("key typed to the next cue heard", key_to_note);
  std::printf("measurement: the monitor's time mapping holds within %.2f ms (worst run); the card "
              "is seen through the pty within about 1 ms\n",
              static_cast<double>(worst_spread) / 1000.0);
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  std::printf("CPU while the cue plays on %s: %.2f%% of a core\n", name,
              cue_cpu_percent(testing_support::drill_in(dir, {"1"}, server.client_env())));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  measure(testing_support::PulseServer::Kind::pulseaudio, runs);
  measure(testing_support::PulseServer::Kind::pipewire, runs);
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  std::printf(
      "CPU while the cue plays with no device: %.2f%% of a core\n",
      cue_cpu_percent(testing_support::drill_in(dir, {"1"}, {{"SDL_AUDIODRIVER", "none-such"}})));
  return 0;
}
