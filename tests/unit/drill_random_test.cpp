/*
 * Pins the random generator to worked numbers and checks how a slot is drawn with it. A draw
 * reseeds the generator from the given number, takes a value and maps it to a slot from 1 to 200,
 * passing over empty slots. Since the generator keeps its state between calls, each test starts
 * with a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drill/random.h"
#include "drill/word_list.h"

namespace {

drill::WordTable table_with_words_in(std::initializer_list<int> slots) {
  drill::WordTable table;
  // Words go in by appending, so the empty slots must be added too, or the later words would land
  // in lower slots.
  for (int n = 1; n <= drill::last_slot; ++n)
    table.add(std::find(slots.begin(), slots.end(), n) != slots.end() ? "w" + std::to_string(n) : "");
  return table;
}

TEST(Generator, GivesTheWorkedValues) {
  drill::Generator g;
  EXPECT_EQ(g.next(), 11837123.0f / 16777216.0f);
  EXPECT_EQ(g.state(), 0xB49EC3u);

  // 43200.5 is the double 0x40E5181000000000; the low byte of the state stays.
  g.reseed(43200.5);
  EXPECT_EQ(g.state(), 0x58F5C3u);

  drill::Generator fresh;
  fresh.reseed(43200.5);
  EXPECT_EQ(fresh.state(), 0x58F500u);
  EXPECT_EQ(fresh.next(), 13418435.0f / 16777216.0f);
}

TEST(DrawSlot, ReseedsOnceThenDrawsTheWorkedSlot) {
  drill::WordTable every;
  for (int n = 1; n <= 300; ++n) every.add("x");
  drill::Generator g;
  // 13418435 / 2^24 is about 0.7998; times 200 that is 159.96, which falls in slot 160. The final
  // state shows that a single number was taken.
  EXPECT_EQ(drill::draw_slot(every, g, 43200.5f), 160);
  EXPECT_EQ(g.state(), 13418435u);
}

TEST(DrawSlot, StaysWithinSlotsOneToTwoHundredAndSkipsEmptyOnes) {
  struct Row {
    const char* name;
    std::initializer_list<int> words;
  };
  const Row rows[] = {
      {"only the top slot", {200}},
      {"only the first slot", {1}},
      {"words beyond 200 are never drawn", {7, 201, 250, 300}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const drill::WordTable table = table_with_words_in(row.words);
    drill::Generator g;
    for (int i = 0; i < 50; ++i) {
      const auto slot = drill::draw_slot(table, g, static_cast<float>(i * 1731.25));
      ASSERT_TRUE(slot.has_value());
      EXPECT_TRUE(*slot >= 1 && *slot <= 200) << *slot;
      EXPECT_FALSE(table.slot(*slot).empty()) << *slot;
    }
  }
}

TEST(DrawSlot, ReportsATableWithNoWordToDraw) {
  // No slots at all, 300 empty slots, and words that lie only beyond slot 200 must all end the
  // same way, without looping for a word.
  const drill::WordTable tables[] = {drill::WordTable{}, table_with_words_in({}),
                                     table_with_words_in({201, 300})};
  for (const drill::WordTable& table : tables) {
    drill::Generator g;
    EXPECT_FALSE(drill::draw_slot(table, g, 100.0f).has_value());
    EXPECT_EQ(g.state(), 0x050000u);  // no reseed, no number taken
  }
}

}  // namespace
