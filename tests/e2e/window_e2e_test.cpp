// The drill in its window, as the desktop starts it: no terminal, standard
// input /dev/null. On a private X server with keys from xdotool and
// screenshots read back cell by cell, and on SDL's dummy driver with its
// frames dumped to a file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drill/drill.h"
#include "drill_screen.h"
#include "platform/window/window.h"
#include "window_harness.h"

namespace {

using namespace std::chrono_literals;
using platform::window::screen_rect;
using testing_support::Image;

constexpr int cols = 40;
constexpr int rows = 25;

std::vector<std::string> blank_screen() { return std::vector<std::string>(rows, std::string(cols, ' ')); }

// The card with the word, rows 10 to 14 from column 7, in code page 437.
std::vector<std::string> card_screen(const std::string& word) {
  std::vector<std::string> s = blank_screen();
  std::string top = "\xC9" + std::string(24, '\xCD') + "\xBB";
  std::string middle = "\xBA" + std::string(24, ' ') + "\xBA";
  std::string bottom = "\xC8" + std::string(24, '\xCD') + "\xBC";
  s[9].replace(6, 26, top);
  for (int r = 10; r <= 12; ++r) s[static_cast<std::size_t>(r)].replace(6, 26, middle);
  s[13].replace(6, 26, bottom);
  s[11].replace(static_cast<std::size_t>(drill::card_column(word.size()) - 1), word.size(), word);
  return s;
}

std::vector<std::string> praise_screen() {
  std::vector<std::string> s = blank_screen();
  s[11].replace(13, 12, "VERY GOOD!!!");
  return s;
}

// The drill's screen, yellow on blue, where the window shows it.
std::vector<std::string> drill_screen(const Image& img) {
  return testing_support::read_screen(img, screen_rect(img.w, img.h, 1280, 800), cols, rows,
                                      testing_support::yellow, testing_support::blue);
}

std::string joined(const std::vector<std::string>& screen) {
  std::string all;
  for (const std::string& row : screen) all += row;
  return all;
}

class WindowDrill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testing_support::have_program("Xvfb") && testing_support::have_program("xdotool") &&
        testing_support::have_program("xwd"))
      xvfb_ = new testing_support::Xvfb();
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (xvfb_ == nullptr || !xvfb_->up()) GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
  }

  // Windowed at the canvas's own size unless told otherwise: without a
  // window manager a full-screen window does not fill the screen.
  void start(std::vector<std::string> args, bool windowed = true) {
    std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", xvfb_->display()},
                                                            {"SDL_AUDIODRIVER", "dummy"}};
    if (windowed) env.emplace_back("MIRODANE_TEST_WINDOW_SIZE", "1280x800");
    run_ = std::make_unique<testing_support::Detached>(
        testing_support::drill_in(dir_, std::move(args), env));
    std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 30s);
    ASSERT_TRUE(w) << "no window; stderr: " << run_->err();
    window_ = *w;
  }

  // The drill's window, found again when SDL has mapped another in its place.
  const std::string& window() {
    return testing_support::live_window(xvfb_->display(), run_->pid(), window_);
  }

  std::optional<Image> shot() { return testing_support::screenshot(xvfb_->display(), window()); }

  // Waits until the window shows the screen; fails with what it showed.
  void expect_screen(const std::vector<std::string>& want, std::chrono::milliseconds timeout = 10s) {
    std::optional<Image> img = testing_support::wait_for_picture(
        [&] { return shot(); }, [&](const Image& i) { return drill_screen(i) == want; }, timeout);
    ASSERT_TRUE(img) << "no screenshot";
    std::vector<std::string> got = drill_screen(*img);
    if (got == want) return;
    std::string text;
    for (const std::string& row : got) text += "|" + row + "|\n";
    FAIL() << "the window shows (" << img->w << "x" << img->h << "):\n" << text;
  }

  void key(const std::string& name) { ASSERT_TRUE(try_key(name)); }
  // False once the window has gone (the program ended on an earlier key).
  bool try_key(const std::string& name) {
    return testing_support::type_key(xvfb_->display(), window(), name);
  }

  static testing_support::Xvfb* xvfb_;
  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::Detached> run_;
  std::string window_;
};

testing_support::Xvfb* WindowDrill::xvfb_ = nullptr;

TEST_F(WindowDrill, CardAgainPraiseNewCardAndEscEnd) {
  dir_.write_words({"dog"});
  start({"1", "S"});
  expect_screen(card_screen("dog"));
  expect_screen(blank_screen());
  key("minus");
  expect_screen(card_screen("dog"));
  expect_screen(blank_screen());
  key("plus");
  expect_screen(praise_screen());
  key("x");
  expect_screen(card_screen("dog"));
  expect_screen(blank_screen());
  try_key("Escape");  // it ends the program, whose window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(run_->out(), "") << "the window is the screen: nothing goes to standard output";
}

TEST_F(WindowDrill, AResizeRedrawsTheCardAtItsShapeWithTheBorderAround) {
  dir_.write_words({"table"});
  start({"4", "S"});
  expect_screen(card_screen("table"));
  ASSERT_TRUE(
      testing_support::run_x(xvfb_->display(), {"xdotool", "windowsize", window(), "1000", "500"}));
  std::optional<Image> img = testing_support::wait_for_picture(
      [&] { return shot(); },
      [&](const Image& i) {
        return i.w == 1000 && i.h == 500 && drill_screen(i) == card_screen("table");
      },
      10s);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->w, 1000);
  EXPECT_EQ(drill_screen(*img), card_screen("table"));
  // 800x500 in the middle; the border colour (black) left and right.
  EXPECT_EQ(img->at(50, 250), testing_support::black);
  EXPECT_EQ(img->at(950, 250), testing_support::black);
  EXPECT_EQ(img->at(500, 10), testing_support::blue);
  try_key("Escape");  // answers once the card has gone; the window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The play call of the praise jingle waits through the window: a resize
