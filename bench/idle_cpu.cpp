// CPU time a program uses while it sits waiting for a key in a pseudo-terminal.
//
//   idle_cpu [--after S] [--wait S] [program args...]
//
// Starts the program (default: the console demo showing its card), lets it
// run for --after seconds (default 1) to reach its key wait, then measures
// the CPU time of all its threads over --wait seconds (default 5) and prints
// it as a share of one core. The aim is well under 1%.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.h"
#include "pty_harness.h"

namespace {

using bench::cpu_ns;

double seconds_arg(const char* text) { return std::strtod(text, nullptr); }

}  // namespace

int main(int argc, char** argv) {
  double after = 1.0, wait = 5.0;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--after") after = seconds_arg(argv[i + 1]);
    else if (flag == "--wait") wait = seconds_arg(argv[i + 1]);
    else break;
  }
  testing_support::Launch launch;
  if (i < argc) {
    launch.program = argv[i];
    for (int k = i + 1; k < argc; ++k) launch.args.push_back(argv[k]);
  } else {
    launch.program = CONSOLE_DEMO;
    launch.args = {"card"};
  }

  testing_support::PtySession session(launch);
  using std::chrono::duration;
  session.settle(std::chrono::duration_cast<std::chrono::milliseconds>(duration<double>(after)),
                 std::chrono::duration_cast<std::chrono::milliseconds>(duration<double>(after + 5)));
  long long before = cpu_ns(session.pid());
  auto start = std::chrono::steady_clock::now();
  // Keep reading its output (as a terminal would) while it waits.
  session.wait_for([] { return false; },
                   std::chrono::duration_cast<std::chrono::milliseconds>(duration<double>(wait)));
  long long used = cpu_ns(session.pid()) - before;
  double elapsed = duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before < 0 || used < 0) {
    std::fprintf(stderr, "idle_cpu: the program ended before the measurement did\n");
    return 1;
  }
  std::printf("idle CPU while waiting for a key: %.3f ms in %.2f s = %.3f%% of one core\n",
              used / 1e6, elapsed, 100.0 * used / 1e9 / elapsed);
  return 0;
}
