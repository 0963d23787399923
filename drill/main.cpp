// mirodane: a flash-word reading drill. Wires the chosen console, the sound
// device and the clock to the drill; every way out puts them back.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "console/console.h"
#include "drill/command_line.h"
#include "drill/cues.h"
#include "drill/list_check.h"
#include "drill/program.h"
#include "drill/random.h"
#include "drill/usage.h"
#include "drill/word_file.h"
#include "music/music.h"
#include "music/playback.h"
#include "platform/sound/audio.h"
#include "platform/clock.h"
#include "platform/console_choice.h"
#include "platform/sound/playback_watcher.h"
#include "platform/session.h"
#include "platform/libraries/versions.h"

namespace {

// The exit status when the terminal cannot show a card and blank it again.
constexpr int no_screen_status = 1;

// --help and --version answer on standard output alone: no terminal, no
// sound, no word list. Status 1 when that answer could not be written.
int answer_info(drill::InfoRequest info) {
  const std::string text = info == drill::InfoRequest::help
                               ? drill::usage_text()
                               : drill::version_text(platform::sound_library_version(),
                                                     platform::terminal_library_version());
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

// The exit status of --check when its table could not be written (a full
// disk, no standard output): apart from every verdict on the list, so a
// script never takes a lost table for one.
constexpr int check_unwritten_status = 2;

// --check reads the word list as the drill would; no terminal, no sound.
int check_word_list() {
  const drill::CheckReport report = drill::check_word_list(
      [] { return std::make_unique<drill::WordFile>(drill::WordFile::open()); });
  const bool written = std::fputs(report.out.c_str(), stdout) >= 0;
  const bool flushed = std::fflush(stdout) == 0;
  std::fputs(report.err.c_str(), stderr);
  return written && flushed ? report.status : check_unwritten_status;
}

// The word list for the line-end hint: the file the tutor chose when
// wordlist.txt is the launcher's link to it, each name as the terminal will
// be shown it.
drill::HintedList hinted_list() {
  const std::optional<drill::ListLink> link = drill::word_list_link();
  if (!link) return {};
  return {.target = link->target,
          .target_shown = platform::shown_on_terminal(link->target),
          .link = link->link,
          .link_shown = platform::shown_on_terminal(link->link)};
}

// The drill itself: the screen, the sound and the word list.
int run_drill(int argc, char** argv) {
  // Signal handlers first: before the terminal and the sound device start.
  platform::Session session;
  const std::string command_line = drill::command_line_text(argc, argv);

  // The sound libraries load on a thread of their own while the screen comes
  // up; the output opens when the first tune starts. The console's ports are
  // declared first so that they outlive the sound, whose ticks wake their
  // key waits.
  music::Playback playback;
  std::unique_ptr<platform::ConsolePorts> ports;
  std::unique_ptr<platform::AudioOutput> audio = platform::open_audio_at_first_start(
      playback, [] { console::raise_error(console::err::out_of_memory); });

  // The word list is read before the screen is taken (see ProgramPorts::loaded).
  const auto open_word_list = [] {
    return std::make_unique<drill::WordFile>(drill::WordFile::open());
  };
  drill::LoadedList word_list = drill::load_list(open_word_list);

  ports = platform::ConsolePorts::open();
  if (!ports->refusal().empty()) {
    std::fputs(ports->refusal().c_str(), stderr);
    return no_screen_status;
  }
  const console::Options console_options = ports->options();
  console::Console con(console_options);

  con.set_music_wait([&] { playback.wait_until_silent(); });
  // A tune's waits go on reading keys and serving the screen, and the main
  // thread is handed back when the tick it waits for has come: the tick wakes
  // the key wait's descriptor itself, or, for the window, a watcher thread
  // passes the wake on to SDL's event queue.
  // Without the descriptor or the watcher nothing would end those waits on
  // time: they then block on playback's signal alone.
  std::unique_ptr<platform::PlaybackWatcher> watcher;
  bool serve = false;
  if (platform::Waker* waker = ports->key_waker()) {
    serve = waker->fd() >= 0;
    if (serve) playback.wake_with(waker);
  } else {
    watcher = platform::PlaybackWatcher::start(playback, *console_options.keys);
    serve = watcher != nullptr;
  }
  if (serve) playback.serve_with([&](std::chrono::milliseconds t) { return con.serve(t); });

  platform::SystemClock clock;
  drill::Generator generator;
  music::Notation notation(playback);
  drill::CueTunes tunes(notation, generator, command_line);

  const drill::Outcome outcome = drill::run_program(
      {.console = con,
       .clock = clock,
       .generator = generator,
       .tunes = &tunes,
       .open_word_list = open_word_list,
       .loaded = &word_list,
       .start_sound =
           [&] {
             // Not even the steady-clock ticker's thread could be had.
             if (!audio) console::raise_error(console::err::out_of_memory);
             playback.program_start();
           },
       .end_sound =
           [&] {
             playback.program_end();
             if (audio) audio->close();
           },
       .screen_goes_away = ports->has_screen(),
       .hinted_list = hinted_list()},
      command_line);

  // Said again where a user started from the desktop can read it, then, as
  // always, on standard error (the journal, from a menu).
  ports->show_last_words(outcome.after_screen);
  ports->restore();
  session.replay_stderr();
  std::fputs(outcome.after_screen.c_str(), stderr);
  return outcome.status;
}

// The least stack the drill starts on: the terminal library's reading of a
// terminal description alone takes some 100 KiB of it (a limit of 96 KiB
// crashed there, 128 KiB ran), so a quarter of a MiB leaves room.
constexpr rlim_t least_stack = 256 * 1024;

// Fatal error 9007h, "Out of stack space": too little stack for the drill's
// code when the program starts (`ulimit -s 64`). Told on standard error, as
// no screen is up yet; nothing of the terminal has been touched.
std::optional<int> out_of_stack_space() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
      stack.rlim_cur >= least_stack)
    return std::nullopt;
  const console::RuntimeError error(console::err::out_of_stack_space,
                                    console::SourceLocation::current());
  std::string text = console::Console::report(error);
  std::erase(text, '\r');
  std::fputs(text.c_str() + (text.starts_with('\n') ? 1 : 0), stderr);
  return console::exit_status_for(error.code());
}

// Memory ran out where no screen could report it (before the console was
// made, or while its own error stop ran): the objects on the way out have
// put the terminal back, and the report goes to standard error.
int out_of_memory_report() {
  platform::Session::restore();
  platform::Session::replay_stderr();
  try {
    std::string text = console::Console::report(
        console::RuntimeError(console::err::out_of_memory, console::SourceLocation::current()));
    std::erase(text, '\r');
    std::fputs(text.c_str() + (text.starts_with('\n') ? 1 : 0), stderr);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stderr);
  }
  return console::err::out_of_memory;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const drill::InfoRequest info = drill::info_request(argc, argv);
    if (info == drill::InfoRequest::check) return check_word_list();
    if (info != drill::InfoRequest::none) return answer_info(info);
    if (std::optional<int> status = out_of_stack_space()) return *status;
    return run_drill(argc, argv);
  } catch (const std::bad_alloc&) {
    return out_of_memory_report();
  }
}