// while the jingle plays redraws at once.
TEST_F(WindowDrill, AResizeWhileTheJinglePlaysRedrawsAtOnce) {
  dir_.write_words({"dog"});
  start({"1"});
  expect_screen(card_screen("dog"));
  expect_screen(blank_screen());
  key("plus");
  expect_screen(praise_screen());
  const auto resized = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      testing_support::run_x(xvfb_->display(), {"xdotool", "windowsize", window(), "1000", "500"}));
  std::optional<Image> img = testing_support::wait_for_picture(
      [&] { return shot(); },
      [&](const Image& i) { return i.w == 1000 && drill_screen(i) == praise_screen(); }, 10s);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - resized).count();
  ASSERT_TRUE(img);
  EXPECT_EQ(drill_screen(*img), praise_screen());
  EXPECT_EQ(img->at(50, 250), testing_support::black);
  // The jingle runs for about five seconds after the praise appears.
  EXPECT_LT(seconds, 2.0) << "the praise was redrawn only when the jingle had ended";
  key("Escape");  // the praise key, then the end after the next card
  try_key("Escape");  // it ends the program, whose window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST_F(WindowDrill, AMissingWordListIsReportedInTheWindowAndAfterAKeyOnStandardError) {
  start({"S"});
  std::optional<Image> img = testing_support::wait_for_picture(
      [&] { return shot(); },
      [&](const Image& i) {
        return joined(drill_screen(i)).find("Hit any key to return to system") != std::string::npos;
      },
      10s);
  ASSERT_TRUE(img);
  std::string text = joined(drill_screen(*img));
  EXPECT_NE(text.find("Hit any key to return to system"), std::string::npos) << text;
  EXPECT_NE(text.find("File not found in module MIRODANE at address "), std::string::npos) << text;
  EXPECT_FALSE(run_->wait_exit(500ms)) << "the report stays up until a key";
  // Keys typed while the prompt appears are thrown away; on a loaded machine
  // that pause may still run, so the key is pressed again until it counts.
  std::optional<testing_support::ExitStatus> status;
  for (int tries = 0; tries < 10 && !status; ++tries) {
    try_key("space");
    status = run_->wait_exit(1s);
  }
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 53);
  EXPECT_NE(run_->err().find("File not found in module MIRODANE at address "), std::string::npos)
      << run_->err();
  EXPECT_EQ(run_->out(), "");
}

// What the drill says on standard error once its screen has gone is shown on
// a last screen in the window first, which a key closes: the hint for a list
// with Unix line ends after the drill's normal end, and the reason for an end
// with no word to show.
// On an X server of its own: the keys it sends while the drill's window goes
// were seen to upset the key tests that share the suite's server.
TEST(WindowLastScreen, WhatTheDrillSaysAfterItsScreenIsShownOnALastScreenAKeyCloses) {
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xdotool") ||
      !testing_support::have_program("xwd"))
    GTEST_SKIP() << "needs Xvfb, xdotool and xwd";
  testing_support::Xvfb x(false, 1600, 1200);
  ASSERT_TRUE(x.up());
  struct Case {
    const char* name;
    const char* list;
    const char* says;
    int status;
  };
  const Case cases[] = {
      {"Unix line ends", "cat\ndog\n", "Unix line ends (LF)", 0},
      {"no word to show", "\r\n\r\n", "has no word to show", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    dir.write("wordlist.txt", c.list);
    std::unique_ptr<testing_support::Detached> run_ = std::make_unique<testing_support::Detached>(
        testing_support::drill_in(dir, {"1", "S"},
                                  {{"DISPLAY", x.display()},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}));
    std::optional<std::string> w = testing_support::find_window(x.display(), run_->pid(), 10s);
    ASSERT_TRUE(w) << run_->err();
    auto shot = [&] { return testing_support::screenshot(x.display(), *w); };
    auto try_key = [&](const std::string& name) {
      testing_support::type_key(x.display(), *w, name);
    };
    std::optional<Image> img;
    auto last_screen = [&](const Image& i) {
      return joined(testing_support::read_screen(i, screen_rect(i.w, i.h, 1280, 800), 80, 25,
                                             {0xAA, 0xAA, 0xAA}, testing_support::black))
                 .find("Press any key to close this window.") != std::string::npos;
    };
    // Esc ends the drill once the card has gone (typed during it, it waits).
    for (int tries = 0; tries < 10 && !(img && last_screen(*img)); ++tries) {
      try_key("Escape");
      img = testing_support::wait_for_picture([&] { return shot(); }, last_screen, 1s);
    }
    ASSERT_TRUE(img && last_screen(*img));
    std::string text = joined(testing_support::read_screen(*img, screen_rect(img->w, img->h, 1280, 800), 80,
                                                       25, {0xAA, 0xAA, 0xAA}, testing_support::black));
    std::string flat;  // the message's lines joined again
    for (std::size_t at = 0; at < text.size(); at += 80) {
      std::string row = text.substr(at + 1, 79);
      row.erase(row.find_last_not_of(' ') + 1);
      if (!row.empty()) flat += row + " ";
    }
    EXPECT_NE(flat.find(c.says), std::string::npos) << flat;
    EXPECT_FALSE(run_->wait_exit(300ms)) << "the last screen stays up until a key";
    std::optional<testing_support::ExitStatus> status;
    for (int tries = 0; tries < 10 && !status; ++tries) {
      try_key("space");
      status = run_->wait_exit(1s);
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, c.status);
    EXPECT_NE(run_->err().find(c.says), std::string::npos) << run_->err();
  }
}

