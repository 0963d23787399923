#include "platform/web/page.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "music/tick_clock.h"
#include "platform/key_table.h"
#include "platform/web/web_keys.h"
#include "platform/window/glyph_rows.h"

// The page's side of each call lives in the page's script (Module.page);
// these only move numbers and bytes across.
EM_JS(void, page_show, (int width, int rows, int border, const std::uint8_t* cells), {
  Module.page.show(width, rows, border, HEAPU8.slice(cells, cells + width * rows * 2));
});
EM_JS(void, page_bell, (), { Module.page.bell(); });
// Resolves when a key arrives, the wait is woken, or ms pass (ms < 0: no timeout).
EM_ASYNC_JS(void, page_wait, (double ms), { await Module.page.wait(ms); });
// The oldest keydown not yet taken: its code and key texts into the buffers,
// modifiers as bits (1 shift, 2 ctrl, 4 alt, 8 num lock); -1 when none.
EM_JS(int, page_take_key, (char* code, int code_size, char* key, int key_size), {
  const e = Module.page.takeKey();
  if (!e) return -1;
  stringToUTF8(e.code, code, code_size);
  stringToUTF8(e.key, key, key_size);
  return (e.shift ? 1 : 0) | (e.ctrl ? 2 : 0) | (e.alt ? 4 : 0) | (e.numLock ? 8 : 0);
});
EM_JS(double, page_file_size, (), { return Module.page.fileSize(); });
EM_JS(int, page_file_read, (double offset, std::uint8_t* into, int size), {
  return Module.page.fileRead(offset, HEAPU8.subarray(into, into + size));
});
EM_JS(void, page_drill_started, (), { Module.page.drillStarted(); });
// The worklet's clock: {rate, context frame of its first sample, the page's
// milliseconds at which context time 0 is heard, the page's now, how far
// ahead of what is heard it renders (s), the count of the context's starts}.
// 0: no sound, the page's clock ticks.
EM_JS(int, page_sound_clock, (double* out), {
  const c = Module.page.soundClock();
  if (!c) return 0;
  HEAPF64.set(c, out >> 3);
  return 1;
});
// Resumes the audio context when it was let go while idle.
EM_ASYNC_JS(void, page_sound_wake, (), { await Module.page.soundWake(); });
// A call for the worklet's playback: 0 queue, 1 start, 2 stop; tag 0: at once.
EM_JS(void, page_sound_call, (double tag, int op, int kind, int frequency, int duration), {
  Module.page.soundCall(tag, op, kind, frequency, duration);
});

// The glyph table the canvas draws from, the window's own: 256 glyphs of 32
// rows, 16 pixels each, leftmost pixel in the highest bit.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint16_t* mirodane_glyphs() {
  return platform::window::glyph_rows[0].data();
}

