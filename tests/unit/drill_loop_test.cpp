// The drill loop against a fake clock, scripted keys and the real console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"
#include "drill/drill.h"
#include "drill/random.h"
#include "drill/word_list.h"
#include "byte_sources.h"
#include "fakes.h"

namespace {

constexpr unsigned char esc = 27;

using testing_support::Bytes;

drill::WordTable table_of(const std::string& bytes) {
  Bytes source(bytes);
  return drill::load_word_table(source);
}

// Keys that also photograph the screen every time the drill waits for one, so
// a test can see what the pupil saw.
class WatchingKeys : public testing_support::ScriptedKeys {
 public:
  using ScriptedKeys::ScriptedKeys;
  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override {
    if (con) {
      std::string shot = console::screen_text(*con);
      if (shots.empty() || shots.back() != shot) shots.push_back(shot);
    }
    return ScriptedKeys::wait(type_ahead, timeout);
  }
  const console::Console* con = nullptr;
  std::vector<std::string> shots;
};

// Counts the tunes, and notes what the display showed as each one began.
struct CountingTunes : drill::Tunes {
  void cue() override {
    ++cues;
    if (display) cue_over_blank = cue_over_blank && shown(' ');
  }
  void praise_jingle() override {
    ++jingles;
    if (display) jingle_over_praise = shown('V');
  }
  // What the display shows at row 12, column 14 (where the praise begins).
  bool shown(unsigned char ch) const {
    return display->cells.size() == 40 * 25 && display->cells[11 * 40 + 13].ch == ch;
  }
  const testing_support::FakeDisplay* display = nullptr;
  int cues = 0;
  int jingles = 0;
  bool cue_over_blank = true;
  bool jingle_over_praise = false;
};

struct DrillRig {
  DrillRig() : keys(time), clock(time), con(console::Options{&display, &keys, nullptr, 25}) {
    keys.con = &con;
    tunes.display = &display;
  }
  // Runs the drill to its end: Esc, or the end of the key script.
  int run(const std::string& word_bytes, const std::string& command_line = "") {
    drill::prepare_screen(con);
    drill::WordTable words = table_of(word_bytes);
    drill::Generator generator;
    try {
      drill::run_drill({con, clock, generator, &tunes}, words, command_line);
    } catch (const console::RuntimeError& e) {
      return e.code();
    }
    return -1;
  }
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const auto& s : keys.shots)
      if (s.find("╔") != std::string::npos) out.push_back(s);
    return out;
  }

  testing_support::FakeTime time;
  WatchingKeys keys;
  testing_support::FakeClock clock;
  testing_support::FakeDisplay display;
  console::Console con;
  CountingTunes tunes;
};

const char* const cat_card =
    "\n\n\n\n\n\n\n\n\n"
    "      ╔════════════════════════╗\n"
    "      ║                        ║\n"
    "      ║          cat           ║\n"
    "      ║                        ║\n"
    "      ╚════════════════════════╝\n"
    "\n\n\n\n\n\n\n\n\n\n\n";

TEST(DrillLoop, ShowsTheWordCentredOnTheCardInYellowOnBlue) {
  DrillRig rig;
  rig.keys.at(10, esc);
  EXPECT_EQ(rig.run("cat\r\n"), -1);
  ASSERT_EQ(rig.cards().size(), 1u);
  EXPECT_EQ(rig.cards()[0], cat_card);
}

TEST(DrillLoop, EscEndsInEightyColumnsClearedYellowOnBlue) {
  DrillRig rig;
  rig.keys.at(10, esc);
  rig.run("cat\r\n");
  EXPECT_EQ(rig.con.width(), 80);
  EXPECT_EQ(console::screen_text(rig.con), std::string(25, '\n'));
  EXPECT_EQ(rig.con.cell(1, 1).attr, 0x1E);
  EXPECT_EQ(rig.con.cursor_row(), 1);
  EXPECT_EQ(rig.con.cursor_column(), 1);
}

TEST(DrillLoop, MinusShowsTheSameWordAgainWithANewCue) {
  DrillRig rig;
  rig.keys.at(10, '-').at(20, '-').at(30, esc);
  rig.run("cat\r\n");
  EXPECT_EQ(rig.tunes.cues, 3);
  ASSERT_EQ(rig.cards().size(), 3u);
  for (const auto& card : rig.cards()) EXPECT_EQ(card, cat_card);
}

TEST(DrillLoop, PlusShowsThePraiseScreenWithItsJingleThenANewWord) {
  DrillRig rig;
  // Esc on the praise screen is only a key to go on; the next Esc ends.
  rig.keys.at(10, '+').at(12, esc).at(30, esc);
  rig.run("cat\r\n");
  EXPECT_EQ(rig.tunes.jingles, 1);
  EXPECT_EQ(rig.tunes.cues, 2);
  // The tunes take time without a key wait: the screen must be up before them.
  EXPECT_TRUE(rig.tunes.jingle_over_praise);
  EXPECT_TRUE(rig.tunes.cue_over_blank);
  bool praise_seen = false;
  for (const auto& s : rig.keys.shots)
    if (s == std::string(11, '\n') + std::string(13, ' ') + "VERY GOOD!!!\n" + std::string(13, '\n')) praise_seen = true;
  EXPECT_TRUE(praise_seen);
}

TEST(DrillLoop, KeysTypedDuringAnExposureAnswerThisCardAndTheNext) {
  DrillRig rig;
  rig.keys.at(1, 'a').at(1.5, 'b').at(40, esc);
  rig.run("cat\r\ndog\r\n");
  EXPECT_EQ(rig.tunes.cues, 3);
}

