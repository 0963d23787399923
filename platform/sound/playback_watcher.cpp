#include "platform/sound/playback_watcher.h"

#include <system_error>

#include "platform/session.h"

namespace platform {

std::unique_ptr<PlaybackWatcher> PlaybackWatcher::start(music::Playback& playback,
                                                        console::KeySource& keys) {
  std::unique_ptr<PlaybackWatcher> watcher(new PlaybackWatcher(playback.signal(), keys));
  try {
    HoldSignals hold;  // the main thread takes the signals that end the drill
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return watcher;
}

PlaybackWatcher::~PlaybackWatcher() {
  quit_.store(true);
  // Moving the signal only makes a wait look again; here it lets the thread see quit_.
  signal_.fetch_add(1);
  signal_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PlaybackWatcher::run() {
  for (;;) {
    const std::uint32_t seen = signal_.load();
    if (quit_.load()) return;
    signal_.wait(seen);
    if (quit_.load()) return;
    keys_.wake();
  }
}

}  // namespace platform