// The X server goes away under the drill (it ended or crashed), during the
// cue or with the card up: the window goes with it, and the drill ends with
// "Device I/O error" on standard error and its number as the status, not
// with Xlib's own 1, which says the list has no word to show.
class LostDisplay : public testing::TestWithParam<bool> {};

TEST_P(LostDisplay, IsADeviceIoError) {
  const bool silent = GetParam();
  testing_support::Xvfb x;
  ASSERT_TRUE(x.up());
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::Detached run(testing_support::drill_in(
      dir, silent ? std::vector<std::string>{"60", "S"} : std::vector<std::string>{"60"},
      {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "none-such"}}));
  ASSERT_TRUE(testing_support::find_window(x.display(), run.pid(), 30s)) << run.err();
  // The silent drill draws its card at once; the cue takes a second or more.
  if (silent) std::this_thread::sleep_for(500ms);
  x.kill_now();
  const std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
  ASSERT_TRUE(status) << "still running with its display gone";
  EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
  EXPECT_EQ(status->code, 57);
  EXPECT_NE(run.err().find("Device I/O error"), std::string::npos) << run.err();
}

INSTANTIATE_TEST_SUITE_P(Window, LostDisplay, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithTheCardUp" : "DuringTheCue";
                         });

// Started as the desktop starts programs, with a display that does not
// answer: nothing can show the drill, so it says so and ends with a failure
// instead of writing the card's bytes to standard output.
TEST(NoScreen, NoTerminalAndNoDisplayThatAnswersEndsWithAMessage) {
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  testing_support::Detached run(testing_support::drill_in(dir, {"1", "S"}, {{"DISPLAY", ":97"}, {"SDL_AUDIODRIVER", "dummy"}}));
  std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(run.out(), "");
  EXPECT_NE(run.err().find("no terminal to draw in and no display that answers"), std::string::npos)
      << run.err();
}

// Full screen on an X server with no window manager (a kiosk): nothing makes
// the window full screen, yet the frame fits the window it really has, so a
// 38-letter word and the card's bars are whole.
TEST_F(WindowDrill, FullScreenWithNoWindowManagerTheFrameFitsTheWindow) {
  const std::string word(38, 'w');
  dir_.write_words({word});
  start({"3", "S"}, false);
  expect_screen(card_screen(word));
  std::optional<Image> img = shot();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 1600);
  EXPECT_EQ(img->h, 1200);
  key("Escape");
  ASSERT_TRUE(run_->wait_exit(15s));
}

// The window the drill starts with is the one it keeps: made for the
// renderer it uses, not made, shown, destroyed and made again. The X server
// tells every window mapped on it (SDL's GL probe makes a small one it never
// shows).
TEST_F(WindowDrill, OneWindowIsShownAtStart) {
  if (!testing_support::have_program("xev")) GTEST_SKIP() << "needs xev";
  testing_support::Detached xev(testing_support::Launch{
      "xev", {"-root", "-event", "substructure"}, dir_.path(), {{"DISPLAY", xvfb_->display()}}});
  std::this_thread::sleep_for(500ms);  // xev is listening
  dir_.write_words({"owl"});
  start({"1", "S"});
  expect_screen(card_screen("owl"));
  std::this_thread::sleep_for(300ms);  // the X events reach xev
  std::string events = xev.out();
  int mapped = 0;
  for (std::size_t at = events.find("\nMapNotify"); at != std::string::npos; at = events.find("\nMapNotify", at + 1))
    ++mapped;
  EXPECT_EQ(mapped, 1) << events;
  key("Escape");
  ASSERT_TRUE(run_->wait_exit(10s));
}

// X errors that SDL reads only as it closes its X connections, such as the
// one for a wake-up it sent on its second connection that the X server took
// after the window had gone (seen on a loaded machine at the drill's end).
// Here the window is destroyed from outside instead, so the wake-up and SDL's
// own destruction of the window both meet a window that is no more. SDL puts
// back, just before it closes those connections, the handler it found at its
// start; Xlib's own would end the program there with 1, in the middle of the
// drill's end.
TEST(WindowXErrors, AnErrorReadOnlyAsTheWindowClosesDoesNotEndTheProgram) {
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xdotool"))
    GTEST_SKIP() << "needs Xvfb and xdotool";
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) GTEST_SKIP() << "needs libX11";
  using OpenDisplay = void* (*)(const char*);
  using OnWindow = int (*)(void*, unsigned long);
  using OnDisplay = int (*)(void*);
  auto open_display = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  auto destroy_window = reinterpret_cast<OnWindow>(dlsym(x11, "XDestroyWindow"));
  auto close_display = reinterpret_cast<OnDisplay>(dlsym(x11, "XCloseDisplay"));
  ASSERT_TRUE(open_display && destroy_window && close_display);
  testing_support::Xvfb x(false, 800, 600);
  ASSERT_TRUE(x.up());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends with 0 once the window has closed; 2-4 when it could
    // not get that far.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);  // draws to a window that is gone as plain X requests
    platform::WindowOptions options;
    options.display = x.display();
    options.test_window_size = "320x200";
    std::unique_ptr<platform::Window> window = platform::Window::open(false, options);
    if (!window) _exit(2);
    std::optional<std::string> id = testing_support::find_window(x.display(), getpid(), 10s);
    void* other = open_display(x.display().c_str());
    if (!id || other == nullptr) _exit(3);
    destroy_window(other, std::stoul(*id));
    close_display(other);  // the destruction is done before this returns
    // A wake-up while the window waits, as the playback watcher sends them;
    // with no window to take it, the wait runs to its end.
    std::deque<console::RawKey> keys;
    std::thread waker([&] {
      std::this_thread::sleep_for(100ms);
      window->wake();
    });
    window->wait(keys, 1s);
    waker.join();
    window->close();
    _exit(0);
  }
  int status = 0;
  for (int waited = 0; waited < 300 && waitpid(child, &status, WNOHANG) == 0; ++waited)
    std::this_thread::sleep_for(100ms);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the window did not close";
  }
  dlclose(x11);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// As the menu starts it, on a desktop with a window manager: no terminal,
