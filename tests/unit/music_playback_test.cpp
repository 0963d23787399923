#include "music/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hand_ticks.h"

namespace {

using music::Playback;
using music::QueueResult;
using music::RequestKind;
using music::ToneRequest;
using testing_support::HandTicks;

ToneRequest counted(std::int16_t frequency, std::uint16_t duration) {
  return {RequestKind::counted, frequency, duration};
}
ToneRequest gap(std::uint16_t duration) { return {RequestKind::gap, 0, duration}; }

// A note as the tune notation hands it over: sounding part, then its gap.
void note(std::vector<ToneRequest>& tune, std::int16_t frequency, std::uint16_t sounding,
          std::uint16_t tail) {
  tune.push_back(counted(frequency, sounding));
  if (tail != 0) tune.push_back(gap(tail));
}

// The play call's order of operations in foreground mode: offer in order; on
// full start once (if a counted request was offered), ask busy, start when
// idle, offer again; at the end start once and wait.
void play_call(Playback& p, const std::vector<ToneRequest>& tune) {
  bool counted_offered = false;
  bool stopped_once = false;
  for (const ToneRequest& r : tune) {
    counted_offered |= r.kind == RequestKind::counted;
    for (;;) {
      QueueResult result = p.queue(r);
      ASSERT_NE(result, QueueResult::refused);
      if (result == QueueResult::accepted) break;
      if (!stopped_once && counted_offered) p.start();
      stopped_once = true;
      if (!p.busy()) p.start();
    }
  }
  if (!stopped_once && counted_offered) p.start();
  p.foreground_wait();
}

TEST(PlaybackEntry, LengthIsDurationAndAHalfCapped) {
  struct Row {
    std::uint16_t duration, length;
  };
  constexpr Row rows[] = {{0, 0},         {1, 1},         {2, 3},         {145, 217},
                          {43690, 65535}, {43691, 65535}, {65535, 65535}};
  for (const Row& r : rows) EXPECT_EQ(music::entry_length(r.duration), r.length) << r.duration;
}

TEST(PlaybackQueue, FrequencyGivesDivisorOrRefusal) {
  struct Row {
    RequestKind kind;
    std::int16_t frequency;
    QueueResult result;
    std::uint16_t sounds;  // what the tick plays for it
  };
  constexpr Row rows[] = {
      {RequestKind::counted, 0, QueueResult::accepted, music::silent_divisor},
      {RequestKind::counted, 1, QueueResult::refused, 0},
      {RequestKind::counted, 36, QueueResult::refused, 0},
      {RequestKind::counted, 37, QueueResult::accepted, 32248},
      {RequestKind::counted, 440, QueueResult::accepted, 2711},
      {RequestKind::counted, 32767, QueueResult::accepted, 36},
      {RequestKind::counted, -32768, QueueResult::refused, 0},  // 32768 as unsigned
      {RequestKind::counted, -1, QueueResult::refused, 0},
      // A gap is silent whatever it carries, even a frequency that would be refused.
      {RequestKind::gap, 440, QueueResult::accepted, music::silent_divisor},
      {RequestKind::gap, 36, QueueResult::accepted, music::silent_divisor},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frequency);
    Playback p;
    EXPECT_EQ(p.queue({r.kind, r.frequency, 4}), r.result);
    if (r.result == QueueResult::refused) {
      EXPECT_EQ(p.bytes_in_use(), 0);
      EXPECT_EQ(p.waiting(), 0);
      continue;
    }
    EXPECT_EQ(p.waiting(), r.kind == RequestKind::counted ? 1 : 0);
    p.start();
    EXPECT_EQ(p.tick(), r.sounds);
  }
}

