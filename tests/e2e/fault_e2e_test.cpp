// The drill under faults: signals, odd terminals, no sound device, hostile
// word lists, broken standard input and output, bad command lines. Every way
// out must leave the terminal as it was and end with the documented status.
#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture_analysis.h"
#include "drill_checks.h"
#include "drill_screen.h"
#include "pty_harness.h"
#include "thread_signals.h"

namespace {

using testing_support::answer_prompt;
using testing_support::await_card;
using testing_support::bottom_bar;
using testing_support::card_up;
using testing_support::card_word;
using testing_support::DiskCapture;
using testing_support::drill;
using testing_support::drill_by_shell;
using testing_support::Env;
using testing_support::escape;
using testing_support::ExitStatus;
using testing_support::expect_exit_code;
using testing_support::expect_restored;
using testing_support::Input;
using testing_support::Launch;
using testing_support::loud_end;
using testing_support::no_device;
using testing_support::numbered_words;
using testing_support::Output;
using testing_support::prompt;
using testing_support::pty_card_top;
using testing_support::pty_left;
using testing_support::pty_word_row;
using testing_support::PtySession;
using testing_support::repeated;
using testing_support::run_detached;
using testing_support::TempDir;
using testing_support::top_bar;
using testing_support::word_list_bytes;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* no_word_message = "has no word to show";

// SIGQUIT would leave a core file behind for every run.
[[maybe_unused]] const bool no_core_files = [] {
  rlimit none{0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0;
}();

// ---------------------------------------------------------------------------
// Stop signals: the terminal comes back and the process ends by the signal.

// frozen_tune: the signal comes while the drill is stopped (SIGSTOP) during a
// tune, and is taken when it goes on (SIGCONT), by whichever of its threads
// the kernel picks.
enum class Moment { card, tune, frozen_tune, key_prompt };

struct SignalCase {
  Moment moment;
  int sig;
};

std::string name_of(const SignalCase& c) {
  const char* moment = c.moment == Moment::card          ? "DuringCard"
                       : c.moment == Moment::tune        ? "DuringTune"
                       : c.moment == Moment::frozen_tune ? "WhileFrozenInATune"
                                                         : "AtKeyPrompt";
  return std::string(sigabbrev_np(c.sig)) + moment;
}
std::string case_name(const testing::TestParamInfo<SignalCase>& info) {
  return name_of(info.param);
}
[[maybe_unused]] void PrintTo(const SignalCase& c, std::ostream* out) { *out << name_of(c); }

// The process's state letter in /proc ('T' once SIGSTOP has taken it).
char process_state(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

bool wait_until_stopped(int pid, std::chrono::milliseconds timeout) {
  const auto give_up = SteadyClock::now() + timeout;
  while (process_state(pid) != 'T') {
    if (SteadyClock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The first core this process may run on.
int first_core() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &cores)) return i;
  return 0;
}

void signal_run(const SignalCase& c) {
  TempDir dir;
  const std::string capture = dir.file("sound.raw");
  DiskCapture recording(capture);
  if (c.moment != Moment::key_prompt) dir.write("wordlist.txt", "cat\r\n");
  // A long exposure keeps the card up; the tune comes before the card.
  std::vector<std::string> args = c.moment == Moment::card ? std::vector<std::string>{"60", "S"}
                                                           : std::vector<std::string>{"60"};
  // Frozen, the drill runs on one core: its threads wake one after another
  // at SIGCONT, and any of them may be the first to find the signal.
  PtySession s(c.moment == Moment::frozen_tune
                   ? drill_by_shell(dir, "exec taskset -c " + std::to_string(first_core()) +
                                             " \"$0\" \"$@\"",
                                    args, recording.env())
                   : drill(dir, args, recording.env()));

  const bool in_tune = c.moment == Moment::tune || c.moment == Moment::frozen_tune;
  std::size_t sounding_until = 0;
  switch (c.moment) {
    case Moment::card:
      await_card(s);
      EXPECT_EQ(card_word(s), "cat");
      break;
    case Moment::tune:
    case Moment::frozen_tune:
      ASSERT_TRUE(s.wait_for([&] { return loud_end(capture) > 0; }, 15s))
          << "no tone reached the capture file";
      break;
    case Moment::key_prompt:
      ASSERT_TRUE(s.wait_for_text(prompt, 15s)) << s.screen_text();
      s.settle();
      break;
  }
  ASSERT_TRUE(s.alt_screen()) << "the screen is not up yet";
  EXPECT_FALSE(s.cursor_visible());
  // What the drill has written up to the signal, counted in the FIFO as well
  // as in the recording, so it does not hang on how far the drainer lags.
  if (c.moment == Moment::tune) sounding_until = recording.samples_written();
  if (c.moment == Moment::frozen_tune) {
    s.send_signal(SIGSTOP);
    ASSERT_TRUE(wait_until_stopped(s.pid(), 5s)) << "not stopped";
    // Counted once the drill is stopped: until then it goes on writing.
    sounding_until = recording.samples_written();
    s.send_signal(c.sig);
    s.send_signal(SIGCONT);
  } else {
    s.send_signal(c.sig);
  }
  auto status = s.wait_exit(10s);
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_FALSE(status->exited) << "exit code " << status->code;
  EXPECT_EQ(status->signal, c.sig);
  expect_restored(s);
  recording.stop();
  if (in_tune) {
    // Up to two device buffers (512 frames each) may already be on their way,
    // and the fade (64 samples) begins with the buffer after them. The count
    // is taken when the signal is sent, not when the drill takes it: on two
    // busy cores the handler ran a buffer later, so one more is allowed. A
    // tune that goes on after the signal sounds for many more.
    EXPECT_LE(loud_end(capture), sounding_until + 3 * 512 + 64)
        << "the tune went on after the signal";
    // ...and faded out rather than stopping at full level: the recording
    // ends in silence reached under a line falling one fade step a sample.
    const std::vector<float> samples = testing_support::read_floats(capture);
    std::size_t end = samples.size();
    while (end > 0 && samples[end - 1] == 0.0f) --end;
    ASSERT_LT(end, samples.size()) << "the recording stops while the tone sounds";
    ASSERT_GT(end, 64u);
    constexpr float step = 0.25f / 64;  // tone level over the fade's 64 samples
    for (std::size_t j = 0; j < 64; ++j)
      EXPECT_LE(std::fabs(samples[end - 1 - j]), 1.6f * step * static_cast<float>(j + 1))
          << j << " samples before the silence";
  }
}

class StopSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, RestoresTheTerminalAndEndsByTheSignal) {
  const SignalCase c = GetParam();
  // Which thread takes a signal held while frozen is a matter of luck: one
  // run in five went to a sound thread when those could take it.
  const int runs = c.moment == Moment::frozen_tune ? 10 : 1;
  for (int run = 0; run < runs && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    signal_run(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Fault, StopSignal,
                         testing::Values(SignalCase{Moment::card, SIGTERM},
                                         SignalCase{Moment::card, SIGHUP},
                                         SignalCase{Moment::card, SIGQUIT},
                                         SignalCase{Moment::card, SIGINT},
                                         SignalCase{Moment::tune, SIGTERM},
                                         SignalCase{Moment::tune, SIGHUP},
                                         SignalCase{Moment::tune, SIGQUIT},
                                         SignalCase{Moment::key_prompt, SIGTERM},
                                         SignalCase{Moment::key_prompt, SIGHUP},
                                         SignalCase{Moment::key_prompt, SIGQUIT}),
                         case_name);

// Every other signal whose default action ends the program.
INSTANTIATE_TEST_SUITE_P(FaultEnding, StopSignal,
                         testing::Values(SignalCase{Moment::card, SIGUSR1},
                                         SignalCase{Moment::card, SIGUSR2},
                                         SignalCase{Moment::card, SIGALRM},
                                         SignalCase{Moment::card, SIGVTALRM},
                                         SignalCase{Moment::card, SIGPROF},
                                         SignalCase{Moment::card, SIGXCPU},
                                         SignalCase{Moment::card, SIGXFSZ},
                                         SignalCase{Moment::card, SIGSYS},
                                         SignalCase{Moment::card, SIGTRAP},
                                         SignalCase{Moment::card, SIGPWR},
                                         SignalCase{Moment::card, SIGSTKFLT},
                                         SignalCase{Moment::card, SIGIO},
                                         SignalCase{Moment::tune, SIGUSR1},
                                         SignalCase{Moment::frozen_tune, SIGUSR1},
                                         SignalCase{Moment::frozen_tune, SIGTERM},
                                         SignalCase{Moment::key_prompt, SIGALRM}),
                         case_name);

// Only the main thread takes the signals the drill ends on: the others block
// them from their start, the sound's own and those the sound libraries start
// (SDL's audio thread and device watch, the keeper), so the handler's wait for
// the tone's fade never stops the thread that renders it.
class SignalTakers : public testing::TestWithParam<bool> {};

TEST_P(SignalTakers, AreTheMainThreadAlone) {
  const bool device = GetParam();
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  DiskCapture recording(dir.file("sound.raw"));
  PtySession s(drill(dir, {"60"}, device ? recording.env() : no_device));
  // The card comes in the cue's last note: the device is still open.
  await_card(s);
  EXPECT_EQ(testing_support::threads_taking(s.pid(), testing_support::ending_signals),
            std::vector<std::string>{});
  s.send_signal(SIGTERM);
  ASSERT_TRUE(s.wait_exit(10s));
  expect_restored(s);
}

INSTANTIATE_TEST_SUITE_P(FaultSignal, SignalTakers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "SdlDevice" : "NoDevice";
                         });

// Started with the signal ignored (nohup, a shell's background job): it stays
// ignored, and the drill goes on with its screen up.
class IgnoredStopSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredStopSignal, StaysIgnored) {
  const int sig = GetParam();
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Launch launch = drill_by_shell(
      dir, "trap '' " + std::string(sigabbrev_np(sig)) + "; exec \"$0\" \"$@\"", {"2", "S"});
  PtySession s(launch);
  await_card(s);
  s.send_signal(sig);
  s.settle(300ms);
  ASSERT_FALSE(s.wait_exit(10ms));
  EXPECT_TRUE(s.alt_screen()) << "the terminal was given back while the drill runs";
  EXPECT_FALSE(s.cursor_visible());
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

INSTANTIATE_TEST_SUITE_P(FaultSignal, IgnoredStopSignal,
                         testing::Values(SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// The terminal goes away while HUP is ignored (nohup): the hang-up is the end
// of input, and the drill ends instead of spinning on a terminal that is gone.
TEST(FaultSignal, HangUpWithHupIgnoredEndsTheInput) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Launch launch = drill_by_shell(dir, "trap '' HUP; exec \"$0\" \"$@\"", {"1", "S"});
  PtySession s(launch);
  await_card(s);
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s); }, 10s)) << "the card stayed up";
  s.hang_up();
  expect_exit_code(s.wait_exit(10s), 0);
}

