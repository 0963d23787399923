// TEMPORARY stand-in for the shared key table (removed when the real one is merged).
#include "platform/key_table.h"

#include <array>

#include "platform/key_map.h"

namespace platform {

std::optional<console::RawKey> pc_char(char32_t ch, bool alt) { return key_from_char(ch, alt); }

std::optional<console::RawKey> pc_key(KeyId key, KeyMods mods) {
  using console::RawKey;
  struct Edit { std::uint8_t plain, ctrl, alt; };
  constexpr std::array<Edit, 10> edit = {{{0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B},
                                          {0x4D, 0x74, 0x9D}, {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F},
                                          {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1}, {0x52, 0x92, 0xA2},
                                          {0x53, 0x93, 0xA3}}};
  auto k = static_cast<int>(key);
  switch (key) {
    case KeyId::escape: return mods.alt ? RawKey{0, 0x01} : RawKey{27, 0x01};
    case KeyId::enter: return mods.alt ? RawKey{0, 0x1C} : mods.ctrl ? RawKey{10, 0x1C} : RawKey{13, 0x1C};
    case KeyId::backspace: return mods.alt ? RawKey{0, 0x0E} : mods.ctrl ? RawKey{127, 0x0E} : RawKey{8, 0x0E};
    case KeyId::tab: return mods.alt ? RawKey{0, 0xA5} : mods.ctrl ? RawKey{0, 0x94} : mods.shift ? RawKey{0, 0x0F} : RawKey{9, 0x0F};
    case KeyId::keypad_centre: return mods.ctrl ? RawKey{0, 0x8F} : RawKey{0, 0x4C};
    default: break;
  }
  if (key >= KeyId::up && key <= KeyId::del) {
    const Edit& e = edit[static_cast<std::size_t>(k - static_cast<int>(KeyId::up))];
    return RawKey{0, mods.alt ? e.alt : mods.ctrl ? e.ctrl : e.plain};
  }
  int n = k - static_cast<int>(KeyId::f1);
  std::uint8_t f1 = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
  std::uint8_t f11 = mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : 0x85;
  return RawKey{0, static_cast<std::uint8_t>(n < 10 ? f1 + n : f11 + (n - 10))};
}

}  // namespace platform