TEST(PlaybackQueue, HoldsThirtyEightWaitingThenFullUntilTheHeadSounds) {
  Playback p;
  for (int i = 0; i < 38; ++i) ASSERT_EQ(p.queue(counted(440, 10)), QueueResult::accepted) << i;
  EXPECT_EQ(p.bytes_in_use(), 190);
  EXPECT_EQ(p.queue(counted(440, 10)), QueueResult::full);
  EXPECT_EQ(p.queue(gap(10)), QueueResult::full);
  // Full comes before the frequency test.
  EXPECT_EQ(p.queue(counted(36, 10)), QueueResult::full);
  EXPECT_EQ(p.bytes_in_use(), 190);
  EXPECT_EQ(p.waiting(), 38);

  p.start();
  EXPECT_EQ(p.queue(counted(440, 10)), QueueResult::full);  // started, no tick yet
  p.tick();                                                  // the head begins to sound
  EXPECT_EQ(p.waiting(), 37);
  EXPECT_EQ(p.queue(counted(440, 10)), QueueResult::accepted);
  EXPECT_EQ(p.waiting(), 38);
  EXPECT_EQ(p.queue(counted(440, 10)), QueueResult::full);
}

// Entries of every length class, pushed through the ring several times so
// that many straddle its end; each sounds its own divisor for its length
// (length 0: one tick), and the last one's end silences and stops at once.
TEST(PlaybackTick, EveryEntrySoundsExactlyItsLengthAcrossTheRingEnd) {
  Playback p;
  HandTicks t(p);
  constexpr std::uint16_t durations[] = {1, 2, 0, 7, 145, 3, 20, 0, 1};
  std::vector<std::uint16_t> expected;
  int n = 0;
  auto offer = [&] {
    const std::uint16_t d = durations[n % std::size(durations)];
    // Alternate two pitches and a silence so neighbouring entries differ.
    const std::int16_t f = n % 3 == 0 ? 440 : n % 3 == 1 ? 1000 : 0;
    if (p.queue(counted(f, d)) != QueueResult::accepted) return false;
    const std::uint16_t ticks = std::max<std::uint16_t>(music::entry_length(d), 1);
    expected.insert(expected.end(), ticks, music::entry_divisor(f));
    ++n;
    return true;
  };
  while (n < 120) {
    while (n < 120 && offer()) {
    }
    p.start();
    t.tick();
  }
  t.run_out();
  expected.push_back(music::speaker_off);
  EXPECT_EQ(t.sounds, expected);
  EXPECT_FALSE(p.running());
  EXPECT_EQ(p.waiting(), 0);
  EXPECT_EQ(p.bytes_in_use(), 0);
  // A stopped playback's tick changes nothing.
  EXPECT_EQ(t.tick(), music::speaker_off);
  EXPECT_FALSE(p.running());
}

TEST(PlaybackTick, StartSoundsOnTheNextTickAndARestartChangesNothing) {
  Playback p;
  HandTicks t(p);
  EXPECT_EQ(t.tick(), music::speaker_off);  // nothing before start
  p.queue(counted(440, 2));                 // 3 ticks
  EXPECT_EQ(t.tick(), music::speaker_off);  // queued, not started
  p.start();
  EXPECT_EQ(t.tick(), 2711);
  p.start();
  EXPECT_EQ(t.starts, 1);
  EXPECT_EQ(p.ticks_left(), 3);
  EXPECT_EQ(t.tick(), 2711);
  EXPECT_EQ(t.tick(), 2711);
  EXPECT_TRUE(p.running());
  EXPECT_EQ(t.tick(), music::speaker_off);
  EXPECT_FALSE(p.running());
}

TEST(PlaybackTick, SamePitchEntriesJoinWithoutABreak) {
  Playback p;
  HandTicks t(p);
  p.queue(counted(440, 2));
  p.queue(counted(440, 1));
  p.start();
  t.run_out();
  EXPECT_EQ(t.sounds, (std::vector<std::uint16_t>{2711, 2711, 2711, 2711, 0}));
}

