// CPU time of another process, for the benchmarks that watch a running drill.
#pragma once

#include <dirent.h>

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

}  // namespace bench