// ---------------------------------------------------------------------------
// Keys: the numeric keypad in application mode, broken bytes.

// Waits for the card to come and go: the answer key is read next.
void await_answer(PtySession& s) {
  await_card(s);
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s); }, 10s)) << "the card stayed up";
}

TEST(FaultKeys, KeypadKeysAnswerLikeTheirCharacters) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1", "S"}));
  await_answer(s);
  s.type("\x1bOk");  // keypad +
  ASSERT_TRUE(s.wait_for_text("VERY GOOD!!!", 5s)) << "keypad + gave no praise";
  s.type("\x1bOu");  // keypad 5 takes the praise away and a new word comes
  await_answer(s);
  s.type("\x1bOq");  // keypad 1: any other key, a new word
  await_answer(s);
  s.type("\x1b[E");  // the keypad centre in normal mode
  await_answer(s);
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

struct BrokenBytes {
  const char* name;
  const char* bytes;
};

[[maybe_unused]] void PrintTo(const BrokenBytes& b, std::ostream* out) { *out << b.name; }

class BrokenBytesBeforeAKey : public testing::TestWithParam<BrokenBytes> {};

TEST_P(BrokenBytesBeforeAKey, LeaveTheKey) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1", "S"}));
  await_answer(s);
  s.type(std::string(GetParam().bytes) + "+");
  EXPECT_TRUE(s.wait_for_text("VERY GOOD!!!", 5s)) << "the + after the broken bytes was lost";
  expect_exit_code(escape(s), 0);
}

