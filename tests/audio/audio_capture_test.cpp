// What the tone output really plays: samples from the renderer itself, from
// SDL's disk driver and from the ALSA output into ALSA's file plugin, analysed
// for pitch, length and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/playback.h"
#include "platform/sound/alsa_output.h"
#include "platform/sound/audio.h"
#include "platform/sound/audio_render.h"
#include "capture_analysis.h"
#include "disk_capture.h"
#include "temp_dir.h"

namespace {

using music::RequestKind;

// A tone, then silence; frequency 0 is a counted pause.
struct Step {
  std::int16_t frequency;
  std::uint16_t duration;  // sounding part
  std::uint16_t rest;      // gap after it (0: none)
};

// Low, middle and high tones, a tone running into a pause, and two same-pitch
// entries that must join into one tone.
const std::vector<Step> tune = {
    {440, 145, 20}, {1000, 40, 10}, {100, 200, 0}, {0, 30, 0},
    {262, 50, 0},   {262, 50, 20},  {8000, 30, 10}, {5000, 4, 10},
};

struct Expected {
  std::uint16_t divisor;
  std::uint32_t ticks;
  std::uint32_t silent_ticks_after;
};

// The segments the tune should sound as, with the tick counts of each.
std::vector<Expected> expected_segments() {
  std::vector<Expected> out;
  for (const Step& s : tune) {
    const std::uint32_t ticks = music::entry_length(s.duration);
    const std::uint32_t rest = music::entry_length(s.rest);
    if (s.frequency == 0) {
      out.back().silent_ticks_after += ticks + rest;
    } else if (!out.empty() && out.back().silent_ticks_after == 0 &&
               music::entry_divisor(s.frequency) == out.back().divisor) {
      out.back().ticks += ticks;  // same pitch: one unbroken tone
      out.back().silent_ticks_after = rest;
    } else {
      out.push_back({music::entry_divisor(s.frequency), ticks, rest});
    }
  }
  return out;
}

void queue_tune(music::Playback& p) {
  for (const Step& s : tune) {
    ASSERT_EQ(p.queue({RequestKind::counted, s.frequency, s.duration}),
              music::QueueResult::accepted);
    if (s.rest) {
      ASSERT_EQ(p.queue({RequestKind::gap, 0, s.rest}), music::QueueResult::accepted);
    }
  }
}

// Every segment's pitch within 0.5 %, its length and the silence after it
// within one sample of their ticks.
void check_segments(const std::vector<testing_support::Segment>& got) {
  const std::vector<Expected> want = expected_segments();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i));
    const double hz = platform::tone_clock_hz / want[i].divisor;
    EXPECT_NEAR(got[i].frequency, hz, hz * 0.005);
    EXPECT_NEAR(static_cast<double>(got[i].length), testing_support::tick_samples(want[i].ticks),
                1.0);
    if (i + 1 < want.size()) {
      const double silent = static_cast<double>(got[i + 1].onset - got[i].onset - got[i].length);
      EXPECT_NEAR(silent, testing_support::tick_samples(want[i].silent_ticks_after), 1.0);
    }
  }
}

// A recording that ends while a tone sounds: it fades to silence instead of
// stopping at full level. Near the end the level may only fall, by at most
// one fade step a sample, to exact silence.
void expect_faded_to_silence(const std::vector<float>& samples) {
  std::size_t end = samples.size();
  while (end > 0 && samples[end - 1] == 0.0f) --end;  // silence is exact zeros
  ASSERT_GT(end, 1000u) << "nothing sounded";
  ASSERT_LT(end, samples.size()) << "the recording stops while the tone sounds";
  // Over the fade the level stays under a line falling one step a sample
  // (the band-limited edge may overshoot the square wave by half).
  constexpr float step = platform::tone_level / platform::ramp_frames;
  for (std::size_t j = 0; j < platform::ramp_frames; ++j) {
    EXPECT_LE(std::fabs(samples[end - 1 - j]), 1.6f * step * static_cast<float>(j + 1))
        << j << " samples before the silence";
  }
}

