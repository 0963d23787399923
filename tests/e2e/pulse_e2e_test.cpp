// The drill on a real sound server: a private PulseAudio, or PipeWire with
// its pulse layer, with a null sink whose monitor is recorded (on PipeWire
// through PipeWire's own capture, exact to the graph's clock). The card must
// come up when the cue's return point is heard (278 ticks before the cue's
// sound ends), within 3 ms, also after a wait long enough for the stream to
// be stopped meanwhile; and the praise screen's key wait likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "drill/cues.h"
#include "heard_card.h"
#include "music/playback.h"
#include "recording_sink.h"
#include "thread_signals.h"

namespace {

using namespace std::chrono_literals;

using Kind = testing_support::PulseServer::Kind;

std::string server_name(Kind kind) { return kind == Kind::pulseaudio ? "PulseAudio" : "PipeWire"; }

// Every run on a server of its own, a case each, so the runs go side by side;
// the benchmark (sound_server_timing) makes ten.
constexpr int runs = 3;

// The card is seen through the pty within about a millisecond; the rest is how
// well the output knows what is heard when (a server's delay taken on trust
// was 5 to 30 ms off on PipeWire). Early is the output's own error: held to
// 3 ms. A busy machine only ever draws late (+4 to +14 ms seen with every core
// loaded), so late is held to what a wrong delay misses by far; the benchmark
// (sound_server_timing) holds the 3 ms both ways on a quiet machine.
constexpr double within_ms = 3;
constexpr double late_ms = 20;

void expect_at_heard_moment(double ms, double ruler_ms) {
  EXPECT_GT(ms, -(within_ms + ruler_ms)) << "before its moment is heard";
  EXPECT_LT(ms, late_ms + ruler_ms) << "well after its moment is heard";
}

class PulseSoundRun : public testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(PulseSoundRun, CardComesUpAtTheHeardReturnPoint) {
  testing_support::PulseServer server(std::get<0>(GetParam()));
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  // The recording's own clock may be off by its spread on a loaded machine:
  // measured again (at most three times) until that is under a millisecond,
  // and the limit widened by what is left of it.
  testing_support::HeardCards r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = testing_support::measure_heard_cards(server);
    ASSERT_TRUE(r.ok) << r.why;
    std::printf("card after the heard return point: %+.1f ms, after an idle wait %+.1f ms; "
                "key to first note %.1f ms (mapping spread %lld us)\n",
                r.first_ms, r.after_idle_ms, r.key_to_first_note_ms, r.spread_us);
    if (r.spread_us < 1000) break;
  }
  const double ruler_ms = static_cast<double>(r.spread_us) / 1000;
  for (double ms : {r.first_ms, r.after_idle_ms}) expect_at_heard_moment(ms, ruler_ms);
}