INSTANTIATE_TEST_SUITE_P(FaultKeys, BrokenBytesBeforeAKey,
                         testing::Values(BrokenBytes{"LoneLeadByte", "\xC3"},
                                         BrokenBytes{"NeverInUtf8", "\xFF"},
                                         BrokenBytes{"LoneContinuation", "\x80"},
                                         BrokenBytes{"CutThreeByteSequence", "\xE2\x95"}),
                         [](const testing::TestParamInfo<BrokenBytes>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Terminals of other sizes.

TEST(FaultTerminal, ResizedDuringACardRedrawsItCentredInEachNewSize) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"12", "S"}));
  await_card(s);

  // Down to a single cell, which shows nothing of the screen, then larger
  // than it was: the screen now starts at row 4, column 31.
  s.resize(1, 1);
  s.settle(300ms);
  ASSERT_FALSE(s.wait_exit(10ms)) << "ended on a one-cell terminal";
  s.resize(31, 100);
  ASSERT_TRUE(s.wait_for([&] { return s.cell(pty_card_top + 3, 30 + 6).text == "╔"; }))
      << s.screen_text();
  s.settle();
  const std::string margin(36, ' ');
  EXPECT_EQ(s.row_text(pty_card_top + 3), margin + top_bar);
  EXPECT_EQ(s.row_text(pty_word_row + 3), margin + "║          cat           ║");
  EXPECT_EQ(s.row_text(pty_card_top + 7), margin + bottom_bar);
  EXPECT_EQ(s.row_text(pty_card_top), "") << "the old card was left behind";
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());

  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// The jingle's play call waits through the terminal's key wait, which also
// takes the resize: the praise is redrawn at once, not when the jingle ends.
TEST(FaultTerminal, ResizedDuringTheJingleRedrawsAtOnce) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1"}));
  await_answer(s);
  s.type("+");
  ASSERT_TRUE(s.wait_for_text("VERY GOOD!!!", 5s)) << s.screen_text();
  s.settle(50ms);
  const auto resized = SteadyClock::now();
  s.resize(31, 100);
  // The 25-row screen now starts three rows and thirty columns further on.
  ASSERT_TRUE(s.wait_for(
      [&] { return s.row_text(pty_word_row + 3).find("VERY GOOD!!!") != std::string::npos; },
      10s))
      << s.screen_text();
  // The jingle runs for about five seconds after the praise appears.
  EXPECT_LT(SteadyClock::now() - resized, 2s) << "redrawn only when the jingle had ended";
  EXPECT_EQ(s.row_text(pty_word_row).find("VERY GOOD!!!"), std::string::npos)
      << "the praise was left at its old place";
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// The card is drawn for the tty's own size: LINES and COLUMNS left over from
// another terminal do not count, and a size no terminal has (reported at the
// start or during a card) is capped instead of crashing or taking gigabytes.
TEST(FaultTerminal, SizeComesFromTheTtyAndIsCapped) {
  struct Row {
    const char* name;
    const char* shell;  // run before the program
    bool drawn_for_the_tty;
  };
  const Row rows[] = {
      {"stale LINES and COLUMNS", "export LINES=50 COLUMNS=160", true},
      {"stale LINES", "export LINES=10", true},
      {"32,768 rows reported", "stty rows 32768", false},
      {"5000 x 5000 reported", "stty rows 5000 cols 5000", false},
      {"32,768 x 32,768 reported during the card", "(sleep 1; stty rows 32768 cols 32768) &",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("wordlist.txt", "cat\r\n");
    PtySession s(drill_by_shell(dir, std::string(r.shell) + "\nexec \"$0\" \"$@\"", {"3", "S"}));
    if (r.drawn_for_the_tty) {
      await_card(s);
      EXPECT_EQ(card_word(s), "cat") << s.screen_text();
    } else {
      ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }, 15s));
      s.settle(1500ms);
      ASSERT_FALSE(s.wait_exit(10ms)) << "ended with the screen up";
      s.resize(25, 80);
    }
    expect_exit_code(escape(s), 0);
    expect_restored(s);
  }
}

TEST(FaultTerminal, SmallerThanTheScreenShowsWhatFitsAndEscEnds) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1", "S"}, no_device, 30, 10));
  // Rows 1-10 and columns 1-30 of the screen: the card's top bar on the last
  // row, cut after 24 of its 26 characters.
  ASSERT_TRUE(s.wait_for([&] { return s.cell(9, 6).text == "╔"; }, 15s)) << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row_text(9), std::string(6, ' ') + "╔" + repeated("═", 23));
  EXPECT_TRUE(s.alt_screen());

  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// ---------------------------------------------------------------------------
// Terminal types without a description, or one that cannot blank a card.

TEST(FaultTerminal, UnknownOrUnsetTypeDrawsForTheFallbackAndSaysSo) {
  struct Row {
    const char* name;
    const char* shell;  // run before the program
    const char* note;
  };
  const Row rows[] = {
      {"unknown", "export TERM=no-such-terminal", "\"no-such-terminal\" has no description"},
      {"unset", "unset TERM", "TERM is not set"},
      {"empty", "export TERM=", "TERM is not set"},
      // Its control bytes show as pictures in the note, setting no title.
      {"with control bytes", "export TERM=$'xterm\\e]0;PWNED\\a'",
       "\"xterm\u241B]0;PWNED\u2407\" has no description"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("wordlist.txt", "cat\r\n");
    Launch launch = drill_by_shell(dir, std::string(r.shell) + "; exec \"$0\" \"$@\"", {"1", "S"});
    PtySession s(launch);
    await_card(s);
    EXPECT_EQ(card_word(s), "cat");
    EXPECT_TRUE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_TRUE(s.wait_for([&] { return s.screen_text().find("cat") == std::string::npos; }, 10s))
        << "the word was not blanked";
    expect_exit_code(escape(s), 0);
    expect_restored(s);
    EXPECT_NE(s.screen_text().find(r.note), std::string::npos) << s.screen_text();
    EXPECT_EQ(s.title(), "");
  }
}

TEST(FaultTerminal, TypeThatCannotBlankACardRefusesToStart) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1", "S"}, {{"TERM", "dumb"}, {"SDL_AUDIODRIVER", "none-such"}}));
  expect_exit_code(s.wait_exit(10s), 1);
  const std::string text = s.screen_text();
  EXPECT_NE(text.find("cannot place the cursor or clear the screen"), std::string::npos) << text;
  EXPECT_EQ(text.find("cat"), std::string::npos) << "the word was shown: " << text;
}

// ---------------------------------------------------------------------------
// Locales whose character set is not UTF-8, or that are not installed.

