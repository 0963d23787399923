// Scripted stand-ins for the console's ports: time moves only when a wait
// lets it, so tests never sleep.
#pragma once

#include <chrono>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/ports.h"

namespace testing_support {

// Seconds since midnight, as a double, shared by the clock and the keys.
struct FakeTime {
  double now = 12 * 3600.0;
  void advance(std::chrono::milliseconds d) {
    now += d.count() / 1000.0;
    if (now >= 86400.0) now -= 86400.0;
  }
};

class FakeClock : public console::Clock {
 public:
  explicit FakeClock(FakeTime& t) : t_(t) {}
  float time_of_day() override {
    ++reads;
    // Hundredths, as the system clock gives them.
    return static_cast<float>(std::floor(t_.now * 100.0) / 100.0);
  }
  int reads = 0;

 private:
  FakeTime& t_;
};

// Keys that arrive at given moments (seconds after the script starts). Once
// the script is used up, a wait with no timeout reports the end of input.
class ScriptedKeys : public console::KeySource {
 public:
  struct Timed {
    double at;
    console::RawKey key;
  };
  explicit ScriptedKeys(FakeTime& t, bool console_keys = true)
      : t_(t), start_(t.now), console_(console_keys) {}

  // A plain key at the given moment.
  ScriptedKeys& at(double seconds, unsigned char ch, unsigned char scan = 0) {
    script_.push_back({seconds, {ch, scan}});
    return *this;
  }
  // Plain keys, all waiting from the start.
  ScriptedKeys& typed(const std::string& chars) {
    for (unsigned char c : chars) script_.push_back({0.0, {c, 0}});
    return *this;
  }

  bool wait(std::deque<console::RawKey>& type_ahead, std::chrono::milliseconds timeout) override {
    ++waits;
    if (closed_) return false;
    double elapsed = t_.now - start_;
    if (!script_.empty()) {
      double due = script_.front().at;
      bool forever = timeout == console::wait_forever;
      if (forever || due <= elapsed + timeout.count() / 1000.0) {
        if (due > elapsed) t_.now += due - elapsed;
        // Seconds since midnight lose the low bits of a key's offset, so a key
        // whose moment has just been reached could otherwise stay undelivered.
        elapsed = t_.now - start_ + 1e-6;
        while (!script_.empty() && script_.front().at <= elapsed) {
          type_ahead.push_back(script_.front().key);
          script_.pop_front();
        }
        return true;
      }
    }
    if (timeout == console::wait_forever) return false;
    t_.advance(timeout);
    return script_.empty() ? !ended_after_script : true;
  }
  bool is_console() const override { return console_; }
  bool closed() const override { return closed_; }
  // The console itself closed (a window's close button).
  void close() { closed_ = true; }

  bool ended_after_script = false;  // a timed wait past the script also reports the end
  int waits = 0;

 private:
  FakeTime& t_;
  double start_;
  bool console_;
  bool closed_ = false;
  std::deque<Timed> script_;
};

class FakeDisplay : public console::Display {
 public:
  void show(const console::ScreenImage& image) override {
    ++shows;
    last = image;
    cells.assign(image.cells, image.cells + image.width * image.rows);
    last.cells = cells.data();
  }
  void bell() override { ++bells; }
  console::ScreenImage last;
  std::vector<console::Cell> cells;
  int shows = 0;
  int bells = 0;
};

class StringOut : public console::TextOut {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace testing_support
