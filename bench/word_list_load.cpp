// Prints how long loading the word list takes and how much memory it holds:
// a 300-word list; a 1 GiB sparse file with a CR every 512 KiB (300 empty
// words of NUL bytes, 150 MiB read through in chunks); and the same file with
// no line end, which stops once one word has taken 1 MiB. Figures only; it
// never fails on a slow machine.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/runtime_error.h"
#include "drill/word_file.h"
#include "drill/word_list.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Words loaded, or the run-time error that ended the load (as a negative number).
double load_seconds(const fs::path& dir, int& words) {
  const auto start = std::chrono::steady_clock::now();
  try {
    drill::WordFile file = drill::WordFile::open(dir.string());
    words = drill::load_word_table(file).count();
  } catch (const console::RuntimeError& e) {
    words = -e.code();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, const fs::path& dir, int rounds) {
  int words = 0;
  double total = 0;
  for (int i = 0; i < rounds; ++i) total += load_seconds(dir, words);
  char outcome[32];
  if (words >= 0) {
    std::snprintf(outcome, sizeof outcome, "%3d words", words);
  } else {
    std::snprintf(outcome, sizeof outcome, "error %d", -words);
  }
  std::printf("%-28s %-9s  %10.3f ms a load  peak RSS %ld KiB\n", what, outcome,
              total / rounds * 1000.0, peak_kib());
}

}  // namespace

int main() {
  const testing_support::TempDir temp;
  const fs::path dir = temp.path();
  const fs::path list = dir / "wordlist.txt";
  try {
    std::printf("%-28s %s peak RSS %ld KiB\n", "at start", "", peak_kib());
    {
      std::ofstream out{list, std::ios::binary};
      for (int n = 1; n <= 300; ++n) out << "word" << n << "\r\n";
    }
    report("300-word list", dir, 1000);

    fs::resize_file(list, 0);
    fs::resize_file(list, std::uintmax_t{1} << 30);
    report("1 GiB of NULs, no line end", dir, 1);
    {
      std::fstream out{list, std::ios::binary | std::ios::in | std::ios::out};
      for (std::streamoff at = 512 << 10; at < std::streamoff{1} << 30; at += 512 << 10)
        out.seekp(at).put('\r');
    }
    report("1 GiB, a CR every 512 KiB", dir, 1);
  } catch (const console::RuntimeError& e) {
    std::printf("run-time error %u\n", e.code());
  }
  return 0;
}
