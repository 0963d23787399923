// The play call: reads a tune string once, left to right, and turns its notes
// and pauses into tone requests for the sound queue.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/runtime_error.h"
#include "music/music.h"

namespace music {
namespace {

// Octave 6, C to B, in whole hertz (equal temperament on A = 7040 Hz). Every
// lower octave is derived from it by halving with halves rounded up.
constexpr std::array<int, 12> top_octave_hz = {4186, 4435, 4699, 4978, 5274, 5588,
                                               5920, 6272, 6645, 7040, 7459, 7902};

// Natural semitone (C = 1 ... B = 12) of the note letters A to G.
constexpr std::array<int, 7> natural_semitone = {10, 12, 1, 3, 5, 6, 8};

constexpr int top_octave = 6;
constexpr int longest_length = 64;
constexpr int last_note_number = 84;
// Base duration in duration units: 240 / (T x n) seconds at 1/400 s a unit.
constexpr int whole_note_units = 96000;
// Digits a number may have; past the last one only blanks may close the string.
constexpr int most_digits = 5;

constexpr int end_of_text = -1;

[[noreturn]] void illegal() { console::raise_error(console::err::illegal_function_call); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return c >= 'A' && c <= 'Z'; }

int frequency_of(int octave, int semitone) {
  int top = top_octave_hz[static_cast<std::size_t>(semitone - 1)];
  int k = top_octave - octave;
  if (k == 0) return top;
  return (top + (1 << (k - 1))) >> k;
}

// Hands out the tune's characters with blanks and tabs skipped and letters
// folded to upper case, and can step back over the one handed out last.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  int next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    last_ = pos_;
    if (pos_ == text_.size()) return end_of_text;
    auto c = static_cast<unsigned char>(text_[pos_++]);
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  }
  void step_back() { pos_ = last_; }
  std::size_t position() const { return pos_; }
  void go_to(std::size_t position) { pos_ = last_ = position; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_ = 0;
};

enum class Step { done, queue_full, end };

// One play call's reading: the reader, the note flag and the commands.
class TuneRun {
 public:
  TuneRun(std::string_view tune, NotationState& state, ToneSink& sink)
      : reader_(tune), state_(state), sink_(sink) {}

  // Reads the whole tune, waiting whenever the queue is full, then makes the
  // call's last stop.
  void run() {
    for (;;) {
      std::size_t command_start = reader_.position();
      Step step = command();
      if (step == Step::end) break;
      if (step == Step::queue_full) {
        // The refused command is read again from its start once the queue has
        // room; starting an idle playback is what makes room.
        reader_.go_to(command_start);
        stop();
        if (!sink_.busy()) sink_.start();
      }
    }
    stop();
    if (state_.foreground) sink_.foreground_wait();
  }

 private:
  // Playback starts at the call's first stop, so a tune that fits is queued
  // whole before its first tone sounds.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    if (note_flag_) sink_.start();
  }

  Step command() {
    int c = reader_.next();
    if (c >= 'A' && c <= 'G') return note(natural_semitone[static_cast<std::size_t>(c - 'A')]);
    switch (c) {
      case end_of_text:
        return Step::end;
      case 'N':
        return note_number();
      case 'O':
        state_.octave = number(0, top_octave);
        return Step::done;
      case '<':
        if (state_.octave > 0) --state_.octave;
        return Step::done;
      case '>':
        if (state_.octave < top_octave) ++state_.octave;
        return Step::done;
      case 'L':
        state_.default_length = number(1, longest_length);
        return Step::done;
      case 'T':
        state_.tempo = number(32, 255);
        return Step::done;
      case 'P':
        return pause();
      case 'M':
        mode();
        return Step::done;
      // "X" would play a variable of the calling program. This program has no
      // such variables and its tunes never use the form, so it is no command.
      default:
        illegal();
    }
  }

  // --- numbers -------------------------------------------------------------

  // Digits up to the first non-digit; a ";" closing them is consumed. No
  // digits at all make 0.
  int digits() {
    int value = 0;
    for (int count = 0;;) {
      int c = reader_.next();
      if (c == end_of_text) return value;
      if (!is_digit(c)) {
        if (c != ';') reader_.step_back();
        return value;
      }
      value = value * 10 + (c - '0');
      if (++count == most_digits) {
        if (reader_.next() != end_of_text) illegal();
        return value;
      }
    }
  }

