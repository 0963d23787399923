// What the drill plays: the real program in a pseudo-terminal with SDL's disk
// driver recording every sample, the recording cut into notes and compared
// with the cue tunes and the praise jingle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture_analysis.h"
#include "heard_card.h"
#include "music/tick_clock.h"
#include "drill_screen.h"
#include "jingle.h"

namespace {

using testing_support::card_up;
using testing_support::PtySession;
using testing_support::Segment;
using testing_support::TempDir;
using testing_support::tunes;
using namespace std::chrono_literals;

// Ticks a duration of u units lasts: u + u div 2 playback ticks.
double ticks(int units) { return units + units / 2; }

// The tone a requested frequency really sounds: the generator counts whole
// divisors of its 1,193,182 Hz clock.
double sounded_hz(int frequency) {
  return platform::tone_clock_hz / std::floor(static_cast<double>(music::divisor_clock) / frequency);
}

struct Note {
  int frequency;
  int sounding;  // units
  int gap;       // units of silence after it
};

// The praise jingle the first time in a run.
const std::vector<Note> first_jingle = [] {
  std::vector<Note> out;
  for (const auto& n : testing_support::jingle_first_time) out.push_back({n.hz, n.sounding, n.gap});
  return out;
}();

// The twelve cue tunes as the pitches they play: quarter notes at tempo 144
// from octave 2, a ">" taking a note up to octave 3.
const std::vector<std::vector<int>> cue_tunes = {
    {262, 294, 330, 349, 392},      {392, 349, 330, 294, 262},
    {330, 294, 262, 294, 330, 330, 330}, {262, 392, 262},
    {262, 330, 392, 523},           {523, 392, 330, 262},
    {392, 523, 262},                {262, 330, 349, 392, 262},
    {392, 440, 392, 330, 262},      {262, 392, 330, 392, 262},
    {349, 392, 440, 494, 523},      {330, 262, 330, 392, 330, 262},
};
constexpr Note normal_cue_note = {0, 145, 20};
constexpr Note staccato_cue_note = {0, 124, 41};

// Within three samples: onsets and fade-outs fall on exact tick boundaries.
constexpr double sample_slack = 3.0;

std::string describe(const Segment& s) {
  return "onset " + std::to_string(s.onset) + ", " +
         std::to_string(s.length / testing_support::tick_samples(1)) + " ticks, " +
         std::to_string(s.frequency) + " Hz";
}

std::string notes_text(const std::vector<Segment>& notes) {
  std::string out;
  for (const Segment& s : notes) out += describe(s) + "\n";
  return out;
}

// Each note's pitch within 0.5 %, its sounding part and the silence up to the
// next note to a few samples.
void expect_notes(const std::vector<Segment>& got, const std::vector<Note>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1) + ": " + describe(got[i]));
    EXPECT_NEAR(got[i].frequency, sounded_hz(want[i].frequency), sounded_hz(want[i].frequency) * 0.005);
    EXPECT_NEAR(static_cast<double>(got[i].length),
                testing_support::tick_samples(ticks(want[i].sounding)), sample_slack);
    if (i + 1 < want.size()) {
      const double silence = static_cast<double>(got[i + 1].onset - got[i].onset - got[i].length);
      EXPECT_NEAR(silence, testing_support::tick_samples(ticks(want[i].gap)), sample_slack);
    }
  }
}

bool same_pitches(const std::vector<Segment>& got, const std::vector<int>& tune) {
  if (got.size() != tune.size()) return false;
  for (std::size_t i = 0; i < tune.size(); ++i) {
    if (std::abs(got[i].frequency - sounded_hz(tune[i])) > sounded_hz(tune[i]) * 0.005) return false;
  }
  return true;
}

// One of the twelve cue tunes, every note in the given articulation.
void expect_cue(const std::vector<Segment>& got, const Note& articulation) {
  for (const std::vector<int>& tune : cue_tunes) {
    if (!same_pitches(got, tune)) continue;
    std::vector<Note> want;
    for (int f : tune) want.push_back({f, articulation.sounding, articulation.gap});
    expect_notes(got, want);
    return;
  }
  ADD_FAILURE() << "no cue tune sounds like this:\n" << notes_text(got);
}

