// A tone sink that keeps what the tune notation hands to playback.
#pragma once

#include <string_view>
#include <vector>

#include "music/music.h"

namespace testing_support {

// Takes every request at once and never sounds anything.
struct RecordingSink : music::ToneSink {
  music::QueueResult queue(const music::ToneRequest& r) override {
    requests.push_back(r);
    return music::QueueResult::accepted;
  }
  void start() override {}
  bool busy() override { return false; }
  void foreground_wait() override {}
  // The frequencies of the counted requests, in order.
  std::vector<int> frequencies() const {
    std::vector<int> out;
    for (const auto& r : requests)
      if (r.kind == music::RequestKind::counted) out.push_back(r.frequency);
    return out;
  }
  std::vector<music::ToneRequest> requests;
};

// What a fresh notation hands to playback for the tune.
inline std::vector<music::ToneRequest> requests_of(std::string_view tune) {
  RecordingSink sink;
  music::Notation notation(sink);
  notation.play(tune);
  return sink.requests;
}

}  // namespace testing_support