// stdin /dev/null, a display, no choice in the environment. The window opens
// full screen with the card; Alt+Enter makes it a window, still showing the
// card; closing the window ends the drill.
TEST(WindowOnADesktop, FromTheMenuFullScreenAltEnterWindowedCloseButtonEnds) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers GL on llvmpipe and the window manager race the full
  // screen switch often enough to make this flaky; the normal run checks it.
  GTEST_SKIP() << "checked in the normal build";
#endif
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xdotool") ||
      !testing_support::have_program("xwd") || !testing_support::have_program("openbox"))
    GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xwd";
  testing_support::Xvfb x(true, 1280, 1024);
  ASSERT_TRUE(x.up());
  testing_support::TempDir dir;
  dir.write_words({"sun"});
  // The card stays up long enough to be seen full screen and windowed on a
  // loaded machine (a sanitizer build takes seconds to open its window, and
  // software GL on two busy cores seconds to draw a full-screen frame).
  testing_support::Detached run(testing_support::drill_in(
      dir, {"30", "S"}, {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}));
  std::optional<std::string> w = testing_support::find_window(x.display(), run.pid(), 30s);
  ASSERT_TRUE(w) << run.err();
  std::string known = *w;
  auto window = [&] { return testing_support::live_window(x.display(), run.pid(), known); };
  auto shot = [&] { return testing_support::screenshot_via_root(x.display(), window()); };
  // Full screen and the card in it: the card may be drawn in the window
  // before the window manager has made it full screen.
  std::optional<Image> img = testing_support::wait_for_picture(
      shot,
      [&](const Image& i) {
        return i.w == 1280 && i.h == 1024 && drill_screen(i) == card_screen("sun");
      },
      25s);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 1280);
  EXPECT_EQ(img->h, 1024);
  EXPECT_EQ(drill_screen(*img), card_screen("sun"));
  ASSERT_TRUE(testing_support::type_key(x.display(), window(), "alt+Return"));
  // A window wholly on the screen now: read by itself.
  img = testing_support::wait_for_picture(
      [&] { return testing_support::screenshot(x.display(), window()); },
      [&](const Image& i) { return i.w < 1280 && drill_screen(i) == card_screen("sun"); }, 25s);
  ASSERT_TRUE(img);
  EXPECT_LT(img->w, 1280);
  EXPECT_EQ(drill_screen(*img), card_screen("sun"));
  // The close button, through the window manager (its Alt+F4): the end of
  // input, a normal end once the card's time is over.
  ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "windowactivate", "--sync", window()}));
  ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "key", "alt+F4"}));
  std::optional<testing_support::ExitStatus> status = run.wait_exit(40s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0) << run.err();
  EXPECT_EQ(run.out(), "") << "no raw bytes of the card on standard output";
}

// The close button, through the window manager (its Alt+F4), in each state of
// the drill: the window goes and the program ends at once, with status 0, or
// the error's number at the error prompt. The card's time (20 s) and the
// jingle are far longer than the limit, so a close that waits for the state to
// end is seen.
TEST(WindowClose, TheCloseButtonEndsTheDrillAtOnceFromAnyState) {
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xdotool") ||
      !testing_support::have_program("xwd") || !testing_support::have_program("openbox"))
    GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xwd";
  testing_support::Xvfb x(true, 1600, 1200);
  ASSERT_TRUE(x.up());
  struct Case {
    const char* state;
    std::vector<std::string> args;
    bool word_list;
    // Brings the drill to the state, given a check of what the window shows.
    std::function<void(const std::function<void(const std::vector<std::string>&)>&,
                       const std::function<void(const std::string&)>&)> reach;
    int status;
  };
  const auto none = [](auto&, auto&) {};
  const Case cases[] = {
      // The cue plays on the blank screen, before the card.
      {"cue tune", {"20"}, true, [](auto& see, auto&) { see(blank_screen()); }, 0},
      {"card", {"20", "S"}, true, [](auto& see, auto&) { see(card_screen("owl")); }, 0},
      {"key wait", {"1", "S"}, true,
       [](auto& see, auto&) {
         see(card_screen("owl"));
         see(blank_screen());
       },
       0},
      {"praise jingle", {"1"}, true,
       [](auto& see, auto& key) {
         see(card_screen("owl"));
         see(blank_screen());
         key("plus");
         see(praise_screen());
       },
       0},
      {"error prompt", {"S"}, false, none, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    testing_support::TempDir dir;
    if (c.word_list) dir.write_words({"owl"});
    testing_support::Detached run(testing_support::drill_in(
        dir, c.args,
        {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}));
    std::optional<std::string> w = testing_support::find_window(x.display(), run.pid(), 30s);
    ASSERT_TRUE(w) << run.err();
    std::string known = *w;
    auto window = [&] { return testing_support::live_window(x.display(), run.pid(), known); };
    auto see = [&](const std::vector<std::string>& want) {
      std::optional<Image> img = testing_support::wait_for_picture(
          [&] { return testing_support::screenshot(x.display(), window()); },
          [&](const Image& i) { return drill_screen(i) == want; }, 10s);
      ASSERT_TRUE(img && drill_screen(*img) == want);
    };
    auto key = [&](const std::string& name) {
      ASSERT_TRUE(testing_support::type_key(x.display(), window(), name));
    };
    c.reach(see, key);
    if (!c.word_list) {
      std::optional<Image> img = testing_support::wait_for_picture(
          [&] { return testing_support::screenshot(x.display(), window()); },
          [&](const Image& i) {
            return joined(drill_screen(i)).find("Hit any key to return to system") != std::string::npos;
          },
          10s);
      ASSERT_TRUE(img);
    }
    ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "windowactivate", "--sync", window()}));
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "key", "alt+F4"}));
    std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, c.status);
    // The close is taken within milliseconds; the allowance is for a loaded
    // machine, far below the card's and the jingle's time.
    EXPECT_LT(seconds, 1.5);
  }
}