TEST(FaultLocale, PlainCLocaleDrawsTheFrameInLinesAndSaysWhatItCannotShow) {
  TempDir dir;
  dir.write("wordlist.txt", "ni\xC3\xB1o\r\n");
  PtySession s(drill(dir, {"1", "S"}, {{"LC_ALL", "C"}, {"SDL_AUDIODRIVER", "none-such"}}));
  // The terminal's line-drawing set: single lines for the double ones.
  ASSERT_TRUE(s.wait_for([&] { return s.cell(pty_card_top, pty_left + 6).text == "┌"; }, 15s))
      << s.screen_text();
  s.settle();
  EXPECT_EQ(s.row_text(pty_card_top), std::string(pty_left + 6, ' ') + "┌" + repeated("─", 24) + "┐");
  EXPECT_EQ(s.row_text(pty_card_top + 4), std::string(pty_left + 6, ' ') + "└" + repeated("─", 24) + "┘");
  EXPECT_NE(s.row_text(pty_word_row).find("│          ni?o          │"), std::string::npos)
      << s.row_text(pty_word_row);
  expect_exit_code(escape(s), 0);
  expect_restored(s);
  const std::string text = s.screen_text();
  EXPECT_NE(text.find("show as ?"), std::string::npos) << text;
  EXPECT_EQ(text.find("show as ?"), text.rfind("show as ?")) << "said more than once";
}

TEST(FaultLocale, UninstalledUtf8LocaleStillShowsEveryGlyph) {
  TempDir dir;
  dir.write("wordlist.txt", "ni\xC3\xB1o\r\n");
  PtySession s(drill(dir, {"1", "S"},
                     {{"LC_ALL", ""}, {"LANG", "xx_YY.UTF-8"}, {"SDL_AUDIODRIVER", "none-such"}}));
  await_card(s);
  EXPECT_EQ(card_word(s), "niño");
  EXPECT_EQ(s.row_text(pty_card_top), std::string(pty_left + 6, ' ') + top_bar);
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// ---------------------------------------------------------------------------
// No sound device: the cue tune still takes its time, silently.

TEST(FaultSound, WithoutADeviceTheCueKeepsItsTimeAndTheDrillRuns) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  auto start = SteadyClock::now();
  PtySession s(drill(dir, {"1"}, no_device));
  await_card(s);
  // The shortest cue sounds two quarter notes at tempo 144 before the card.
  EXPECT_GE(SteadyClock::now() - start, 700ms) << "the cue tune took no time";
  EXPECT_EQ(card_word(s), "cat");
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// ---------------------------------------------------------------------------
// No thread to be had (a thread or memory limit): neither the sound device's
// nor the clock output's keeper thread starts. Playback's resources are
// missing, which is "Out of memory", never an abort.

TEST(FaultResources, NoThreadToBeHadIsOutOfMemory) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Env env = no_device;
  env.push_back({"LD_PRELOAD", NO_THREADS_LIB});
  // A sanitizer build would refuse a library loaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
  PtySession s(drill(dir, {"1"}, env));
  ASSERT_TRUE(s.wait_for_text("Out of memory", 15s)) << s.screen_text();
  expect_exit_code(answer_prompt(s), 7);
  expect_restored(s);
}

// Reports and replies the terminal sends unasked, or for a program run before,
// answer nothing, whatever bytes they carry: the card's key read still waits,
// and the Esc after them ends the drill there.
TEST(FaultKeys, TerminalReportsAndRepliesAreNoAnswers) {
  const std::pair<const char*, std::string> reports[] = {
      {"old-style mouse click at column 11", "\x1b[M +!"},
      {"colour reply ended by ESC \\", "\x1b]11;rgb:0000/0000/aaaa\x1b\\"},
      {"colour reply ended by BEL", "\x1b]10;rgb:ffff/ff+f/ffff\a"},
      {"device control reply", "\x1bP1$r0;1+m\x1b\\"},
  };
  for (const auto& [name, bytes] : reports) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("wordlist.txt", "cat\r\n");
    PtySession s(drill(dir, {"1", "S"}));
    await_answer(s);
    s.type(bytes);
    s.settle(300ms);
    EXPECT_EQ(s.screen_text().find("VERY GOOD!!!"), std::string::npos) << "the report gave a +";
    EXPECT_FALSE(card_up(s)) << "the report answered the card";
    expect_exit_code(escape(s), 0);
    expect_restored(s);
  }
}

// A held key's repeats, or a long paste, fill the type-ahead only to its 15
// keys; the tutor's Esc typed after them ends the drill at the next key read
// instead of after a card per repeat.
TEST(FaultKeys, EscAfterAHeldKeyEndsTheDrillPromptly) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1", "S"}));
  await_card(s);
  s.type(std::string(30, 'a'));
  std::this_thread::sleep_for(100ms);
  s.type("\x1b");
  // Fifteen cards of one second and more each would take over 15 s.
  expect_exit_code(s.wait_exit(8s), 0);
  expect_restored(s);
}

