// The praise jingle as the tests expect to hear it.
#pragma once

#include <array>

namespace testing_support {

// A note: its frequency in Hz, then its sounding part and the silence after
// it, in duration units.
struct JingleNote {
  int hz, sounding, gap;
};

// The jingle's 18 notes the first time in a run: eight in normal
// articulation, then staccato from its "MS" on.
inline constexpr std::array<JingleNote, 18> jingle_first_time = {{
    {330, 123, 17}, {294, 41, 5},   {262, 82, 11},  {294, 82, 11},  {330, 82, 11},
    {311, 82, 11},  {330, 82, 11},  {262, 82, 11},  {294, 70, 23},  {294, 70, 23},
    {294, 70, 23},  {294, 282, 94}, {294, 70, 23},  {208, 70, 23},  {220, 70, 23},
    {294, 211, 70}, {330, 141, 47}, {262, 423, 141},
}};

}  // namespace testing_support
