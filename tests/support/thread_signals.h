// Which threads of a running program may take a signal sent to the process:
// read from /proc, for the checks that only the main thread takes the
// signals the program ends on.
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// The signals the drill ends on with its terminal put back and its tone
// faded, but the faults (SEGV, BUS, FPE, ILL, ABRT), which stay with the
// thread that makes them.
inline const std::vector<int> ending_signals = {
    SIGTERM, SIGHUP,  SIGQUIT, SIGINT,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO};

// The threads of process `pid` other than its main one that do not block
// every one of `signals`, each as "tid name"; "no threads" when /proc has
// none to read.
inline std::vector<std::string> threads_taking(int pid, const std::vector<int>& signals) {
  std::vector<std::string> taking;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string tid = task.path().filename();
    if (tid == std::to_string(pid)) continue;
    std::ifstream status(task.path() / "status");
    std::string line, name;
    std::uint64_t blocked = 0;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    for (int sig : signals) {
      if ((blocked >> (sig - 1) & 1) == 0) {
        taking.push_back(tid + " " + name);
        break;
      }
    }
  }
  if (error) taking.push_back("no threads");
  return taking;
}

}  // namespace testing_support
