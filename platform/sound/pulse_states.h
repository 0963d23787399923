// What a sound-server connection's or stream's state says to a wait for it:
// answered (ready), given up (failed or ended), or still on its way.
#pragma once

#include <pulse/context.h>
#include <pulse/stream.h>

namespace platform {

enum class ServerAnswer { pending, ready, failed };

constexpr ServerAnswer answer_of(pa_context_state_t state) {
  switch (state) {
    case PA_CONTEXT_READY:
      return ServerAnswer::ready;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      return ServerAnswer::failed;
    default:
      return ServerAnswer::pending;
  }
}

constexpr ServerAnswer answer_of(pa_stream_state_t state) {
  switch (state) {
    case PA_STREAM_READY:
      return ServerAnswer::ready;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      return ServerAnswer::failed;
    default:
      return ServerAnswer::pending;
  }
}

}  // namespace platform