// How many of the notes began before sample `mark`.
std::ptrdiff_t notes_begun_before(const std::vector<Segment>& notes, std::size_t mark) {
  return std::count_if(notes.begin(), notes.end(),
                       [&](const Segment& n) { return n.onset < mark; });
}

// The drill with its sound recorded to a file in the test's directory.
class RecordedDrill {
 public:
  RecordedDrill(const std::vector<std::string>& words, std::vector<std::string> args)
      : capture_(dir_.file("sound.f32")), session_(launch(dir_, words, std::move(args), capture_)) {}
  PtySession& screen() { return session_; }

  std::vector<Segment> notes() const {
    return testing_support::segments(testing_support::read_floats(capture_.file()));
  }

  // Waits until `count` notes have sounded and a moment of silence followed
  // the last, reading the screen meanwhile.
  bool wait_notes(std::size_t count, std::chrono::milliseconds timeout = 30s) {
    std::vector<float> samples;
    return session_.wait_for(
        [&] {
          samples = testing_support::read_floats(capture_.file());
          auto found = testing_support::segments(samples);
          if (found.size() < count) return false;
          const Segment& last = found[count - 1];
          return samples.size() > last.onset + last.length + testing_support::tick_samples(300);
        },
        timeout);
  }

  // Waits until `shown` holds for the screen, and returns how many samples had
  // been recorded at the last look before it did. The samples are counted
  // before each read of the screen, so a screen that did not show it yet was
  // so when they were counted, however late the test looks. None when the
  // screen never shows it.
  std::optional<std::size_t> samples_before(const std::function<bool()>& shown,
                                            std::chrono::milliseconds timeout = 30s) {
    std::size_t mark = 0;
    const bool seen = session_.wait_for(
        [&] {
          const std::size_t recorded = capture_.samples_so_far();
          session_.pump();
          if (shown()) return true;
          mark = recorded;
          return false;
        },
        timeout);
    if (!seen) return std::nullopt;
    return mark;
  }

  bool wait_card() {
    return session_.wait_for([&] { return card_up(session_); }, 30s);
  }
  bool wait_blank() {
    return session_.wait_for(
        [&] { return session_.screen_text().find_first_not_of(" \n") == std::string::npos; }, 30s);
  }

