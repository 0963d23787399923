// The drill's start in its window against a bare SDL2 program's, in the same
// runs: from the start of the process to the first card presented (the
// drill) or to its one frame (bench/bare_window), the CPU time used by then,
// and the frames the drill presented up to the card. Both programs log each
// frame as it is presented (the clock read right after SDL_RenderPresent
// returns, to the microsecond), so the ruler is the presenting, not a
// screenshot; what the X server does with the frame after that is not
// counted.
//
//   window_start [--runs N]
//
// On a private X server with a window manager (openbox, so that full screen
// is full screen) at 1920x1080 and at 3840x2160, with SDL's OpenGL renderer
// (llvmpipe here) and its software renderer; N runs of each (default 3),
// alternating. Goal: the drill's median at most 1.15 times the bare one's.
// Prints figures; never fails.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drill_screen.h"
#include "window_harness.h"

namespace {

using namespace std::chrono_literals;

struct Start {
  double ms = -1;      // process start to the frame
  double cpu_ms = -1;  // CPU time of the process by then
  int frames = 0;      // frames presented up to and including it
};

long long monotonic_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// Waits for the first logged frame with something drawn on it.
Start await_frame(const std::string& log, long long started_us) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(log);
    Start s;
    long long at = 0, cpu = 0, filled = 0;
    while (in >> at >> cpu >> filled) {
      ++s.frames;
      if (filled > 0) {
        s.ms = (at - started_us) / 1000.0;
        s.cpu_ms = cpu / 1000.0;
        return s;
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  return {};
}

Start run_once(const testing_support::Xvfb& x, const std::string& renderer, bool drill) {
  testing_support::TempDir dir;
  dir.write_words({"cat", "dog", "house"});
  const std::string log = dir.file("frames");
  testing_support::Env env = {{"DISPLAY", x.display()},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"SDL_RENDER_DRIVER", renderer}};
  testing_support::Launch launch =
      drill ? testing_support::drill_in(dir, {"5", "S"}, env)
            : testing_support::Launch{BARE_WINDOW, {log}, dir.path(), env};
  if (drill) launch.env.emplace_back("MIRODANE_TEST_WINDOW_FRAMES", log);
  const long long started = monotonic_us();
  testing_support::Detached run(launch);
  Start s = await_frame(log, started);
  kill(run.pid(), SIGTERM);
  run.wait_exit(10s);
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("openbox") ||
      !testing_support::have_program("xdotool")) {
    std::printf("window start: needs Xvfb, openbox and xdotool; not measured\n");
    return 0;
  }
  std::printf("start to first card in the window against a bare SDL2 full-screen window, %d run(s) "
              "each, medians (clock read after the present, to 1 us)\n", runs);
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    testing_support::Xvfb x(true, w, h);
    if (!x.up()) {
      std::printf("%dx%d: Xvfb did not start; not measured\n", w, h);
      continue;
    }
    for (const std::string renderer : {"opengl", "software"}) {
      std::vector<double> drill_ms, bare_ms, drill_cpu, bare_cpu, drill_frames;
      for (int i = 0; i < runs; ++i) {
        const Start d = run_once(x, renderer, true);
        const Start b = run_once(x, renderer, false);
        if (d.ms >= 0) {
          drill_ms.push_back(d.ms);
          drill_cpu.push_back(d.cpu_ms);
          drill_frames.push_back(d.frames);
        }
        if (b.ms >= 0) {
          bare_ms.push_back(b.ms);
          bare_cpu.push_back(b.cpu_ms);
        }
      }
      const double dm = median(drill_ms), bm = median(bare_ms);
      std::printf("%dx%d %-8s drill %7.1f ms (CPU %6.1f ms, %2.0f frames to the card) | bare %7.1f ms "
                  "(CPU %6.1f ms, 1 frame) | ratio %.2f\n",
                  w, h, renderer.c_str(), dm, median(drill_cpu), median(drill_frames), bm,
                  median(bare_cpu), bm > 0 && dm > 0 ? dm / bm : -1.0);
    }
  }
  return 0;
}
