/*
 * Checks how the drill joins its arguments into one command-line text and how it reads a number
 * from the front of such a text. Each test walks a table of rows, and SCOPED_TRACE names the row
 * that fails, so a new case is one more line in the table. Rows that should raise an error go
 * through error_of, which turns the raised error into a code to compare.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/runtime_error.h"
#include "drill/command_line.h"
#include "drill/numeric.h"
#include "raised_error.h"

namespace {

using testing_support::error_of;

// Puts a program name in argv[0], so the arguments under test start at index 1. The pointers
// borrow from args, which lives until the call returns.
std::string text_of(std::vector<std::string> args) {
  std::vector<const char*> argv{"mirodane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return drill::command_line_text(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineText, JoinsCutsStripsAndUpcases) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string text;
  };
  const Row rows[] = {
      {"none", {}, ""},
      {"joined with one blank and upcased", {"3", "s"}, "3 S"},
      {"leading blanks go, a TAB stays", {"   \tx"}, "\tX"},
      {"an empty first argument leaves a blank that goes", {"", "3"}, "3"},
      {"trailing blanks stay", {"x  "}, "X  "},
      {"ends before a CR", {"ab\rcd"}, "AB"},
      {"other bytes unchanged", {"\xe9{z}"}, "\xe9{Z}"},
      {"cut to 126 characters", {std::string(130, 'a')}, std::string(126, 'A')},
      // The cut comes first, as the system hands over at most 126 characters.
      {"cut before the blanks are stripped", {std::string(126, ' ') + "5"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text_of(row.args), row.text);
  }
}

TEST(NumericValue, ReadsTheNumberAtTheFront) {
  struct Row {
    const char* text;
    double value;
  };
  // Blanks inside a decimal number are skipped but end a radix one: "1 0" reads 10, "&H1 0" reads
  // 1. &HFFFF is 65535 - 65536 = -1, while &H10000 needs a 17th bit and so stays 65536.
  const Row rows[] = {
      // The drill's own examples.
      {"3", 3}, {"3 S", 3}, {"S3", 0}, {"5S", 5}, {"1 0", 10}, {"- 2.5", -2.5},
      {"5E", 5}, {"1,5", 1}, {"&H10", 16}, {"", 0},
      // Decimal grammar.
      {" \t\n\r7", 7}, {"+4", 4}, {"1.5.5", 1.5}, {".5", 0.5}, {"-", 0}, {".", 0},
      {"2E3", 2000}, {"2D3", 2000}, {"2e-1", 0.2}, {"1 E + 2", 100}, {"1.2.E3", 1.2},
      {"E5", 0}, {"0.1", 0.1}, {"1E-400", 0}, {"0E99999999999999", 0},
      {"1.7976931348623157E308", DBL_MAX}, {"000000000000000000000000001", 1},
      {"0.0000000000000000000001234", 1.234e-22},
      // Digits past the 18th are dropped: 2^53 + 1 exactly is a tie that goes
      // to 2^53, though the whole text lies above it.
      {"9007199254740993.001", 9007199254740992.0},
      {"123456789012345678901234", 1.23456789012345678e23},
      // Type marks.
      {"3%", 3}, {"-32768%", -32768}, {"2.5#", 2.5}, {"2.5 !", 2.5}, {"70000&", 70000},
      {"1E2%", 100}, {"#", 0}, {"5#%", 5},
      // Radix form: 16 bits read signed, up to 32 bits read signed too.
      {"&HFFFF", -1}, {"&H8000", -32768}, {"&H10000", 65536}, {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0}, {"&h1f", 31}, {"&O17", 15}, {"&17", 15}, {"&8", 0},
      {"&H", 0}, {"  &H10", 16}, {"&H1 0", 1}, {"&H10%", 16}, {"&HFFFFFFFF&", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Compares exactly, with no tolerance, so the last bit of the rounding counts.
    EXPECT_EQ(drill::numeric_value(row.text), row.value);
  }
}

TEST(NumericValue, RaisesOverflowAndTypeMismatch) {
  struct Row {
    const char* text;
    std::uint16_t error;
  };
  // A number too large for its form overflows, while one that does not fit its type mark is a
  // mismatch: 32768% is one past the 16-bit limit, though -32768% passes above. A lone % is a
  // mismatch too, unlike a lone #, which reads as 0.
  const Row rows[] = {
      {"1E400", console::err::overflow},        {"-1D309", console::err::overflow},
      {"&H100000000", console::err::overflow},  {"&O40000000000", console::err::overflow},
      {"2.5%", console::err::type_mismatch},    {"32768%", console::err::type_mismatch},
      {"%", console::err::type_mismatch},       {"- %", console::err::type_mismatch},
      {"2147483648&", console::err::type_mismatch}, {"1.5&", console::err::type_mismatch},
      {"&H10000%", console::err::type_mismatch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(error_of([&] { drill::numeric_value(row.text); }), row.error);
  }
}

}  // namespace
