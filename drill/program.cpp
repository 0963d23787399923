#include "drill/program.h"

#include <new>

#include "console/console.h"
#include "drill/list_check.h"

namespace drill {
namespace {

// The report as a line of its own on standard error: no CRs, no blank line
// before it.
std::string report_for_stderr(const console::RuntimeError& error) {
  std::string text;
  for (char c : console::Console::report(error))
    if (c != '\r') text += c;
  if (!text.empty() && text.front() == '\n') text.erase(0, 1);
  return text;
}

}  // namespace

LoadedList load_list(const std::function<std::unique_ptr<ByteSource>()>& open) {
  LoadedList list;
  try {
    list.file = open();
    list.words = load_word_table(*list.file, &list.shape);
  } catch (...) {
    list.error = std::current_exception();
  }
  return list;
}

Outcome run_program(const ProgramPorts& ports, std::string_view command_line) {
  console::Console& con = ports.console;
  // Exit hooks run in this order: the word list file, then the sound.
  std::unique_ptr<ByteSource> word_list;
  con.add_exit_hook([&] { word_list.reset(); });
  if (ports.end_sound) con.add_exit_hook(ports.end_sound);

  Outcome outcome;
  ListShape shape;
  auto stop = [&](const console::RuntimeError& error) {
    outcome.status = con.error_stop(error);
    if (error.code() != 0 && ports.screen_goes_away) outcome.after_screen = report_for_stderr(error);
  };
  try {
    if (ports.start_sound) ports.start_sound();
    prepare_screen(con);
    WordTable words;
    if (ports.loaded != nullptr) {
      word_list = std::move(ports.loaded->file);
      shape = ports.loaded->shape;
      if (ports.loaded->error) std::rethrow_exception(ports.loaded->error);
      words = std::move(ports.loaded->words);
    } else {
      word_list = ports.open_word_list();
      words = load_word_table(*word_list, &shape);
    }
    const DrillEnd end = run_drill({con, ports.clock, ports.generator, ports.tunes}, words,
                                   command_line);
    outcome.status = con.end_program();
    if (end == DrillEnd::no_word_to_show) {
      outcome.status = no_word_status;
      outcome.after_screen = no_word_message;
    }
  } catch (const console::RuntimeError& error) {
    stop(error);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the loading of words (which says "Out of
    // string space"): the drill's data, the screen's, a tune's.
    stop(console::RuntimeError(console::err::out_of_memory, console::SourceLocation::current()));
  }
  if (shape.joining_lfs > 0) outcome.after_screen += unix_line_ends_hint(ports.hinted_list);
  return outcome;
}

}  // namespace drill
