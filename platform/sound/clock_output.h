// The clock output: no device, the playback ticks on the steady clock.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "music/playback.h"
#include "platform/sound/keeper.h"
#include "platform/sound/output.h"

namespace platform {

// Ticks with the same exact period as a device, in silence, on a keeper
// thread that sleeps while playback is stopped and between the ticks that can
// end a wait. Attaches itself to playback.
class ClockOutput final : public AudioOutput, public music::TickDriver {
 public:
  // Main thread. Throws std::system_error when the keeper cannot be had;
  // playback is left as it was then. `sdl_quit`, when joinable, is SDL's
  // audio being shut down, joined at close().
  explicit ClockOutput(music::Playback& playback, std::thread sdl_quit = {});
  ~ClockOutput() override { close(); }

  // Main thread.
  void close() override;
  bool has_sound() const override { return false; }
  std::string driver() const override { return "none"; }
  music::TickDriver& ticks() override { return *this; }

  // Main thread (playback's start and stop).
  void hold() override { keeper_->hold(); }
  void release() override { keeper_->release(); }
  void started() override { keeper_->start_ticking(); }

 private:
  music::Playback& playback_;
  std::thread sdl_quit_;
  std::unique_ptr<Keeper> keeper_;
  bool closed_ = false;
};

}  // namespace platform
