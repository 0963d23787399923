// The sound device let go while the drill waits for a key and opened again
// by the next cue: from the key typed to the cue's first note reaching the
// recording, and the card against its cue's return point after that wait.
// On SDL's disk driver (a drained FIFO), and with SDL_AUDIODRIVER naming
// pulseaudio (the drill's server output, on a private server) and alsa (the
// drill's ALSA output, routed to that server through ALSA's pulse plugin, an
// ALSA configuration of the benchmark's own).
//
//   device_reopen [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "heard_card.h"

namespace {

using namespace std::chrono_literals;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Measure>
void report(const char* name, int runs, Measure measure) {
  std::vector<double> key_to_note, first, after_idle;
  for (int i = 0; i < runs; ++i) {
    const testing_support::HeardCards r = measure();
    if (!r.ok) {
      std::printf("%-38s run %d: %s\n", name, i, r.why.c_str());
      continue;
    }
    key_to_note.push_back(r.key_to_first_note_ms);
    first.push_back(r.first_ms);
    after_idle.push_back(r.after_idle_ms);
  }
  if (key_to_note.empty()) return;
  std::printf("%-38s key to first note after the reopen %5.1f ms (min %5.1f, max %5.1f); "
              "card minus return point: first %+6.1f ms, after the reopen %+6.1f ms "
              "(medians of %zu)\n",
              name, median(key_to_note), *std::min_element(key_to_note.begin(), key_to_note.end()),
              *std::max_element(key_to_note.begin(), key_to_note.end()), median(first),
              median(after_idle), key_to_note.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("2.5 s waits for the key (the device is let go after 1 s of silence); the disk "
              "driver's samples are timed as they reach the FIFO, a server's at its sink\n");
  report("SDL disk driver", runs, [] { return testing_support::measure_disk_heard_cards(2500ms); });

  testing_support::PulseServer server;
  if (!server.running()) {
    std::printf("SDL_AUDIODRIVER=pulseaudio and alsa: skipped, the private PulseAudio server did not "
                "start\n%s\n",
                server.log().c_str());
    return 0;
  }
  report("SDL_AUDIODRIVER=pulseaudio, private server", runs, [&] {
    return testing_support::measure_heard_cards(server, 2500ms,
                                                {{"SDL_AUDIODRIVER", "pulseaudio"}});
  });

  const std::string plugin_dir = "/usr/lib/" MIRODANE_MULTIARCH "/alsa-lib";
  if (!std::filesystem::exists(plugin_dir + "/libasound_module_pcm_pulse.so")) {
    std::printf("SDL_AUDIODRIVER=alsa: skipped, ALSA's pulse plugin is not installed "
                "(libasound2-plugins)\n");
    return 0;
  }
  // The system's ALSA configuration, then the default device sent to the
  // server that PULSE_SERVER names.
  testing_support::TempDir conf_dir;
  const std::string conf = conf_dir.file("asound.conf");
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                         "pcm.!default { type pulse }\n"
                         "ctl.!default { type pulse }\n";
  report("SDL_AUDIODRIVER=alsa, pulse plugin", runs, [&] {
    return testing_support::measure_heard_cards(
        server, 2500ms, {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", conf}});
  });
  return 0;
}
