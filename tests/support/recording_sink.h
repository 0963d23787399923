// A tone sink that keeps what the tune notation hands to playback, with
// answers that can be scripted.
#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "music/music.h"

namespace testing_support {

// Takes every request at once and never sounds anything, unless told to
// answer some offers full or refused, or some busy queries busy. It keeps a
// trace of one letter per event: c/g accepted counted/gap request, F queue
// full, R refused, S start, B/I busy query answered busy/idle, W foreground
// wait.
struct RecordingSink : music::ToneSink {
  music::QueueResult queue(const music::ToneRequest& r) override {
    const int n = offers++;
    if (std::find(full_at.begin(), full_at.end(), n) != full_at.end()) {
      trace += 'F';
      return music::QueueResult::full;
    }
    if (n == refuse_at) {
      trace += 'R';
      return music::QueueResult::refused;
    }
    requests.push_back(r);
    trace += r.kind == music::RequestKind::counted ? 'c' : 'g';
    return music::QueueResult::accepted;
  }
  void start() override { trace += 'S'; }
  bool busy() override {
    const bool answer = !busy_answers.empty() && busy_answers.front();
    if (!busy_answers.empty()) busy_answers.pop_front();
    trace += answer ? 'B' : 'I';
    return answer;
  }
  void foreground_wait() override { trace += 'W'; }

  // The frequencies of the counted requests, in order.
  std::vector<int> frequencies() const {
    std::vector<int> out;
    for (const auto& r : requests)
      if (r.kind == music::RequestKind::counted) out.push_back(r.frequency);
    return out;
  }

  std::vector<int> full_at;                  // offer numbers, from 0, answered full
  int refuse_at = -1;                        // the offer number answered refused
  std::deque<bool> busy_answers;             // idle once used up
  std::vector<music::ToneRequest> requests;  // the accepted ones, in order
  std::string trace;
  int offers = 0;
};

// What a fresh notation hands to playback for the tune.
inline std::vector<music::ToneRequest> requests_of(std::string_view tune) {
  RecordingSink sink;
  music::Notation notation(sink);
  notation.play(tune);
  return sink.requests;
}

}  // namespace testing_support