TEST(ToneRenderer, SoundsEachEntryOnItsExactTickBoundaries) {
  music::Playback p;
  platform::ToneRenderer renderer(p);
  std::vector<float> samples(4 * platform::sample_rate);
  renderer.render(samples.data(), 1000);  // silence before the start
  queue_tune(p);
  p.start();
  renderer.render(samples.data() + 1000, static_cast<int>(samples.size()) - 1000);
  EXPECT_FALSE(p.running());
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(samples[i], 0.0f);

  const auto got = testing_support::segments(samples);
  check_segments(got);
  // Onsets fall exactly on the first sample of the tick that takes the entry:
  // the first tick after sample 1000 is tick 13 (sample 1072).
  std::uint64_t tick = 13;
  const std::vector<Expected> want = expected_segments();
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    EXPECT_EQ(got[i].onset, platform::tick_start_sample(tick)) << i;
    EXPECT_EQ(got[i].length, platform::tick_start_sample(tick + want[i].ticks) -
                                 platform::tick_start_sample(tick)) << i;
    tick += want[i].ticks + want[i].silent_ticks_after;
  }
  // The peak stays at the tone level (the edge correction may overshoot a little).
  float peak = 0.0f;
  for (float v : samples) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.9f * platform::tone_level);
  EXPECT_LT(peak, 1.3f * platform::tone_level);
}

TEST(ToneRenderer, TickStartsAreExactAndNeverDrift) {
  struct Row {
    std::uint64_t tick, sample;
  };
  // ceil(k * 2048 * 48000 / 1193182)
  constexpr Row rows[] = {{0, 0},        {1, 83},           {2, 165},
                          {596591, 49152000}, {596592, 49152083}, {1193182, 98304000}};
  for (const Row& r : rows) EXPECT_EQ(platform::tick_start_sample(r.tick), r.sample) << r.tick;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// SDL's disk driver recording into a drained FIFO, so the recording lasts
// across the device's release and reopen; `delay_ms` a buffer.
class DiskDevice {
 public:
  DiskDevice(const std::string& name, int delay_ms)
      : capture_((std::filesystem::temp_directory_path() /
                  (name + "_" + std::to_string(getpid())))
                     .string()),
        driver_("SDL_AUDIODRIVER", "disk"),
        path_("SDL_DISKAUDIOFILE", capture_.fifo()),
        delay_("SDL_DISKAUDIODELAY", std::to_string(delay_ms)) {}
  ~DiskDevice() { std::filesystem::remove(capture_.file()); }
  const std::string& fifo() const { return capture_.fifo(); }
  // Once the device is closed: everything it played.
  std::vector<float> samples() {
    capture_.stop();
    return testing_support::read_floats(capture_.file());
  }
  // Waits until nothing more arrives for 200 ms: the device was let go (an
  // open one would stream tens of buffers meanwhile).
  bool wait_released() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      const std::size_t before = capture_.samples_so_far();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (capture_.samples_so_far() == before) return true;
    }
    return false;
  }

 private:
  testing_support::DiskCapture capture_;
  ScopedEnv driver_, path_, delay_;
};

TEST(SoundDevice, DiskDriverRecordsTheTuneExactly) {
  DiskDevice device("mirodane_capture", 0);
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "disk");
    ASSERT_TRUE(audio->has_sound());
    p.program_start();
    queue_tune(p);
    p.start();
    p.foreground_wait();
    p.wait_until_silent();
    // Let the last fade-out reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.program_end();
    audio->close();
    samples = device.samples();
  }
  ASSERT_FALSE(samples.empty());
  check_segments(testing_support::segments(samples));
}

// The end of the program while a tone sounds: the recording fades to silence.
TEST(SoundDevice, ProgramEndFadesTheSoundingToneOut) {
  DiskDevice device("mirodane_end", 5);
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "disk");
    p.program_start();
    p.queue({RequestKind::counted, 440, 4000});  // about 10 s
    p.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.program_end();
    audio->close();
    samples = device.samples();
  }
  expect_faded_to_silence(samples);
}

// No usable device: the same tune still runs to its end on the clock's ticks.
TEST(SoundDevice, WithoutADeviceTicksComeFromTheClock) {
  for (const char* name : {"dummy", "no-such-driver"}) {
    SCOPED_TRACE(name);
    ScopedEnv driver("SDL_AUDIODRIVER", name);
    music::Playback p;
    auto audio = platform::open_audio(p);
    EXPECT_FALSE(audio->has_sound());
    EXPECT_EQ(audio->driver(), "none");
    p.program_start();
    p.queue({RequestKind::counted, 440, 20});  // 30 ticks, about 51 ms
    p.queue({RequestKind::counted, 440, 20});
    p.queue({RequestKind::counted, 440, 20});
    const auto started = std::chrono::steady_clock::now();
    p.start();
    p.foreground_wait();
    EXPECT_LE(p.waiting(), 1);
    p.wait_until_silent();
    EXPECT_FALSE(p.running());
    // 90 ticks of sound and the stop tick, never sooner than the clock allows
    // (a later finish is a slow machine, not a fault).
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::microseconds(91 * 2048 * 1'000'000LL / 1193182));
    audio->close();
  }
}