// From the menu with a folder of words: the launcher runs the drill there.
TEST_F(WindowDrill, TheMenuLauncherRunsTheDrillInTheFolderItIsGiven) {
  dir_.write_words({"tree"});
  testing_support::TempDir home;
  std::string bin = std::filesystem::path(MIRODANE).parent_path().string();
  testing_support::Launch launch{LAUNCHER,
                                 {dir_.file("wordlist.txt"), "2", "S"},
                                 "/",
                                 {{"DISPLAY", xvfb_->display()},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"HOME", home.path()},
                                  {"XDG_RUNTIME_DIR", ""},
                                  {"XDG_CACHE_HOME", ""},
                                  {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"},
                                  {"PATH", bin + ":/usr/bin:/bin"}}};
  run_ = std::make_unique<testing_support::Detached>(launch);
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 30s);
  ASSERT_TRUE(w) << run_->err();
  window_ = *w;
  expect_screen(card_screen("tree"));
  try_key("Escape");  // it ends the program, whose window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The launcher as the file manager ("Open With") and the menu start it, on
// the drill's own check of the list it is given (mirodane --check prints the
// words it would draw): the words are the chosen file's, whatever its name and
// whatever lies beside it. A stand-in chooser answers for zenity and records
// how it was asked.
class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.path() + "/bin");
    std::filesystem::create_symlink(MIRODANE, home_.path() + "/bin/mirodane");
  }
  void add_chooser(const std::string& answer) {
    home_.write("bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/asked\"\n"
                              "case $1 in --file-selection) printf '%s\\n' '" + answer + "' ;; esac\n");
    std::filesystem::permissions(home_.file("bin/zenity"), std::filesystem::perms::owner_all);
  }
  testing_support::Detached launch(std::vector<std::string> args) {
    return testing_support::Detached(testing_support::Launch{LAUNCHER, std::move(args), "/",
        {{"HOME", home_.path()}, {"XDG_STATE_HOME", ""}, {"XDG_DATA_HOME", ""},
         {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", ""},
         // No desktop: the launcher's messages stay on standard error.
         {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
         {"PATH", home_.path() + "/bin:/usr/bin:/bin"}}});
  }
  testing_support::TempDir home_;
};

TEST_F(Launcher, TheChosenFileIsTheListWhateverItsNameAndWhateverIsBesideIt) {
  for (const char* name : {"wordlist.txt", "WORDLIST.TXT", "week3.txt"}) {
    for (bool other_beside : {false, true}) {
      for (bool chooser : {false, true}) {
        SCOPED_TRACE(std::string(name) + (other_beside ? ", wordlist.txt beside" : "") +
                     (chooser ? ", from the chooser" : ", opened with"));
        testing_support::TempDir words;
        if (other_beside && std::string(name) != "wordlist.txt") words.write_words({"other"});
        words.write(name, "chosen\r\n");
        std::filesystem::remove(home_.file("bin/zenity"));
        if (chooser) add_chooser(words.file(name));
        std::vector<std::string> args = {"--check"};
        if (!chooser) args.insert(args.begin(), words.file(name));
        testing_support::Detached run = launch(args);
        std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0) << run.err();
        EXPECT_NE(run.out().find("shown                chosen"), std::string::npos) << run.out();
        EXPECT_EQ(run.out().find("other"), std::string::npos) << run.out();
      }
    }
  }
}

