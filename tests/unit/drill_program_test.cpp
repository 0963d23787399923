// The run from start-up to exit status: the word list's errors, the silent
// end with no word to show, what is said once the screen is gone, and the
// order in which the program's end gives things back.
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/runtime_error.h"
#include "drill/list_check.h"
#include "drill/program.h"
#include "drill/random.h"
#include "byte_sources.h"
#include "fakes.h"

namespace {

constexpr unsigned char esc = 27;

// A word list that notes in the log when the program lets go of it.
class Bytes : public testing_support::Bytes {
 public:
  Bytes(std::string bytes, std::vector<std::string>& log)
      : testing_support::Bytes(std::move(bytes)), log_(log) {}
  ~Bytes() override { log_.push_back("word list closed"); }

 private:
  std::vector<std::string>& log_;
};

struct ProgramRig {
  ProgramRig() : keys(time), clock(time), con(console::Options{&display, &keys, nullptr, 25}) {}

  // Runs the program on a word list (none: it cannot be found), loaded
  // where the drill loads it or, preloaded, before the run.
  drill::Outcome run(std::optional<std::string> word_bytes, bool screen_goes_away = true,
                     bool preloaded = false) {
    auto open = [&]() -> std::unique_ptr<drill::ByteSource> {
      if (!word_bytes) console::raise_error(console::err::file_not_found);
      return std::make_unique<Bytes>(*word_bytes, log);
    };
    drill::LoadedList loaded;
    if (preloaded) loaded = drill::load_list(open);
    return drill::run_program(
        {.console = con,
         .clock = clock,
         .generator = generator,
         .tunes = nullptr,
         .open_word_list = open,
         .loaded = preloaded ? &loaded : nullptr,
         .start_sound = start_sound,
         .end_sound = [&] { log.push_back("sound ended"); },
         .screen_goes_away = screen_goes_away,
         .hinted_list = {}},
        "");
  }

  testing_support::FakeTime time;
  testing_support::ScriptedKeys keys;
  testing_support::FakeClock clock;
  testing_support::FakeDisplay display;
  console::Console con;
  drill::Generator generator;
  std::vector<std::string> log;
  std::function<void()> start_sound;
};

// The list read before the screen is taken ends each run as loading it in
// its place does: the same status, the same words said after the screen,
// the same order of giving things back.
TEST(Program, AListLoadedAheadEndsTheRunAsLoadingItInPlace) {
  const std::optional<std::string> lists[] = {"cat\r\n", std::nullopt, "cat\ndog\n", "  "};
  for (const std::optional<std::string>& list : lists) {
    SCOPED_TRACE(list ? *list : "missing");
    drill::Outcome outcomes[2];
    std::vector<std::string> logs[2];
    for (int preloaded = 0; preloaded < 2; ++preloaded) {
      ProgramRig rig;
      rig.keys.at(10, esc).at(20, 'x');
      outcomes[preloaded] = rig.run(list, true, preloaded == 1);
      logs[preloaded] = rig.log;
    }
    EXPECT_EQ(outcomes[1].status, outcomes[0].status);
    EXPECT_EQ(outcomes[1].after_screen, outcomes[0].after_screen);
    EXPECT_EQ(logs[1], logs[0]);
  }
}

TEST(Program, EscEndsWithStatusZeroAndNothingToSay) {
  ProgramRig rig;
  rig.keys.at(10, esc);
  const drill::Outcome outcome = rig.run("cat\r\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.after_screen, "");
  EXPECT_EQ(rig.log, (std::vector<std::string>{"word list closed", "sound ended"}));
}

// Playback's start hook cannot have its resources (no thread for the ticks):
// "Out of memory" before the drill begins, the word list never opened.
TEST(Program, SoundThatCannotStartIsOutOfMemoryBeforeTheDrill) {
  ProgramRig rig;
  rig.start_sound = [] { console::raise_error(console::err::out_of_memory); };
  const drill::Outcome out = rig.run("cat\r\n");
  EXPECT_EQ(out.status, 7);
  EXPECT_NE(out.after_screen.find("Out of memory"), std::string::npos) << out.after_screen;
  EXPECT_EQ(rig.log, (std::vector<std::string>{"sound ended"}));
}

TEST(Program, NoWordToShowEndsWithStatusOneAndSaysWhy) {
  ProgramRig rig;
  const drill::Outcome outcome = rig.run("\r\n,,\r\n");
  EXPECT_EQ(outcome.status, drill::no_word_status);
  EXPECT_EQ(outcome.after_screen,
            "mirodane: wordlist.txt has no word to show (slots 1 to 200 are empty)\n");
  EXPECT_EQ(rig.log, (std::vector<std::string>{"word list closed", "sound ended"}));
}

// The report stays on the screen until the key prompt is answered; once the
// screen is gone it is said again as one line, without the screen's CRs.
TEST(Program, AnErrorIsReportedAgainOnlyWhenTheScreenGoesAway) {
  for (bool screen_goes_away : {true, false}) {
    SCOPED_TRACE(screen_goes_away ? "screen" : "no screen");
    ProgramRig rig;
    rig.keys.at(1, 'x');
    const drill::Outcome outcome = rig.run(std::nullopt, screen_goes_away);
    EXPECT_EQ(outcome.status, 53);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"sound ended"}));
    if (!screen_goes_away) {
      EXPECT_EQ(outcome.after_screen, "");
      continue;
    }
    EXPECT_TRUE(outcome.after_screen.starts_with("File not found in module MIRODANE at address "))
        << outcome.after_screen;
    EXPECT_TRUE(outcome.after_screen.ends_with("\n"));
    EXPECT_EQ(outcome.after_screen.find('\r'), std::string::npos);
  }
}