// Limits set before the start: too little stack for the drill is the fatal
// "Out of stack space" (status 255) before the terminal is touched; too
// little address space ends the drill normally, as "Out of memory" or, while
// the words load, as "Out of string space".
TEST(FaultResources, LimitsAtTheStartEndAsTheirErrors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and stack needs are limits of their own";
#else
  struct Row {
    const char* limit;
    std::vector<int> statuses;
    const char* message;  // on the terminal after the end, if any
  };
  const Row rows[] = {
      {"ulimit -s 64", {255}, "Out of stack space in module MIRODANE at address "},
      {"ulimit -v 16384", {0, 7, 14}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    TempDir dir;
    dir.write("wordlist.txt", "cat\r\n");
    PtySession s(drill_by_shell(dir, std::string(r.limit) + "\nexec \"$0\" \"$@\"", {"-1", "S"}));
    const std::optional<ExitStatus> status = escape(s);
    ASSERT_TRUE(status && status->exited) << s.screen_text();
    EXPECT_NE(std::find(r.statuses.begin(), r.statuses.end(), status->code), r.statuses.end())
        << "status " << status->code;
    expect_restored(s);
    if (r.message) {
      EXPECT_NE(s.screen_text().find(r.message), std::string::npos) << s.screen_text();
    }
  }
#endif
}

// Memory that runs out while the terminal library makes the screen, before
// it has sent anything: the way back, registered as soon as the terminal's
// description was read, leaves an alternate screen that was never entered,
// which a terminal may take as "restore the saved cursor" (hidden, where
// nothing was saved); the cursor is shown after it. Out of memory, and the
// terminal as it was. (The same came of `ulimit -v` now and then, when the
// sound libraries loading beside the screen took the memory first.)
TEST(FaultResources, NoMemoryToMakeTheScreenLeavesTheTerminalAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator takes the place of the one preloaded";
#else
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Env env = no_device;
  env.push_back({"LD_PRELOAD", FAIL_ALLOC_LIB});
  env.push_back({"MIRODANE_TEST_FAIL_NEWTERM", "1"});
  PtySession s(drill(dir, {"-1", "S"}, env));
  expect_exit_code(s.wait_exit(10s), 7);
  expect_restored(s);
  EXPECT_NE(s.screen_text().find("Out of memory"), std::string::npos) << s.screen_text();
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// Every allocation of a run made to fail, one a run, twelve runs at once:
// the faults found ("allocation N: what went wrong"), empty when none. With
// `in_terminal_library`, only the terminal library's allocations count.
std::string allocation_sweep(bool in_terminal_library) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  const std::string count_file = dir.file("allocations");
  auto failing_at = [&](long n) {
    Env env = no_device;
    env.push_back({"LD_PRELOAD", FAIL_ALLOC_LIB});
    env.push_back({"MIRODANE_TEST_FAIL_ALLOCATION", std::to_string(n)});
    env.push_back({"MIRODANE_TEST_COUNT_ALLOCATIONS", count_file});
    if (in_terminal_library) env.push_back({"MIRODANE_TEST_FAIL_IN_TERMINAL_LIBRARY", "1"});
    return drill(dir, {"-1", "S"}, env);
  };
  // A run where nothing fails tells how many allocations a run makes.
  {
    PtySession s(failing_at(0));
    expect_exit_code(escape(s), 0);
  }
  long total = 0;
  std::ifstream(count_file) >> total;
  if (total < 100) return "the preloaded allocator counted " + std::to_string(total);

  constexpr long at_once = 12;
  std::string faults;
  for (long first = 1; first <= total; first += at_once) {
    std::vector<std::unique_ptr<PtySession>> runs;
    for (long n = first; n < first + at_once && n <= total; ++n)
      runs.push_back(std::make_unique<PtySession>(failing_at(n)));
    // Esc answers the card, and the key prompt after an error: typed to
    // every run in turn until each has ended, each Esc a whole escape delay
    // after the one before (closer ones would make Alt+Esc).
    std::vector<std::optional<ExitStatus>> ended(runs.size());
    std::vector<SteadyClock::time_point> typed(runs.size());
    const auto deadline = SteadyClock::now() + 30s;
    for (bool all = false; !all && SteadyClock::now() < deadline;) {
      all = true;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (ended[i]) continue;
        if (SteadyClock::now() - typed[i] >= 100ms) {
          runs[i]->type("\x1b");
          typed[i] = SteadyClock::now();
        }
        ended[i] = runs[i]->wait_exit(5ms);
        all = all && ended[i].has_value();
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      PtySession& s = *runs[i];
      const std::optional<ExitStatus>& status = ended[i];
      std::string fault;
      if (!status) fault = "still running";
      else if (in_terminal_library) {}  // how it ends is the library's doing
      else if (!status->exited) fault = "ended by signal " + std::to_string(status->signal);
      else if (status->code != 0 && status->code != 7 && status->code != 14)
        fault = "status " + std::to_string(status->code);
      if (fault.empty() && (s.alt_screen() || !s.line_modes_cooked() || !s.cursor_visible()))
        fault = "terminal not restored";
      if (!fault.empty())
        faults += "allocation " + std::to_string(first + static_cast<long>(i)) + ": " + fault + "\n";
    }
  }
  return faults;
}
#endif

// Memory that runs out at any one allocation of a run, from the program's
// first to its last: the run ends normally (it could do without what it
// asked for), with "Out of memory" (7) or, while the words load, "Out of
// string space" (14); never by a signal or a hang, and never with the
// terminal left raw or on the alternate screen.
TEST(FaultResources, AFailedAllocationAnywhereEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator takes the place of the one preloaded";
#else
  EXPECT_EQ(allocation_sweep(false), "");
#endif
}

// Memory that runs out inside the terminal library: the library may end the
// program itself (its own "Out of memory" and status 1) or crash; either way
// the way back registered with the session puts the terminal back (at exit,
// or in the crash's handler), and nothing hangs.
TEST(FaultResources, AFailedAllocationInsideTheTerminalLibraryLeavesTheTerminalAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator takes the place of the one preloaded";
#else
  EXPECT_EQ(allocation_sweep(true), "");
#endif
}

// ---------------------------------------------------------------------------
// Keys typed while a tune plays are read as they arrive, so each is its own
// key: an Esc and the key typed 150 ms after it are two keys, not an Alt
// chord read in one burst after the tune. Here with no sound device, where
// the ticks come from the steady clock.

TEST(FaultKeys, EscAndAKeyTypedDuringTheCueAnswerInOrder) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1"}, no_device));
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); })) << s.screen_text();
  std::this_thread::sleep_for(100ms);  // the cue has begun
  s.type("\x1b");
  std::this_thread::sleep_for(150ms);
  s.type("x");
  s.pump();
  ASSERT_FALSE(card_up(s)) << "the card came before the keys: the cue was not playing";
  await_card(s);
  // The Esc answers the first key read, after the exposure.
  expect_exit_code(s.wait_exit(10s), 0);
  expect_restored(s);
}

TEST(FaultKeys, TwoEscsTypedDuringTheJingleAnswerThePraiseAndTheNextCard) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1"}, no_device));
  await_card(s);
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s); })) << "the exposure never ended";
  s.type("+");
  ASSERT_TRUE(s.wait_for_text("VERY GOOD!!!", 15s)) << s.screen_text();
  s.type("\x1b");
  std::this_thread::sleep_for(150ms);
  s.type("\x1b");
  // The first Esc goes on from the praise screen, the second ends the drill
  // at the next card's key read.
  expect_exit_code(s.wait_exit(20s), 0);
  expect_restored(s);
}

// Esc, Esc 150 ms apart during the cue: two Esc keys, not one Alt+Esc.
TEST(FaultKeys, EscEscDuringTheCueEndsTheDrill) {
  TempDir dir;
  const std::string capture = dir.file("sound.raw");
  DiskCapture recording(capture);
  dir.write("wordlist.txt", "cat\r\n");
  PtySession s(drill(dir, {"1"}, recording.env()));
  ASSERT_TRUE(s.wait_for([&] { return loud_end(capture) > 0; }, 15s))
      << "no tone reached the capture file";
  s.type("\x1b");
  std::this_thread::sleep_for(150ms);
  s.type("\x1b");
  // The first Esc answers the card's key read.
  expect_exit_code(s.wait_exit(15s), 0);
  expect_restored(s);
}

