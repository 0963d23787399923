/*
 * Checks how music::Notation turns tune strings into tone requests, and how it drives the sink
 * that takes them. Most tests play a tune into a RecordingSink and compare its requests, its trace
 * of calls or the notation's state with written-out values; others compare against what
 * requests_of gives for the same tune. Settings such as tempo, octave and articulation live in the
 * Notation and carry over from one play call to the next, so tests that need start-up values build
 * a new one. The last tests put small or real queues behind the notation, where a full answer
 * makes it wait and offer again without losing or repeating a request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <ostream>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "console/runtime_error.h"
#include "music/music.h"
#include "music/playback.h"
#include "hand_ticks.h"
#include "jingle.h"
#include "raised_error.h"
#include "recording_sink.h"

namespace music {
// Readable failures: kind, hertz and duration units.
void PrintTo(const ToneRequest& r, std::ostream* os) {
  *os << (r.kind == RequestKind::counted ? "counted " : "gap ") << r.frequency << " Hz "
      << r.duration;
}
}  // namespace music

namespace {

using music::Articulation;
using music::QueueResult;
using music::RequestKind;
using music::ToneRequest;
using testing_support::HandTicks;
using testing_support::RecordingSink;

constexpr auto counted = RequestKind::counted;
constexpr auto gap = RequestKind::gap;

// The casts are needed because brace initialisation refuses to narrow an int, so hz and units must
// fit 16 bits or the expected value wraps.
ToneRequest tone(int hz, int units) {
  return {counted, static_cast<std::int16_t>(hz), static_cast<std::uint16_t>(units)};
}
// A gap carries frequency 0, which matters because requests are compared whole.
ToneRequest tail(int units) { return {gap, 0, static_cast<std::uint16_t>(units)}; }

// A queue with room for a few entries; once started, every busy query lets
// the front entry finish sounding. It refuses after many offers, so a play
// call that never gets on fails instead of spinning.
class SmallQueueSink : public music::ToneSink {
 public:
  explicit SmallQueueSink(std::size_t room) : room_(room) {}
  QueueResult queue(const ToneRequest& request) override {
    // Counts every offer, including those answered full, so a retry loop without progress ends at
    // the 1001st offer with a refusal, which play turns into an error.
    if (++offers_ > 1000) return QueueResult::refused;
    if (waiting_.size() == room_) {
      ++fulls;
      return QueueResult::full;
    }
    waiting_.push_back(request);
    return QueueResult::accepted;
  }
  void start() override { running_ = true; }
  bool busy() override {
    // Before start nothing leaves the queue, so a caller that only polls busy with entries waiting
    // would never see it go idle.
    if (running_ && !waiting_.empty()) {
      sounded.push_back(waiting_.front());
      waiting_.pop_front();
    }
    // Answers for what is left after the removal, so the query that takes the last entry already
    // says idle.
    return !waiting_.empty();
  }
  void foreground_wait() override {
    // The loop body is empty because busy itself removes an entry per call. It ends only if start
    // came first or the queue is empty.
    while (busy()) {
    }
  }

  std::vector<ToneRequest> sounded;
  int fulls = 0;

 private:
  std::size_t room_;
  int offers_ = 0;
  std::deque<ToneRequest> waiting_;
  bool running_ = false;
};

// The code of the run-time error playing the tune raises, -1 when none.
int error_of(music::Notation& notation, std::string_view tune) {
  const auto code = testing_support::error_of([&] { notation.play(tune); });
  return code ? *code : -1;
}

using testing_support::requests_of;

// 18 notes: the eight before MS play in the articulation the call began with, the ten after it
// staccato. The "<" and ">" cancel out, so the tune ends in octave 2.
constexpr std::string_view praise_jingle = "t254o2l4e.d8cded#ecMSdddd1d<g#a>d2.e2c1.";

using testing_support::jingle_first_time;
using testing_support::JingleNote;

// Writes a gap for every note, even one of length 0, which the notation would not queue. It
// therefore suits only notes whose gap is at least 1.
std::vector<ToneRequest> expand(const std::vector<JingleNote>& notes) {
  std::vector<ToneRequest> out;
  for (const auto& n : notes) {
    out.push_back(tone(n.hz, n.sounding));
    out.push_back(tail(n.gap));
  }
  return out;
}

TEST(Notation, StartsWithTheStartUpState) {
  RecordingSink sink;
  music::Notation notation(sink);
  const auto& s = notation.state();
  EXPECT_EQ(s.tempo, 120);
  EXPECT_EQ(s.default_length, 4);
  EXPECT_EQ(s.octave, 4);
  EXPECT_EQ(s.articulation, Articulation::normal);
  EXPECT_TRUE(s.foreground);
}

// The first call only changes settings, and the second plays with them. A quarter at tempo 144 is
// 166 units: seven eighths is 145.25, queued as 145, and one eighth is 20.75, queued as 20.
TEST(Notation, CuePrefixThenRisingCue) {
  RecordingSink sink;
  music::Notation notation(sink);
  notation.play("t144o2");
  EXPECT_TRUE(sink.requests.empty());
  notation.play("ceg>c");
  EXPECT_EQ(sink.requests,
            (std::vector<ToneRequest>{tone(262, 145), tail(20), tone(330, 145), tail(20),
                                      tone(392, 145), tail(20), tone(523, 145), tail(20)}));
  const auto& s = notation.state();
  EXPECT_EQ(s.tempo, 144);
  EXPECT_EQ(s.default_length, 4);
  EXPECT_EQ(s.octave, 3);
  EXPECT_EQ(s.articulation, Articulation::normal);
  EXPECT_TRUE(s.foreground);
}

TEST(Notation, PraiseJingleFirstNormalThenStaccato) {
  RecordingSink sink;
  music::Notation notation(sink);
  notation.play(praise_jingle);
  std::vector<JingleNote> notes(jingle_first_time.begin(), jingle_first_time.end());
  // Stops here on a wrong count: 18 notes of two requests each.
  ASSERT_EQ(sink.requests.size(), 36u);
  EXPECT_EQ(sink.requests, expand(notes));
  int total = 0;
  for (const auto& r : sink.requests) total += r.duration;
  EXPECT_EQ(total, 2711);
  const auto& s = notation.state();
  EXPECT_EQ(s.tempo, 254);
  EXPECT_EQ(s.default_length, 4);
  EXPECT_EQ(s.octave, 2);
  EXPECT_EQ(s.articulation, Articulation::staccato);
  EXPECT_TRUE(s.foreground);

  // The staccato from its middle lasts: a second time the opening is short too.
  sink.requests.clear();
  notation.play(praise_jingle);
  // At tempo 254 a quarter is 94 units, so the dotted one is 94 + 47 = 141. Staccato sounds three
  // quarters of it, 105.75 cut to 105, and leaves a quarter, 35.25 cut to 35.
  notes[0] = {330, 105, 35};
  notes[1] = {294, 35, 11};
  // The other six opening notes are plain quarters: 94 units give 70 and 23. Notes from index 8 on
  // were staccato the first time too and stay as they are.
  for (int i = 2; i < 8; ++i) notes[i] = {notes[i].hz, 70, 23};
  EXPECT_EQ(sink.requests, expand(notes));
}

// Neither t144 nor o2 resets the articulation, so the 166-unit quarters now split into 124 and 41
// instead of 145 and 20.
TEST(Notation, CueAfterPraiseJingleIsStaccato) {
  RecordingSink sink;
  music::Notation notation(sink);
  notation.play(praise_jingle);
  sink.requests.clear();
  notation.play("t144o2");
  notation.play("ceg>c");
  EXPECT_EQ(sink.requests,
            (std::vector<ToneRequest>{tone(262, 124), tail(41), tone(330, 124), tail(41),
                                      tone(392, 124), tail(41), tone(523, 124), tail(41)}));
  EXPECT_EQ(notation.state().octave, 3);
}

// The expected pitches are the top octave's divided down in one step and rounded to nearest. C is
// 4186 there: divided by 4 it gives 1046.5, so 1047, and by 8 it gives 523.25, so 523. Halving the
// rounded 1047 again would give 524.
TEST(Notation, PitchFromTopOctave) {
  // Octaves 1 to 3 in full, through note numbers (n = 12 x octave + semitone).
  constexpr std::array<std::array<int, 12>, 3> octaves_1_to_3 = {{
      {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
      {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494},
      {523, 554, 587, 622, 659, 699, 740, 784, 831, 880, 932, 988},
  }};
  for (int o = 1; o <= 3; ++o) {
    for (int s = 1; s <= 12; ++s) {
      // ML leaves no gap, so each tune yields exactly one request. Octave 3 with s = 4 is N40,
      // expected at 622 Hz.
      std::string tune = "MLN" + std::to_string(12 * o + s);
      auto got = requests_of(tune);
      ASSERT_EQ(got.size(), 1u) << tune;
      EXPECT_EQ(got[0].frequency, octaves_1_to_3[o - 1][s - 1]) << tune;
    }
  }
  struct Row {
    std::string_view tune;
    int hz;
  };
  constexpr Row rows[] = {
      {"MLO0C", 65},   {"MLO4A", 1760}, {"MLO5C", 2093}, {"MLO6C", 4186}, {"MLO6B", 7902},
      {"MLN1", 65},    {"MLN37", 523},  {"MLN84", 7902}, {"MLO2C#", 277}, {"MLO2C+", 277},
      {"MLO2D-", 277}, {"MLO2A-", 415}, {"MLO1G#", 208}, {"MLO6A#", 7459},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    auto got = requests_of(row.tune);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frequency, row.hz);
  }
}

TEST(Notation, RequestsOfNotesAndPauses) {
  struct Row {
    std::string_view tune;
    std::vector<ToneRequest> want;
  };
  // The sounding part and the gap are each rounded down on their own, so they can add up to less
  // than the note: C8 lasts 100 units but queues 87 and 12. A length of 0 after a note letter
  // means the default length, while P0 queues nothing and N0 is a pause of the default length. N
  // takes its own length only after a semicolon.
  const Row rows[] = {
      // Durations before articulation; each dot adds half the last addition.
      {"MLC", {tone(1047, 200)}},
      {"MLC.", {tone(1047, 300)}},
      {"MLC..", {tone(1047, 350)}},
      {"MLC...", {tone(1047, 375)}},
      {"T255L64MLC.....", {tone(1047, 8)}},  // 5 + 2 + 1, then the dots add nothing
      {"T255L64C", {tone(1047, 4)}},         // a gap of 5 div 8 = 0 is not queued
      {"T32L1C", {tone(1047, 2625), tail(375)}},
      {"T144C", {tone(1047, 145), tail(20)}},
      {"MSC", {tone(1047, 150), tail(50)}},
      {"L3C", {tone(1047, 232), tail(33)}},
      {"C8", {tone(1047, 87), tail(12)}},
      {"C0", {tone(1047, 175), tail(25)}},
      {"C00064", {tone(1047, 10), tail(1)}},
      {"C;D", {tone(1047, 175), tail(25), tone(1175, 175), tail(25)}},
      // Pauses are one counted request of the full duration, never split.
      {"P4", {tone(0, 200)}},
      {"P4.", {tone(0, 300)}},
      {"MSP2", {tone(0, 400)}},
      {"P4;C", {tone(0, 200), tone(1047, 175), tail(25)}},
      {"P0", {}},
      {"N0", {tone(0, 200)}},
      {"L8N0", {tone(0, 100)}},
      {"N0;2.", {tone(0, 600)}},
      {"N40;8", {tone(622, 87), tail(12)}},
      {"N40", {tone(622, 175), tail(25)}},
      // Settings queue nothing.
      {"T200L8O3<>MLMSMNMF", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    EXPECT_EQ(requests_of(row.tune), row.want);
  }
}

TEST(Notation, CaseAndBlanksMakeNoDifference) {
  struct Row {
    std::string_view tune, same_as;
  };
  // Blanks may stand even between the digits of one number and between a note and its sharp, flat
  // or dots.
  constexpr Row rows[] = {
      {"c D", "CD"},
      {"t 1 4 4 c", "T144C"},
      {"m s c", "MSC"},
      {"\tc\t# 8 .\t.", "C#8.."},
      {"n 4 0 ; 8", "N40;8"},
      {"o 2 l 2 a - b", "O2L2A-B"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    EXPECT_EQ(requests_of(row.tune), requests_of(row.same_as));
  }
}

TEST(Notation, NumberForms) {
  struct Row {
    std::string_view tune;
    int tempo, octave;
  };
  // T200 comes before T00120 so that a final tempo of 120 proves the second command took effect
  // and is not just the start-up value.
  constexpr Row rows[] = {
      {"O;", 120, 0},  // no digits at all make 0
      {"T200T00120", 120, 4},
      {"T200T00120 \t ", 120, 4},  // only blanks may follow a fifth digit
      {"T 1 2 0", 120, 4},
      {"O+3", 120, 3},
      {"O++3", 120, 3},
      {"O-0", 120, 0},
      {"O3<", 120, 2},
      {"O0<", 120, 0},  // "<" and ">" stop silently at the ends
      {"O6>", 120, 6},
      {"O5>", 120, 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    RecordingSink sink;
    music::Notation notation(sink);
    notation.play(row.tune);
    EXPECT_EQ(notation.state().tempo, row.tempo);
    EXPECT_EQ(notation.state().octave, row.octave);
  }
}

TEST(Notation, RangeEnds) {
  struct Row {
    std::string_view tune;
    bool accepted;
  };
  // Zero is legal for notes, N and P but not for L, which sets the default that a zero length
  // falls back on.
  constexpr Row rows[] = {
      {"O0", true},  {"O6", true},   {"O7", false},   {"O-1", false},  {"L1", true},
      {"L64", true}, {"L0", false},  {"L65", false},  {"T32", true},   {"T255", true},
      {"T31", false}, {"T256", false}, {"T99999", false}, {"N0", true},  {"N84", true},
      {"N85", false}, {"P0", true},  {"P64", true},   {"P65", false},  {"C64", true},
      {"C65", false}, {"C0", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    RecordingSink sink;
    music::Notation notation(sink);
    EXPECT_EQ(error_of(notation, row.tune), row.accepted ? -1 : 5);
  }
}

TEST(Notation, MalformedTunesAreIllegalFunctionCall) {
  // Near misses of legal tunes: "O" at the end fails although "O;" reads as 0, and "C00064" plays
  // although any non-blank after the fifth digit fails. Sharps on B and E and flats on C and F are
  // refused, as are dots after O, L4 or P0.
  constexpr std::string_view tunes[] = {
      ",",        "C,",       ";",       "MN;",     "C;;",     "5",       "C;8",
      ".",        "O.",       "P0.",     "L4.",     "#",       "H",       "X",
      "Z",        "=",        "T=",      "N",       "O",       "L",       "T",
      "P",        "OC",       "T MN",    "M",       "MX",      "M;",      "B#",
      "B+",       "E#",       "E+",      "C-",      "F-",      "O-",      "O+",
      "O+-",      "T00120;", "T00120C", "T001200", "C00064;", "N00040;8",
      "O\x80",    "T120 X",
  };
  for (std::string_view tune : tunes) {
    SCOPED_TRACE(tune);
    RecordingSink sink;
    music::Notation notation(sink);
    EXPECT_EQ(error_of(notation, tune), console::err::illegal_function_call);
  }
}

TEST(Notation, CommandsBeforeTheFailingOneKeepTheirEffect) {
  RecordingSink sink;
  music::Notation notation(sink);
  // The comma fails after C has queued its two requests, so D is never read. What came before is
  // not rolled back.
  EXPECT_EQ(error_of(notation, "T200O3MSC,D"), 5);
  EXPECT_EQ(notation.state().tempo, 200);
  EXPECT_EQ(notation.state().octave, 3);
  EXPECT_EQ(notation.state().articulation, Articulation::staccato);
  EXPECT_EQ(sink.requests.size(), 2u);
  EXPECT_EQ(sink.trace, "cg");  // no stop was reached: nothing started
}

TEST(Notation, RefusedRequestIsIllegalFunctionCall) {
  // Offer 0 is the sounding part of C and offer 1 its gap; a refusal of either must raise the
  // error.
  for (int refused : {0, 1}) {
    SCOPED_TRACE(refused);
    RecordingSink sink;
    sink.refuse_at = refused;
    music::Notation notation(sink);
    EXPECT_EQ(error_of(notation, "CD"), 5);
  }
}

TEST(Notation, StartAndWaitAtTheEnd) {
  struct Row {
    std::string_view tune, trace;
  };
  // In the trace c and g are accepted counted and gap requests, S is start and W the foreground
  // wait. Start is called only if the call offered a counted request, and the mode in force at the
  // end of the tune decides whether W follows.
  constexpr Row rows[] = {
      {"", "W"},          // nothing to start, yet the wait still runs
      {"t144o2", "W"},    // waits for music queued by an earlier call
      {"c", "cgSW"},
      {"p4", "cSW"},
      {"p0", "W"},
      {"MBc", "cgS"},     // background: returns once playback is asked to start
      {"MBt144", ""},
      {"MBcMFd", "cgcgSW"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tune);
    RecordingSink sink;
    music::Notation notation(sink);
    notation.play(row.tune);
    EXPECT_EQ(sink.trace, row.trace);
  }
}

TEST(Notation, FullQueueRereadsTheRefusedCommand) {
  struct Row {
    std::string_view name, tune;
    std::vector<int> full_at;
    std::deque<bool> busy;
    std::string_view trace;
  };
  const Row rows[] = {
      // The first stop starts playback; an idle answer starts it again.
      {"counted refused, idle", "P4C", {0}, {false}, "FSISccgW"},
      {"counted refused, busy twice", "CD", {2, 3}, {true, true}, "cgFSBFBcgW"},
      // The sounding part went in: on re-reading only the gap is offered.
      {"gap refused", "CD", {1}, {true}, "cFSBgcgW"},
      {"later full starts nothing more", "P4C", {0, 2}, {false, true}, "FSIScFBcgW"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingSink sink;
    sink.full_at = row.full_at;
    sink.busy_answers = row.busy;
    music::Notation notation(sink);
    notation.play(row.tune);
    EXPECT_EQ(sink.trace, row.trace);
    // Offers answered full must leave no trace in the requests: the list equals that of an
    // unhindered play.
    EXPECT_EQ(sink.requests, requests_of(row.tune));
    // The mark that makes a re-read note skip its sounding part must be cleared once the tune is
    // through, as this state outlives the call.
    EXPECT_FALSE(notation.state().sounding_part_queued);
  }
}

TEST(Notation, LongTuneThroughASmallQueueComesOutOnceInOrder) {
  // Room 3 with notes of two requests each: a gap is refused right after its
  // sounding part went in, again and again.
  std::string_view tune = "T200L8MNcdefgab>c<P8N0C.D-MLEFMSG#";
  SmallQueueSink sink(3);
  music::Notation notation(sink);
  notation.play(tune);
  // Makes sure the queue really ran full; otherwise the comparison below would not exercise the
  // retries.
  EXPECT_GT(sink.fulls, 5);
  EXPECT_EQ(sink.sounded, requests_of(tune));
}

// Passes everything on to playback, noting a gap answered full right after
// its note's sounding part went in.
class WatchedSink : public music::ToneSink {
 public:
  // Keeps only a reference, so the inner sink must outlive this one.
  explicit WatchedSink(music::ToneSink& inner) : inner_(inner) {}
  QueueResult queue(const ToneRequest& request) override {
    QueueResult result = inner_.queue(request);
    // Reads the flag before this offer overwrites it. If the same gap is offered again and still
    // meets a full queue, the flag is already false, so each such gap counts once.
    if (request.kind == gap && result == QueueResult::full && last_accepted_counted_) {
      ++gaps_full_after_sounding_part;
    }
    last_accepted_counted_ = request.kind == counted && result == QueueResult::accepted;
    return result;
  }
  void start() override { inner_.start(); }
  bool busy() override { return inner_.busy(); }
  void foreground_wait() override { inner_.foreground_wait(); }
  int gaps_full_after_sounding_part = 0;

 private:
  music::ToneSink& inner_;
  bool last_accepted_counted_ = false;
};

TEST(Notation, LongTuneThroughPlaybackSoundsEveryRequestOnceInOrder) {
  // 96 requests; playback holds 38 entries, so the call waits many times.
  std::string tune = "T255L32";
  // Each round gives 16 requests: seven notes of two, a pause and a silent N0. The "<" and ">"
  // cancel out, so every round sounds the same.
  for (int i = 0; i < 6; ++i) tune += "cdefg<ab>p32N0;64";
  music::Playback playback;
  HandTicks ticks(playback);
  WatchedSink sink(playback);
  music::Notation notation(sink);
  notation.play(tune);
  // The foreground wait returns before the music ends, so the remaining ticks are run here to
  // collect every sound.
  ticks.run_out();
  EXPECT_GT(sink.gaps_full_after_sounding_part, 0);

  std::vector<std::uint16_t> expected;
  for (const ToneRequest& r : requests_of(tune)) {
    // A gap is silent whatever frequency it carries, so its divisor is not worked out from the
    // frequency.
    std::uint16_t divisor = r.kind == counted ? music::entry_divisor(r.frequency)
                                              : music::silent_divisor;
    // One expected value per tick: an entry lasts one and a half times its duration, rounded down.
    // A sounding part of 9 units gives 13 ticks and its gap of 1 unit gives 1.
    expected.insert(expected.end(), music::entry_length(r.duration), divisor);
  }
  // The tick on which playback stops reports the speaker off, once, after the last entry.
  expected.push_back(music::speaker_off);
  EXPECT_EQ(ticks.sounds, expected);
}

}  // namespace