// The device is let go after a second of silence and opened again by the
// next start. The renderer goes on where it stopped: the recording is the two
// tunes exactly, and the second starts on a tick of the first one's grid.
TEST(SoundDevice, IdleDeviceIsLetGoAndTheNextTuneKeepsTheTickGrid) {
  // 5 ms a buffer: SDL's thread writes at most one silent buffer of its own
  // before the device is unpaused (at no delay it may write any number).
  DiskDevice device("mirodane_release", 5);
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "disk");
    p.program_start();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(device.wait_released()) << "the idle device streams on";
      queue_tune(p);
      p.start();
      p.foreground_wait();
      p.wait_until_silent();
    }
    ASSERT_TRUE(device.wait_released());
    p.program_end();
    audio->close();  // released: returns at once, with nothing to fade
    samples = device.samples();
  }
  const std::vector<testing_support::Segment> got = testing_support::segments(samples);
  const std::size_t per_tune = expected_segments().size();
  ASSERT_EQ(got.size(), 2 * per_tune);
  check_segments({got.begin(), got.begin() + static_cast<std::ptrdiff_t>(per_tune)});
  const std::vector<testing_support::Segment> second(
      got.begin() + static_cast<std::ptrdiff_t>(per_tune), got.end());
  check_segments(second);
  // Three opens came before it, each with perhaps one silent buffer of SDL's.
  EXPECT_TRUE(testing_support::on_tick_grid(second.front().onset, 0, 3))
      << "the second tune starts at sample " << second.front().onset << ", off the tick grid";
}

// The device cannot be had again (here its file cannot be opened): the tune
// still runs to its end on the clock's ticks, in real time and silently, and
// a later start gets the device back.
TEST(SoundDevice, FailedReopenTicksOnTheClockUntilTheDeviceIsBack) {
  DiskDevice device("mirodane_reopen", 0);
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "disk");
    p.program_start();
    ASSERT_TRUE(device.wait_released());
    {
      ScopedEnv gone("SDL_DISKAUDIOFILE", "/nonexistent-folder/sound");
      for (int i = 0; i < 3; ++i) p.queue({RequestKind::counted, 440, 20});  // 30 ticks each
      const std::uint64_t ticks_before = p.ticks_run();
      const auto started = std::chrono::steady_clock::now();
      p.start();
      p.foreground_wait();
      p.wait_until_silent();
      EXPECT_FALSE(p.running());
      // 90 ticks of sound and the stop tick at the clock's pace (the open
      // device at no delay would take next to no time).
      EXPECT_GE(std::chrono::steady_clock::now() - started,
                std::chrono::microseconds(91 * 2048 * 1'000'000LL / 1193182));
      EXPECT_GE(p.ticks_run() - ticks_before, 91u);
    }
    ScopedEnv back("SDL_DISKAUDIOFILE", device.fifo());
    // A start waits only so long for the device to open again, then goes on
    // on the clock until it does: on a loaded machine the open can take
    // longer, so the tune begins with a rest in which the device takes over.
    ASSERT_EQ(p.queue({RequestKind::counted, 0, 200}), music::QueueResult::accepted);  // 300 ticks
    queue_tune(p);
    p.start();
    p.foreground_wait();
    p.wait_until_silent();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.program_end();
    audio->close();
    samples = device.samples();
  }
  check_segments(testing_support::segments(samples));
}

// The drill's output opens when playback first starts, not before: the stop
// steps of the program's start open nothing, and the tune of the first start
// is recorded whole. A run that never plays never opens the device.
TEST(SoundDevice, TheDrillsOutputOpensAtTheFirstStart) {
  {
    DiskDevice device("mirodane_unopened", 0);
    music::Playback p;
    auto audio = platform::open_audio_at_first_start(p, [] { FAIL() << "no ticker"; });
    p.program_start();
    p.program_end();
    audio->close();
    EXPECT_EQ(audio->driver(), "not open yet");
    EXPECT_TRUE(device.samples().empty());
  }
  DiskDevice device("mirodane_first", 0);
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio_at_first_start(p, [] { FAIL() << "no ticker"; });
    p.program_start();
    EXPECT_FALSE(audio->has_sound());
    queue_tune(p);
    p.start();
    EXPECT_EQ(audio->driver(), "disk");
    p.foreground_wait();
    p.wait_until_silent();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last fade reaches the file
    p.program_end();
    audio->close();
    samples = device.samples();
  }
  ASSERT_FALSE(samples.empty());
  check_segments(testing_support::segments(samples));
}

