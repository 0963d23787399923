// The sound output port: what plays the tones and drives the playback tick.
// Its implementations are the clock output (no device), the SDL device
// output, the sound server's output and ALSA's; the chooser (audio.h) picks one.
//
// The threads of a run, and the only ones of the program's own. Each entry:
// who starts it; its one job; what it may call; what it shares.
//
//   main       The process. The drill: the console, the sound queue, the
//              waits, playback's start and stop, opening and closing the
//              outputs. Calls what is marked "Main thread". Shares the sound
//              queue's atomics with the tick side.
//   loader     open_audio_at_first_start. Loads libpulse, libasound and SDL
//              ahead of the first start; all signals blocked. Calls
//              pulse_library(), alsa_library() and load_sdl_quietly() alone. Shares the loaded call tables, joined
//              before the first use.
//   SDL audio  SDL, when the device opens (tick side). The device callback:
//              renders, ticks, asks the keeper to let the idle device go.
//              Calls Playback::tick, ToneRenderer::render, Keeper::ask and
//              (through playback's signal) the key wait's Waker::wake. Shares
//              SDL's device lock, which the main thread holds between two ticks.
//   mainloop   libpulse, from PulseOutput::open (tick side). The stream's
//              and the connection's callbacks: write (render and tick), state
//              changes; its timers: the silent pace while no server plays, the
//              answer limits of a start and of a playing stream, the stream's
//              release when idle. Calls as SDL's audio thread does. Shares the
//              mainloop lock, which the main thread holds between two ticks.
//   ALSA writer  open_alsa_output (tick side). Renders a buffer under the
//              output's mutex and writes it to the card as room comes, waiting
//              50 ms at most at a time; stops the card when idle. Calls as
//              SDL's audio thread does, and libasound. Shares the output's
//              mutex, which the main thread holds between two ticks; all
//              signals blocked. Closes the card at its end; a call held by a
//              stalled card is left running when the drill ends.
//   ALSA opener  open_alsa_output. The card's open and settings, waited on
//              for half a second; otherwise left running, and closes the card
//              it opens late. Calls libasound only; all signals blocked.
//   ALSA timekeeper  open_alsa_output (tick side while it ticks). While a tune
//              plays, watches that the writer renders within 100 ms (2.5 s
//              on a stream that has not said its delay yet), and
//              otherwise renders into nowhere on the steady clock until the
//              card takes samples again or playback stops. Calls as SDL's
//              audio thread does, never libasound. Shares the output's mutex;
//              all signals blocked; joined at close.
//   keeper     ClockOutput, and DeviceOutput::open (tick side while it ticks).
//              Ticks on the steady clock while no device does; pauses the idle
//              SDL device when asked and hands its close on; gives the ticks to
//              a device that opened after its start gave up waiting; while a
//              tune plays, gives up on a device whose callback stopped coming
//              and ticks in its place. Calls
//              Playback::tick under its own lock, SDL_PauseAudioDevice under
//              the device output's. Shares those two locks; the main thread
//              holds its own between two ticks.
//   device calls  DeviceOutput::open. SDL's device opens (paused) and closes
//              after the first open, one after another: a server that stopped
//              answering may hold one without end, so nothing else waits on
//              them for longer than a time limit. Calls SDL_OpenAudioDevice,
//              SDL_CloseAudioDevice and Keeper::ask. Shares its own mutex;
//              joined at close when done in time, otherwise left to the end of
//              the process.
//   SDL quit   open_sdl_output, when SDL opened no device that keeps time.
//              SDL_QuitSubSystem(AUDIO), which waits out SDL's device watch,
//              off the way to the first card. Calls that alone; shares
//              nothing. Joined at close.
//   watcher    main, for the window only. Waits on playback's signal and
//              wakes the window's wait in SDL's event queue. Calls
//              Window::wake (SDL_PushEvent). Shares the signal.
//
// Threads per run: main and the keeper with no device; main, SDL's audio
// thread, the keeper and the device calls with an SDL device; main and libpulse's mainloop with
// the sound server; the loader while the libraries load; the watcher besides
// with the window.
//
// Every thread here but main blocks the signals the session ends the
// program on: each is started (by us or by its library) under HoldSignals
// (platform/session.h), so the handler runs on the main thread.
//
// The waits: the tick that makes a waiting main thread's condition true
// records that tick and raises playback's signal, which writes the key
// wait's wake descriptor (platform/waker.h); the terminal's or standard
// input's poll returns and the wait acts on the recorded tick. The window's
// wait sleeps in SDL's event queue instead, which the watcher wakes.
//
// The tick side allocates nothing and takes no lock the main thread holds
// for longer than between two ticks.
#pragma once

#include <cstdint>
#include <string>

#include "music/tick_driver.h"

namespace platform {

inline constexpr int sample_rate = 48000;
// Frames an output renders per buffer (10.7 ms).
inline constexpr int buffer_frames = 512;
// Playback stopped this long (1 s), an output lets its device or stream go,
// so an idle drill costs no wake-ups; the next start has it back.
inline constexpr std::uint64_t idle_frames = sample_rate;

// Nanoseconds `frames` take at the sample rate, rounded down.
constexpr std::int64_t frames_to_ns(std::uint64_t frames) {
  return static_cast<std::int64_t>(frames / sample_rate * 1'000'000'000ull +
                                   frames % sample_rate * 1'000'000'000ull / sample_rate);
}

// Every method: main thread.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Stops the ticks and gives the device back; detaches from playback.
  // Idempotent; the destructor calls it too.
  virtual void close() = 0;
  // True when a sound device plays; false on the steady-clock fallback.
  virtual bool has_sound() const = 0;
  // The SDL audio driver in use ("pulseaudio", "alsa", "disk", ...), "pulse"
  // for the sound server, or "none".
  virtual std::string driver() const = 0;
  // What drives playback's ticks: the output itself.
  virtual music::TickDriver& ticks() = 0;
};

}  // namespace platform