// The praise screen waits for its key from the moment the jingle's play call
// returns as heard, 916 ticks before the jingle's end.
TEST_P(PulseSoundRun, PraiseKeyWaitBeginsAtTheJinglesHeardReturnPoint) {
  testing_support::PulseServer server(std::get<0>(GetParam()));
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  const testing_support::HeardPraise r = testing_support::measure_heard_praise(server);
  ASSERT_TRUE(r.ok) << r.why;
  std::printf("praise key wait after the jingle's heard return point: %+.1f ms\n", r.key_wait_ms);
  expect_at_heard_moment(r.key_wait_ms, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseSoundRun,
                         testing::Combine(testing::Values(Kind::pulseaudio, Kind::pipewire),
                                          testing::Range(1, runs + 1)),
                         [](const testing::TestParamInfo<std::tuple<Kind, int>>& info) {
                           return server_name(std::get<0>(info.param)) + "Run" +
                                  std::to_string(std::get<1>(info.param));
                         });

// No server answers the drill, only the sound card, here ALSA's pulse plugin
// on a private PulseAudio: the card's own delay times the card and the
// praise key wait as closely as a server's does.
class AlsaSoundRun : public testing::TestWithParam<int> {};

TEST_P(AlsaSoundRun, CardAndPraiseKeyWaitAtTheirHeardMomentsThroughTheCard) {
  const std::string plugin = "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
  if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
  testing_support::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::TempDir conf;
  const testing_support::Env card = testing_support::alsa_through_pulse(server, conf);
  const testing_support::HeardCards r = testing_support::measure_heard_cards(server, 2500ms, card);
  ASSERT_TRUE(r.ok) << r.why;
  const testing_support::HeardPraise p = testing_support::measure_heard_praise(server, card);
  ASSERT_TRUE(p.ok) << p.why;
  std::printf("through the card: card after the heard return point %+.1f ms, after an idle wait "
              "%+.1f ms; praise key wait %+.1f ms; key to first note %.1f ms\n",
              r.first_ms, r.after_idle_ms, p.key_wait_ms, r.key_to_first_note_ms);
  // Through ALSA's pulse plugin the card comes later than on the server
  // (medians +2.2 to +2.8 ms, up to +6.7 under load, against +1.1 to +1.4):
  // never early, as a guessed delay makes it (SDL's alsa driver: -8 ms).
  for (double ms : {r.first_ms, r.after_idle_ms}) expect_at_heard_moment(ms, 0);
  // The praise key wait scatters more there, -8 to +9 ms in the runs seen:
  // held to what a wait a note off (400 ms and more) misses by far.
  EXPECT_NEAR(p.key_wait_ms, 0, 20);
}

INSTANTIATE_TEST_SUITE_P(Card, AlsaSoundRun, testing::Range(1, runs + 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Run" + std::to_string(info.param);
                         });

// SIGTERM while a note of the cue sounds: what the server plays fades to
// silence instead of stopping at full level, through the server output and
// through the ALSA output (ALSA's pulse plugin) alike. The signal's handler
// fades the tone and sleeps a while before the end; what was queued ahead of
// the fade must be heard by then.
class SignalFade : public testing::TestWithParam<bool> {};  // true: the ALSA output

TEST_P(SignalFade, SigtermFadesTheSoundingToneOut) {
  const bool card = GetParam();
  const std::string plugin = "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
  if (card && !std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
  testing_support::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::MonitorRecorder recorder(server);
  std::this_thread::sleep_for(200ms);  // the recording has begun
  testing_support::TempDir dir, conf;
  dir.write_words({"cat"});
  testing_support::Env env = server.client_env();
  if (card) {
    for (auto& setting : testing_support::alsa_through_pulse(server, conf)) env.push_back(setting);
  }
  testing_support::PtySession s(testing_support::drill_in(dir, {"60"}, env));
  // A note sounding: the last 10 ms recorded are all tone.
  auto sounding = [&] {
    const std::vector<float> v = recorder.samples_so_far();
    if (v.size() < 480) return false;
    return std::all_of(v.end() - 480, v.end(), [](float x) { return x != 0.0f; });
  };
  ASSERT_TRUE(s.wait_for(sounding, 10s)) << "no tone reached the server";
  s.send_signal(SIGTERM);
  const auto status = s.wait_exit(10s);
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_EQ(status->signal, SIGTERM);
  std::this_thread::sleep_for(300ms);
  recorder.stop();
  ASSERT_TRUE(recorder.ok());
  const std::vector<float>& samples = recorder.samples();
  std::size_t end = samples.size();
  while (end > 0 && samples[end - 1] == 0.0f) --end;
  ASSERT_GT(end, 64u);
  ASSERT_LT(end, samples.size()) << "the recording stops while the tone sounds";
  // Over the fade (64 samples) the level stays under a line falling one step
  // a sample; the band-limited edge may overshoot the square wave by half.
  constexpr float step = 0.25f / 64;
  for (std::size_t j = 0; j < 64; ++j)
    EXPECT_LE(std::fabs(samples[end - 1 - j]), 1.6f * step * static_cast<float>(j + 1))
        << j << " samples before the silence";
}

INSTANTIATE_TEST_SUITE_P(Server, SignalFade, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AlsaOutput" : "ServerOutput");
                         });

class PulseSound : public testing::TestWithParam<Kind> {};

// The server goes away while the cue plays (a crash, a logout): the drill
// goes on in silence with the same timing; no wait is left hanging.
TEST_P(PulseSound, ServerGoneDuringTheCueLeavesTheDrillRunningSilently) {
  testing_support::PulseServer server(GetParam());
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::PtySession s(testing_support::drill_in(dir, {"1"}, server.client_env()));
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }, 10s));
  std::this_thread::sleep_for(300ms);  // the cue is sounding
  server.stop();
  ASSERT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 10s))
      << "the cue's wait never ended";
  ASSERT_TRUE(s.wait_for([&] { return !testing_support::card_up(s); }, 10s));
  s.type("x");  // the next card's cue plays into nowhere
  ASSERT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 10s))
      << "the next cue never ended";
  s.type("\x1b");
  const auto status = s.wait_exit(10s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseSound, testing::Values(Kind::pulseaudio, Kind::pipewire),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return server_name(info.param);
                         });