// Ticks from the return of the foreground wait (the tick at which the busy
// query first answers idle) to the tick on which playback stops.
TEST(PlaybackReturn, ForegroundWaitReturnsTheSetNumberOfTicksBeforeTheEnd) {
  struct Row {
    const char* name;
    std::vector<ToneRequest> tune;
    std::size_t before_end;
  };
  std::vector<Row> rows;
  auto quarters = [](int count, std::uint16_t sounding, std::uint16_t tail) {
    std::vector<ToneRequest> tune;
    for (int i = 0; i < count; ++i) note(tune, 262, sounding, tail);
    return tune;
  };
  rows.push_back({"five quarters at tempo 144 (217 and 30 ticks)", quarters(5, 145, 20), 278});
  rows.push_back({"five staccato quarters (186 and 61 ticks)", quarters(5, 124, 41), 309});
  std::vector<ToneRequest> half_dotted;
  note(half_dotted, 294, 141, 47);  // 211 and 70 ticks
  note(half_dotted, 262, 423, 141); // 634 and 211 ticks
  rows.push_back({"half note then dotted whole", half_dotted, 916});
  // Fifty entries: the call meets a full queue, starts and retries.
  rows.push_back({"twenty-five quarters through a full queue", quarters(25, 145, 20), 278});
  std::vector<ToneRequest> legato;
  for (int i = 0; i < 3; ++i) legato.push_back(counted(440, 100));  // 150 ticks each
  rows.push_back({"three legato notes", legato, 151});

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Playback p;
    HandTicks t(p);
    play_call(p, r.tune);
    const std::size_t returned = t.sounds.size();
    ASSERT_EQ(t.heard.size(), 1u);
    EXPECT_EQ(t.heard[0], returned - 1);  // waits until that very tick is heard
    EXPECT_EQ(t.run_out() - returned, r.before_end);
  }
}

TEST(PlaybackReturn, SingleRequestReturnsBeforeItSounds) {
  for (ToneRequest single : {counted(440, 145), counted(0, 145)}) {
    Playback p;
    HandTicks t(p);
    play_call(p, {single, gap(20)});
    EXPECT_TRUE(t.sounds.empty());
    EXPECT_EQ(t.run_out(), 217u + 30u + 1u);  // then sounds in full
  }
}

TEST(PlaybackReturn, CallThatQueuesNothingWaitsOnlyForMusicAlreadyQueued) {
  Playback p;
  HandTicks t(p);
  play_call(p, {});
  EXPECT_TRUE(t.sounds.empty());
  EXPECT_TRUE(t.heard.empty());

  // Background-style queueing, then a settings-only foreground call.
  for (int i = 0; i < 3; ++i) {
    p.queue(counted(262, 145));
    p.queue(gap(20));
  }
  p.start();
  t.tick();
  play_call(p, {});
  EXPECT_EQ(t.run_out() - t.heard.at(0) - 1, 278u);
}

// A settings-only call after a foreground call, while that tune still plays:
// it waits for the next moment the busy query answers idle from where the call
// is made, not for the idle moment the previous call already returned on.
TEST(PlaybackReturn, CallThatQueuesNothingDuringATuneWaitsForItsNextIdleMoment) {
  // Two notes of 217 and 30 ticks: the first call returns on tick 216; the
  // busy query next answers idle on the last tick of each entry that follows
  // (the first tail's 246, the second note's 463, its tail's 493).
  struct Row {
    const char* name;
    std::size_t ticks_before_call;  // ticks run after the first call returned
    std::uint64_t returns_on;       // the tick the second call waits for
  };
  const Row rows[] = {
      {"on the first call's idle tick", 0, 216},
      {"in the first note's tail", 10, 246},
      {"in the second note", 40, 463},
      {"in the second note's tail", 250, 493},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Playback p;
    HandTicks t(p);
    std::vector<ToneRequest> tune;
    note(tune, 262, 145, 20);
    note(tune, 330, 145, 20);
    play_call(p, tune);
    ASSERT_EQ(t.heard, (std::vector<std::uint64_t>{216}));
    for (std::size_t i = 0; i < r.ticks_before_call; ++i) t.tick();
    const std::size_t before = t.sounds.size();
    play_call(p, {});
    const std::uint64_t returned = t.sounds.size() - 1;
    EXPECT_EQ(returned, std::max<std::uint64_t>(r.returns_on, before - 1));
    if (r.returns_on >= before) {
      EXPECT_EQ(t.heard.back(), r.returns_on);
    }
    EXPECT_EQ(t.run_out(), 2u * 247u + 1u);
  }
}

