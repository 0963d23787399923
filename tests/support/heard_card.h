// The drill on a private sound server or SDL's disk driver, measured: when
// each card came up against the moment its cue's return point was heard in the
// recording (of the sink's monitor, or of the drained disk capture). Shared by
// the sound tests and their benchmarks.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "drill_screen.h"
#include "pulse_server.h"
#ifdef MIRODANE_PIPEWIRE_RULER
#include "pipewire_ruler.h"
#endif
#include "capture_analysis.h"

namespace testing_support {

struct HeardCards {
  bool ok = false;
  std::string why;  // when not ok
  // Card minus heard return point, ms: the first card (a fresh stream) and
  // the card after a long wait for a key (the stream stopped meanwhile).
  double first_ms = 0;
  double after_idle_ms = 0;
  // From the key that asked for the next card to its cue's first note heard.
  double key_to_first_note_ms = 0;
  long long spread_us = 0;  // how well the recording's time mapping holds
  // Sample of the recording at which the second cue's first note starts, and
  // the samples recorded between the first cue's end and that note.
  std::size_t second_cue_onset = 0;
  std::size_t samples_between_cues = 0;
};

// The disk capture read as a recording: its samples once drained, and when
// each one reached the capture.
class DiskRecording {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DiskRecording(DiskCapture& capture) : capture_(capture) {}
  void stop() {
    capture_.stop();
    samples_ = read_floats(capture_.file());
  }
  bool ok() const { return true; }
  const std::vector<float>& samples() const { return samples_; }
  Clock::time_point time_of(std::size_t sample) const { return capture_.time_of(sample); }
  std::chrono::microseconds spread() const { return {}; }

 private:
  DiskCapture& capture_;
  std::vector<float> samples_;
};

// Every cue tune ends on a quarter note at tempo 144 in normal articulation:
// 217 sounding and 30 silent ticks; the call returns 278 ticks before the end.
inline constexpr double cue_last_gap_ticks = 30;
inline constexpr double cue_return_before_end_ticks = 278;

// The drill with `env`, its sound recorded by `recorder` (started already):
// a card, a wait of `idle` for the key, the next card.
template <class Recorder>
HeardCards measure_heard_cards(Recorder& recorder, const Env& env,
                               std::chrono::milliseconds idle = std::chrono::milliseconds(2500)) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  HeardCards out;
  TempDir dir;
  dir.write_words({"cat"});
  PtySession s(drill_in(dir, {"1"}, env));
  Clock::time_point card_at[2]{};
  Clock::time_point key_at{};
  for (int card = 0; card < 2; ++card) {
    if (!s.wait_for([&] { return card_up(s); }, 15s)) {
      out.why = "no card: " + s.screen_text();
      return out;
    }
    card_at[card] = Clock::now();
    if (!s.wait_for([&] { return !card_up(s); }, 5s)) {
      out.why = "the exposure never ended";
      return out;
    }
    if (card == 0) {
      std::this_thread::sleep_for(idle);
      key_at = Clock::now();
      s.type("x");
    }
  }
  s.type("\x1b");
  s.wait_exit(5s);
  recorder.stop();
  out.spread_us = recorder.spread().count();
  if (!recorder.ok()) {
    out.why = "the recorder found no server";
    return out;
  }
  const std::vector<Segment> notes = segments(recorder.samples());
  const std::vector<std::vector<Segment>> tunes = testing_support::tunes(notes);
  if (tunes.size() != 2) {
    out.why = "heard " + std::to_string(tunes.size()) + " tunes, not two cues";
    return out;
  }
  auto card_after_return = [&](const std::vector<Segment>& tune, Clock::time_point card) {
    const Segment& last = tune.back();
    const double end = static_cast<double>(last.onset + last.length) +
                       tick_samples(cue_last_gap_ticks - cue_return_before_end_ticks);
    return std::chrono::duration<double, std::milli>(
               card - recorder.time_of(static_cast<std::size_t>(end)))
        .count();
  };
  out.first_ms = card_after_return(tunes[0], card_at[0]);
  out.after_idle_ms = card_after_return(tunes[1], card_at[1]);
  out.key_to_first_note_ms =
      std::chrono::duration<double, std::milli>(recorder.time_of(tunes[1].front().onset) - key_at)
          .count();
  out.second_cue_onset = tunes[1].front().onset;
  out.samples_between_cues = out.second_cue_onset - (tunes[0].back().onset + tunes[0].back().length);
  out.ok = true;
  return out;
}

// The praise jingle ends on a half note (211 sounding, 70 silent ticks) and a
// dotted whole note (634 and 211): its play call returns, and the praise
// screen starts waiting for its key, 916 ticks before the jingle's end.
inline constexpr double jingle_last_gap_ticks = 211;
inline constexpr double jingle_return_before_end_ticks = 916;

