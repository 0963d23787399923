// Terminal bytes with their arrival times become PC keys; time is passed in,
// nothing sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

using console::RawKey;
using platform::KeyDecoder;
using platform::KeyId;
using namespace std::chrono_literals;

const KeyDecoder::Clock::time_point t0{};
KeyDecoder::Clock::time_point at(int ms) { return t0 + std::chrono::milliseconds(ms); }

struct Arrival {
  std::string bytes;
  int ms;
};

struct Row {
  const char* name;
  std::vector<Arrival> input;
  std::vector<RawKey> keys;  // everything decided once the input has settled
};

constexpr RawKey esc{27, 0x01};
constexpr RawKey up{0, 0x48};
constexpr RawKey x{'x', 0x2D};
constexpr RawKey plus{'+', 0x0D};

std::vector<RawKey> decode(KeyDecoder& d, const std::vector<Arrival>& input) {
  std::deque<RawKey> out;
  for (const Arrival& a : input) {
    d.take(at(a.ms), out);
    d.feed(a.bytes, at(a.ms));
    d.take(at(a.ms), out);
  }
  d.take(at(input.back().ms + 1000), out);
  return {out.begin(), out.end()};
}

TEST(KeyDecoder, BytesAndTheirTimesMakeKeys) {
  const Row rows[] = {
      {"letter", {{"x", 0}}, {x}},
      {"Esc alone", {{"\x1b", 0}}, {esc}},
      {"Esc, Esc 150 ms apart", {{"\x1b", 0}, {"\x1b", 150}}, {esc, esc}},
      {"Esc, then x 150 ms later", {{"\x1b", 0}, {"x", 150}}, {esc, x}},
      {"Esc and x together: Alt-x", {{"\x1bx", 0}}, {{0, 0x2D}}},
      {"Esc, x 10 ms later: Alt-x", {{"\x1b", 0}, {"x", 10}}, {{0, 0x2D}}},
      {"plus, then Esc Esc", {{"+", 0}, {"\x1b", 150}, {"\x1b", 300}}, {plus, esc, esc}},
      {"CSI up", {{"\x1b[A", 0}}, {up}},
      {"SS3 up", {{"\x1bOA", 0}}, {up}},
      {"up split over two reads", {{"\x1b[", 0}, {"A", 5}}, {up}},
      {"Ctrl-up, xterm modifier", {{"\x1b[1;5A", 0}}, {{0, 0x8D}}},
      {"Alt-up", {{"\x1b[1;3A", 0}}, {{0, 0x98}}},
      {"Alt-up as Esc and up", {{"\x1b\x1b[A", 0}}, {{0, 0x98}}},
      {"Shift-Tab", {{"\x1b[Z", 0}}, {{0, 0x0F}}},
      {"Del", {{"\x1b[3~", 0}}, {{0, 0x53}}},
      {"Shift-F5", {{"\x1b[15;2~", 0}}, {{0, 0x58}}},
      {"F12", {{"\x1b[24~", 0}}, {{0, 0x86}}},
      {"F1 as SS3", {{"\x1bOP", 0}}, {{0, 0x3B}}},
      {"Ctrl-F1 as SS3 with a modifier", {{"\x1bO5P", 0}}, {{0, 0x5E}}},
      {"Linux console F3", {{"\x1b[[C", 0}}, {{0, 0x3D}}},
      {"keypad 1 in application mode", {{"\x1bOq", 0}}, {{'1', 0x4F}}},
      {"keypad 5 in application mode", {{"\x1bOu", 0}}, {{'5', 0x4C}}},
      {"keypad centre, normal mode", {{"\x1b[E", 0}}, {{'5', 0x4C}}},
      {"keypad plus", {{"\x1bOk", 0}}, {{'+', 0x4E}}},
      {"keypad minus", {{"\x1bOm", 0}}, {{'-', 0x4A}}},
      {"keypad Enter", {{"\x1bOM", 0}}, {{13, 0xE0}}},
      {"Enter", {{"\r", 0}}, {{13, 0x1C}}},
      {"Backspace as DEL", {{"\x7f", 0}}, {{8, 0x0E}}},
      {"Ctrl-C", {{"\x03", 0}}, {{3, 0x2E}}},
      {"UTF-8 e acute", {{"\xC3\xA9", 0}}, {{0x82, 0}}},
      {"UTF-8 over two reads", {{"\xE2\x95", 0}, {"\x94", 3}}, {{201, 0}}},
      {"no code page 437 form: \"?\"", {{"\xD0\x96x", 0}}, {{'?', 0}, x}},
      {"invalid byte before a key", {{"\xFFx", 0}}, {x}},
      {"broken UTF-8 before a key", {{"\xC3x", 0}}, {x}},
      {"lone continuation byte", {{"\x80+", 0}}, {plus}},
      {"overlong form", {{"\xC0\xAFx", 0}}, {x}},
      {"surrogate", {{"\xED\xA0\x80x", 0}}, {x}},
      {"unknown CSI is dropped", {{"\x1b[99~x", 0}}, {x}},
      {"private CSI is dropped", {{"\x1b[?1;2cx", 0}}, {x}},
      {"broken CSI keeps the key after it", {{"\x1b[1\x03", 0}}, {{3, 0x2E}}},
      {"CSI cut off is dropped", {{"\x1b[1;", 0}, {"x", 200}}, {x}},
      {"Alt-[", {{"\x1b[", 0}}, {{0, 0x1A}}},
      {"Alt-O", {{"\x1bO", 0}}, {{0, 0x18}}},
      {"Alt-Backspace", {{"\x1b\x7f", 0}}, {{0, 0x0E}}},
      {"Alt-Esc", {{"\x1b\x1b", 0}}, {{0, 0x01}}},
      {"Ctrl-a as CSI u", {{"\x1b[97;5u", 0}}, {{1, 0x1E}}},
      {"Esc as CSI u", {{"\x1b[27u", 0}}, {esc}},
      {"Alt-x as CSI u", {{"\x1b[120;3u", 0}}, {{0, 0x2D}}},
      {"keys after a sequence in one read", {{"\x1b[Ax+", 0}}, {up, x, plus}},
      // Replies and reports a terminal sends unasked, or for an earlier
      // program, are no keys, whatever bytes they carry.
      {"old-style mouse click at column 11", {{"\x1b[M +!x", 0}}, {x}},
      {"old-style mouse report over two reads", {{"\x1b[M", 0}, {" +!x", 5}}, {x}},
      {"mouse report cut off", {{"\x1b[M +", 0}, {"x", 200}}, {x}},
      {"colour reply ended by ESC \\", {{"\x1b]11;rgb:0000/0000/aaaa\x1b\\x", 0}}, {x}},
      {"colour reply ended by BEL", {{"\x1b]10;rgb:ffff/ff+f/ffff\a+", 0}}, {plus}},
      {"colour reply over two reads", {{"\x1b]11;rgb:00", 0}, {"00/0000/0000\a", 5}, {"x", 200}}, {x}},
      {"device control reply", {{"\x1bP1$r0;1m\x1b\\x", 0}}, {x}},
      {"reply cut off by a sequence", {{"\x1b]11;rgb:0\x1b[A", 0}}, {up}},
      {"Alt-]", {{"\x1b]", 0}}, {{0, 0x1B}}},
      {"Alt-P", {{"\x1bP", 0}}, {{0, 0x19}}},
      {"Alt-Alt-up", {{"\x1b\x1b\x1b[A", 0}}, {{0, 0x98}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KeyDecoder d;
    EXPECT_EQ(decode(d, r.input), r.keys);
  }
}

// A flood of Esc bytes in one burst (a stuck key on a fast link) is decided
// in bounded pieces: a handful of Alt-Esc keys, and the key after it still
// counts.
TEST(KeyDecoder, ALongRunOfEscIsAFewKeys) {
  KeyDecoder d;
  const std::vector<RawKey> keys = decode(d, {{std::string(200'000, '\x1b'), 0}, {"x", 200}});
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), x);
  EXPECT_LE(keys.size(), 200'000 / 1024 + 2);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], (RawKey{0, 0x01}));
}

TEST(KeyDecoder, EscWaitsForTheDelayAndNoLonger) {
  KeyDecoder d;
  std::deque<RawKey> out;
  d.feed("\x1b", at(100));
  d.take(at(110), out);
  EXPECT_TRUE(out.empty()) << "decided before the delay was over";
  EXPECT_EQ(d.deadline(), at(125));
  d.take(at(125), out);
  EXPECT_EQ(out, std::deque<RawKey>{esc});
  EXPECT_EQ(d.deadline(), KeyDecoder::Clock::time_point::max());
}

// A byte exactly one delay after Esc is a key of its own, whether or not the
// Esc was decided before that byte was read.
TEST(KeyDecoder, AByteOneWholeDelayLaterIsAKeyOfItsOwn) {
  KeyDecoder d;
  std::deque<RawKey> out;
  d.feed("\x1b", at(0));
  d.feed("x", at(25));
  d.take(at(25), out);
  EXPECT_EQ(out, (std::deque<RawKey>{esc, x}));
}

TEST(KeyDecoder, EscDelayComesFromTheEnvironment) {
  EXPECT_EQ(platform::escape_delay_from(nullptr), 25ms);
  EXPECT_EQ(platform::escape_delay_from("100"), 100ms);
  EXPECT_EQ(platform::escape_delay_from("0"), 0ms);
  EXPECT_EQ(platform::escape_delay_from("soon"), 25ms);
  EXPECT_EQ(platform::escape_delay_from("-5"), 25ms);

  // With a longer delay, Esc and x 60 ms apart are still one chord.
  KeyDecoder slow({}, 100ms);
  EXPECT_EQ(decode(slow, {{"\x1b", 0}, {"x", 60}}), (std::vector<RawKey>{{0, 0x2D}}));

  // The trade-off for slow links: an up arrow whose bytes come 30 ms apart
  // is Esc and two characters with the 25 ms default, the arrow with 150 ms.
  const std::vector<Arrival> split_up = {{"\x1b", 0}, {"[", 30}, {"A", 60}};
  KeyDecoder standard;
  EXPECT_EQ(decode(standard, split_up), (std::vector<RawKey>{esc, {'[', 0x1A}, {'A', 0x1E}}));
  KeyDecoder remote({}, 150ms);
  EXPECT_EQ(decode(remote, split_up), std::vector<RawKey>{up});
}

// The terminal description's own strings come first, so a terminal whose
// keys are not in the xterm forms still gives them.
TEST(KeyDecoder, TerminalDescriptionStrings) {
  KeyDecoder d({{"\x1b[a", KeyId::up, {.shift = true}},
                {"\x1b[2$", KeyId::insert, {.shift = true}},
                {"\x1b[11^", KeyId::f1, {.ctrl = true}}});
  EXPECT_EQ(decode(d, {{"\x1b[a", 0}}), std::vector<RawKey>{up});
  EXPECT_EQ(decode(d, {{"\x1b[11^", 0}}), (std::vector<RawKey>{{0, 0x5E}}));
  EXPECT_EQ(decode(d, {{"\x1b[2$x", 0}}), (std::vector<RawKey>{{0, 0x52}, x}));
  EXPECT_EQ(decode(d, {{"\x1b[A", 0}}), std::vector<RawKey>{up});
}

}  // namespace
