// CPU time of another process, for the benchmarks that watch a running drill.
#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>

namespace bench {

// Nanoseconds on a CPU, summed over the process's threads (the first field
// of each thread's schedstat); -1 when the process is gone.
inline long long cpu_ns(int pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  long long total = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  closedir(d);
  return total;
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct CpuFigure {
  double used_us = -1;  // negative: the program ended first
  double share = -1;    // percent of one core
};

// CPU the process used while `wait()` ran, and its share of one core then.
template <class Wait>
CpuFigure cpu_while(int pid, Wait&& wait) {
  const long long before = cpu_ns(pid);
  const auto start = std::chrono::steady_clock::now();
  wait();
  const long long used = cpu_ns(pid) - before;
  if (before < 0 || used < 0) return {};
  return {static_cast<double>(used) / 1e3,
          100.0 * static_cast<double>(used) / 1e9 / seconds_since(start)};
}

}  // namespace bench
