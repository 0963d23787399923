// Hands the main thread back from a tune's wait on time. While a play call or
// the bell waits, the main thread serves keys and the screen in the key
// source's wait; this thread watches the playback signal (which the ticking
// side only notifies, as it may make no other system call) and wakes the key
// source each time it moves.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "console/ports.h"
#include "music/playback.h"

namespace platform {

class PlaybackWatcher {
 public:
  // Null when the thread cannot be had: the waits then block on the playback
  // signal alone and keys wait in the kernel until the tune's wait is over.
  static std::unique_ptr<PlaybackWatcher> start(music::Playback& playback,
                                                console::KeySource& keys);
  ~PlaybackWatcher();
  PlaybackWatcher(const PlaybackWatcher&) = delete;
  PlaybackWatcher& operator=(const PlaybackWatcher&) = delete;

 private:
  PlaybackWatcher(std::atomic<std::uint32_t>& signal, console::KeySource& keys)
      : signal_(signal), keys_(keys) {}
  void run();

  std::atomic<std::uint32_t>& signal_;
  console::KeySource& keys_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace platform
