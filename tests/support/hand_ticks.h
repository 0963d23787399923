// Playback ticked by hand, for the tests of playback and the tune notation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "music/playback.h"
#include "music/tick_driver.h"

namespace testing_support {

// Every wait of the main thread runs ticks until the playback signal moves.
// Each tick's sound is kept, so tests read the tick timeline.
class HandTicks : public music::TickDriver {
 public:
  explicit HandTicks(music::Playback& p) : p_(p) { p.attach(this); }
  void await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) override {
    while (signal.load() == seen) {
      if (sounds.size() > 1'000'000) throw std::runtime_error("wait never ends");
      tick();
    }
  }
  void await_heard(std::uint64_t t) override { heard.push_back(t); }
  void started() override { ++starts; }
  std::uint16_t tick() {
    sounds.push_back(p_.tick());
    return sounds.back();
  }
  // Ticks until playback stops; returns the number of ticks run in all.
  std::size_t run_out() {
    while (p_.running()) tick();
    return sounds.size();
  }
  std::vector<std::uint16_t> sounds;
  std::vector<std::uint64_t> heard;  // the ticks waited for, in order
  int starts = 0;

 private:
  music::Playback& p_;
};

}  // namespace testing_support
