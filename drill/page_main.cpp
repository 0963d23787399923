// mirodane in a browser page: wires the page's screen, keys, tick and chosen
// word list to the drill. The page calls these once its module has loaded.
#include <emscripten.h>

#include <cerrno>
#include <memory>
#include <string>

#include "console/console.h"
#include "drill/command_line.h"
#include "drill/cues.h"
#include "drill/list_check.h"
#include "drill/program.h"
#include "drill/random.h"
#include "drill/word_file.h"
#include "music/music.h"
#include "music/playback.h"
#include "platform/clock.h"
#include "platform/web/page.h"

namespace {

// The file the tutor chose on the start page, read where it lies in the page.
class ChosenWordList final : public drill::ByteSource {
 public:
  // No file chosen is the drill's missing wordlist.txt; a file the browser
  // cannot read any more (moved or deleted since it was chosen) fails as a
  // read does.
  ChosenWordList() {
    const long long size = platform::web::chosen_file_size();
    if (size == platform::web::no_file_chosen) console::raise_error(drill::open_error(ENOENT));
    if (size == platform::web::file_unreadable) console::raise_error(drill::read_error(EIO));
  }
  std::size_t read(std::span<std::uint8_t> into) override {
    const std::size_t n = platform::web::read_chosen_file(offset_, into);
    offset_ += n;
    return n;
  }

 private:
  std::uint64_t offset_ = 0;
};

std::string check_out, check_err, after_screen;

}  // namespace

// The --check report of the chosen file: its status; the table and summary,
// and the reason the drill would not run, from the two calls after it.
extern "C" EMSCRIPTEN_KEEPALIVE int mirodane_check() {
  const drill::CheckReport report =
      drill::check_word_list([] { return std::make_unique<ChosenWordList>(); });
  check_out = report.out;
  check_err = report.err;
  return report.status;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* mirodane_check_out() { return check_out.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* mirodane_check_err() { return check_err.c_str(); }

// One run of the drill with the given command-line text; gives its exit
// status. What the screen showed last (the error report) and the line-end
// hint are in mirodane_after_screen() afterwards.
extern "C" EMSCRIPTEN_KEEPALIVE int mirodane_run(const char* arguments) {
  const char* argv[] = {"mirodane", arguments};
  const std::string command_line = drill::command_line_text(2, argv);

  music::Playback playback;
  platform::web::PageTicker ticker(playback);
  platform::web::PageToneSink sound(playback, ticker);
  platform::web::PageScreen screen(&ticker);
  console::Console con({.display = &screen, .keys = &screen});
  con.set_music_wait([&] { playback.wait_until_silent(); });
  playback.serve_with([&](std::chrono::milliseconds t) { return con.serve(t); });

  platform::SystemClock clock;
  drill::Generator generator;
  music::Notation notation(sound);
  drill::CueTunes tunes(notation, generator, command_line);

  platform::web::drill_started();
  const drill::Outcome outcome = drill::run_program(
      {.console = con,
       .clock = clock,
       .generator = generator,
       .tunes = &tunes,
       .open_word_list = [] { return std::make_unique<ChosenWordList>(); },
       .start_sound = [&] { sound.stop(); },
       .end_sound = [&] { sound.stop(); },
       .screen_goes_away = true},
      command_line);
  after_screen = outcome.after_screen;
  return outcome.status;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* mirodane_after_screen() { return after_screen.c_str(); }
