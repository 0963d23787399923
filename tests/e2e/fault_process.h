// What the fault tests need beyond the pty harness: a scratch directory for
// word lists, a child run with a broken or missing standard input or output
// and its peak memory, and a look at captured sound.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pty_harness.h"

namespace e2e::fault {

// A directory made with mkdtemp, removed with everything in it at the end
// (permissions put back first, so a mode-000 file goes too).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

// Standard input of a detached child: a pipe holding these bytes then its
// end, or no descriptor 0 at all.
struct Input {
  std::string bytes;
  bool closed = false;
};

enum class Output {
  captured,     // a pipe read by the test
  broken_pipe,  // a pipe whose read end is closed before the child starts
  closed,       // no descriptor 1 at all
};

struct Outcome {
  std::optional<ExitStatus> status;  // none: killed after the timeout
  std::string out, err;
  long peak_rss_kb = 0;              // the child's high-water resident size
};

// Runs the program in a new session without a controlling terminal, its
// standard error always captured.
Outcome run_detached(const Launch& launch, const Input& input, Output output,
                     std::chrono::milliseconds timeout);

// Captured sound: raw 32-bit float mono samples.
std::size_t sample_count(const std::string& capture);
// The index one past the last sample louder than silence, 0 when none is.
std::size_t loud_end(const std::string& capture);

}  // namespace e2e::fault
