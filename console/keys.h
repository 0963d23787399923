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

// A key from the console keyboard. Character code 0, or E0h/F0h with a non-zero
// scan code (the enhanced keyboard's grey keys), marks an extended key.
ClassifiedKey classify_key(RawKey key);

// True for the extended-key scan codes the console accepts.
bool accepted_scan_code(std::uint8_t scan);

}  // namespace console