TEST(DrillLoop, ControlKeysAndExtendedKeysGiveANewWord) {
  DrillRig rig;
  rig.keys.at(10, 3).at(20, 0, 0x48).at(30, 0, 0).at(40, esc);
  rig.run("cat\r\n");
  EXPECT_EQ(rig.tunes.cues, 4);
}

TEST(DrillLoop, EndOfInputAtTheAnswerEndsNormally) {
  DrillRig rig;
  EXPECT_EQ(rig.run("cat\r\n"), 0);
}

TEST(DrillLoop, WordLengthsAtTheEdgeOfTheCard) {
  {
    DrillRig rig;
    rig.keys.at(10, esc);
    rig.run(std::string(38, 'w') + "\r\n");
    ASSERT_EQ(rig.cards().size(), 1u);
    EXPECT_NE(rig.cards()[0].find("\n" + std::string(38, 'w') + "\n"), std::string::npos);
  }
  DrillRig rig;
  rig.keys.at(10, esc);
  EXPECT_EQ(rig.run(std::string(39, 'w') + "\r\n"), console::err::illegal_function_call);
}

TEST(DrillLoop, NoDrawableWordEndsTheDrill) {
  DrillRig rig;
  drill::prepare_screen(rig.con);
  drill::WordTable words = table_of("\r\n,,\r\n");
  drill::Generator generator;
  EXPECT_EQ(drill::run_drill({rig.con, rig.clock, generator, nullptr}, words, ""),
            drill::DrillEnd::no_word_to_show);
}

TEST(Exposure, TimeFromTheCommandLine) {
  struct Row {
    const char* text;
    float seconds;
  } rows[] = {{"", 5}, {"3", 3}, {"0", 5}, {"2.5", 2.5f}, {"-1", -1}, {"S", 5}, {"3 S", 3}, {"S3", 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(drill::exposure_time(r.text), r.seconds);
  }
}

TEST(Exposure, EndsAtTheFirstWholeSecondPastStartPlusExposure) {
  struct Row {
    const char* name;
    double start;     // time of day when the wait begins
    float exposure;
    double ends_at;   // time of day at which the card is blanked
  } rows[] = {
      {"whole seconds", 100.3, 3, 104.0},
      {"fraction", 100.3, 2.5, 103.0},
      {"negative blanks at once", 100.3, -1, 100.3},
      {"across midnight", 86398.5, 5, 4.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing_support::FakeTime time;
    time.now = r.start;
    testing_support::ScriptedKeys keys(time);
    testing_support::FakeClock clock(time);
    console::Console con(console::Options{nullptr, &keys, nullptr, 25});
    drill::wait_exposure(con, clock, r.exposure);
    EXPECT_GE(time.now, r.ends_at);
    EXPECT_LT(time.now, r.ends_at + 0.05);
    EXPECT_GE(clock.reads, 1);
  }
}

// The system clock set back while the card is up: from `after` seconds into
// the wait on, the clock reads `step` seconds less than the true time.
class SteppedClock : public console::Clock {
 public:
  SteppedClock(testing_support::FakeTime& t, double after, double step)
      : t_(t), clock_(t), start_(t.now), after_(after), step_(step) {}
  float time_of_day() override {
    const float read = clock_.time_of_day();
    double passed = t_.now - start_;
    if (passed < 0) passed += 86400;
    if (passed < after_) return read;
    double stepped = read - step_;
    if (stepped < 0) stepped += 86400;
    return static_cast<float>(stepped);
  }

 private:
  testing_support::FakeTime& t_;
  testing_support::FakeClock clock_;
  double start_, after_, step_;
};

// Only the wrap from the day's end to its start is midnight; a clock set back
// by seconds or an hour keeps the card up that much longer, as the clock says.
TEST(Exposure, AClockSetBackIsNotMidnight) {
  struct Row {
    const char* name;
    double start;
    float exposure;
    double step_after, step;  // seconds into the wait; seconds set back
    double key_after;      // a key typed then wakes the wait
    double ends_at;        // true time of day at which the card is blanked
  } rows[] = {
      {"two seconds back", 100.3, 3, 0.7, 2, 1.5, 106.0},
      {"an hour back (daylight saving)", 7200.3, 5, 0.7, 3600, 1.5, 10806.0},
      {"two seconds back just before midnight", 86390.3, 5, 0.7, 2, 1.5, 86398.0},
      {"two seconds back just after midnight", 86398.5, 5, 3.5, 2, 4.0, 6.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    testing_support::FakeTime time;
    time.now = r.start;
    testing_support::ScriptedKeys keys(time);
    keys.at(r.key_after, 'x');
    SteppedClock clock(time, r.step_after, r.step);
    console::Console con(console::Options{nullptr, &keys, nullptr, 25});
    drill::wait_exposure(con, clock, r.exposure);
    EXPECT_GE(time.now, r.ends_at);
    EXPECT_LT(time.now, r.ends_at + 0.05);
  }
}

TEST(Exposure, KeysTypedMeanwhileWaitInOrder) {
  testing_support::FakeTime time;
  testing_support::ScriptedKeys keys(time);
  keys.at(0.5, 'x').at(1.0, 'y');
  testing_support::FakeClock clock(time);
  console::Console con(console::Options{nullptr, &keys, nullptr, 25});
  drill::wait_exposure(con, clock, 3);
  EXPECT_EQ(con.keys_waiting(), 2u);
  EXPECT_EQ(con.read_key(), "x");
  EXPECT_EQ(con.read_key(), "y");
}

}  // namespace
