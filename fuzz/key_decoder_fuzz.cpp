// The terminal's key decoder over arbitrary bytes at arbitrary times. The
// input is a script of reads: a byte whose low six bits are the milliseconds
// since the read before and whose top two bits are the read's length less
// one, then that many bytes. Invariants: a read fed in one piece and the
// same read fed byte by byte at the same time give the same keys; once the
// escape delay has passed after the last byte, nothing is held back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/terminal/key_decoder.h"

namespace {

using platform::KeyDecoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices script(data, size);
  KeyDecoder whole, piecewise;
  std::deque<console::RawKey> whole_keys, piecewise_keys;
  KeyDecoder::Clock::time_point now{};
  while (!script.empty()) {
    const std::uint8_t head = script.byte();
    now += std::chrono::milliseconds(head & 63);
    std::string bytes;
    for (int i = 0; i <= head >> 6 && !script.empty(); ++i)
      bytes += static_cast<char>(script.byte());
    whole.feed(bytes, now);
    whole.take(now, whole_keys);
    piecewise.take(now, piecewise_keys);
    for (char b : bytes) {
      piecewise.feed(std::string(1, b), now);
      piecewise.take(now, piecewise_keys);
    }
    fuzz::check(whole_keys == piecewise_keys, "a read fed byte by byte gave other keys");
    fuzz::check(whole.deadline() == KeyDecoder::Clock::time_point::max() ||
                    whole.deadline() > now,
                "bytes held back past their deadline");
  }
  whole.take(now + std::chrono::milliseconds(25), whole_keys);
  fuzz::check(whole.deadline() == KeyDecoder::Clock::time_point::max(),
              "bytes held back after the escape delay");
  return 0;
}