// The server's faults, each met by a drill that must keep going: the card on
// time (on the heard sound, or on the clock while nothing is heard), Esc
// ending it at once, and the next cue heard on the server once one answers.
enum class Fault {
  restarted_in_answer_wait,  // a new server while the drill waits for a key
  started_after_drill,       // none at the start, one a moment later
  killed_mid_cue,
  stopped_mid_cue,           // SIGSTOP for 2 s during the cue, then SIGCONT
  stopped_before_start,      // stopped before the drill starts, continued later
  stopped_for_good,          // stopped during the cue and never continued
};

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(a - b).count();
}

// Ticks from a cue's first note to its return point (the last tick of the
// next-to-last note's sounding part): every cue ends 278 ticks after it.
// None unless the notes heard name one tune.
std::optional<double> return_ticks_of(const std::vector<double>& heard_frequencies) {
  std::optional<double> found;
  for (std::string_view tune : drill::cue_tunes) {
    testing_support::RecordingSink sink;
    music::Notation notation(sink);
    notation.play(drill::cue_prefix);
    notation.play(tune);
    const std::vector<int> notes = sink.frequencies();
    if (notes.size() < heard_frequencies.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < heard_frequencies.size(); ++i)
      same = same && std::abs(heard_frequencies[i] / notes[i] - 1.0) < 0.02;
    if (!same) continue;
    double ticks = 0;
    for (const music::ToneRequest& r : sink.requests) ticks += music::entry_length(r.duration);
    if (found && *found != ticks - testing_support::cue_return_before_end_ticks) return std::nullopt;
    found = ticks - testing_support::cue_return_before_end_ticks;
  }
  return found;
}

struct FaultRun {
  testing_support::PulseServer& server;
  testing_support::TempDir dir;
  std::optional<testing_support::PtySession> drill;
  testing_support::PtySession& s() { return *drill; }

