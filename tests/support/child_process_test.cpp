// The child runs every end-to-end test relies on: what the child inherits,
// and that its input goes in and both outputs and its status come back.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

using testing_support::Launch;
using namespace std::chrono_literals;

constexpr const char* desktop_variables[] = {
    "LINES",           "COLUMNS",         "ESCDELAY",        "TERM",
    "DISPLAY",         "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "MIRODANE_SCREEN",
    "MIRODANE_TEST_WINDOW_SIZE", "PULSE_SERVER", "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR"};

TEST(ChildRun, InheritsNoTerminalSizeTypeWindowChoiceOrSoundServer) {
  // As if the tests ran in a terminal on a desktop.
  for (const char* name : desktop_variables) setenv(name, "1", 1);
  setenv("LC_ALL", "POSIX", 1);
  auto r = testing_support::run_piped(Launch{"env", {}, "", {{"SDL_AUDIODRIVER", "disk"}}}, "");
  ASSERT_TRUE(r.status && r.status->exited) << r.err;
  const std::string env = "\n" + r.out;
  for (const char* name : desktop_variables)
    EXPECT_EQ(env.find("\n" + std::string(name) + "="), std::string::npos) << name;
  EXPECT_NE(env.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nSDL_AUDIODRIVER=disk\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nPATH="), std::string::npos) << env;
}

// A runner started as a background job ignores Ctrl-C and Ctrl-\; the
// child still gets every signal at its default, none blocked.
TEST(ChildRun, StartsWithNoSignalIgnoredOrBlocked) {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  auto r = testing_support::run_piped(Launch{"cat", {"/proc/self/status"}, "", {}}, "");
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
  ASSERT_TRUE(r.status && r.status->exited) << r.err;
  EXPECT_NE(r.out.find("\nSigIgn:\t0000000000000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << r.out;
}

TEST(ChildRun, InputGoesInAndOutputsAndStatusComeBack) {
  testing_support::TempDir dir;
  // More input than a pipe holds, so feeding and reading must interleave.
  const std::string input(300'000, 'x');
  auto r = testing_support::run_piped(
      Launch{"/bin/sh", {"-c", "cat; pwd >&2; exit 3"}, dir.path(), {}}, input, 20s);
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.status->exited);
  EXPECT_EQ(r.status->code, 3);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(std::filesystem::path(r.err.substr(0, r.err.find('\n'))),
            std::filesystem::canonical(dir.path()));
}

TEST(ChildRun, AChildThatOutlivesTheTimeoutIsKilledWithNoStatus) {
  auto r =
      testing_support::run_detached(Launch{"/bin/sleep", {"30"}, "", {}}, testing_support::Input{},
                                    testing_support::Output::captured, 300ms);
  EXPECT_FALSE(r.status);
}

TEST(TempFolder, GoesWithEverythingInItEvenWithoutPermissions) {
  std::string path;
  {
    testing_support::TempDir dir;
    path = dir.path();
    std::filesystem::create_directory(dir.file("locked"));
    dir.write("locked/wordlist.txt", "cat\r\n");
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::none);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