TEST_F(Launcher, TheChooserShowsTextFilesFromTheFolderUsedLast) {
  testing_support::TempDir words;
  words.write("week3.txt", "chosen\r\n");
  add_chooser(words.file("week3.txt"));
  for (int run = 0; run < 2; ++run) {
    testing_support::Detached first = launch({"--check"});
    ASSERT_TRUE(first.wait_exit(10s));
  }
  std::ifstream in(home_.file("asked"));
  std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(asked.find("--filename=" + words.path() + "/\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find("*.txt"), std::string::npos) << asked;
}

TEST_F(Launcher, WithNoChooserItSaysWhatToDo) {
  if (testing_support::have_program("zenity")) GTEST_SKIP() << "zenity is installed on this machine";
  testing_support::Detached run = launch({});
  std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(run.err().find("Install zenity"), std::string::npos) << run.err();
  EXPECT_NE(run.err().find("Open With"), std::string::npos) << run.err();
}

// Every folder its own entry: folders whose names differ only in letters
// outside ASCII, and the home folder, each keep theirs. A folder with no list,
// or with a list whose Unix line ends run its words together, is warned of.
TEST_F(Launcher, AddToMenuGivesEveryFolderItsOwnEntryAndWarnsOfABadList) {
  struct Case {
    const char* folder;  // under the home folder; "" is the home folder
    const char* list;    // nullptr: none
    const char* warning;
  };
  const Case cases[] = {
      {"", "sun\r\n", nullptr},
      {"W\xC3\xB6rter", "sun\r\n", nullptr},
      {"W\xC3\xA4rter", "sun\r\n", nullptr},
      {"\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0", "sun\r\n", nullptr},
      {"\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82", nullptr, "has no wordlist.txt"},
      {"lf", "sun\nmoon\n", "line ends run its words together"},
  };
  std::vector<std::pair<std::string, std::string>> entries;  // entry, its folder
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string folder = home_.path() + (*c.folder ? "/" + std::string(c.folder) : "");
    std::filesystem::create_directories(folder);
    if (c.list) home_.write(std::string(c.folder) + (*c.folder ? "/" : "") + "wordlist.txt", c.list);
    testing_support::Detached add = launch({"--add-to-menu", folder, "3", "S"});
    std::optional<testing_support::ExitStatus> status = add.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << add.err();
    if (c.warning) EXPECT_NE(add.err().find(c.warning), std::string::npos) << add.err();
    else EXPECT_EQ(add.err(), "");
    std::string entry = add.out().substr(0, add.out().find('\n'));
    entries.emplace_back(entry, std::filesystem::canonical(folder).string());
    // Added again, the folder keeps the same entry.
    testing_support::Detached again = launch({"--add-to-menu", folder});
    ASSERT_TRUE(again.wait_exit(10s));
    EXPECT_EQ(again.out().substr(0, again.out().find('\n')), entry);
  }
  // Each entry, the home folder's first among them, still runs its own folder.
  for (const auto& [entry, folder] : entries) {
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\nPath=" + folder + "\n"), std::string::npos) << entry << ":\n" << text;
  }
}

// A menu entry of the tutor's own for a folder: started as the desktop
// starts it (its Exec in its Path), it shows that folder's words.
TEST_F(WindowDrill, AMenuEntryAddedForAFolderRunsTheDrillThere) {
  testing_support::TempDir home;
  dir_.write_words({"moon"});
  std::string bin = std::filesystem::path(MIRODANE).parent_path().string();
  std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.path()},
                                                          {"PATH", bin + ":/usr/bin:/bin"}};
  {
    testing_support::Detached add(
        testing_support::Launch{LAUNCHER, {"--add-to-menu", dir_.path(), "2", "S"}, "/", env});
    std::optional<testing_support::ExitStatus> added = add.wait_exit(10s);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->code, 0) << add.err();
  }
  std::string entry_path;
  for (const auto& f : std::filesystem::directory_iterator(home.path() + "/.local/share/applications"))
    entry_path = f.path().string();
  ASSERT_FALSE(entry_path.empty());
  if (testing_support::have_program("desktop-file-validate")) {
    EXPECT_TRUE(testing_support::run_x(xvfb_->display(), {"desktop-file-validate", entry_path}));
  }
  std::ifstream in(entry_path);
  std::string line, exec, path;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line.rfind("Path=", 0) == 0) path = line.substr(5);
  }
  EXPECT_EQ(path, std::filesystem::canonical(dir_.path()).string());
  std::istringstream words(exec);
  testing_support::Launch launch;
  words >> launch.program;
  for (std::string w; words >> w;) launch.args.push_back(w);
  EXPECT_EQ(launch.args, (std::vector<std::string>{"2", "S"}));
  launch.cwd = path;
  launch.env = {{"DISPLAY", xvfb_->display()}, {"SDL_AUDIODRIVER", "dummy"},
                {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}};
  run_ = std::make_unique<testing_support::Detached>(launch);
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 30s);
  ASSERT_TRUE(w) << run_->err();
  window_ = *w;
  expect_screen(card_screen("moon"));
  try_key("Escape");  // it ends the program, whose window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The console's own keys from X events: what a poll gives for each, as the