  void start() {
    dir.write_words({"cat"});
    drill.emplace(testing_support::drill_in(dir, {"1"}, server.client_env()));
    ASSERT_TRUE(s().wait_for([&] { return s().alt_screen(); }, 10s));
  }
  // The card that is up now: waited for, and its exposure's end.
  Clock::time_point card(std::chrono::milliseconds within = 10s) {
    EXPECT_TRUE(s().wait_for([&] { return testing_support::card_up(s()); }, within)) << "no card in time";
    const auto at = Clock::now();
    EXPECT_TRUE(s().wait_for([&] { return !testing_support::card_up(s()); }, 5s)) << "the exposure never ended";
    return at;
  }
  // The next cue recorded on the server as it is now: heard, with its card at
  // the heard return point.
  void next_cue_heard() {
    testing_support::MonitorRecorder recorder(server);
    // The recording has begun, and on a server just started its sink has
    // left its idle pace, which would skew the recording's time mapping.
    std::this_thread::sleep_for(1s);
    s().type("x");
    const auto card_at = card();
    recorder.stop();
    ASSERT_TRUE(recorder.ok()) << "the recorder found no server";
    const auto tunes = testing_support::tunes(testing_support::segments(recorder.samples()));
    ASSERT_EQ(tunes.size(), 1u) << "the cue was not heard on the server";
    const testing_support::Segment& last = tunes[0].back();
    const double end = static_cast<double>(last.onset + last.length) +
                       testing_support::tick_samples(testing_support::cue_last_gap_ticks - testing_support::cue_return_before_end_ticks);
    const double ms = ms_between(card_at, recorder.time_of(static_cast<std::size_t>(end)));
    std::printf("  next cue heard: card %+.1f ms after its heard return point (mapping spread %lld us)\n",
                ms, static_cast<long long>(recorder.spread().count()));
    // On a server just started the recording's own time mapping may spread
    // (its sink's idle pace): that much more is the ruler's, not the card's.
    // On PipeWire the pulse layer's latency readings scatter the card by
    // tens of milliseconds (more under load) until they are smoothed.
    const double ruler_ms = static_cast<double>(recorder.range().count()) / 1000.0;
    const double within_ms = server.kind() == Kind::pulseaudio ? 40 : 80;
    EXPECT_LT(std::abs(ms), within_ms + ruler_ms) << "the card is off the heard sound: " << ms << " ms";
  }
  void esc_ends_at_once() {
    s().type("\x1b");
    const auto typed = Clock::now();
    const auto status = s().wait_exit(5s);
    ASSERT_TRUE(status) << "Esc did not end the drill";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_LT(ms_between(Clock::now(), typed), 1500) << "Esc took long to end the drill";
  }
};

// Two runs of each, every one on a server of its own.
constexpr int fault_runs = 2;

class ServerFault : public testing::TestWithParam<std::tuple<Kind, Fault, int>> {};

std::string fault_name(const testing::TestParamInfo<ServerFault::ParamType>& info) {
  static const char* const faults[] = {"RestartedInAnswerWait", "StartedAfterDrill",
                                       "KilledMidCue",          "StoppedTwoSecondsMidCue",
                                       "StoppedBeforeStart",    "StoppedForGood"};
  return server_name(std::get<0>(info.param)) + faults[static_cast<int>(std::get<1>(info.param))] +
         "Run" + std::to_string(std::get<2>(info.param));
}

