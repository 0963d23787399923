/*
 * Ticks playback from a keeper thread, attaching once that thread exists and detaching after it is
 * joined.
 */
#include "platform/sound/clock_output.h"

#include <system_error>

namespace platform {

ClockOutput::ClockOutput(music::Playback& playback, std::thread sdl_quit)
    : playback_(playback), sdl_quit_(std::move(sdl_quit)) {
  try {
    keeper_ = std::make_unique<Keeper>(playback_, true);
  } catch (const std::system_error&) {
    // The destructor does not run after this throw, and destroying a joinable thread would
    // terminate the program.
    if (sdl_quit_.joinable()) sdl_quit_.join();
    throw;
  }
  playback_.attach(this);
}

void ClockOutput::close() {
  if (closed_) return;
  closed_ = true;
  keeper_->stop();
  if (sdl_quit_.joinable()) sdl_quit_.join();
  playback_.attach(nullptr);
}

}  // namespace platform