namespace platform::web {
namespace {

using Clock = std::chrono::steady_clock;

// Tick k after a start, on the tick's exact grid.
Clock::duration tick_offset(std::uint64_t k) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(music::tick_start(k, 1'000'000'000)));
}

void take_keys(std::deque<console::RawKey>& type_ahead) {
  std::array<char, 32> code{};
  std::array<char, 32> key{};
  for (;;) {
    const int bits = page_take_key(code.data(), code.size(), key.data(), key.size());
    if (bits < 0) return;
    const KeyMods mods{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    if (auto pc = pc_key_of(code.data(), key.data(), mods, (bits & 8) != 0)) type_ahead.push_back(*pc);
  }
}

}  // namespace

PageTicker::PageTicker(music::Playback& playback) : playback_(playback) { playback_.attach(this); }
PageTicker::~PageTicker() { playback_.attach(nullptr); }

Clock::time_point page_ms(double ms) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// One reading of the worklet's clock into the heard-time estimate; false
// while the context does not run. A context that stopped since the last
// reading starts the estimate afresh: its clock stood still meanwhile.
bool PageTicker::read_clock() {
  std::array<double, 6> c{};
  if (page_sound_clock(c.data()) == 0) return false;
  rate_ = c[0];
  first_frame_ = c[1];
  now_ms_ = c[3];
  lead_ms_ = c[4] * 1000;
  // Readings closer together than this say the same (the calls of one
  // burst of notes come within microseconds): one of them is kept, so a
  // burst cannot fill the window.
  constexpr double apart_ms = 5;
  if (c[5] != context_run_) {
    heard_.restart();
  } else if (now_ms_ - last_reading_ms_ < apart_ms) {
    return true;
  }
  context_run_ = c[5];
  last_reading_ms_ = now_ms_;
  heard_.reading(0, 0, std::llround(c[2] * 1e6));
  return true;
}

double PageTicker::origin_ms() const { return static_cast<double>(heard_.origin_ns()) / 1e6; }

// A start lays a fresh tick grid: its first tick comes one period later, as
// on the next timer interrupt. With sound it is laid on the worklet's first
// tick that is heard no sooner than the render lead (plus a margin for the
// message's way) from now. A context let go while idle is resumed first, so
// the tune waits for it rather than being heard late; one that does not come
// back leaves the tune silent.
void PageTicker::started() {
  k_ = 0;
  first_tick_ = playback_.ticks_run();
  page_sound_wake();
  origin_ = Clock::now();
  sound_ = read_clock();
  if (!sound_) return;
  constexpr double margin_ms = 30;
  const double sample = (now_ms_ + lead_ms_ + margin_ms - origin_ms()) / 1000 * rate_ - first_frame_;
  const auto rate = static_cast<std::uint64_t>(rate_);
  std::uint64_t i = sample <= 0 ? 0
                                : static_cast<std::uint64_t>(sample * music::timer_clock_hz /
                                                             (music::periods_per_tick * rate_));
  while (static_cast<double>(music::tick_start(i, rate)) < sample) ++i;
  first_worklet_tick_ = i;
}

Clock::time_point PageTicker::heard_time(std::uint64_t j) const {
  const double frame =
      first_frame_ + static_cast<double>(music::tick_start(first_worklet_tick_ + j, static_cast<std::uint64_t>(rate_)));
  return page_ms(origin_ms() + frame / rate_ * 1000);
}

Clock::time_point PageTicker::run_time(std::uint64_t j) const {
  if (!sound_) return origin_ + tick_offset(j);
  constexpr double margin_ms = 30;
  return heard_time(j) -
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(lead_ms_ + margin_ms));
}

bool PageTicker::run_due() {
  // Each look during a sounding tune is one more reading of its clock.
  if (sound_ && playback_.running()) read_clock();
  const std::uint32_t before = playback_.signal().load();
  const Clock::time_point now = Clock::now();
  while (playback_.running() && run_time(k_ + 1) <= now) {
    ++k_;
    playback_.tick();
  }
  return playback_.signal().load() != before;
}

// Nothing needs a tick before the last tick of the sounding entry (the idle
// moment may come there) or the entry boundary after it.
std::optional<Clock::time_point> PageTicker::next_due() const {
  if (!playback_.running()) return std::nullopt;
  const std::uint16_t left = playback_.ticks_left();
  return run_time(k_ + (left >= 2 ? left - 1u : 1u));
}

void PageTicker::await(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) {
  for (;;) {
    run_due();
    if (signal.load() != seen) return;
    const std::optional<Clock::time_point> due = next_due();
    if (!due) return;  // stopped: the waiter looks again
    page_wait(std::max(0.0, std::chrono::duration<double, std::milli>(*due - Clock::now()).count()));
  }
}

std::optional<Clock::time_point> PageTicker::heard_at(std::uint64_t tick) {
  if (tick < first_tick_) return std::nullopt;
  const std::uint64_t j = tick - first_tick_ + 1;
  return sound_ ? heard_time(j) : run_time(j);
}

music::QueueResult PageToneSink::queue(const music::ToneRequest& request) {
  // The ticks due by now first, so the call lands on the tick it is made on.
  ticker_.run_due();
  const bool silent = playback_.running() && !ticker_.sounding();
  const music::QueueResult result = playback_.queue(request);
  if (result == music::QueueResult::accepted && !silent)
    page_sound_call(ticker_.next_worklet_tick(), 0, static_cast<int>(request.kind), request.frequency,
                    request.duration);
  return result;
}

// A tune whose context did not come back plays silent on the page's clock:
// the worklet's copy drops what was queued for it, and is handed nothing
// more until playback stops.
void PageToneSink::start() {
  ticker_.run_due();
  const bool was_running = playback_.running();
  playback_.start();
  if (ticker_.sounding())
    page_sound_call(ticker_.next_worklet_tick(), 1, 0, 0, 0);
  else if (!was_running)
    page_sound_call(0, 2, 0, 0, 0);
}

void PageToneSink::stop() {
  playback_.stop();
  page_sound_call(0, 2, 0, 0, 0);
}

void PageScreen::show(const console::ScreenImage& image) {
  static_assert(sizeof(console::Cell) == 2);
  page_show(image.width, image.rows, image.border & 15,
            reinterpret_cast<const std::uint8_t*>(image.cells));
}

void PageScreen::bell() { page_bell(); }

bool PageScreen::wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) {
  const bool forever = timeout == console::wait_forever;
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  const std::size_t before = type_ahead.size();
  for (;;) {
    take_keys(type_ahead);
    if (ticker_ && ticker_->run_due()) woken_ = true;
    if (type_ahead.size() > before) return true;
    const Clock::time_point now = Clock::now();
    if (woken_ || now >= deadline) {
      woken_ = false;
      return true;
    }
    Clock::time_point until = deadline;
    if (ticker_)
      if (const std::optional<Clock::time_point> due = ticker_->next_due()) until = std::min(until, *due);
    // A tick may have come due since it was looked at: that is a wait of
    // nothing, never one without an end.
    const double ms = until == Clock::time_point::max()
                          ? -1.0
                          : std::max(0.0, std::chrono::duration<double, std::milli>(until - now).count());
    page_wait(ms);
  }
}

long long chosen_file_size() { return static_cast<long long>(page_file_size()); }

std::size_t read_chosen_file(std::uint64_t offset, std::span<std::uint8_t> into) {
  const int n = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 20));
  return static_cast<std::size_t>(page_file_read(static_cast<double>(offset), into.data(), n));
}

void drill_started() { page_drill_started(); }

}  // namespace platform::web
