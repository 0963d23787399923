// A real-time SDL device that cannot be had again after it was let go:
// SDL's alsa driver, opened as the SDL output itself (the chooser sends that
// driver to its own ALSA output), through ALSA's pulse plugin to a private
// server that the plugin is then pointed away from. The tune runs on the
// clock; once the device is back, the waits end when the device's ticks are
// heard, the ticks the clock ran in between counted out of its sample grid.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "music/playback.h"
#include "platform/sound/audio.h"
#include "platform/sound/sdl_output.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace {

using music::RequestKind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Streams the server is playing for its clients.
int sink_inputs(const testing_support::PulseServer& server) {
  const std::string command = "PULSE_SERVER='" + server.server() +
                              "' pactl list short sink-inputs 2>/dev/null | wc -l";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  int n = -1;
  if (std::fscanf(p, "%d", &n) != 1) n = -1;
  pclose(p);
  return n;
}

// Plays `ticks` ticks of tone and returns how long until the end was heard.
Clock::duration play(music::Playback& p, std::uint16_t ticks) {
  const auto start = Clock::now();
  // A counted entry lasts its duration times 1.5 ticks.
  p.queue({RequestKind::counted, 440, static_cast<std::uint16_t>(ticks * 2 / 3)});
  p.start();
  p.foreground_wait();
  p.wait_until_silent();
  return Clock::now() - start;
}

// A private server, ALSA's pulse plugin, and this process's environment sent
// there with an ALSA configuration of the test's own; put back at the end.
class DeviceFallback : public testing::Test {
 protected:
  void SetUp() override {
    const std::string plugin =
        "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib/libasound_module_pcm_pulse.so";
    if (!std::filesystem::exists(plugin)) GTEST_SKIP() << "no ALSA pulse plugin (libasound2-plugins)";
    if (!server_.running()) GTEST_SKIP() << "the sound server could not start: " << server_.log();
    for (const auto& [name, value] : server_.client_env()) setenv(name.c_str(), value.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name :
         {"PULSE_SERVER", "XDG_RUNTIME_DIR", "SDL_AUDIODRIVER", "ALSA_CONFIG_PATH", "AUDIODEV"})
      unsetenv(name);
  }
  // ALSA's devices: the system's, then `devices`.
  void alsa_devices(const std::string& devices) {
    const std::string conf = dir_.file("asound.conf");
    std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n" << devices;
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  }

  testing_support::PulseServer server_;
  testing_support::TempDir dir_;
};

TEST_F(DeviceFallback, AfterTheClockStoodInTheDevicesWaitsEndWhenItsTicksAreHeard) {
  alsa_devices("pcm.!default { type pulse }\nctl.!default { type pulse }\n");
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  {
    music::Playback p;
    ASSERT_TRUE(platform::load_sdl_quietly());
    std::thread quitting;
    auto audio = platform::open_sdl_output(p, quitting);
    if (quitting.joinable()) quitting.join();
    ASSERT_TRUE(audio) << "SDL's alsa driver did not open";
    ASSERT_EQ(audio->driver(), "alsa");
    p.program_start();
    // 600 ticks (about 1 s) is the whole of what a miscounted wait would add.
    constexpr std::uint16_t long_tune = 600;
    const auto long_tune_time = std::chrono::microseconds(long_tune * 2048 * 1'000'000LL / 1193182);
    play(p, 30);
    std::this_thread::sleep_for(1500ms);  // a second of silence and more
    EXPECT_EQ(sink_inputs(server_), 0) << "the idle device was not let go";

    setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    const auto on_clock = play(p, long_tune);
    EXPECT_GE(on_clock, long_tune_time) << "the ticks ran faster than the clock";
    setenv("PULSE_SERVER", server_.server().c_str(), 1);

    // Back on the device: the end of a 30-tick tune is heard within a few
    // buffers, not 600 ticks later.
    const auto back = play(p, 30);
    EXPECT_EQ(sink_inputs(server_), 1) << "the device did not come back";
    EXPECT_LT(back, long_tune_time / 2)
        << std::chrono::duration<double, std::milli>(back).count() << " ms";
    p.program_end();
    audio->close();
  }
}

// SDL_AUDIODRIVER naming a system the drill has its own output for: the
// tones go to that output, to the same place SDL's driver would send them
// (for alsa, the device AUDIODEV names; the default here does not open).
TEST_F(DeviceFallback, NamedDriversPlayWhereSdlWouldOnTheDrillsOwnOutputs) {
  alsa_devices("pcm.!default { type hw card 99 }\n"
               "pcm.toserver { type pulse server \"" + server_.server() + "\" }\n");
  setenv("AUDIODEV", "toserver", 1);
  const struct {
    const char* driver;
    const char* output;
  } cases[] = {{"pulseaudio", "pulse"}, {"pipewire", "pulse"}, {"alsa", "alsa direct"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    music::Playback p;
    auto audio = platform::open_audio(p);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->driver(), c.output);
    p.program_start();
    p.queue({RequestKind::counted, 440, 60});  // about 150 ms
    p.start();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(sink_inputs(server_), 1) << "the tune is not played on the server";
    p.program_end();
    audio->close();
  }
}

}  // namespace
