// Hands the main thread back from a tune's wait on time, in the window. While
// a play call or the bell waits, the main thread serves keys and the screen in
// the window's wait, asleep in SDL's event queue; pushing to that queue takes
// SDL's lock and may allocate, which the tick side may not, so this thread
// watches the playback signal and wakes the window each time it moves. The
// terminal's and standard input's waits need no watcher: the tick wakes their
// descriptor itself (platform/waker.h).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "console/ports.h"
#include "music/playback.h"

namespace platform {

class PlaybackWatcher {
 public:
  // Main thread. Null when the thread cannot be had: the waits then block on the playback
  // signal alone and keys wait in the kernel until the tune's wait is over.
  static std::unique_ptr<PlaybackWatcher> start(music::Playback& playback,
                                                console::KeySource& keys);
  // Main thread: stops the thread and joins it.
  ~PlaybackWatcher();
  PlaybackWatcher(const PlaybackWatcher&) = delete;
  PlaybackWatcher& operator=(const PlaybackWatcher&) = delete;

 private:
  PlaybackWatcher(std::atomic<std::uint32_t>& signal, console::KeySource& keys)
      : signal_(signal), keys_(keys) {}
  // The watcher's thread.
  void run();

  std::atomic<std::uint32_t>& signal_;
  console::KeySource& keys_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace platform