TEST_P(ServerFault, DrillKeepsTimeAndTheNextCueIsHeard) {
  const auto [kind, fault, run] = GetParam();
  (void)run;
  testing_support::PulseServer server(kind, fault != Fault::started_after_drill);
  if (fault != Fault::started_after_drill && !server.running())
    GTEST_SKIP() << "the sound server could not start: " << server.log();
  FaultRun f{server, {}, {}};
  switch (fault) {
    case Fault::restarted_in_answer_wait:
      f.start();
      f.card();
      ASSERT_TRUE(server.start()) << server.log();
      break;
    case Fault::started_after_drill:
      f.start();
      f.card();  // on the clock, in silence
      ASSERT_TRUE(server.start()) << server.log();
      break;
    case Fault::killed_mid_cue: {
      // A cue after the first, on a stream already playing: killed once its
      // first notes name the tune (three at most), after which its card
      // must come when its return point would have been heard, not when the
      // sound already written was.
      testing_support::MonitorRecorder recorder(server);
      std::this_thread::sleep_for(200ms);
      f.start();
      f.card();
      // A note counts once it sounded long enough to be measured (0.1 s),
      // the one cut by the kill as well.
      const auto heard_in = [](const std::vector<testing_support::Segment>& tune) {
        std::vector<double> heard;
        for (const testing_support::Segment& note : tune)
          if (note.frequency > 0 && note.length >= 4800) heard.push_back(note.frequency);
        return heard;
      };
      // Killed once the recorder has heard enough of the cue to name its
      // tune, however late a busy machine plays or records it. A tune named
      // only after its return point (the three-note "cgc") leaves its card
      // nothing to wait for: that card comes, and the next cue is tried. The
      // screen is watched up to the kill as well, so a card drawn on the live
      // server is never timed as one that came after the kill.
      bool named_ahead = false;
      double kill_ms = 0;
      for (int cue = 0; cue < 6 && !named_ahead; ++cue) {
        const std::size_t tunes_before =
            testing_support::tunes(testing_support::segments(recorder.samples_so_far())).size();
        f.s().type("x");
        const auto key_at = Clock::now();
        ASSERT_TRUE(f.s().wait_for(
            [&] {
              if (testing_support::card_up(f.s())) return true;
              const std::vector<float> samples = recorder.samples_so_far();
              const auto tunes = testing_support::tunes(testing_support::segments(samples));
              if (tunes.size() <= tunes_before) return false;
              const std::optional<double> ticks = return_ticks_of(heard_in(tunes.back()));
              if (!ticks) return false;
              const double return_at =
                  static_cast<double>(tunes.back().front().onset) + testing_support::tick_samples(*ticks);
              named_ahead = return_at > static_cast<double>(samples.size() + 4800);
              return true;
            },
            10s))
            << "the cue was not heard before the kill";
        kill_ms = ms_between(Clock::now(), key_at);
        if (!named_ahead) f.card();
      }
      ASSERT_TRUE(named_ahead) << "no cue was named before its return point";
      server.stop();
      const auto card_at = f.card();
      recorder.stop();
      const auto tunes = testing_support::tunes(testing_support::segments(recorder.samples()));
      ASSERT_GE(tunes.size(), 2u) << "the second cue was not heard before the kill";
      const std::vector<double> heard = heard_in(tunes.back());
      const std::optional<double> ticks = return_ticks_of(heard);
      ASSERT_TRUE(ticks) << "the " << heard.size() << " notes heard name no one cue tune";
      const double at = static_cast<double>(tunes.back().front().onset) + testing_support::tick_samples(*ticks);
      const double ms = ms_between(card_at, recorder.time_of(static_cast<std::size_t>(at)));
      std::printf("  killed mid-cue %.0f ms after the key, %zu notes heard: card %+.1f ms after its "
                  "return point on the clock (mapping range %lld us)\n",
                  kill_ms, heard.size(), ms, static_cast<long long>(recorder.range().count()));
      // Counting what was written but never heard made it 11-20 ms early on
      // PulseAudio. The ruler holds within about 1 ms there; on PipeWire the
      // pulse layer's latency readings scatter the card by up to 8 ms itself.
      EXPECT_GT(ms, kind == Kind::pulseaudio ? -6 : -12)
          << "the card came early: what was written but never heard was counted";
      // A recording that missed data on a busy machine shows the card later
      // by what it missed.
      EXPECT_LT(ms, 30 + static_cast<double>(recorder.range().count()) / 1000.0)
          << "the card came late";
      ASSERT_TRUE(server.start()) << server.log();
      break;
    }
    case Fault::stopped_mid_cue:
    case Fault::stopped_for_good: {
      f.start();
      f.card();
      f.s().type("x");
      const auto key_at = Clock::now();
      std::this_thread::sleep_for(300ms);
      server.pause();
      const auto stopped_at = Clock::now();
      // Every cue's card is due within 2.54 s of its start (six quarter
      // notes of "edcdeee"); one that waits for the server comes 2 s later.
      const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(2700ms - (stopped_at - key_at));
      EXPECT_TRUE(f.s().wait_for([&] { return testing_support::card_up(f.s()); }, due))
          << "the card waits for the stopped server";
      f.card();
      if (fault == Fault::stopped_for_good) {
        f.esc_ends_at_once();
        server.resume();
        return;
      }
      std::this_thread::sleep_until(stopped_at + 2s);
      server.resume();
      break;
    }
    case Fault::stopped_before_start:
      server.pause();
      f.start();
      // The cue plays on the clock after the connection's and the start's
      // limits (a tenth of a second each).
      f.card(4s);
      server.resume();
      std::this_thread::sleep_for(300ms);
      break;
  }
  if (testing::Test::HasFatalFailure()) return;
  f.next_cue_heard();
  f.esc_ends_at_once();
}