// ---------------------------------------------------------------------------
// Word lists.

enum class Expect { card, error, no_word };

struct WordListCase {
  const char* name;
  std::function<void(const TempDir&)> make;
  Expect expect;
  int code = 0;            // the exit status after an error
  const char* message = "";
};

void list_of(const TempDir& dir, std::string bytes) { dir.write("wordlist.txt", bytes); }

const WordListCase word_list_cases[] = {
    {"missing", [](const TempDir&) {}, Expect::error, 53, "File not found"},
    {"a directory",
     [](const TempDir& d) { std::filesystem::create_directory(d.file("wordlist.txt")); },
     Expect::error, 75, "Path/File access error"},
    {"empty", [](const TempDir& d) { list_of(d, ""); }, Expect::no_word},
    {"blank lines", [](const TempDir& d) { list_of(d, "\r\n   \r\n\r\n\t\r\n"); },
     Expect::no_word},
    {"only spaces", [](const TempDir& d) { list_of(d, "     "); }, Expect::error, 62,
     "Input past end of file"},
    {"only Ctrl-Z", [](const TempDir& d) { list_of(d, "\x1a"); }, Expect::no_word},
    {"Ctrl-Z before the words", [](const TempDir& d) { list_of(d, "\x1a" "cat\r\n"); },
     Expect::no_word},
    {"400 words", [](const TempDir& d) { d.write_words(numbered_words(400)); }, Expect::card},
    {"100000 words", [](const TempDir& d) { d.write_words(numbered_words(100'000)); },
     Expect::card},
    {"one word of 40000 characters",
     [](const TempDir& d) { list_of(d, std::string(40'000, 'a') + "\r\n"); }, Expect::error, 14,
     "Out of string space"},
};

// A list saved as UTF-16 (Notepad's "Unicode") shows its letters, and no
// advice about line feeds follows: its CR LFs are read as line ends.
TEST(FaultWordList, Utf16ListShowsItsWordsWithoutTheLineFeedHint) {
  TempDir dir;
  dir.write("wordlist.txt", std::string("\xFF\xFEn\0i\0\xF1\0o\0\r\0\n\0", 14));
  PtySession s(drill(dir, {"1", "S"}));
  await_card(s);
  EXPECT_EQ(card_word(s), "ni\u00f1o");
  expect_exit_code(escape(s), 0);
  expect_restored(s);
  EXPECT_EQ(s.screen_text().find("Unix line ends"), std::string::npos) << s.screen_text();
}

TEST(FaultWordList, EachListEndsAsItsRulesSay) {
  for (const WordListCase& c : word_list_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    auto start = SteadyClock::now();
    PtySession s(drill(dir, {"1", "S"}));
    switch (c.expect) {
      case Expect::card: {
        await_card(s, 10s);
        // Loading stops after 300 words, so even a huge list starts at once.
        EXPECT_LT(SteadyClock::now() - start, 5s);
        std::string word = card_word(s);
        ASSERT_EQ(word.substr(0, 1), "w") << s.screen_text();
        int n = std::stoi(word.substr(1));
        EXPECT_TRUE(n >= 1 && n <= 200) << word << " lies beyond slot 200";
        expect_exit_code(escape(s), 0);
        break;
      }
      case Expect::error:
        ASSERT_TRUE(s.wait_for_text(c.message, 15s)) << s.screen_text();
        expect_exit_code(answer_prompt(s), c.code);
        // Printed again once the screen is gone, so it stays readable.
        EXPECT_NE(s.screen_text().find(c.message), std::string::npos) << s.screen_text();
        break;
      case Expect::no_word:
        expect_exit_code(s.wait_exit(15s), 1);
        EXPECT_NE(s.screen_text().find(no_word_message), std::string::npos) << s.screen_text();
        break;
    }
    expect_restored(s);
  }
}

TEST(FaultWordList, UnreadableFileIsPermissionDenied) {
  if (testing_support::reads_unreadable_files())
    GTEST_SKIP() << "this user reads every file, a mode-000 one too";
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  std::filesystem::permissions(dir.file("wordlist.txt"), std::filesystem::perms::none);
  PtySession s(drill(dir, {"1", "S"}));
  ASSERT_TRUE(s.wait_for_text("Permission denied", 15s)) << s.screen_text();
  expect_exit_code(answer_prompt(s), 70);
  expect_restored(s);
}

TEST(FaultWordList, RandomBytesNeverCrashHangOrGarbleTheTerminal) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    TempDir dir;
    dir.write("wordlist.txt", bytes);
    PtySession s(drill(dir, {"1", "S"}));
    // A card, an error report, or no word at all, as the bytes fall; Esc
    // ends the drill and answers the prompt alike.
    auto status = escape(s, 30s);
    ASSERT_TRUE(status) << "hung:\n" << s.screen_text();
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_NE(status->code, 255);
    EXPECT_EQ(s.title(), "");
    expect_restored(s);
  }
}

TEST(FaultWordList, WordsOfEscapeSequencesShowAsGlyphs) {
  TempDir dir;
  // Clear screen, set title, leave the alternate screen, CSI, a lone ESC.
  dir.write("wordlist.txt", "\x1b[2J\x1b]0;x\x07\x1b[?1049l\x9b\x1b\r\n");
  PtySession s(drill(dir, {"3", "S"}));
  await_card(s);
  // The bell (7) only beeps; every other byte is its code page 437 glyph.
  EXPECT_EQ(card_word(s), "←[2J←]0;x←[?1049l¢←");
  EXPECT_TRUE(s.alt_screen()) << "a word switched the terminal's screen";
  EXPECT_EQ(s.title(), "") << "a word set the window title";
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.row_text(pty_card_top), std::string(pty_left + 6, ' ') + top_bar)
      << "a word cleared or moved the screen";
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// Standard output into a pipe whose reader shows it on the same terminal
// (`| cat`): a word's escape sequences arrive as glyphs there too, so they set
// no title and leave no mode behind. The text and its CR LF stay.
TEST(FaultWordList, WordsOfEscapeSequencesThroughCatSetNothing) {
  TempDir dir;
  dir.write("wordlist.txt", "\x1b]2;pwned\x07\x1b[?1000h\x1b[?1049l\r\n");
  Launch launch = drill_by_shell(dir, "\"$0\" \"$@\" | cat; exit \"${PIPESTATUS[0]}\"", {"1", "S"});
  PtySession s(launch);
  // The word, shown or taken by the terminal.
  ASSERT_TRUE(s.wait_for(
      [&] {
        return s.screen_text().find("[?1000h") != std::string::npos || !s.title().empty() ||
               s.mouse_reporting();
      },
      15s))
      << s.screen_text();
  s.settle();
  EXPECT_EQ(s.title(), "") << "a word set the window title";
  EXPECT_FALSE(s.mouse_reporting()) << "a word switched mouse reporting on";
  EXPECT_NE(s.screen_text().find("←]2;pwned←[?1000h←[?1049l"), std::string::npos)
      << s.screen_text();
  expect_exit_code(escape(s), 0);
  EXPECT_FALSE(s.mouse_reporting());
  EXPECT_EQ(s.title(), "");
}

TEST(FaultWordList, SparseGigabyteFileIsStreamedNotHeld) {
  TempDir dir;
  const std::string path = dir.file("wordlist.txt");
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
  // A CR every 512 KiB: words of NUL bytes, which a word drops, each within
  // the most bytes one word may take.
  for (off_t at = off_t{512} << 10; at < off_t{1} << 30; at += off_t{512} << 10)
    ASSERT_EQ(::pwrite(fd, "\r", 1, at), 1);
  ::close(fd);
  // 300 empty words (150 MiB read), nothing to draw.
  auto r = run_detached(drill(dir, {"1", "S"}), Input{}, Output::captured, 120s);
  expect_exit_code(r.status, 1);
  EXPECT_NE(r.err.find(no_word_message), std::string::npos) << r.err;
#if defined(__SANITIZE_ADDRESS__)
  constexpr long memory_cap_kb = 512 * 1024;  // the sanitizer's shadow memory on top
#else
  constexpr long memory_cap_kb = 64 * 1024;
#endif
  EXPECT_LT(r.peak_rss_kb, memory_cap_kb);
}

// ---------------------------------------------------------------------------
// Word lists that never end, and no descriptor left to open one: each ends by
// itself with its run-time error, never hanging with the screen up.

struct EndlessListCase {
  const char* name;
  std::function<void(const TempDir&)> make;
  int code;
  const char* message;
};

const EndlessListCase endless_list_cases[] = {
    {"a link to /dev/zero",
     [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d.file("wordlist.txt")); },
     14, "Out of string space"},
    {"a FIFO with no writer",
     [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.file("wordlist.txt").c_str(), 0600), 0); }, 57,
     "Device I/O error"},
};

TEST(FaultEndlessList, EndsByItselfWithARunTimeError) {
  for (const EndlessListCase& c : endless_list_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    PtySession s(drill(dir, {"1", "S"}));
    // A FIFO stays silent for five seconds before it counts as failed.
    ASSERT_TRUE(s.wait_for_text(c.message, 15s)) << s.screen_text();
    expect_exit_code(answer_prompt(s), c.code);
    expect_restored(s);
  }
}

// A program writing the list into a FIFO still feeds the drill.
// The list is read before the screen is taken: while a read keeps the drill
// waiting (here a FIFO whose writer is slow; a stalled network share may
// never answer), the terminal is as it was, and a stop signal ends the run
// there and then.
TEST(FaultEndlessList, AListStillBeingReadHoldsNoScreen) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("wordlist.txt").c_str(), 0600), 0);
  Launch launch = drill_by_shell(
      dir, "(sleep 3; printf 'cat\\r\\n') > wordlist.txt & exec \"$0\" \"$@\"", {"1", "S"});
  PtySession s(launch);
  s.settle(1s);
  EXPECT_FALSE(s.alt_screen()) << "the screen was taken before the list was read";
  EXPECT_TRUE(s.line_modes_cooked());
  s.send_signal(SIGTERM);
  const std::optional<ExitStatus> status = s.wait_exit(5s);
  ASSERT_TRUE(status) << "a stop signal did not end the wait for the list";
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGTERM);
  expect_restored(s);
}

