// The waits of a play call against the real renderer driven the way sound
// devices drive it: a whole buffer of samples (hundreds of ticks) per
// callback. The wait must act on the tick its condition came about on, which
// the renderer has long passed by the time the main thread looks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drill/cues.h"
#include "music/music.h"
#include "music/playback.h"
#include "platform/sound/audio_render.h"
#include "capture_analysis.h"
#include "recording_sink.h"

namespace {

using music::Playback;
using music::RequestKind;
using music::ToneRequest;
using testing_support::requests_of;

// Renders `frames` samples per wake-up, as a device callback does, and keeps
// every sample and the tick each wait acted on.
class BufferTicks : public music::TickDriver {
 public:
  BufferTicks(Playback& p, int frames) : p_(p), renderer_(p), buffer_(frames) { p.attach(this); }
  void await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) override {
    while (signal.load() == seen) {
      ASSERT_LT(samples.size(), 100'000'000u) << "the wait never ends";
      render_buffer();
    }
  }
  void await_heard(std::uint64_t tick) override {
    heard.push_back(tick);
    rendered_at_return.push_back(renderer_.frames_rendered());
  }
  void run_out() {
    while (p_.running()) render_buffer();
    render_buffer();  // the fade after the stop
  }

  std::vector<float> samples;
  std::vector<std::uint64_t> heard;
  std::vector<std::uint64_t> rendered_at_return;

 private:
  void render_buffer() {
    renderer_.render(buffer_.data(), static_cast<int>(buffer_.size()));
    samples.insert(samples.end(), buffer_.begin(), buffer_.end());
  }
  Playback& p_;
  platform::ToneRenderer renderer_;
  std::vector<float> buffer_;
};

// Ticks from the return of a foreground call to the end of its sound, from
// the rule itself: the call returns on the last tick of the next-to-last
// counted entry, so what follows that entry still sounds, plus that one tick.
std::uint64_t ticks_after_return(const std::vector<ToneRequest>& requests) {
  std::vector<std::size_t> counted;
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (requests[i].kind == RequestKind::counted) counted.push_back(i);
  std::uint64_t after = 1;
  for (std::size_t i = counted[counted.size() - 2] + 1; i < requests.size(); ++i)
    after += music::entry_length(requests[i].duration);
  return after;
}

std::uint64_t total_ticks(const std::vector<ToneRequest>& requests) {
  std::uint64_t total = 0;
  for (const ToneRequest& r : requests) total += music::entry_length(r.duration);
  return total;
}

constexpr int buffer_sizes[] = {1, 512, 4096};

TEST(WaitsInBuffers, ForegroundCallReturnsOnItsTickWhateverTheBufferSize) {
  struct Row {
    const char* name;
    std::string tune;
    std::uint64_t before_end;  // 0: from the rule over the tune's requests
  };
  const Row rows[] = {
      {"five quarters at tempo 144", "t144l4o2ccccc", 278},
      {"five staccato quarters", "t144l4o2msccccc", 309},
      {"a cue tune", "t144o2cgc", 278},
      {"half note then dotted whole", "t200o3l2 c c1.", 0},
      {"the praise jingle", std::string(drill::praise_jingle_tune), 0},
  };
  for (const Row& r : rows) {
    const std::vector<ToneRequest> requests = requests_of(r.tune);
    const std::uint64_t before_end = r.before_end ? r.before_end : ticks_after_return(requests);
    // The stop comes on the tick after the last entry; the first tick takes the first one.
    const std::uint64_t stop = total_ticks(requests);
    for (int frames : buffer_sizes) {
      SCOPED_TRACE(std::string(r.name) + ", buffers of " + std::to_string(frames));
      Playback p;
      BufferTicks device(p, frames);
      music::Notation notation(p);
      notation.play(r.tune);
      ASSERT_EQ(device.heard.size(), 1u);
      EXPECT_EQ(device.heard[0], stop - before_end);
      // The main thread learnt of it within one buffer of that tick.
      EXPECT_LE(device.rendered_at_return[0],
                platform::tick_start_sample(device.heard[0] + 1) + static_cast<unsigned>(frames));
    }
  }
}