  // The number after "N", "O", "L", "T" or "P", checked against [low, high].
  int number(int low, int high) {
    int c = reader_.next();
    // A letter here would begin the next command: the number is missing.
    if (c == end_of_text || is_letter(c)) illegal();
    bool negative = false;
    while (c == '+' || c == '-') {
      if (c == '-') negative = true;
      c = reader_.next();
      if (c == end_of_text) illegal();
    }
    // "=" would take the number from a variable of the calling program, which
    // this program does not have.
    if (c == '=') illegal();
    reader_.step_back();
    int value = digits();
    if (negative) value = -value;
    if (value < low || value > high) illegal();
    return value;
  }

  // --- notes and pauses ----------------------------------------------------

  Step note(int semitone) {
    int c = reader_.next();
    if (c == '#' || c == '+') {
      if (semitone == 5 || semitone == 12) illegal();  // E and B have no sharp
      ++semitone;
    } else if (c == '-') {
      if (semitone == 1 || semitone == 6) illegal();  // C and F have no flat
      --semitone;
    } else if (c != end_of_text) {
      reader_.step_back();
    }
    return sounding_note(frequency_of(state_.octave, semitone));
  }

  Step note_number() {
    int n = number(0, last_note_number);
    if (n == 0) return queue_pause(duration(note_length()));
    return sounding_note(frequency_of((n - 1) / 12, (n - 1) % 12 + 1));
  }

  Step pause() {
    int length = number(0, longest_length);
    if (length == 0) return Step::done;
    return queue_pause(duration(length));
  }

  // The length after a note: digits, or nothing for the default length; a ";"
  // right after the note or its sign is consumed.
  int note_length() {
    int c = reader_.next();
    int length = 0;
    if (is_digit(c)) {
      reader_.step_back();
      length = digits();
      if (length > longest_length) illegal();
    } else if (c != ';' && c != end_of_text) {
      reader_.step_back();
    }
    return length == 0 ? state_.default_length : length;
  }

  // Base duration of the length plus its dots, each dot adding half of what
  // the one before it added.
  int duration(int length) {
    int total = whole_note_units / (state_.tempo * length);
    for (int added = total;;) {
      int c = reader_.next();
      if (c != '.') {
        if (c != end_of_text) reader_.step_back();
        return total;
      }
      added /= 2;
      total += added;
    }
  }

  Step sounding_note(int frequency) {
    int d = duration(note_length());
    int sounding = d;
    int gap = 0;
    switch (state_.articulation) {
      case Articulation::normal:
        sounding = 7 * d / 8;
        gap = d / 8;
        break;
      case Articulation::legato:
        break;
      case Articulation::staccato:
        sounding = 3 * d / 4;
        gap = d / 4;
        break;
    }
    // When only the gap was refused last time, the sounding part is already
    // in the queue and must not go in twice.
    if (!state_.sounding_part_queued) {
      note_flag_ = true;
      if (offer(RequestKind::counted, frequency, sounding) == Step::queue_full) {
        return Step::queue_full;
      }
    }
    if (gap != 0) {
      state_.sounding_part_queued = true;
      if (offer(RequestKind::gap, 0, gap) == Step::queue_full) return Step::queue_full;
    }
    state_.sounding_part_queued = false;
    return Step::done;
  }

  Step queue_pause(int d) {
    note_flag_ = true;
    return offer(RequestKind::counted, 0, d);
  }

  Step offer(RequestKind kind, int frequency, int duration) {
    ToneRequest request{kind, static_cast<std::int16_t>(frequency),
                        static_cast<std::uint16_t>(duration)};
    switch (sink_.queue(request)) {
      case QueueResult::accepted:
        return Step::done;
      case QueueResult::full:
        return Step::queue_full;
      case QueueResult::refused:
        break;
    }
    illegal();
  }

  // --- mode ----------------------------------------------------------------

  void mode() {
    switch (reader_.next()) {
      case 'N':
        state_.articulation = Articulation::normal;
        return;
      case 'L':
        state_.articulation = Articulation::legato;
        return;
      case 'S':
        state_.articulation = Articulation::staccato;
        return;
      case 'F':
        state_.foreground = true;
        return;
      case 'B':
        state_.foreground = false;
        return;
      default:
        illegal();
    }
  }

  Reader reader_;
  NotationState& state_;
  ToneSink& sink_;
  bool note_flag_ = false;  // a counted request was offered, accepted or not
  bool stopped_ = false;    // the call has made its first stop
};

}  // namespace

void Notation::play(std::string_view tune) { TuneRun(tune, state_, sink_).run(); }

}  // namespace music