// The ALSA output on ALSA's file plugin over its null device: every frame the
// writer hands to the card lands in a file, with nothing behind it that keeps
// time, so the writer runs as fast as it renders (and a second of silence
// passes in a moment: the card is stopped between two tunes and prepared
// again). The recording is each tune exactly; the end of the program while a
// tone sounds fades it out.
class AlsaFile {
 public:
  AlsaFile()
      : conf_(dir_.file("asound.conf")),
        file_(dir_.file("sound.f32")),
        config_("ALSA_CONFIG_PATH", conf_),
        driver_("SDL_AUDIODRIVER", "alsa"),
        no_server_("PULSE_SERVER", "unix:/nonexistent") {
    std::ofstream(conf_) << "</usr/share/alsa/alsa.conf>\n"
                            "pcm.!default { type file slave.pcm null file \""
                         << file_ << "\" format raw }\n";
  }
  std::vector<float> samples() const { return testing_support::read_floats(file_); }

 private:
  testing_support::TempDir dir_;
  std::string conf_, file_;
  ScopedEnv config_, driver_, no_server_;
};

TEST(SoundCard, AlsaOutputWritesEachTuneExactly) {
  AlsaFile card;
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "alsa direct");
    p.program_start();
    for (int round = 0; round < 2; ++round) {
      queue_tune(p);
      p.start();
      p.foreground_wait();
      p.wait_until_silent();
      // A second of silence, rendered at the writer's pace, stops the card.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    p.program_end();
    audio->close();
    samples = card.samples();
  }
  const std::vector<testing_support::Segment> got = testing_support::segments(samples);
  const std::size_t per_tune = expected_segments().size();
  ASSERT_EQ(got.size(), 2 * per_tune);
  check_segments({got.begin(), got.begin() + static_cast<std::ptrdiff_t>(per_tune)});
  check_segments({got.begin() + static_cast<std::ptrdiff_t>(per_tune), got.end()});
}

TEST(SoundCard, AlsaOutputFadesTheSoundingToneOutAtTheEnd) {
  AlsaFile card;
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "alsa direct");
    p.program_start();
    p.queue({RequestKind::counted, 440, 65535});  // longer than the writer renders in the test
    p.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.program_end();
    audio->close();
    samples = card.samples();
  }
  expect_faded_to_silence(samples);
}

// ALSA's file plugin writing into a FIFO of one page that a thread here
// drains while told to: undrained, the plugin's writes block, as a card does
// whose sound server stopped answering or whose interrupts stopped.
class AlsaFifo {
 public:
  AlsaFifo()
      : conf_(dir_.file("asound.conf")),
        fifo_(dir_.file("sound.fifo")),
        config_("ALSA_CONFIG_PATH", conf_),
        no_server_("PULSE_SERVER", "unix:/nonexistent") {
    std::ofstream(conf_) << "</usr/share/alsa/alsa.conf>\n"
                            "pcm.!default { type file slave.pcm null file \""
                         << fifo_ << "\" format raw }\n";
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("FIFO not opened");
    fcntl(fd_, F_SETPIPE_SZ, 4096);
    thread_ = std::thread([this] { drain(); });
  }
  ~AlsaFifo() {
    quit_ = true;
    thread_.join();
    close(fd_);  // a writer still held gets an error and lets the card go
  }
  void draining(bool on) { draining_ = on; }
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  void drain() {
    char bytes[4096];
    std::vector<char> kept;
    while (!quit_) {
      if (!draining_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer yet
        continue;
      }
      kept.insert(kept.end(), bytes, bytes + n);
      std::lock_guard lock(mutex_);
      const std::size_t whole = kept.size() / sizeof(float);
      const std::size_t at = samples_.size();
      samples_.resize(at + whole);
      std::memcpy(samples_.data() + at, kept.data(), whole * sizeof(float));
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
    }
  }

  testing_support::TempDir dir_;
  std::string conf_, fifo_;
  ScopedEnv config_, no_server_;
  int fd_ = -1;
  std::atomic<bool> draining_{true};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::vector<float> samples_;
  std::thread thread_;
};