TEST(WaitsInBuffers, HalfAndDottedWholeReturnsNineHundredSixteenTicksBeforeTheEnd) {
  // 211 + 70 and 634 + 211 ticks: the rule's own example, by request.
  const std::vector<ToneRequest> tune = {{RequestKind::counted, 294, 141},
                                         {RequestKind::gap, 0, 47},
                                         {RequestKind::counted, 262, 423},
                                         {RequestKind::gap, 0, 141}};
  EXPECT_EQ(ticks_after_return(tune), 916u);
  for (int frames : buffer_sizes) {
    SCOPED_TRACE(frames);
    Playback p;
    BufferTicks device(p, frames);
    for (const ToneRequest& r : tune) p.queue(r);
    p.start();
    p.foreground_wait();
    ASSERT_EQ(device.heard.size(), 1u);
    EXPECT_EQ(device.heard[0], total_ticks(tune) - 916);
  }
}

TEST(WaitsInBuffers, SingleNoteAndSettingsOnlyCallsReturnBeforeAnythingSounds) {
  for (int frames : buffer_sizes) {
    SCOPED_TRACE(frames);
    Playback p;
    BufferTicks device(p, frames);
    music::Notation notation(p);
    notation.play("t144o2");  // settings only, nothing plays
    notation.play("c");       // a single note
    EXPECT_TRUE(device.samples.empty());
    device.run_out();
    EXPECT_FALSE(testing_support::segments(device.samples).empty());
  }
}

// The drill's cue begins with a settings-only call, which may come at once
// after the jingle's call returned. It is made on the tick that call returned
// on, where the busy query answers idle, so it returns at once, however far
// the renderer has run on into the notes that follow.
TEST(WaitsInBuffers, SettingsOnlyCallRightAfterACallReturnsOnThatTick) {
  for (int frames : buffer_sizes) {
    SCOPED_TRACE(frames);
    Playback p;
    BufferTicks device(p, frames);
    music::Notation notation(p);
    notation.play(drill::praise_jingle_tune);
    ASSERT_EQ(device.heard.size(), 1u);
    const std::size_t rendered = device.samples.size();
    notation.play(drill::cue_prefix);
    EXPECT_EQ(device.samples.size(), rendered);  // nothing was waited for
    EXPECT_EQ(device.heard.back(), device.heard[0]);
  }
}

// The jingle's call returns during its next-to-last note, so the cue that
// follows at once is queued before the jingle's last entry ends and joins it:
// the only silence between them is the jingle's last gap.
TEST(WaitsInBuffers, CueRightAfterTheJingleLeavesExactlyTheJinglesLastGap) {
  const std::vector<ToneRequest> jingle = requests_of(drill::praise_jingle_tune);
  ASSERT_EQ(jingle.back().kind, RequestKind::gap);
  const std::uint16_t last_gap = music::entry_length(jingle.back().duration);
  std::size_t jingle_segments = 0;
  {
    Playback p;
    BufferTicks device(p, 512);
    music::Notation(p).play(drill::praise_jingle_tune);
    device.run_out();
    jingle_segments = testing_support::segments(device.samples).size();
  }
  for (int frames : buffer_sizes) {
    SCOPED_TRACE(frames);
    Playback p;
    BufferTicks device(p, frames);
    music::Notation notation(p);
    notation.play(drill::praise_jingle_tune);
    notation.play(drill::cue_prefix);
    notation.play(drill::cue_tunes[0]);
    device.run_out();
    const std::vector<testing_support::Segment> got = testing_support::segments(device.samples);
    ASSERT_GT(got.size(), jingle_segments);
    const testing_support::Segment& last = got[jingle_segments - 1];
    const double silent = static_cast<double>(got[jingle_segments].onset - last.onset - last.length);
    EXPECT_NEAR(silent, testing_support::tick_samples(last_gap), 1.0);
  }
}

}  // namespace