INSTANTIATE_TEST_SUITE_P(
    Server, ServerFault,
    testing::Combine(testing::Values(Kind::pulseaudio, Kind::pipewire),
                     testing::Values(Fault::restarted_in_answer_wait, Fault::started_after_drill,
                                     Fault::killed_mid_cue, Fault::stopped_mid_cue,
                                     Fault::stopped_before_start, Fault::stopped_for_good),
                     testing::Range(1, fault_runs + 1)),
    fault_name);

// SDL_AUDIODRIVER naming a server's driver or alsa: SDL's own drivers and
// ALSA's pulse plugin under the drill's ALSA output wait without end on a
// server that took the connection and stopped answering; the drill must not
// go that way then.
class StalledServerSdlDriver : public testing::TestWithParam<std::tuple<Kind, const char*>> {};

TEST_P(StalledServerSdlDriver, CardAndEscComeOnTime) {
  const auto [kind, driver] = GetParam();
  testing_support::PulseServer server(kind);
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  server.pause();
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::Env env = server.client_env();
  env.emplace_back("SDL_AUDIODRIVER", driver);
  testing_support::PtySession s(testing_support::drill_in(dir, {"1"}, env));
  EXPECT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 4s)) << "no card: the drill waits";
  s.type("\x1b");
  const auto status = s.wait_exit(3s);
  server.resume();
  ASSERT_TRUE(status) << "Esc did not end the drill";
  EXPECT_EQ(status->code, 0);
}

// A server that stops answering under the sound card the drill plays on
// through ALSA's pulse plugin: SDL's device (SDL's alsa driver, named in a
// list, which is SDL's to try in its order), or the drill's own ALSA output.
// The tune goes on in silence on the clock, and the card and Esc come on
// time. Set up with the first card come and gone.
class ServerStopsUnderTheDevice : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "the sound server could not start: " << server_.log();
    dir_.write_words({"cat"});
    testing_support::Env env = server_.client_env();
    if (std::string(GetParam()) == "AlsaOutput") {
      const std::string plugin =
          "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
      if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
      for (auto& setting : testing_support::alsa_through_pulse(server_, conf_)) env.push_back(setting);
    } else {
      env.emplace_back("SDL_AUDIODRIVER", "alsa,pulseaudio");
    }
    s_ = std::make_unique<testing_support::PtySession>(testing_support::drill_in(dir_, {"1"}, env));
    ASSERT_TRUE(card_comes(10s)) << s_->screen_text();
    ASSERT_TRUE(s_->wait_for([&] { return !testing_support::card_up(*s_); }, 5s))
        << "the card stayed up";
  }
  void TearDown() override { server_.resume(); }

  bool card_comes(std::chrono::milliseconds within) {
    return s_->wait_for([&] { return testing_support::card_up(*s_); }, within);
  }
  // Esc at the key wait once the card is blanked ends the drill within
  // 1.5 s, the sound's end with it.
  void esc_ends() {
    EXPECT_TRUE(s_->wait_for([&] { return !testing_support::card_up(*s_); }, 5s))
        << "the card stayed up";
    const auto typed = Clock::now();
    s_->type("\x1b");
    const auto status = s_->wait_exit(4s);
    ASSERT_TRUE(status) << "Esc did not end the drill";
    EXPECT_EQ(status->code, 0) << s_->screen_text();
    EXPECT_LT(Clock::now() - typed, 1500ms) << "Esc was slow to end the drill";
  }

  testing_support::PulseServer server_;
  testing_support::TempDir dir_;
  testing_support::TempDir conf_;
  std::unique_ptr<testing_support::PtySession> s_;
};

