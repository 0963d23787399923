// The drill in its window, as the desktop starts it: no terminal, standard
// input /dev/null. On a private X server with keys from xdotool and
// screenshots read back cell by cell, and on SDL's dummy driver with its
// frames dumped to a file.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drill/drill.h"
#include "drill_screen.h"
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
    std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 10s);
    ASSERT_TRUE(w) << "no window; stderr: " << run_->err();
    window_ = *w;
  }

  std::optional<Image> shot() { return testing_support::screenshot(xvfb_->display(), window_); }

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
    return testing_support::run_x(xvfb_->display(), {"xdotool", "key", "--window", window_, name})
        .has_value();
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
  key("Escape");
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
      testing_support::run_x(xvfb_->display(), {"xdotool", "windowsize", window_, "1000", "500"}));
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
  key("Escape");  // answers once the card has gone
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
      testing_support::run_x(xvfb_->display(), {"xdotool", "windowsize", window_, "1000", "500"}));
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
  key("Escape");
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
  // loaded machine (a sanitizer build takes seconds to open its window).
  testing_support::Detached run(testing_support::drill_in(
      dir, {"15", "S"}, {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}}));
  std::optional<std::string> w = testing_support::find_window(x.display(), run.pid(), 10s);
  ASSERT_TRUE(w) << run.err();
  auto shot = [&] { return testing_support::screenshot_via_root(x.display(), *w); };
  // Full screen and the card in it: the card may be drawn in the window
  // before the window manager has made it full screen.
  std::optional<Image> img = testing_support::wait_for_picture(
      shot,
      [&](const Image& i) {
        return i.w == 1280 && i.h == 1024 && drill_screen(i) == card_screen("sun");
      },
      20s);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 1280);
  EXPECT_EQ(img->h, 1024);
  EXPECT_EQ(drill_screen(*img), card_screen("sun"));
  ASSERT_TRUE(
      testing_support::run_x(x.display(), {"xdotool", "key", "--window", *w, "alt+Return"}));
  // A window wholly on the screen now: read by itself.
  img = testing_support::wait_for_picture(
      [&] { return testing_support::screenshot(x.display(), *w); },
      [&](const Image& i) { return i.w < 1280 && drill_screen(i) == card_screen("sun"); }, 20s);
  ASSERT_TRUE(img);
  EXPECT_LT(img->w, 1280);
  EXPECT_EQ(drill_screen(*img), card_screen("sun"));
  // The close button, through the window manager (its Alt+F4): the end of
  // input, a normal end once the card's time is over.
  ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "windowactivate", "--sync", *w}));
  ASSERT_TRUE(testing_support::run_x(x.display(), {"xdotool", "key", "alt+F4"}));
  std::optional<testing_support::ExitStatus> status = run.wait_exit(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(run.out(), "") << "no raw bytes of the card on standard output";
}

// From the menu with a folder of words: the launcher runs the drill there.
TEST_F(WindowDrill, TheMenuLauncherRunsTheDrillInTheFolderItIsGiven) {
  dir_.write_words({"tree"});
  std::string bin = std::filesystem::path(MIRODANE).parent_path().string();
  testing_support::Launch launch{LAUNCHER,
                                 {dir_.file("wordlist.txt"), "2", "S"},
                                 "/",
                                 {{"DISPLAY", xvfb_->display()},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"MIRODANE_TEST_WINDOW_SIZE", "1280x800"},
                                  {"PATH", bin + ":/usr/bin:/bin"}}};
  run_ = std::make_unique<testing_support::Detached>(launch);
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 10s);
  ASSERT_TRUE(w) << run_->err();
  window_ = *w;
  expect_screen(card_screen("tree"));
  key("Escape");
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(15s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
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
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 10s);
  ASSERT_TRUE(w) << run_->err();
  window_ = *w;
  expect_screen(card_screen("moon"));
  key("Escape");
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
  std::optional<std::string> w = testing_support::find_window(xvfb_->display(), run_->pid(), 10s);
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
        [&] { return shot(); }, [&](const Image& i) { return drill_screen(i)[0] == want; }, 5s);
    ASSERT_TRUE(img);
    EXPECT_EQ(drill_screen(*img)[0], want);
  }
  key("Escape");
  std::optional<testing_support::ExitStatus> status = run_->wait_exit(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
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