// console test driver shows it on row 1 ("KEY n: codes").
TEST_F(WindowDrill, KeysFromTheKeyboardAreThePcKeys) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"DISPLAY", xvfb_->display()}, {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}};
  run_ = std::make_unique<testing_support::Detached>(
      testing_support::Launch{CONSOLE_DEMO, {"card"}, dir_.path(), env});
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 30s);
  ASSERT_TRUE(w) << run_->err();
  window_ = *w;
  struct Case {
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {"minus", "45"},       {"plus", "43"},      {"a", "97"},           {"shift+a", "65"},
      {"F1", "0 59"},        {"shift+F1", "0 84"}, {"F12", "0 134"},      {"Up", "0 72"},
      {"ctrl+Left", "0 115"}, {"Home", "0 71"},   {"Return", "13"},      {"BackSpace", "8"},
      {"Tab", "9"},          {"ctrl+c", "3"},     {"alt+x", "0 45"},     {"KP_Subtract", "45"},
      {"space", "32"},       {"udiaeresis", "129"},
  };
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    key(c.key);
    std::string want = "KEY " + std::to_string(++count) + ": " + c.shown;
    want += std::string(40 - want.size(), ' ');
    std::optional<Image> img = testing_support::wait_for_picture(
        [&] { return shot(); }, [&](const Image& i) { return drill_screen(i)[0] == want; }, 15s);
    ASSERT_TRUE(img);
    EXPECT_EQ(drill_screen(*img)[0], want);
  }
  try_key("Escape");  // it ends the program, whose window may go before the key is up
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The same keystrokes through a real X server on other layouts: AltGr's
// characters on a German keyboard, a Cyrillic letter and the euro sign (no
// code page 437 form: "?"), and Alt chords that stay Alt.
TEST(WindowLayouts, AltGrTypesItsCharacterAndEveryLetterIsAKey) {
  if (!testing_support::have_program("Xvfb") || !testing_support::have_program("xdotool") ||
      !testing_support::have_program("xwd") || !testing_support::have_program("setxkbmap"))
    GTEST_SKIP() << "needs Xvfb, setxkbmap, xdotool and xwd";
  testing_support::Xvfb x(false, 1600, 1200);
  ASSERT_TRUE(x.up());
  testing_support::TempDir dir;
  testing_support::Detached run(testing_support::Launch{CONSOLE_DEMO, {"card"}, dir.path(),
                                        {{"DISPLAY", x.display()}, {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}});
  std::optional<std::string> w = testing_support::find_window(x.display(), run.pid(), 30s);
  ASSERT_TRUE(w) << run.err();
  std::string known = *w;
  auto window = [&] { return testing_support::live_window(x.display(), run.pid(), known); };
  struct Case {
    const char* layout;
    const char* key;
    const char* shown;
  };
  const Case cases[] = {
      {"de", "at", "64"},        {"de", "bar", "124"},       {"de", "asciitilde", "126"},
      {"de", "EuroSign", "63"},  {"de", "alt+q", "0 16"},    {"ru", "Cyrillic_zhe", "63"},
      {"us", "alt+x", "0 45"},
  };
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.key);
    ASSERT_TRUE(testing_support::run_x(x.display(), {"setxkbmap", c.layout}));
    ASSERT_TRUE(testing_support::type_key(x.display(), window(), c.key));
    std::string want = "KEY " + std::to_string(++count) + ": " + c.shown;
    want += std::string(40 - want.size(), ' ');
    std::optional<Image> img = testing_support::wait_for_picture(
        [&] { return testing_support::screenshot(x.display(), window()); },
        [&](const Image& i) { return drill_screen(i)[0] == want; }, 5s);
    ASSERT_TRUE(img);
    ASSERT_EQ(drill_screen(*img)[0], want);
  }
}