TEST(FaultEndlessList, AFifoWithAWriterIsAWordList) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("wordlist.txt").c_str(), 0600), 0);
  Launch launch = drill_by_shell(dir, "printf 'cat\\r\\n' > wordlist.txt & exec \"$0\" \"$@\"", {"1", "S"});
  PtySession s(launch);
  await_card(s);
  EXPECT_EQ(card_word(s), "cat");
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// With the descriptor limit at each small number, the run either goes ahead or
// stops at the word list with "Too many files", never "File not found". The
// lowest limits leave the loader no room to start the program at all (127);
// where the word list's turn comes depends on the descriptors this test
// process was given, so the limits run wide.
TEST(FaultEndlessList, NoFreeDescriptorIsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors: with none left they take "
                  "whole objects for ones with an invalid vptr";
#endif
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  int too_many = 0;
  // The list is the first file the drill opens, so only a limit that the
  // standard descriptors fill refuses it: at 3, with standard input closed
  // at the start (the loader borrows its place, and the drill then holds it
  // with /dev/null).
  for (int limit = 3; limit <= 40; ++limit) {
    SCOPED_TRACE(testing::Message() << "ulimit -n " << limit);
    Launch launch = drill_by_shell(dir, "ulimit -n " + std::to_string(limit) + "; exec \"$0\" \"$@\"", {"-1", "S"});
    auto r = run_detached(launch, Input{"", limit == 3}, Output::captured, 20s);
    ASSERT_TRUE(r.status) << "hung";
    ASSERT_TRUE(r.status->exited) << "ended by signal " << r.status->signal;
    // With no terminal the report goes out with the text.
    const std::string said = r.out + r.err;
    EXPECT_EQ(said.find("File not found"), std::string::npos) << said;
    if (r.status->code == 67) {
      ++too_many;
      EXPECT_NE(said.find("Too many files"), std::string::npos) << said;
    } else if (r.status->code != 127) {
      EXPECT_EQ(r.status->code, 0) << said;
    }
  }
  EXPECT_GT(too_many, 0) << "no limit was low enough to refuse the word list";
}

// ---------------------------------------------------------------------------
// The wall clock set back while a card is up (a user, a time service, the end
// of daylight saving): the card keeps its time, and the step's.

