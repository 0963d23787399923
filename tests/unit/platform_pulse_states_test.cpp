// The connection's and the stream's states as the sound-server output's
// waits read them: each enum has its own values (a stream's "terminated" is
// a context's "ready"), so every state is checked against its own kind.
#include <gtest/gtest.h>

#include "platform/sound/pulse_states.h"

namespace {

using platform::answer_of;
using platform::ServerAnswer;

TEST(ServerAnswer, ContextStates) {
  const struct {
    pa_context_state_t state;
    ServerAnswer answer;
  } cases[] = {
      {PA_CONTEXT_UNCONNECTED, ServerAnswer::pending}, {PA_CONTEXT_CONNECTING, ServerAnswer::pending},
      {PA_CONTEXT_AUTHORIZING, ServerAnswer::pending}, {PA_CONTEXT_SETTING_NAME, ServerAnswer::pending},
      {PA_CONTEXT_READY, ServerAnswer::ready},         {PA_CONTEXT_FAILED, ServerAnswer::failed},
      {PA_CONTEXT_TERMINATED, ServerAnswer::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(c.state), c.answer) << "context state " << c.state;
}

TEST(ServerAnswer, StreamStates) {
  const struct {
    pa_stream_state_t state;
    ServerAnswer answer;
  } cases[] = {
      {PA_STREAM_UNCONNECTED, ServerAnswer::pending}, {PA_STREAM_CREATING, ServerAnswer::pending},
      {PA_STREAM_READY, ServerAnswer::ready},         {PA_STREAM_FAILED, ServerAnswer::failed},
      {PA_STREAM_TERMINATED, ServerAnswer::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(c.state), c.answer) << "stream state " << c.state;
}

}  // namespace