// SDL's dummy driver, frames from the dump: a console test driver run.
std::optional<Image> demo_frames(const std::string& mode, testing_support::TempDir& dir,
                                 const std::function<bool(const Image&)>& until,
                                 std::chrono::milliseconds timeout) {
  std::string dump = dir.file("frame.ppm");
  testing_support::Detached run(testing_support::Launch{CONSOLE_DEMO,
                                                        {mode},
                                                        dir.path(),
                                                        {{"SDL_VIDEODRIVER", "dummy"},
                                                         {"MIRODANE_SCREEN", "window"},
                                                         {"MIRODANE_TEST_WINDOW_DUMP", dump},
                                                         {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}});
  return testing_support::wait_for_picture([&] { return testing_support::read_ppm(dump); }, until,
                                           timeout);
}

TEST(WindowDummyDriver, EveryCodeShowsItsOwnGlyphInItsCell) {
  testing_support::TempDir dir;
  std::vector<std::string> want = blank_screen();
  for (int code = 0; code < 256; ++code) {
    bool control = code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
    bool blank = code == 0 || code == 32 || code == 255;
    if (!control && !blank) want[static_cast<std::size_t>(1 + code / 32)][static_cast<std::size_t>(code % 32)] = static_cast<char>(code);
  }
  std::optional<Image> img =
      demo_frames("glyphs", dir, [&](const Image& i) { return drill_screen(i) == want; }, 10s);
  ASSERT_TRUE(img);
  std::vector<std::string> got = drill_screen(*img);
  for (int code = 0; code < 256; ++code) {
    std::size_t r = static_cast<std::size_t>(1 + code / 32), c = static_cast<std::size_t>(code % 32);
    EXPECT_EQ(static_cast<unsigned char>(got[r][c]), static_cast<unsigned char>(want[r][c])) << "code " << code;
  }
}

// The canvas is filled with the background most cells have; the cells of
// another background are filled on top of it.
TEST(WindowDummyDriver, CellsOfAnotherBackgroundKeepTheirColour) {
  testing_support::TempDir dir;
  const platform::window::Rgb red{0xAA, 0x00, 0x00};
  // The middle of a cell, row and column from 1, at 1280x800 (32 x 32 cells).
  auto cell = [](const Image& i, int row, int column) { return i.at(column * 32 - 16, row * 32 - 16); };
  std::optional<Image> img = demo_frames(
      "backgrounds", dir, [&](const Image& i) { return cell(i, 5, 1) == red; }, 10s);
  ASSERT_TRUE(img);
  EXPECT_EQ(cell(*img, 5, 3), red);
  EXPECT_EQ(cell(*img, 5, 4), testing_support::blue);
  EXPECT_EQ(cell(*img, 4, 1), testing_support::blue);
  EXPECT_EQ(cell(*img, 25, 40), testing_support::blue);
}

TEST(WindowDummyDriver, BlinkingTextBlinksWhileTheProgramWaits) {
  testing_support::TempDir dir;
  std::string lit = "BLINK" + std::string(35, ' ');
  std::string dark(40, ' ');
  std::string dump = dir.file("frame.ppm");
  testing_support::Detached run(testing_support::Launch{CONSOLE_DEMO,
                                                        {"blink"},
                                                        dir.path(),
                                                        {{"SDL_VIDEODRIVER", "dummy"},
                                                         {"MIRODANE_SCREEN", "window"},
                                                         {"MIRODANE_TEST_WINDOW_DUMP", dump},
                                                         {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}});
  auto frame = [&] { return testing_support::read_ppm(dump); };
  auto row1 = [&](const Image& i) { return drill_screen(i)[0]; };
  for (int phase = 0; phase < 4; ++phase) {
    const std::string& want = phase % 2 == 0 ? lit : dark;
    std::optional<Image> img = testing_support::wait_for_picture(
        frame, [&](const Image& i) { return row1(i) == want; }, 5s);
    ASSERT_TRUE(img);
    EXPECT_EQ(row1(*img), want) << "phase " << phase;
  }
}

// Letters stay crisp: at a whole multiple of the canvas no pixel of the card
// is a blend of its colours; at other sizes only the last, fractional step
// is smoothed, so far fewer are than with smoothing all the way (46% at
// 1920x1080).
TEST(WindowDummyDriver, LettersAreScaledByWholePixelsAndSmoothedOnlyAtTheEnd) {
  struct Case {
    const char* size;
    double most_blended;  // of the lit pixels in the card's rows
  };
  const Case cases[] = {{"2560x1600", 0.0}, {"1920x1080", 0.30}, {"3840x2160", 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testing_support::TempDir dir;
    dir.write_words({"reading"});
    std::string dump = dir.file("frame.ppm");
    testing_support::Detached run(testing_support::drill_in(dir, {"9", "S"},
                                                            {{"SDL_VIDEODRIVER", "dummy"},
                                                             {"SDL_AUDIODRIVER", "dummy"},
                                                             {"MIRODANE_SCREEN", "window"},
                                                             {"MIRODANE_TEST_WINDOW_DUMP", dump},
                                                             {"MIRODANE_TEST_WINDOW_SIZE", c.size}}));
    std::optional<Image> img = testing_support::wait_for_picture(
        [&] { return testing_support::read_ppm(dump); },
        [&](const Image& i) { return drill_screen(i) == card_screen("reading"); }, 10s);
    ASSERT_TRUE(img) << run.err();
    int lit = 0, blended = 0;
    for (int y = img->h * 9 / 25; y < img->h * 14 / 25; ++y) {
      for (int x = 0; x < img->w; ++x) {
        const platform::window::Rgb p = img->at(x, y);
        if (p == testing_support::blue || p == testing_support::black) continue;
        ++lit;
        blended += p != testing_support::yellow;
      }
    }
    ASSERT_GT(lit, 0);
    EXPECT_LE(static_cast<double>(blended) / lit, c.most_blended) << blended << " of " << lit;
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.wait_exit(10s));
  }
}

// A screen is presented when the program next waits: the blank screen the
// silent drill replaces with its card at once costs no frame, so the first
// frame is the card; with the cue to play first, the blank screen is up
// while it plays.
TEST(WindowDummyDriver, TheFirstFrameIsTheScreenTheDrillFirstWaitsOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool first_frame_blank;
  };
  const Case cases[] = {{"silent: the card first", {"9", "S"}, false},
                        {"the cue first", {"9"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    dir.write_words({"reading"});
    const std::string log = dir.file("frames");
    testing_support::Detached run(testing_support::drill_in(dir, c.args,
                                                            {{"SDL_VIDEODRIVER", "dummy"},
                                                             {"SDL_AUDIODRIVER", "dummy"},
                                                             {"MIRODANE_SCREEN", "window"},
                                                             {"MIRODANE_TEST_WINDOW_FRAMES", log},
                                                             {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"}}));
    // Each line: the time, the CPU time and the cells with a glyph on them.
    std::vector<long long> filled;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((filled.empty() || filled.back() == 0) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      std::ifstream in(log);
      filled.clear();
      for (long long at = 0, cpu = 0, cells = 0; in >> at >> cpu >> cells;) filled.push_back(cells);
    }
    ASSERT_FALSE(filled.empty()) << run.err();
    ASSERT_GT(filled.back(), 0) << "no card presented";
    EXPECT_EQ(filled.front() == 0, c.first_frame_blank) << filled.size() << " frame(s)";
    kill(run.pid(), SIGTERM);
    ASSERT_TRUE(run.wait_exit(10s));
  }
}

// No X server at all: SDL's dummy driver, the frames read back from the
// dump, at a size that is no whole multiple of the canvas.
TEST(WindowDummyDriver, TheCardIsDrawnInTheRightCellsAndColoursAtAnyScale) {
  testing_support::TempDir dir;
  dir.write_words({"house"});
  std::string dump = dir.file("frame.ppm");
  testing_support::Detached run(testing_support::drill_in(dir, {"9", "S"},
                                                          {{"SDL_VIDEODRIVER", "dummy"},
                                                           {"SDL_AUDIODRIVER", "dummy"},
                                                           {"MIRODANE_TEST_WINDOW_DUMP", dump},
                                                           {"MIRODANE_TEST_WINDOW_SIZE", "1000x700"}}));
  std::optional<Image> img = testing_support::wait_for_picture(
      [&] { return testing_support::read_ppm(dump); },
      [&](const Image& i) { return drill_screen(i) == card_screen("house"); }, 10s);
  ASSERT_TRUE(img) << run.err();
  EXPECT_EQ(drill_screen(*img), card_screen("house"));
  // 1000x625 in the middle; the border colour above and below.
  EXPECT_EQ(img->at(500, 10), testing_support::black);
  EXPECT_EQ(img->at(500, 690), testing_support::black);
  EXPECT_EQ(img->at(500, 350), testing_support::blue);
  kill(run.pid(), SIGTERM);
  std::optional<testing_support::ExitStatus> status = run.wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

}  // namespace