TEST(FaultClock, AClockSetBackDuringTheCardIsNotMidnight) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Env env = no_device;
  env.push_back({"LD_PRELOAD", CLOCK_STEP});
  env.push_back({"CLOCK_STEP_AFTER", "1"});
  env.push_back({"CLOCK_STEP_SECONDS", "2"});
  // A sanitizer's run-time must otherwise be the first library of all.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
  PtySession s(drill(dir, {"2", "S"}, env));
  await_card(s);
  const auto shown = SteadyClock::now();
  // Past the step, while the clock still reads less than when the card came,
  // a key wakes the exposure's wait.
  std::this_thread::sleep_until(shown + 1500ms);
  s.type("x");
  // Two seconds and the two of the step: up for 4 to 5 seconds in all.
  EXPECT_FALSE(s.wait_for([&] { return !card_up(s); }, 2000ms))
      << "the card went when the key woke the wait";
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s); }, 10s)) << "the card stayed up";
  EXPECT_GE(SteadyClock::now() - shown, 3500ms);
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

// ---------------------------------------------------------------------------
// Standard input and output that end, break or are missing.

struct InputCase {
  const char* name;
  const char* keys;
  int cards;        // how many times the word went out
  bool praise;
};

constexpr InputCase input_cases[] = {
    {"at the first answer", "", 1, false},
    {"after the first answer", "x", 2, false},
    {"after a repeat", "-", 2, false},
    {"at the praise key", "+", 1, true},
};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FaultStdio, EndOfInputAtAnyKeyReadIsANormalEnd) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  for (const InputCase& c : input_cases) {
    SCOPED_TRACE(c.name);
    auto r = testing_support::run_piped(drill(dir, {"-1", "S"}), c.keys, 20s);
    expect_exit_code(r.status, 0);
    EXPECT_EQ(count_of(r.out, "cat"), c.cards) << r.out;
    EXPECT_EQ(r.out.find("VERY GOOD!!!") != std::string::npos, c.praise) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(FaultStdio, ClosedInputDescriptorIsTheEndOfInput) {
  TempDir dir;
  // More than a read's worth after the 300th word: if the word list took the
  // free descriptor 0, its unread rest would come in as keys.
  dir.write("wordlist.txt", word_list_bytes(numbered_words(300)) + std::string(200'000, '+'));
  auto r = run_detached(drill(dir, {"-1", "S"}), Input{"", true}, Output::captured, 20s);
  expect_exit_code(r.status, 0);
  // Text that is not a terminal's goes out as code page 437 bytes.
  EXPECT_EQ(count_of(r.out, "\xC9\xCD"), 1) << "more than one card";
  EXPECT_EQ(r.out.find("VERY GOOD"), std::string::npos) << "keys came from the word list";
}

struct OutputCase {
  const char* name;
  bool list_present;
  Output output;
  int code;
};

constexpr OutputCase output_cases[] = {
    {"drill into a broken pipe", true, Output::broken_pipe, 0},
    {"error report into a broken pipe", false, Output::broken_pipe, 53},
    {"drill with no output descriptor", true, Output::closed, 0},
    {"error report with no output descriptor", false, Output::closed, 53},
};

// Keys from the terminal, the text into a pipe nobody reads: the screen is up
// all the same, and Esc ends the drill.
TEST(FaultStdio, BrokenPipeBesideTheTerminalEndsCleanly) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  Launch launch = drill_by_shell(dir, "\"$0\" \"$@\" | :; exit \"${PIPESTATUS[0]}\"", {"1", "S"});
  PtySession s(launch);
  ASSERT_TRUE(s.wait_for([&] { return s.alt_screen(); }, 15s));
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

TEST(FaultStdio, OutputNowhereStillEndsCleanly) {
  for (const OutputCase& c : output_cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.list_present) dir.write("wordlist.txt", "cat\r\n");
    auto r = run_detached(drill(dir, {"-1", "S"}), Input{"x"}, c.output, 20s);
    ASSERT_TRUE(r.status) << "hung";
    EXPECT_TRUE(r.status->exited) << "ended by signal " << r.status->signal;
    EXPECT_EQ(r.status->code, c.code);
  }
}

// --check's table that could not be written is a failure of its own, never a
// verdict on the list.
TEST(FaultStdio, CheckWhoseTableCannotBeWrittenFails) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  const std::pair<const char*, Launch> runs[] = {
      {"a full disk", drill_by_shell(dir, "\"$0\" \"$@\" >/dev/full", {"--check"})},
      {"no output descriptor", drill(dir, {"--check"})},
  };
  for (const auto& [name, launch] : runs) {
    SCOPED_TRACE(name);
    auto r = run_detached(launch, Input{}, Output::closed, 20s);
    expect_exit_code(r.status, 2);
  }
}

// ---------------------------------------------------------------------------
// Command lines the number reader refuses, and one far too long.

struct CommandLineCase {
  const char* text;
  int code;
  const char* message;
};

constexpr CommandLineCase command_line_cases[] = {
    {"1E400", 6, "Overflow"},       {"1E39", 6, "Overflow"},
    {"2.5%", 13, "Type mismatch"},  {"%", 13, "Type mismatch"},
    {"99999999999&", 13, "Type mismatch"},
};

TEST(FaultCommandLine, RefusedNumberStopsAtTheFirstCard) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  for (const CommandLineCase& c : command_line_cases) {
    SCOPED_TRACE(c.text);
    PtySession s(drill(dir, {c.text}));
    ASSERT_TRUE(s.wait_for_text(c.message, 15s)) << s.screen_text();
    EXPECT_NE(s.screen_text().find("cat"), std::string::npos) << "no card before the error";
    expect_exit_code(answer_prompt(s), c.code);
    expect_restored(s);
  }
}

TEST(FaultCommandLine, OnlyTheFirst126CharactersCount) {
  TempDir dir;
  dir.write("wordlist.txt", "cat\r\n");
  // Blanks inside a number are skipped: read whole this would be 29 seconds.
  PtySession s(drill(dir, {"2" + std::string(9'998, ' ') + "9"}));
  await_card(s);
  auto shown = SteadyClock::now();
  ASSERT_TRUE(s.wait_for([&] { return !card_up(s); }, 20s));
  EXPECT_LT(SteadyClock::now() - shown, 6s) << "the exposure read past character 126";
  expect_exit_code(escape(s), 0);
  expect_restored(s);
}

}  // namespace


