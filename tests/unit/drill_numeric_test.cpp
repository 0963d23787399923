/*
 * Checks the drill's number helpers at the values where a wrong rounding rule would show. Halves
 * go to the even neighbour, and a result outside the target type raises the overflow error, which
 * error_of hands back for comparison. The tests call the helpers directly and share no state.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/runtime_error.h"
#include "drill/drill.h"
#include "drill/numeric.h"
#include "raised_error.h"

namespace {

using testing_support::error_of;

// 32767.5 lies midway between 32767 and 32768; the even one does not fit, so it overflows, while
// -32768.5 goes to the even -32768 and fits. NaN counts as overflow.
TEST(RoundToInt16, TiesGoToTheEvenNeighbourAndRangeEndsAtInt16) {
  struct Row {
    long double in;
    int out;  // ignored when overflow
    bool overflow;
  };
  const Row rows[] = {
      {0.5L, 0, false},      {1.5L, 2, false},      {2.5L, 2, false},
      {-0.5L, 0, false},     {-1.5L, -2, false},    {2.4999L, 2, false},
      {32767.4L, 32767, false}, {-32768.5L, -32768, false},
      {32767.5L, 0, true},   {-32768.6L, 0, true},  {1e30L, 0, true},
      {std::nanl(""), 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<double>(row.in));
    if (row.overflow) {
      EXPECT_EQ(error_of([&] { drill::round_to_int16(row.in); }), console::err::overflow);
    } else {
      EXPECT_EQ(drill::round_to_int16(row.in), row.out);
    }
  }
}

TEST(ToSingle, OverflowsOnlyWhereTheValueRoundsPastTheLargestFloat) {
  EXPECT_EQ(drill::to_single(2.5), 2.5f);
  EXPECT_EQ(drill::to_single(1e-50), 0.0f);
  // Just above the largest float, still closer to it than to 2^128.
  EXPECT_EQ(drill::to_single(0x1.fffffefp127), FLT_MAX);
  EXPECT_EQ(drill::to_single(-0x1.fffffefp127), -FLT_MAX);
  // 0x1.ffffffp127 is the exact midpoint of FLT_MAX and 2^128; the tie goes to 2^128, so it
  // already overflows.
  for (double big : {0x1.ffffffp127, 1e39, -1e39, HUGE_VAL}) {
    SCOPED_TRACE(big);
    EXPECT_EQ(error_of([&] { drill::to_single(big); }), console::err::overflow);
  }
}

TEST(WholePart, RoundsTowardMinusInfinity) {
  EXPECT_EQ(drill::whole_part(2.7), 2.0);
  EXPECT_EQ(drill::whole_part(-0.5), -1.0);
  EXPECT_EQ(drill::whole_part(43200.99), 43200.0);
  EXPECT_EQ(drill::whole_part(1e300), 1e300);
}

TEST(CardColumn, CentresWithTiesToTheEvenColumn) {
  // The column is (40 - length) / 2 with halves to even: length 3 gives 18.5, so 18, and length 5
  // gives 17.5, so 18. Lengths above 40 go negative without clamping.
  const int expected[][2] = {{1, 20},  {2, 19},  {3, 18},  {4, 18},  {5, 18},  {6, 17},
                             {7, 16},  {8, 16},  {9, 16},  {10, 15}, {11, 14}, {12, 14},
                             {13, 14}, {14, 13}, {15, 12}, {16, 12}, {24, 8},  {25, 8},
                             {26, 7},  {38, 1},  {39, 0},  {0, 20},  {100, -30}};
  for (const auto& [length, column] : expected) {
    SCOPED_TRACE(length);
    EXPECT_EQ(drill::card_column(static_cast<std::size_t>(length)), column);
  }
}

}  // namespace