// Starts what is queued and waits up to `limit` for playback to stop; the
// time it took, or nothing when it still runs.
std::optional<std::chrono::steady_clock::duration> run_out(music::Playback& p,
                                                           std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  p.start();
  while (p.running()) {
    if (std::chrono::steady_clock::now() - started > limit) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::steady_clock::now() - started;
}

// 90 ticks of silence and the stop tick: the time the clock takes for them.
constexpr auto silent_tune_time = std::chrono::microseconds(91 * 2048 * 1'000'000LL / 1193182);
void queue_silent_tune(music::Playback& p) {
  for (int i = 0; i < 3; ++i) p.queue({RequestKind::counted, 0, 20});  // 30 ticks each
}

// The card stops taking samples between two tunes: the next tune runs to its
// end on the clock, in real time, and once the card takes samples again the
// tune after it is written exactly, on a fresh stream.
TEST(SoundCard, AlsaOutputTicksOnInSilenceWhileTheCardTakesNothing) {
  AlsaFifo card;
  std::vector<float> samples;
  {
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_EQ(audio->driver(), "alsa direct");
    p.program_start();
    queue_tune(p);
    ASSERT_TRUE(run_out(p, std::chrono::seconds(10)));
    card.draining(false);
    // Past the second of silence that stops the card: the stall comes with
    // the next start, on the card prepared afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int stalled_start = 0; stalled_start < 2; ++stalled_start) {
      SCOPED_TRACE(stalled_start);
      queue_silent_tune(p);
      const std::uint64_t ticks_before = p.ticks_run();
      // The file plugin never says its delay, so the card keeps the limit of
      // a stream that is starting (2.5 s) before the ticks go on in silence.
      const auto took = run_out(p, std::chrono::seconds(6));
      if (!took) {
        card.draining(true);  // lets a held writer go, so the close below returns
        FAIL() << "the ticks stopped with the card";
      }
      // In real time: ahead of the clock by no more than the FIFO, the card
      // and one buffer rendered ahead took before the stall (about 50 ms).
      EXPECT_GE(*took, silent_tune_time - std::chrono::milliseconds(50));
      EXPECT_GE(p.ticks_run() - ticks_before, 91u);
    }
    card.draining(true);
    // The writer's held write returns and it starts a fresh stream; a start
    // before that would run the tune's first ticks in silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queue_tune(p);
    ASSERT_TRUE(run_out(p, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last fade reaches the file
    p.program_end();
    audio->close();
    samples = card.samples();
  }
  const std::vector<testing_support::Segment> got = testing_support::segments(samples);
  const std::size_t per_tune = expected_segments().size();
  ASSERT_EQ(got.size(), 2 * per_tune);
  check_segments({got.begin(), got.begin() + static_cast<std::ptrdiff_t>(per_tune)});
  check_segments({got.begin() + static_cast<std::ptrdiff_t>(per_tune), got.end()});
}

// The end of the drill while the card takes nothing, mid-tune: the close does
// not wait on the card's held write.
TEST(SoundCard, AlsaOutputClosesWhileTheCardTakesNothing) {
  AlsaFifo card;
  music::Playback p;
  auto audio = platform::open_audio(p);
  ASSERT_EQ(audio->driver(), "alsa direct");
  p.program_start();
  card.draining(false);
  p.queue({RequestKind::counted, 440, 4000});  // about 10 s
  p.start();
  // Past the limit of a starting stream (the file plugin never says its delay).
  std::this_thread::sleep_for(std::chrono::milliseconds(2800));
  const std::uint64_t ticks_before = p.ticks_run();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(p.ticks_run() - ticks_before, 40u) << "the ticks stopped with the card";
  const auto closing = std::chrono::steady_clock::now();
  p.program_end();
  audio->close();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1));
}

// A card whose open does not return (ALSA's file plugin on a FIFO no one
// reads yet, as a plugin held by a server that stopped answering): the start
// goes on without it within the open's limit, and once the open comes back
// the card is closed where it opened.
TEST(SoundCard, AlsaOutputGivesUpAnOpenTheCardHolds) {
  testing_support::TempDir dir;
  const std::string conf = dir.file("asound.conf");
  const std::string fifo = dir.file("sound.fifo");
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                         "pcm.!default { type file slave.pcm null file \"" << fifo << "\" format raw }\n";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedEnv config("ALSA_CONFIG_PATH", conf);
  music::Playback p;
  std::future<bool> opened = std::async(std::launch::async, [&p] {
    auto out = platform::open_alsa_output(p);
    return out != nullptr;
  });
  const bool answered = opened.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // A reader lets the held open go on.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(answered) << "the start waits on the card's open";
  EXPECT_FALSE(opened.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the late card is closed
  close(reader);
}

}  // namespace
