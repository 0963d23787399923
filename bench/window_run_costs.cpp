// What one run of the drill in its window costs: time from start to the first
// card on screen, CPU time while the card is up and while the answer key is
// awaited.
//
//   window_run_costs [--runs N] [--measure S]
//
// Starts a private X server (Xvfb) and the real program in it as the desktop
// would (no terminal, stdin /dev/null), windowed at 1280x800, N times
// (default 3) with the silent switch. The first card is seen by taking
// screenshots as fast as xwd allows (tens of milliseconds each), so that
// figure is an upper bound. The X server's own CPU is not counted. Aim: CPU
// under 0.2% of one core in both waits. Prints figures; never fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "drill_screen.h"
#include "process_cpu.h"
#include "window_harness.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using bench::CpuFigure;
using bench::seconds_since;
using testing_support::Image;

// The card is up when its rows (10 to 14 of 25) hold many yellow pixels.
bool card_up(const Image& img) {
  int yellow = 0;
  for (int y = img.h * 9 / 25; y < img.h * 14 / 25; y += 2)
    for (int x = 0; x < img.w; x += 2) yellow += img.at(x, y) == testing_support::yellow;
  return yellow > 500;
}

CpuFigure cpu_over(int pid, std::chrono::milliseconds span) {
  return bench::cpu_while(pid, [&] { std::this_thread::sleep_for(span); });
}

struct RunFigures {
  double first_card_s = -1;
  CpuFigure card_up, answer_wait;
};

RunFigures one_run(const testing_support::Xvfb& x, std::chrono::milliseconds measure) {
  testing_support::TempDir dir;
  dir.write_words({"cat", "dog", "house", "reading", "yellow"});
  RunFigures f;
  const auto start = SteadyClock::now();
  testing_support::Detached run(testing_support::drill_in(dir, {"5", "S"},
                                                          {{"DISPLAY", x.display()},
                                                           {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"},
                                                           {"SDL_AUDIODRIVER", "dummy"}}));
  std::optional<std::string> w = testing_support::find_window(x.display(), run.pid(), 30s);
  if (!w) return f;
  auto shot = [&] { return testing_support::screenshot(x.display(), *w); };
  if (!testing_support::wait_for_picture(shot, card_up, 30s)) return f;
  f.first_card_s = seconds_since(start);
  f.card_up = cpu_over(run.pid(), measure);
  std::optional<Image> gone = testing_support::wait_for_picture(
      shot, [](const Image& i) { return !card_up(i); }, 30s);
  if (!gone || card_up(*gone)) return f;
  f.answer_wait = cpu_over(run.pid(), measure);
  testing_support::type_key(x.display(), *w, "Escape");
  run.wait_exit(15s);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  double measure_s = 3.0;  // within the 5-second exposure, after the first screenshots
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--measure") measure_s = std::clamp(std::strtod(argv[i + 1], nullptr), 0.5, 3.5);
  }
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xwd") ||
      !testing_support::have_program("xdotool")) {
    std::printf("window run costs: needs Xvfb, xwd and xdotool; not measured\n");
    return 0;
  }
  testing_support::Xvfb x;
  if (!x.up()) {
    std::printf("window run costs: Xvfb did not start; not measured\n");
    return 0;
  }
  const auto measure = std::chrono::milliseconds(static_cast<long>(measure_s * 1000));
  std::printf("mirodane in its window (Xvfb, 1280x800), %d silent run(s), CPU over %.1f s\n", runs,
              measure_s);
  std::vector<double> first_cards;
  for (int i = 0; i < runs; ++i) {
    RunFigures f = one_run(x, measure);
    std::printf("silent run %d     first card %7.1f ms | CPU card up %8.0f us %6.3f%% | answer wait "
                "%8.0f us %6.3f%%\n",
                i + 1, f.first_card_s * 1000, f.card_up.used_us, f.card_up.share,
                f.answer_wait.used_us, f.answer_wait.share);
    if (f.first_card_s >= 0) first_cards.push_back(f.first_card_s);
  }
  if (!first_cards.empty()) {
    std::sort(first_cards.begin(), first_cards.end());
    std::printf("start to first card in the window, silent: min %.1f ms, median %.1f ms\n",
                first_cards.front() * 1000, first_cards[first_cards.size() / 2] * 1000);
  }
  return 0;
}
