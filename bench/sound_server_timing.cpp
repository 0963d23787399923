// On private PulseAudio and PipeWire servers (null sink; the monitor recorded
// through libpulse on PulseAudio, through PipeWire's own capture on
// PipeWire): when the card comes up against the heard return point of its
// cue, over many runs, with the stream fresh and after an idle wait that stops
// it, and when the praise screen starts waiting for its key; the same through
// the drill's ALSA output and with SDL_AUDIODRIVER naming SDL's drivers; and the CPU the drill
// takes while a tune plays, on the server and with no device at all.
//
//   sound_server_timing [runs] [word...]   (all paths when no word is given;
//                                          a word that is a path's whole name
//                                          picks that path, another every path
//                                          whose name holds it, say "ALSA";
//                                          "no device" the last figure)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "heard_card.h"
#include "process_cpu.h"

namespace {

using namespace std::chrono_literals;

void print_spread(const char* what, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  double worst = 0;
  for (double m : ms) worst = std::max(worst, std::abs(m));
  std::printf("%-34s median %+6.1f ms, min %+6.1f, max %+6.1f, worst |%.1f| ms\n", what,
              ms[ms.size() / 2], ms.front(), ms.back(), worst);
}

// CPU share of the drill's process over the first cue (it starts at once).
double cue_cpu_percent(const testing_support::Launch& launch) {
  testing_support::PtySession s(launch);
  std::this_thread::sleep_for(50ms);
  const long long before = bench::cpu_ns(s.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(600ms);  // every cue sounds longer than this before its card
  const long long after = bench::cpu_ns(s.pid());
  const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  return 100.0 * static_cast<double>(after - before) / wall;
}

// A way for the drill's sound to reach the server: the drill's own output to
// it, or the sound card (ALSA's pulse plugin) through the drill's ALSA
// output or one of SDL's drivers.
struct Path {
  const char* name;
  testing_support::PulseServer::Kind kind;
  enum class Via { server, alsa_card, sdl_pulseaudio, sdl_alsa } via;
  bool praise;  // the praise key wait measured too
};

void measure(const Path& path, int runs) {
  testing_support::PulseServer server(path.kind);
  if (!server.running()) {
    std::printf("%s: the server could not start; nothing measured\n%s\n", path.name,
                server.log().c_str());
    return;
  }
  testing_support::TempDir conf;
  testing_support::Env extra;
  if (path.via == Path::Via::alsa_card || path.via == Path::Via::sdl_alsa)
    extra = testing_support::alsa_through_pulse(server, conf);
  if (path.via == Path::Via::sdl_alsa) extra.push_back({"SDL_AUDIODRIVER", "alsa"});
  if (path.via == Path::Via::sdl_pulseaudio) extra.push_back({"SDL_AUDIODRIVER", "pulseaudio"});
  std::vector<double> first, after_idle, key_to_note, praise;
  long long worst_spread = 0;
  for (int i = 0; i < runs; ++i) {
    const testing_support::HeardCards r = testing_support::measure_heard_cards(server, 2500ms, extra);
    if (!r.ok) {
      std::printf("run %d: %s\n", i, r.why.c_str());
      continue;
    }
    first.push_back(r.first_ms);
    after_idle.push_back(r.after_idle_ms);
    key_to_note.push_back(r.key_to_first_note_ms);
    worst_spread = std::max(worst_spread, r.spread_us);
    if (!path.praise) continue;
    const testing_support::HeardPraise p = testing_support::measure_heard_praise(server, extra);
    if (p.ok) {
      praise.push_back(p.key_wait_ms);
    } else {
      std::printf("run %d: %s\n", i, p.why.c_str());
    }
  }
  std::printf("%s: card minus heard return point, %zu runs (goal: worst within 3 ms):\n",
              path.name, first.size());
  print_spread("  fresh stream", first);
  print_spread("  after a 2.5 s idle wait", after_idle);
  print_spread("  praise key wait vs 916 ticks before the jingle's end", praise);
  print_spread("key typed to the next cue heard", key_to_note);
  if (path.kind == testing_support::PulseServer::Kind::pipewire) {
    std::printf("measurement: PipeWire's own capture, each cycle's graph time (steps exact to "
                "%lld us); the card is seen through the pty within about 1 ms\n",
                worst_spread);
  } else {
    std::printf("measurement: the monitor's time mapping holds within %.2f ms (worst run); the "
                "card is seen through the pty within about 1 ms\n",
                static_cast<double>(worst_spread) / 1000.0);
  }
  if (path.via != Path::Via::server) return;
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  std::printf("CPU while the cue plays on %s: %.2f%% of a core\n", path.name,
              cue_cpu_percent(testing_support::drill_in(dir, {"1"}, server.client_env())));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  // The paths picked by the words after the run count, so that a few
  // processes can measure them side by side.
  const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
  std::vector<std::string> all_names;
  const auto chosen = [&](const std::string& name) {
    if (words.empty()) return true;
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      if (w == name) return true;
      const bool whole_name = std::find(all_names.begin(), all_names.end(), w) != all_names.end();
      return !whole_name && name.find(w) != std::string::npos;
    });
  };
  using Kind = testing_support::PulseServer::Kind;
  using Via = Path::Via;
  const Path paths[] = {
      {"PulseAudio", Kind::pulseaudio, Via::server, true},
      {"PipeWire", Kind::pipewire, Via::server, true},
      {"ALSA output through the pulse plugin (PulseAudio)", Kind::pulseaudio, Via::alsa_card, true},
      {"ALSA output through the pulse plugin (PipeWire)", Kind::pipewire, Via::alsa_card, true},
  };
  // SDL_AUDIODRIVER naming SDL's drivers for the same servers: the drill
  // plays there on its own outputs, which know their delay; a few runs show
  // that a user who names a driver gets the same timing.
  const Path sdl_paths[] = {
      {"SDL_AUDIODRIVER=pulseaudio on PulseAudio", Kind::pulseaudio, Via::sdl_pulseaudio, false},
      {"SDL_AUDIODRIVER=pulseaudio on PipeWire", Kind::pipewire, Via::sdl_pulseaudio, false},
      {"SDL_AUDIODRIVER=alsa through the pulse plugin (PulseAudio)", Kind::pulseaudio, Via::sdl_alsa,
       false},
  };
  for (const Path& path : paths) all_names.emplace_back(path.name);
  for (const Path& path : sdl_paths) all_names.emplace_back(path.name);
  for (const Path& path : paths) {
    if (chosen(path.name)) measure(path, runs);
  }
  for (const Path& path : sdl_paths) {
    if (chosen(path.name)) measure(path, std::min(runs, 3));
  }
  if (!words.empty() && std::find(words.begin(), words.end(), "no device") == words.end()) return 0;
  testing_support::TempDir dir;
  dir.write_words({"cat"});
  std::printf("CPU while the cue plays with no device: %.2f%% of a core\n",
              cue_cpu_percent(testing_support::drill_in(dir, {"1"}, {{"SDL_AUDIODRIVER", "none-such"}})));
  return 0;
}