  // Esc on the blank screen, and the program is gone with its recording complete.
  void end() {
    ASSERT_TRUE(wait_blank()) << session_.screen_text();
    session_.type("\x1b");
    auto status = session_.wait_exit(15s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    capture_.stop();
  }

 private:
  static testing_support::Launch launch(const TempDir& dir, const std::vector<std::string>& words,
                                        std::vector<std::string> args,
                                        const testing_support::DiskCapture& capture) {
    dir.write_words(words);
    // About real time per 512-sample buffer, so silence does not fill the disk.
    return testing_support::drill_in(dir, std::move(args), capture.env(10));
  }

  // Declared first: the directory and the capture must outlast the program
  // writing into them.
  TempDir dir_;
  testing_support::DiskCapture capture_;
  PtySession session_;
};

TEST(DrillSound, WithTheSilentSwitchOnlyThePraiseJingleSounds) {
  RecordedDrill drill({"cat"}, {"1", "S"});
  ASSERT_TRUE(drill.wait_card()) << drill.screen().screen_text();
  ASSERT_TRUE(drill.wait_blank());
  EXPECT_TRUE(drill.notes().empty());  // the card came and went in silence

  drill.screen().type("+");
  const std::optional<std::size_t> before_praise = drill.samples_before(
      [&] { return drill.screen().screen_text().find("VERY GOOD!!!") != std::string::npos; },
      15s);
  ASSERT_TRUE(before_praise) << drill.screen().screen_text();
  ASSERT_TRUE(drill.wait_notes(first_jingle.size())) << drill.notes().size() << " notes";
  drill.screen().type("x");  // thrown away; a new card, again silent
  ASSERT_TRUE(drill.wait_card());
  drill.end();

  const std::vector<Segment> notes = drill.notes();
  expect_notes(notes, first_jingle);
  // The praise is on the screen as the jingle begins, not once it is nearly
  // over (one note of leeway for the terminal passing the output on).
  EXPECT_LE(notes_begun_before(notes, *before_praise), 1);
}

TEST(DrillSound, CueTunesAreNormalBeforeTheFirstPraiseAndStaccatoAfter) {
  RecordedDrill drill({"cat"}, {"1"});
  ASSERT_TRUE(drill.wait_card()) << drill.screen().screen_text();
  ASSERT_TRUE(drill.wait_blank());
  const std::size_t first_cue = drill.notes().size();
  drill.screen().type("+");
  ASSERT_TRUE(drill.screen().wait_for_text("VERY GOOD!!!", 30s));
  // The jingle is left to finish, so the next cue stands apart from it.
  ASSERT_TRUE(drill.wait_notes(first_cue + first_jingle.size())) << notes_text(drill.notes());
  drill.screen().type("x");
  const std::optional<std::size_t> praise_gone = drill.samples_before(
      [&] { return drill.screen().screen_text().find("VERY GOOD!!!") == std::string::npos; });
  ASSERT_TRUE(praise_gone) << drill.screen().screen_text();
  ASSERT_TRUE(drill.wait_card());
  drill.end();

  // The praise goes before the cue sounds: the cue plays to a blank screen
  // (one note of leeway for the terminal passing the output on).
  EXPECT_LE(notes_begun_before(drill.notes(), *praise_gone),
            static_cast<std::ptrdiff_t>(first_cue + first_jingle.size() + 1));
  const auto heard = tunes(drill.notes());
  ASSERT_EQ(heard.size(), 3u) << drill.notes().size() << " notes";
  {
    SCOPED_TRACE("first cue");
    expect_cue(heard[0], normal_cue_note);
  }
  {
    SCOPED_TRACE("jingle");
    expect_notes(heard[1], first_jingle);
  }
  {
    SCOPED_TRACE("cue after the praise");
    expect_cue(heard[2], staccato_cue_note);
  }
}

TEST(DrillSound, EveryRepeatOfTheWordHasItsOwnCue) {
  RecordedDrill drill({"cat"}, {"1"});
  constexpr int repeats = 3;
  for (int showing = 0; showing <= repeats; ++showing) {
    SCOPED_TRACE(showing);
    ASSERT_TRUE(drill.wait_card()) << drill.screen().screen_text();
    ASSERT_TRUE(drill.wait_blank());
    if (showing < repeats) drill.screen().type("-");
  }
  drill.end();

  const auto heard = tunes(drill.notes());
  ASSERT_EQ(heard.size(), repeats + 1u) << drill.notes().size() << " notes";
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE("cue " + std::to_string(i + 1));
    expect_cue(heard[i], normal_cue_note);
  }
}

// A wait for the key long enough for the device to be let go: the next cue
// opens it again, its first note starts on a tick of the same sample grid as
// before, and each card comes when its cue's return point is rendered, not a
// note later.
TEST(DrillSound, AfterTheDeviceIsLetGoTheNextCueKeepsItsTicks) {
  const testing_support::HeardCards r = testing_support::measure_disk_heard_cards(2500ms);
  ASSERT_TRUE(r.ok) << r.why;
  std::printf("card after the return point: %+.1f ms, after an idle wait %+.1f ms; "
              "key to first note %.1f ms\n",
              r.first_ms, r.after_idle_ms, r.key_to_first_note_ms);
  // Held open through the 2.5 s wait, the device would record all of it.
  EXPECT_LT(r.samples_between_cues, 2 * 48000u) << "the device was not let go";
  EXPECT_TRUE(testing_support::on_tick_grid(r.second_cue_onset, 1))
      << "the first note after the reopen, at sample " << r.second_cue_onset
      << ", is off the tick grid";
  constexpr double note_ms = 424;  // a quarter note: 247 ticks
  for (double ms : {r.first_ms, r.after_idle_ms}) {
    EXPECT_LT(ms, note_ms / 2) << "the card came a note late";
    EXPECT_GT(ms, -note_ms / 2) << "the card came before its note";
  }
}

}  // namespace
