// CPU time of another process, for the benchmarks that watch a running drill.
#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace bench {

// Nanoseconds on a CPU of each of the process's threads (the first field of
// each thread's schedstat), by thread id; none when the process is gone.
inline std::optional<std::map<std::string, long long>> thread_cpu_ns(int pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::map<std::string, long long> threads;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) threads[e->d_name] = ns;
  }
  closedir(d);
  return threads;
}

// Nanoseconds on a CPU summed over the process's threads; -1 when it is gone.
inline long long cpu_ns(int pid) {
  const auto threads = thread_cpu_ns(pid);
  if (!threads) return -1;
  long long total = 0;
  for (const auto& [tid, ns] : *threads) total += ns;
  return total;
}

// CPU used between two readings: what each thread that lived on added, and
// all of a thread that began meanwhile. A thread that ended meanwhile (a
// shutdown helper joined early) takes its last moments along, but never makes
// the figure go below zero.
inline long long cpu_used_ns(const std::map<std::string, long long>& before,
                             const std::map<std::string, long long>& after) {
  long long used = 0;
  for (const auto& [tid, ns] : after) {
    const auto was = before.find(tid);
    used += was == before.end() ? ns : ns - was->second;
  }
  return used;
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
  const auto before = thread_cpu_ns(pid);
  const auto start = std::chrono::steady_clock::now();
  wait();
  const auto after = thread_cpu_ns(pid);
  if (!before || !after) return {};
  const long long used = cpu_used_ns(*before, *after);
  return {static_cast<double>(used) / 1e3,
          100.0 * static_cast<double>(used) / 1e9 / seconds_since(start)};
}

}  // namespace bench
