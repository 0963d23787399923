// libpulse's entry points as the sound-server output calls them, looked up
// when the drill first needs a sound server (see sdl_calls.h for why).
//
//   if (!pulse_library()) ...no libpulse here...;
//   pulse().pa_context_new(...);
#pragma once

#include <pulse/pulseaudio.h>

// Every libpulse call the platform layer makes; a missing one makes the table null.
#define MIRODANE_PULSE_CALLS(X)                                                               \
  X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_server_info)                \
  X(pa_context_get_state) X(pa_context_new)                                                   \
  X(pa_stream_get_timing_info) X(pa_stream_update_timing_info) X(pa_timeval_cmp)              \
  X(pa_timeval_diff)                                                                          \
  X(pa_context_set_state_callback) X(pa_context_unref) X(pa_gettimeofday)                     \
  X(pa_operation_unref) X(pa_stream_begin_write) X(pa_stream_connect_playback)                \
  X(pa_stream_cork) X(pa_stream_disconnect) X(pa_stream_flush) X(pa_stream_get_latency)       \
  X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_set_state_callback)                     \
  X(pa_stream_set_write_callback) X(pa_stream_unref) X(pa_stream_write)                       \
  X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock)   \
  X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_start)    \
  X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock) X(pa_timeval_add)

namespace platform {

struct PulseCalls {
#define MIRODANE_PULSE_SLOT(name) decltype(&::name) name = nullptr;
  MIRODANE_PULSE_CALLS(MIRODANE_PULSE_SLOT)
#undef MIRODANE_PULSE_SLOT
};

// Loads the library on the first call (any thread; later calls wait for the
// first). Null when libpulse is not installed or lacks a call above.
const PulseCalls* pulse_library();

// The table, once pulse_library() has answered non-null.
inline const PulseCalls& pulse() { return *pulse_library(); }

}  // namespace platform
