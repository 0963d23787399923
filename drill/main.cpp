// mirodane: a flash-word reading drill. Wires the terminal, the sound device
// and the clock to the drill, and makes sure every way out puts them back.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "drill/command_line.h"
#include "drill/cues.h"
#include "drill/drill.h"
#include "drill/random.h"
#include "drill/usage.h"
#include "drill/word_list.h"
#include "music/music.h"
#include "music/playback.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/screen_choice.h"
#include "platform/session.h"
#include "platform/stdio_ports.h"
#include "platform/terminal.h"
#include "platform/versions.h"
#include "platform/window/window.h"

namespace {

constexpr int no_word_status = 1;

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer on standard output alone: no terminal, no
  // sound, no word list. Status 1 when that answer could not be written.
  if (const drill::InfoRequest info = drill::info_request(argc, argv);
      info != drill::InfoRequest::none) {
    const std::string text =
        info == drill::InfoRequest::help
            ? drill::usage_text()
            : drill::version_text(platform::sound_library_version(),
                                  platform::terminal_library_version());
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }

  // Signal handlers first: before the terminal and the sound device start.
  platform::Session session;
  const std::string command_line = drill::command_line_text(argc, argv);

  // A run with no terminal at all (started from the desktop menu) gets a
  // window when a display opens; MIRODANE_SCREEN=window|terminal picks one.
  std::unique_ptr<platform::Window> window;
  if (platform::wants_window()) window = platform::Window::open(true);

  // The screen is up whenever the keyboard or the text is the terminal's, as
  // clearing and colours act on it even while the text goes elsewhere.
  const bool keys_from_terminal = !window && isatty(STDIN_FILENO);
  const bool text_to_terminal = !window && isatty(STDOUT_FILENO);
  std::unique_ptr<platform::Terminal> terminal;
  if (keys_from_terminal || text_to_terminal) terminal = platform::Terminal::open();

  platform::StdinKeys stdin_keys;
  std::optional<platform::StdoutText> stdout_text;
  // A terminal the screen could not open on still gets glyphs, never raw bytes.
  if (!window && (!terminal || !text_to_terminal)) stdout_text.emplace(text_to_terminal);
  console::KeySource& keys = window ? static_cast<console::KeySource&>(*window)
                             : (terminal && keys_from_terminal)
                                 ? static_cast<console::KeySource&>(*terminal)
                                 : stdin_keys;
  console::Display* display = window ? static_cast<console::Display*>(window.get()) : terminal.get();
  console::Console con(console::Options{display, &keys,
                                        stdout_text ? &*stdout_text : nullptr, 25});

  // Exit hooks run in this order: the word list file, then the sound.
  std::optional<drill::WordFile> word_file;
  con.add_exit_hook([&] {
    if (word_file) word_file->close();
  });

  music::Playback playback;
  std::unique_ptr<platform::AudioOutput> audio = platform::open_audio(playback);
  playback.program_start();
  con.add_exit_hook([&] {
    playback.program_end();
    audio->close();
  });
  con.set_music_wait([&] { playback.wait_until_silent(); });

  platform::SystemClock clock;
  drill::Generator generator;
  music::Notation notation(playback);
  drill::CueTunes tunes(notation, generator, command_line);

  int status = 0;
  std::string report;
  bool no_word = false;
  try {
    drill::prepare_screen(con);
    word_file.emplace(drill::WordFile::open());
    const drill::WordTable words = drill::load_word_table(*word_file);
    drill::run_drill({con, clock, generator, &tunes}, words, command_line);
    status = con.end_program();
  } catch (const console::RuntimeError& error) {
    if (error.code() != 0) report = console::Console::report(error);
    status = con.error_stop(error);
  } catch (const drill::NoWordToShow&) {
    no_word = true;
    status = con.end_program();
  }

  if (terminal) terminal->restore();
  if (window) window->close();
  session.replay_stderr();
  // The screen with the report is gone now; say it once more where it stays.
  if (!report.empty() && (terminal || window)) {
    std::string text;
    for (char c : report)
      if (c != '\r') text += c;
    std::fputs(text.c_str() + (text[0] == '\n' ? 1 : 0), stderr);
  }
  if (no_word) {
    std::fputs("mirodane: wordlist.txt has no word to show (slots 1 to 200 are empty)\n", stderr);
    status = no_word_status;
  }
  return status;
}
