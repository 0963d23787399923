// Music: the play call of the tune notation and the tone request it hands to
// tone playback.
#pragma once

#include <cstdint>
#include <string_view>

namespace music {

enum class RequestKind : std::uint8_t { gap = 0, counted = 1 };

// One note, pause or note tail. Duration in units of nominally 1/400 s
// (1.5 playback ticks).
struct ToneRequest {
  RequestKind kind = RequestKind::counted;
  std::int16_t frequency = 0;  // hertz; 0 = silence
  std::uint16_t duration = 0;
  friend bool operator==(const ToneRequest&, const ToneRequest&) = default;
};

enum class QueueResult { accepted, full, refused };

// What the play call needs of tone playback. Playback implements it; tests
// may record requests through it.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual QueueResult queue(const ToneRequest& request) = 0;
  virtual void start() = 0;
  virtual bool busy() = 0;
  // Blocks until the busy query answers idle.
  virtual void foreground_wait() = 0;
};

enum class Articulation : std::uint8_t { normal, legato, staccato };

// The notation state: one instance for the run, kept from one play call to the next.
struct NotationState {
  int tempo = 120;
  int default_length = 4;
  int octave = 4;
  Articulation articulation = Articulation::normal;
  bool foreground = true;
  bool sounding_part_queued = false;  // a note's sounding part went in, its gap did not
};

class Notation {
 public:
  explicit Notation(ToneSink& sink) : sink_(sink) {}
  // Reads the tune once, queues its tone requests, starts playback and, in
  // foreground mode, waits. A malformed tune raises error 5.
  void play(std::string_view tune);
  const NotationState& state() const { return state_; }

 private:
  ToneSink& sink_;
  NotationState state_;
};

}  // namespace music
