// Choosing and playing the cue tunes and the praise jingle.
#include <gtest/gtest.h>

#include <vector>

#include "drill/cues.h"
#include "drill/random.h"
#include "music/music.h"
#include "recording_sink.h"

namespace {

using testing_support::RecordingSink;

TEST(CueTunes, ChoiceRoundsToEven) {
  struct Row {
    float r;
    int tune;
  } rows[] = {
      {0.0f, 1},
      {0.5f, 6},  // 6.5 rounds to the even 6
      {1.0f / 22, 2},       // 1.5 rounds to 2
      {11837123.0f / 16777216, 9},  // the first number from the starting state
      {1.0f - 1.0f / 16777216, 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.r);
    EXPECT_EQ(drill::cue_tune_number(row.r), row.tune);
  }
}

TEST(CueTunes, SilentSwitchIsAnSAnywhereInTheCommandLineText) {
  // The command-line text is already in upper case, so a typed "s" is an "S" here.
  EXPECT_TRUE(drill::silent_switch("S"));
  EXPECT_TRUE(drill::silent_switch("3 S"));
  EXPECT_TRUE(drill::silent_switch("S3"));
  EXPECT_FALSE(drill::silent_switch("3"));
  EXPECT_FALSE(drill::silent_switch(""));
}

TEST(CueTunes, SilentCueUsesNoRandomNumberAndPlaysNothing) {
  RecordingSink sink;
  music::Notation notation(sink);
  drill::Generator generator;
  drill::CueTunes tunes(notation, generator, "3 S");
  tunes.cue();
  EXPECT_EQ(generator.state(), 0x050000u);
  EXPECT_TRUE(sink.requests.empty());
  tunes.praise_jingle();  // the jingle ignores the silent switch
  EXPECT_EQ(sink.requests.size(), 36u);
}

TEST(CueTunes, CuePlaysThePrefixThenTheChosenTuneInOctaveTwo) {
  RecordingSink sink;
  music::Notation notation(sink);
  drill::Generator generator;  // first number about 0.7055: tune 9, "gagec"
  drill::CueTunes tunes(notation, generator, "");
  tunes.cue();
  EXPECT_EQ(sink.frequencies(), (std::vector<int>{392, 440, 392, 330, 262}));
  EXPECT_EQ(notation.state().tempo, 144);
}

TEST(CueTunes, CueAfterThePraiseJingleIsStaccato) {
  RecordingSink sink;
  music::Notation notation(sink);
  drill::Generator generator;
  drill::CueTunes tunes(notation, generator, "");
  tunes.cue();
  ASSERT_GE(sink.requests.size(), 2u);
  EXPECT_EQ(sink.requests[0].duration, 145);  // normal: 7/8 of 166
  EXPECT_EQ(sink.requests[1].duration, 20);
  tunes.praise_jingle();
  sink.requests.clear();
  tunes.cue();
  ASSERT_GE(sink.requests.size(), 2u);
  EXPECT_EQ(sink.requests[0].duration, 124);  // staccato: 3/4 of 166
  EXPECT_EQ(sink.requests[1].duration, 41);
}

}  // namespace