struct HeardPraise {
  bool ok = false;
  std::string why;
  // The praise screen's key wait begun (seen as the screen leaving at once
  // with a key already typed) minus the jingle's heard return point, ms.
  double key_wait_ms = 0;
};

// The drill with `env`, its sound recorded by `recorder` (started already):
// a card, "+", a key typed during the jingle, the next card.
template <class Recorder>
HeardPraise record_heard_praise(Recorder& recorder, const Env& env) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  HeardPraise out;
  TempDir dir;
  dir.write_words({"cat"});
  PtySession s(drill_in(dir, {"1"}, env));
  auto praise_up = [&] { return drill_text(s).find("VERY GOOD!!!") != std::string::npos; };
  if (!s.wait_for([&] { return card_up(s); }, 15s) || !s.wait_for([&] { return !card_up(s); }, 5s)) {
    out.why = "no card: " + s.screen_text();
    return out;
  }
  s.type("+");
  if (!s.wait_for(praise_up, 5s)) {
    out.why = "no praise screen: " + s.screen_text();
    return out;
  }
  std::this_thread::sleep_for(500ms);  // the jingle sounds for 3 s
  s.type("x");
  if (!s.wait_for([&] { return !praise_up(); }, 10s)) {
    out.why = "the praise screen stayed";
    return out;
  }
  const Clock::time_point left_at = Clock::now();
  s.wait_for([&] { return card_up(s); }, 15s);
  s.type("\x1b");
  s.wait_exit(5s);
  recorder.stop();
  if (!recorder.ok()) {
    out.why = "the recorder found no server";
    return out;
  }
  const std::vector<std::vector<Segment>> tunes =
      testing_support::tunes(segments(recorder.samples()));
  if (tunes.size() < 2) {
    out.why = "heard " + std::to_string(tunes.size()) + " tunes, not a cue and the jingle";
    return out;
  }
  const Segment& last = tunes[1].back();
  const double returned = static_cast<double>(last.onset + last.length) +
                          tick_samples(jingle_last_gap_ticks - jingle_return_before_end_ticks);
  out.key_wait_ms = std::chrono::duration<double, std::milli>(
                        left_at - recorder.time_of(static_cast<std::size_t>(returned)))
                        .count();
  out.ok = true;
  return out;
}

// On the private server, recording the sink's monitor (on PipeWire through
// PipeWire's own capture: the pulse layer's monitor scatters by tens of
// milliseconds there); `env` goes to the drill beside the server's client
// environment (SDL's own drivers, say).
inline HeardCards measure_heard_cards(const PulseServer& server,
                                      std::chrono::milliseconds idle = std::chrono::milliseconds(2500),
                                      const Env& extra = {}) {
  Env env = server.client_env();
  env.insert(env.end(), extra.begin(), extra.end());
#ifdef MIRODANE_PIPEWIRE_RULER
  if (server.kind() == PulseServer::Kind::pipewire) {
    PipeWireRuler ruler(server);
    return measure_heard_cards(ruler, env, idle);
  }
#endif
  MonitorRecorder recorder(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the recording has begun
  return measure_heard_cards(recorder, env, idle);
}

inline HeardPraise measure_heard_praise(const PulseServer& server, const Env& extra = {}) {
  Env env = server.client_env();
  env.insert(env.end(), extra.begin(), extra.end());
#ifdef MIRODANE_PIPEWIRE_RULER
  if (server.kind() == PulseServer::Kind::pipewire) {
    PipeWireRuler ruler(server);
    return record_heard_praise(ruler, env);
  }
#endif
  MonitorRecorder recorder(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return record_heard_praise(recorder, env);
}

// What sends the drill to the sound card through ALSA itself, the card being
// ALSA's pulse plugin playing on `server`: the drill's own way to the server
// leads nowhere. The configuration is written into `dir`.
inline Env alsa_through_pulse(const PulseServer& server, const TempDir& dir) {
  const std::string conf = dir.file("asound.conf");
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                         "pcm.!default { type pulse server \"" << server.server() << "\" }\n"
                         "ctl.!default { type pulse server \"" << server.server() << "\" }\n";
  return {{"PULSE_SERVER", "unix:/nonexistent"}, {"ALSA_CONFIG_PATH", conf}};
}

// On SDL's disk driver at about real time, recorded through a drained FIFO.
inline HeardCards measure_disk_heard_cards(
    std::chrono::milliseconds idle = std::chrono::milliseconds(2500)) {
  TempDir capture_dir;
  DiskCapture capture(capture_dir.file("sound.f32"));
  DiskRecording recording(capture);
  return measure_heard_cards(recording, capture.env(), idle);
}

}  // namespace testing_support
