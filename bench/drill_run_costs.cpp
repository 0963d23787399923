// What one run of the drill costs: time from start to the first card, CPU
// time while a card is up and while the answer key is awaited, peak memory.
//
//   drill_run_costs [--runs N] [--measure S]
//
// Starts the real program in a pseudo-terminal with a small word list in a
// temporary directory, N times (default 3) with the silent switch and once
// with cue tunes, and prints figures; it never fails on a slow machine. The
// sound goes wherever SDL_AUDIODRIVER sends it (unset: the default device, or
// the steady-clock tick when there is none). Aims: CPU well under 1% of one
// core in both waits.
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "drill_screen.h"
#include "process_cpu.h"
#include "pty_harness.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::cpu_while;
using bench::CpuFigure;
using bench::seconds_since;

// Peak resident memory in kB (VmHWM), or -1.
long peak_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// CPU the program used over `span`, reading its screen meanwhile as a
// terminal would.
CpuFigure cpu_over(testing_support::PtySession& s, std::chrono::milliseconds span) {
  return cpu_while(s.pid(), [&] { s.wait_for([] { return false; }, span); });
}

struct RunFigures {
  double first_card_s = -1;
  CpuFigure card_up;
  CpuFigure answer_wait;
  long peak = -1;
};

RunFigures one_run(bool silent, std::chrono::milliseconds measure) {
  testing_support::TempDir dir;
  dir.write_words({"cat", "dog", "house", "reading", "yellow"});
  std::vector<std::string> args = {"5"};
  if (silent) args.push_back("S");
  RunFigures f;
  const auto start = SteadyClock::now();
  testing_support::PtySession s(testing_support::drill_in(dir, args));
  if (!s.wait_for([&] { return testing_support::card_up(s); }, 30s)) return f;
  f.first_card_s = seconds_since(start);
  // The card stays up 5 to 6 s; with cues the last note still sounds at first.
  f.card_up = cpu_over(s, measure);
  if (!s.wait_for([&] { return !testing_support::card_up(s); }, 30s)) return f;
  f.answer_wait = cpu_over(s, measure);
  f.peak = peak_kb(s.pid());
  s.type("\x1b");
  s.wait_exit(15s);
  return f;
}

void print(const char* what, const RunFigures& f) {
  std::printf("%-16s first card %7.1f ms | CPU card up %8.0f us %6.3f%% | answer wait %8.0f us "
              "%6.3f%% | peak %6ld kB\n",
              what, f.first_card_s * 1000, f.card_up.used_us, f.card_up.share,
              f.answer_wait.used_us, f.answer_wait.share, f.peak);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  double measure_s = 4.0;  // below the 5-second exposure
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--measure") measure_s = std::clamp(std::strtod(argv[i + 1], nullptr), 0.5, 4.9);
  }
  const auto measure = std::chrono::milliseconds(static_cast<long>(measure_s * 1000));
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  std::printf("mirodane run costs, %d silent run(s) and one with cue tunes, CPU over %.1f s, "
              "SDL_AUDIODRIVER=%s\n",
              runs, measure_s, driver ? driver : "(unset)");

  std::vector<double> first_cards;
  for (int i = 0; i < runs; ++i) {
    RunFigures f = one_run(true, measure);
    print(("silent run " + std::to_string(i + 1)).c_str(), f);
    if (f.first_card_s >= 0) first_cards.push_back(f.first_card_s);
  }
  print("with cue tunes", one_run(false, measure));
  if (!first_cards.empty()) {
    std::sort(first_cards.begin(), first_cards.end());
    std::printf("start to first card, silent: min %.1f ms, median %.1f ms\n", first_cards.front() * 1000,
                first_cards[first_cards.size() / 2] * 1000);
  }
  return 0;
}