TEST(Program, AWordTooLongForTheCardStopsWithItsErrorAfterClosingTheList) {
  ProgramRig rig;
  rig.keys.at(1, 'x');
  const drill::Outcome outcome = rig.run(std::string(39, 'w') + "\r\n");
  EXPECT_EQ(outcome.status, console::err::illegal_function_call);
  EXPECT_EQ(rig.log, (std::vector<std::string>{"word list closed", "sound ended"}));
}

// Lines run together at lone line feeds: whatever the end, the hint comes
// last, after the report; a list with DOS line ends gets none.
TEST(Program, LinesJoinedAtLineFeedsEndWithTheHint) {
  struct Row {
    const char* name;
    std::string bytes;
    double esc_at;  // a key at this moment answers the card or the prompt
    int status;
    const char* before_hint;  // what after_screen starts with
    bool hint;
  };
  std::string ten_words;
  for (int n = 0; n < 10; ++n) ten_words += "word" + std::to_string(n) + "\n";
  const Row rows[] = {
      {"three short words, Esc", "cat\ndog\nemu\n", 10, 0, "", true},
      {"ten words, too long for the card", ten_words, 1, console::err::illegal_function_call,
       "Illegal function call in module MIRODANE", true},
      {"nothing to show", "\n\n", 1, drill::no_word_status, "mirodane: wordlist.txt has no word",
       true},
      {"a word too long to load", std::string(40000, '\n') + std::string(40000, 'x'), 1,
       console::err::out_of_string_space, "Out of string space", true},
      {"DOS line ends", "cat\r\ndog\r\nemu\r\n", 10, 0, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramRig rig;
    rig.keys.at(row.esc_at, esc);
    const drill::Outcome outcome = rig.run(row.bytes);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_TRUE(outcome.after_screen.starts_with(row.before_hint)) << outcome.after_screen;
    EXPECT_EQ(outcome.after_screen.ends_with(drill::unix_line_ends_hint()), row.hint)
        << outcome.after_screen;
  }
}

}  // namespace
