// Where a driver named in SDL_AUDIODRIVER sends the tones: a system the drill
// has its own output for goes to that output (it knows its delay), anything
// else to SDL as named.
#include <gtest/gtest.h>

#include "platform/sound/audio.h"

namespace {

using platform::SoundRoute;

TEST(SoundRoute, NamedDriversGoToTheOutputThatKnowsItsDelay) {
  const struct {
    const char* driver;
    SoundRoute route;
  } cases[] = {
      {"", SoundRoute::any},
      {"pulseaudio", SoundRoute::server},
      {"pulse", SoundRoute::server},
      {"pipewire", SoundRoute::server},
      {"PulseAudio", SoundRoute::server},  // SDL matches names in any case
      {"alsa", SoundRoute::card},
      {"ALSA", SoundRoute::card},
      {"disk", SoundRoute::sdl},
      {"dummy", SoundRoute::sdl},
      {"jack", SoundRoute::sdl},
      {"alsa2", SoundRoute::sdl},
      {"pulseaudio,alsa", SoundRoute::sdl},  // a list is SDL's to try in its order
      {"none-such", SoundRoute::sdl},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::sound_route(c.driver), c.route) << '"' << c.driver << '"';
}

}  // namespace
