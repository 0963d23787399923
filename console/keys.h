// What a raw key from the type-ahead buffer means to the key operations.
#pragma once

#include <cstdint>

#include "console/ports.h"

namespace console {

enum class KeyClass : std::uint8_t {
  character,  // a plain key: its character code
  extended,   // an extended key the console accepts: 0, then its scan code
  discarded,  // character code 253, or an extended key outside the accepted set
  break_key,  // (0, 0): read gives 0, poll skips it
};

struct ClassifiedKey {
  KeyClass kind;
  std::uint8_t code;  // the character for a plain key, the scan code for an extended one
};

// A key from the console keyboard. Character code 0, E0h or F0h (the enhanced
// keyboard's grey keys) marks an extended key; its scan code says which, and
// scan code 0 is none the console accepts, so (E0h, 0) and (F0h, 0) are dropped.
ClassifiedKey classify_key(RawKey key);

// True for the extended-key scan codes the console accepts.
bool accepted_scan_code(std::uint8_t scan);

}  // namespace console