TEST(PlaybackReturn, ConsecutiveCallsJoinWithoutAGap) {
  Playback p;
  HandTicks t(p);
  play_call(p, {counted(262, 2), counted(330, 2)});
  play_call(p, {counted(392, 2)});
  t.run_out();
  EXPECT_EQ(t.sounds, (std::vector<std::uint16_t>{4554, 4554, 4554, 3615, 3615, 3615, 3043, 3043,
                                                  3043, 0}));
}

// The ticking side runs ahead of the main thread (a device renders a whole
// buffer at a time), so the main thread may come to the wait long after the
// moment it waits for. It still acts on the tick recorded for it: the first
// idle tick after the last request, never a later idle moment (the ends of
// the last notes and their tails) or the latest tick run.
TEST(PlaybackReturn, MainThreadThatComesLateActsOnTheFirstIdleTick) {
  std::vector<ToneRequest> tune;
  for (int i = 0; i < 5; ++i) note(tune, 262, 145, 20);  // 217 and 30 ticks each
  const std::uint64_t stop = 5 * 247;                      // first tick takes the first note
  const std::uint64_t first_idle = stop - 278;
  struct Row {
    const char* name;
    std::uint64_t ticks_before_wait;
  };
  const Row rows[] = {
      {"on time", 0},
      {"just past the first idle tick", first_idle + 2},
      {"past the idle tick before the last note", first_idle + 31},
      {"in the last note's tail", stop - 10},
      {"after the stop", stop + 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Playback p;
    HandTicks t(p);
    for (const ToneRequest& q : tune) ASSERT_EQ(p.queue(q), QueueResult::accepted);
    p.start();
    for (std::uint64_t i = 0; i < r.ticks_before_wait; ++i) t.tick();
    p.foreground_wait();
    ASSERT_EQ(t.heard.size(), 1u);
    EXPECT_EQ(t.heard[0], first_idle);
    t.run_out();
  }
}

TEST(PlaybackStop, BellWaitOfAMainThreadThatComesLateStillWaitsForTheStopTick) {
  Playback p;
  HandTicks t(p);
  p.queue(counted(440, 2));
  p.queue(gap(4));
  p.start();
  for (int i = 0; i < 30; ++i) t.tick();  // stopped on tick 9, rendered on past it
  p.wait_until_silent();
  ASSERT_FALSE(t.heard.empty());
  EXPECT_EQ(t.heard.back(), 9u);
}

// With a serve function the waits block in it (where the main thread reads
// keys and keeps the screen up) instead of on the signal; when it cannot wait
// (input has ended) they fall back to the signal. The moment is the same.
TEST(PlaybackServe, WaitsBlockInTheServeFunctionAndEndOnTheirTick) {
  for (bool input_ended : {false, true}) {
    SCOPED_TRACE(input_ended ? "input ended" : "keys come");
    Playback p;
    HandTicks t(p);
    int served = 0;
    p.serve_with([&](std::chrono::milliseconds) {
      ++served;
      if (input_ended) return false;
      for (int i = 0; i < 100; ++i) t.tick();  // the ticks run while keys are read
      return true;
    });
    std::vector<ToneRequest> tune;
    for (int i = 0; i < 5; ++i) note(tune, 262, 145, 20);
    play_call(p, tune);
    EXPECT_EQ(served, input_ended ? 1 : 10);
    ASSERT_EQ(t.heard.size(), 1u);
    EXPECT_EQ(t.heard[0], 5u * 247u - 278u);
    p.wait_until_silent();
    EXPECT_EQ(t.heard.back(), 5u * 247u);
  }
}

TEST(PlaybackStop, ProgramEndDropsWaitingEntriesAndSilencesAtOnce) {
  Playback p;
  HandTicks t(p);
  for (int i = 0; i < 10; ++i) p.queue(counted(440, 100));
  p.start();
  t.tick();
  t.tick();
  p.program_end();
  EXPECT_FALSE(p.running());
  EXPECT_EQ(p.waiting(), 0);
  EXPECT_EQ(p.ticks_left(), 0);
  EXPECT_EQ(p.bytes_in_use(), 0);
  EXPECT_FALSE(p.busy());
  EXPECT_EQ(t.tick(), music::speaker_off);
  // The queue works as new after the stop (the ring positions moved together).
  p.queue(counted(37, 1));
  p.start();
  EXPECT_EQ(t.tick(), 32248);
  EXPECT_EQ(t.tick(), music::speaker_off);
}

TEST(PlaybackStop, BellWaitEndsOnTheStopTick) {
  Playback p;
  HandTicks t(p);
  p.wait_until_silent();  // nothing plays: at once
  EXPECT_TRUE(t.sounds.empty());
  p.queue(counted(440, 2));
  p.queue(gap(4));
  p.start();
  p.wait_until_silent();
  EXPECT_EQ(t.sounds.size(), 3u + 6u + 1u);
  EXPECT_FALSE(p.running());
  EXPECT_EQ(t.heard.back(), 9u);
}

// A real ticking thread, held off by a lock as the sound device's is: the
// return point and the stop tick are the same as by hand.
class ThreadTicks : public music::TickDriver {
 public:
  explicit ThreadTicks(Playback& p) : p_(p) {
    p.attach(this);
    thread_ = std::thread([this] {
      for (;;) {
        std::unique_lock lock(m_);
        if (quit_) return;
        const bool was_running = p_.running();
        const std::uint64_t index = p_.ticks_run();
        p_.tick();
        if (was_running && !p_.running()) stop_tick_ = index;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
  }
  ~ThreadTicks() override {
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    thread_.join();
  }
  void hold() override { m_.lock(); }
  void release() override { m_.unlock(); }
  void await_heard(std::uint64_t t) override { heard_ = t; }
  std::uint64_t heard_ = 0;
  std::uint64_t stop_tick() {
    std::lock_guard lock(m_);
    return stop_tick_;
  }

 private:
  Playback& p_;
  std::mutex m_;
  bool quit_ = false;
  std::uint64_t stop_tick_ = 0;
  std::thread thread_;
};

TEST(PlaybackThreads, ReturnRuleHoldsWithARealTickingThread) {
  Playback p;
  ThreadTicks t(p);
  std::vector<ToneRequest> tune;
  for (int i = 0; i < 25; ++i) note(tune, 262, 40, 6);  // 60 and 9 ticks, through a full queue
  play_call(p, tune);
  p.wait_until_silent();
  EXPECT_EQ(t.stop_tick(), t.heard_);  // the bell's wait ends on the stop tick
  EXPECT_FALSE(p.running());
}

TEST(PlaybackThreads, ForegroundReturnPointWithARealTickingThread) {
  Playback p;
  ThreadTicks t(p);
  std::vector<ToneRequest> tune;
  for (int i = 0; i < 5; ++i) note(tune, 262, 145, 20);
  play_call(p, tune);
  const std::uint64_t returned = t.heard_;
  p.wait_until_silent();
  EXPECT_EQ(t.stop_tick() - returned, 278u);
}

}  // namespace