// Between two tunes, once the device has been let go (or stopped) for the
// silence: the next cue's open must not hold the drill. When the server
// answers again, the call held meanwhile comes back and the drill goes on
// with its device.
TEST_P(ServerStopsUnderTheDevice, BetweenTunesTheNextCardAndEscComeOnTime) {
  // The device goes a second after the tune's end, which came with the card.
  std::this_thread::sleep_for(1500ms);
  server_.pause();
  s_->type("x");
  // The longest cue with its prefix takes under 2.5 s.
  const bool card = card_comes(4s);
  EXPECT_TRUE(card) << "no card: the drill waits";
  const bool card_down = card && s_->wait_for([&] { return !testing_support::card_up(*s_); }, 5s);
  server_.resume();
  if (card_down) {
    s_->type("x");
    EXPECT_TRUE(card_comes(4s)) << "no card after the server came back";
  }
  esc_ends();
}

// In the middle of a cue, the device's writes held: the tune goes on in
// silence a little later (a tenth of a second for the ALSA output, a quarter
// for SDL's device).
TEST_P(ServerStopsUnderTheDevice, DuringACueTheCardAndEscComeOnTime) {
  s_->type("x");
  // Into the cue's first notes (the shortest cue takes 0.8 s).
  std::this_thread::sleep_for(300ms);
  server_.pause();
  // A device is given up on a quarter of a second after its callback stops,
  // or 2.5 s while its first callbacks may still wait for a sink waking up
  // (a device that opened late on a loaded machine); then the rest of the
  // cue, under 2.5 s, runs on the clock.
  EXPECT_TRUE(card_comes(6s)) << "no card: the drill waits";
  esc_ends();
}

INSTANTIATE_TEST_SUITE_P(Server, ServerStopsUnderTheDevice, testing::Values("SdlAlsa", "AlsaOutput"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Server, StalledServerSdlDriver,
                         testing::Combine(testing::Values(Kind::pulseaudio, Kind::pipewire),
                                          testing::Values("pulseaudio", "alsa")),
                         [](const testing::TestParamInfo<std::tuple<Kind, const char*>>& info) {
                           return server_name(std::get<0>(info.param)) + "Sdl" +
                                  (std::string(std::get<1>(info.param)) == "alsa" ? "Alsa" : "Pulseaudio");
                         });

// Whichever output plays on the server, and whatever threads it and its
// libraries start, only the main thread takes the signals the drill ends on.
class ServerSignalTakers : public testing::TestWithParam<const char*> {};

TEST_P(ServerSignalTakers, AreTheMainThreadAlone) {
  testing_support::PulseServer server;
  if (!server.running()) GTEST_SKIP() << "the sound server could not start: " << server.log();
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::Env env = server.client_env();
  const std::string way = GetParam();
  testing_support::TempDir conf;
  if (way == "card") {
    // The ALSA output, ALSA's pulse plugin starting its own threads.
    for (auto& setting : testing_support::alsa_through_pulse(server, conf)) env.push_back(setting);
  } else if (!way.empty()) {
    env.emplace_back("SDL_AUDIODRIVER", way);
  }
  testing_support::PtySession s(testing_support::drill_in(dir, {"60"}, env));
  ASSERT_TRUE(s.wait_for([&] { return testing_support::card_up(s); }, 10s)) << s.screen_text();
  EXPECT_EQ(testing_support::threads_taking(s.pid(), testing_support::ending_signals),
            std::vector<std::string>{});
  s.send_signal(SIGTERM);
  EXPECT_TRUE(s.wait_exit(10s));
}

// SDL_AUDIODRIVER=pulseaudio goes to the server output, as "" does, and alsa
// to the ALSA output, as "card" does; SDL's alsa driver is had in a list.
INSTANTIATE_TEST_SUITE_P(Server, ServerSignalTakers, testing::Values("", "alsa,pulseaudio", "card"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           const std::string way = info.param;
                           return way == "card" ? "AlsaOutput" : way.empty() ? "ServerOutput" : "SdlAlsa";
                         });

}  // namespace
