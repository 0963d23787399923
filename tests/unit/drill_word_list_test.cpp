/*
 * Feeds the word-list loader byte strings from memory and compares the table, the error or the
 * line-end counts that come out. The loader pulls bytes from a source in chunks, settles the
 * encoding, splits the text into words and fills slots from 1 up to 300. Most tests are tables of
 * rows run through one loop, and the source's chunk size is varied so that no result may depend on
 * where a read happens to stop. Limits on words, bytes and total room are tested on both sides of
 * the edge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/runtime_error.h"
#include "drill/word_list.h"
#include "byte_sources.h"
#include "raised_error.h"

namespace {

using namespace std::string_literals;

using testing_support::ChunkedBytes;

// Empty slots are copied as empty strings, so a comparison also catches a slot that is missing or
// one too many.
std::vector<std::string> words_of(const drill::WordTable& table) {
  std::vector<std::string> words;
  for (int n = 1; n <= table.count(); ++n) words.push_back(table.slot(n));
  return words;
}

using testing_support::error_of;

// Size 1 splits every CR LF pair and UTF-8 letter between two reads, 3 moves the breaks to other
// places, and 1 << 20 delivers each sample whole.
constexpr std::size_t chunk_sizes[] = {1, 3, 1 << 20};

struct Sample {
  const char* name;
  // A sample with a NUL needs the s suffix: "ca\0t"s keeps its four bytes, while the plain literal
  // would stop after "ca".
  std::string bytes;
  std::vector<std::string> words;
};

void expect_loads(const Sample& row) {
  for (std::size_t chunk : chunk_sizes) {
    SCOPED_TRACE(row.name + " in chunks of "s + std::to_string(chunk));
    ChunkedBytes source{row.bytes, chunk};
    EXPECT_EQ(words_of(drill::load_word_table(source)), row.words);
  }
}

TEST(LoadWordTable, SplitsCutsAndQuotesWords) {
  // Some literals are split in two because a \x escape takes in every hex digit that follows:
  // "\x1adog" would read \x1ad as one character. In "cat\n\r\rdog" the LF and the first CR are
  // dropped and the second CR ends the word, giving "cat" and "dog".
  const Sample rows[] = {
      {"CR LF line ends", "cat\r\ndog\r\n", {"cat", "dog"}},
      {"no line end after the last word", "cat\r\ndog", {"cat", "dog"}},
      {"CR alone is a line end", "cat\rdog\r", {"cat", "dog"}},
      {"LF is dropped inside a word", "cat\ndog\n", {"catdog"}},
      {"a CR after dropped LFs is dropped too", "cat\n\rdog\r\n", {"catdog"}},
      {"several LFs, then a CR", "cat\n\n\rdog", {"catdog"}},
      {"only the first CR after LFs is dropped", "cat\n\r\rdog", {"cat", "dog"}},
      {"an empty line fills a slot", "cat\r\r\ndog", {"cat", "", "dog"}},
      {"commas", "a, b,c", {"a", "b", "c"}},
      {"comma at the end of a line", "a,\r\nb", {"a", "", "b"}},
      {"comma at the end of the data", "a,", {"a"}},
      {"blanks before a comma", "  ,x", {"", "x"}},
      {"a quoted word keeps commas and blanks", "\"a, b\"", {"a, b"}},
      {"a quoted word spans lines", "\"a\r\nb\"\r\nc", {"a\r\nb", "c"}},
      {"text after a closing quote is the next word", "\"ab\"cd", {"ab", "cd"}},
      {"blanks then a comma after a closing quote", "\"a\"  ,b", {"a", "b"}},
      {"blanks then a line end after a closing quote", "\"a\"  \r\nb", {"a", "b"}},
      {"blanks then the end after a closing quote", "\"a\"   ", {"a"}},
      {"missing closing quote", "\"ab, c", {"ab, c"}},
      {"NUL dropped in a quoted word", "\"a\0b\""s, {"ab"}},
      {"empty quoted word", "\"\",x", {"", "x"}},
      {"blanks cut around a word", "  cat  ", {"cat"}},
      {"TABs cut only in front", "\tcat\t", {"cat\t"}},
      {"trailing blanks cut up to a TAB", "cat \t \r\n", {"cat \t"}},
      {"a quote inside a word stays", "ab\"cd", {"ab\"cd"}},
      {"a quote after leading TABs takes up to the next quote",
       "\t\"a b \"c\r\n", {"a b "}},
      {"and nothing is cut when it is missing", "\t\"ab  ", {"ab  "}},
      {"NUL dropped in a word", "ca\0t"s, {"cat"}},
      {"Ctrl-Z ends the data", "cat\r\n\x1a" "dog", {"cat"}},
      {"Ctrl-Z inside a quoted word", "\"ab\x1a" "cd\"", {"ab"}},
      {"Ctrl-Z inside a word", "ab\x1a" "cd", {"ab"}},
      {"empty file", "", {}},
      {"Ctrl-Z first", "\x1a" "cat", {}},
      {"blanks with a line end give an empty slot", "cat\r\n   \r\n", {"cat", ""}},
      {"code page 437 bytes unchanged", "\x82t\xe9\r\nBig", {"\x82t\xe9", "Big"}},
      {"a line of 300 characters", std::string(300, 'q'), {std::string(300, 'q')}},
  };
  for (const Sample& row : rows) expect_loads(row);
}

// Blanks promise another word, so data that ends in them is an error, while "a," ends quietly
// after one word. A line end after the blanks would give an empty slot instead, and Ctrl-Z counts
// as the end, whatever follows it.
TEST(LoadWordTable, RaisesInputPastEndForTrailingBlanks) {
  const std::string samples[] = {"cat\r\n   ", "   ", "cat,  \x1a" "dog", "\"a\", "};
  for (const std::string& bytes : samples) {
    SCOPED_TRACE(bytes);
    ChunkedBytes source{bytes, 2};
    EXPECT_EQ(error_of([&] { drill::load_word_table(source); }), console::err::input_past_end);
  }
}

TEST(LoadWordTable, StopsReadingAfterThreeHundredWords) {
  std::string bytes;
  for (int n = 1; n <= 301; ++n) bytes += "w" + std::to_string(n) + ",";
  bytes += std::string(1000, ' ');  // would be error 62 if it were read
  // One byte per read makes delivered() exact to the byte.
  ChunkedBytes source{bytes, 1};
  const drill::WordTable table = drill::load_word_table(source);
  EXPECT_EQ(table.count(), 300);
  EXPECT_EQ(table.slot(300), "w300");
  // The comma after w300 is the last byte taken: 9 words of 3 bytes, 90 of 4 and 201 of 5, commas
  // included, make 1392, the offset of w301.
  EXPECT_EQ(source.delivered(), bytes.find("w301"));
}

// The string constructor can repeat only a single char, and a UTF-8 letter such as C3 A9 is two.
std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(LoadWordTable, BoundsEachWordAndAllWordsTogether) {
  struct Row {
    const char* name;
    std::string bytes;
    // No value means that the list must load without an error.
    std::optional<std::uint16_t> error;
  };
  std::string full_room;  // 128 words of 32,767 characters fill all but 128 bytes of the room
  // The CR ends each word and takes no room itself. 128 * 32,767 is 4,194,176, so 128 more
  // characters reach 4,194,304 exactly and the 129th overflows.
  for (int n = 0; n < 128; ++n) full_room += std::string(drill::longest_word, 'x') + "\r";
  // The byte limit counts the separator: 'a', longest_word_bytes - 2 NULs and the CR are exactly
  // the limit. The last row has two such words in a row, which shows that the count starts again
  // with each word.
  const Row rows[] = {
      {"longest word", std::string(drill::longest_word, 'x'), std::nullopt},
      {"one character more", std::string(drill::longest_word + 1, 'x'),
       console::err::out_of_string_space},
      {"quoted, one character more", "\"" + std::string(drill::longest_word + 1, 'x'),
       console::err::out_of_string_space},
      // UTF-8 letters count once each, as the card holds them; in code page
      // 437 every byte is a letter.
      {"longest word of UTF-8 letters", repeated("\xc3\xa9", drill::longest_word), std::nullopt},
      {"one UTF-8 letter more", repeated("\xc3\xa9", drill::longest_word + 1),
       console::err::out_of_string_space},
      {"code page 437 letters that cannot be UTF-8", repeated("\x82", drill::longest_word + 1),
       console::err::out_of_string_space},
      {"blanks that are cut take no room",
       std::string(100000, ' ') + "\t" + "cat" + std::string(100000, ' ') + "\r\n", std::nullopt},
      {"blanks inside a word count", "a" + std::string(drill::longest_word, ' ') + "b",
       console::err::out_of_string_space},
      {"the room filled", full_room + std::string(128, 'y'), std::nullopt},
      {"the room overfilled", full_room + std::string(129, 'y'),
       console::err::out_of_string_space},
      // Dropped bytes take no room, but a word may take only so many of them.
      {"a word with its most bytes", "a" + std::string(drill::longest_word_bytes - 2, '\0') + "\r",
       std::nullopt},
      {"a word with one byte more", "a" + std::string(drill::longest_word_bytes - 1, '\0') + "\r",
       console::err::out_of_string_space},
      {"every word with its most bytes",
       std::string(drill::longest_word_bytes - 1, '\n') + "," +
           std::string(drill::longest_word_bytes - 2, ' ') + "a\r",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChunkedBytes source{row.bytes, 4096};
    EXPECT_EQ(error_of([&] { drill::load_word_table(source); }), row.error);
  }
}

// A device of NUL bytes (a list linked to /dev/zero) never ends a word.
TEST(LoadWordTable, EndsAnEndlessWordAsOutOfStringSpace) {
  struct Zeros : drill::ByteSource {
    // Always fills the whole span and never returns 0, so the loader sees no end of data and must
    // stop by its own limit.
    std::size_t read(std::span<std::uint8_t> into) override {
      std::fill(into.begin(), into.end(), 0);
      delivered += into.size();
      return into.size();
    }
    std::size_t delivered = 0;
  } zeros;
  EXPECT_EQ(error_of([&] { drill::load_word_table(zeros); }), console::err::out_of_string_space);
  // The limit is noticed only after a read has been delivered, so up to 1 MiB beyond it is allowed
  // for the last buffer.
  EXPECT_LE(zeros.delivered, drill::longest_word_bytes + (1 << 20));
}

TEST(LoadWordTable, CountsTheLineEndsAndTheLinesJoinedAtLineFeeds) {
  struct Row {
    const char* name;
    std::string bytes;
    // Each line end is counted once under one kind: CR LF, CR alone, or an LF that ends nothing
    // and joins what stands around it.
    int crlf, cr, lf;
    std::vector<bool> joined;
  };
  // In "cat\r\n\ndog" the second LF stands alone, so it marks dog as joined though cat is a word
  // of its own. The same holds for d after a closing quote and an LF.
  const Row rows[] = {
      {"CR LF", "cat\r\ndog\r\n", 2, 0, 0, {false, false}},
      {"CR", "cat\rdog", 0, 1, 0, {false, false}},
      {"LF only", "cat\ndog\nemu\n", 0, 0, 3, {true}},
      {"mixed", "cat\r\ndog\remu\nyak\r\n", 2, 1, 1, {false, false, true}},
      {"an LF after a CR is its line end", "cat\r\n\ndog", 1, 0, 1, {false, true}},
      {"line ends inside quotes are the word's", "\"a\r\nb\nc\"\r\nd", 1, 0, 0, {false, false}},
      {"after a closing quote", "\"a\"\r\"c\"\nd", 0, 1, 1, {false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChunkedBytes source{row.bytes, 1};
    drill::ListShape shape;
    // The reader counts into shape while it reads, so the counts are complete only once next() has
    // run out of words.
    drill::WordReader reader{source, shape};
    std::vector<bool> joined;
    while (auto word = reader.next()) joined.push_back(word->joined_at_lf);
    EXPECT_EQ(shape.crlf_ends, row.crlf);
    EXPECT_EQ(shape.cr_ends, row.cr);
    EXPECT_EQ(shape.joining_lfs, row.lf);
    EXPECT_EQ(joined, row.joined);
  }
}

// The shape tells what was read up to an error, so the line-feed trap can be
// named even when the joined word is too long to load.
TEST(LoadWordTable, ShapeSurvivesAnError) {
  std::string bytes;
  // With the LFs dropped this is one word of 40,000 letters, over the 32,767 a word may hold.
  for (int n = 0; n < 10000; ++n) bytes += "word\n";
  ChunkedBytes source{bytes, 4096};
  drill::ListShape shape;
  EXPECT_EQ(error_of([&] { drill::load_word_table(source, &shape); }),
            console::err::out_of_string_space);
  // How far the reader got before the error is left open, so only the presence of joining LFs is
  // checked.
  EXPECT_GT(shape.joining_lfs, 0);
}

// Text saved as UTF-16 with its byte-order mark, in either byte order.
std::string utf16(std::u16string_view text, bool little) {
  std::string out = little ? "\xff\xfe" : "\xfe\xff";
  // Goes by 16-bit units, not characters: U+1F600 goes out as its two surrogates, and a lone
  // surrogate passes through as it is, which the rows below need.
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += little ? low : high;
    out += little ? high : low;
  }
  return out;
}

TEST(LoadWordTable, TurnsUtf8ListsIntoCodePage437) {
  // The bytes expected from every encoding of the same text: in code page 437, A4 is ñ, E1 is ß,
  // 82 is é, and C9 CD BB draw the top of a double-lined box.
  const std::vector<std::string> words = {"ni\xa4o", "Stra\xe1" "e", "caf\x82", "\xc9\xcd\xbb"};
  const std::string cp437 = "ni\xa4o\r\nStra\xe1" "e\r\ncaf\x82,\xc9\xcd\xbb\r\n";
  const std::string utf8 = "ni\xc3\xb1o\r\nStra\xc3\x9f" "e\r\ncaf\xc3\xa9,\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n";
  // One broken sequence makes the whole list code page 437: in "\xc3\xa9,\xc3" even the valid C3
  // A9 before it stays two bytes. A character without a code page 437 form becomes one '?', as
  // does a surrogate pair, while an odd last byte of UTF-16 is dropped.
  const Sample rows[] = {
      {"code page 437", cp437, words},
      {"UTF-8", utf8, words},
      {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + utf8, words},
      {"code page 437 with a byte-order mark", "\xef\xbb\xbf" + cp437, words},
      // C9 is a UTF-8 lead byte, but CD cannot follow it.
      {"code page 437 that looks like UTF-8", "\xc9\xcd\xbb", {"\xc9\xcd\xbb"}},
      {"no code page 437 form", "1\xe2\x82\xac", {"1?"}},
      {"a sequence cut by a NUL is not UTF-8", "\xc3\0\xb1,\xc3\xa9"s, {"\xc3\xb1", "\xc3\xa9"}},
      {"a sequence cut by the end is not UTF-8", "\xc3\xa9,\xc3", {"\xc3\xa9", "\xc3"}},
      {"a byte-order mark alone", "\xef\xbb\xbf", {}},
      // Further in, the mark is the character U+FEFF, which has no code page 437 form.
      {"a mark only at the very start", "a\r\n\xef\xbb\xbf", {"a", "?"}},
      // Letters written as a letter and a combining accent, as macOS does;
      // an accent with no code page 437 letter to make stays apart.
      {"decomposed letters", "cafe\xcc\x81\r\nnin\xcc\x83o\r\nA\xcc\x8a" "a\xcc\x8b\r\n",
       {"caf\x82", "ni\xa4o", "\x8f" "a?"}},
      // Notepad's "Unicode" and a spreadsheet's "Unicode text".
      {"UTF-16, little-endian", utf16(u"ni\u00f1o\r\nStra\u00dfe\r\ncaf\u00e9,\u2554\u2550\u2557\r\n", true), words},
      {"UTF-16, big-endian", utf16(u"ni\u00f1o\r\nStra\u00dfe\r\ncaf\u00e9,\u2554\u2550\u2557\r\n", false), words},
      {"UTF-16 ends at its Ctrl-Z", utf16(u"a\r\n\x1a" u"b", true), {"a"}},
      {"UTF-16 with a lone surrogate and a cut last unit", utf16(u"a\xd800" u"b,\U0001F600", true) + "c", {"a?b", "?"}},
  };
  for (const Sample& row : rows) expect_loads(row);
  ChunkedBytes nino{"ni\xc3\xb1o", 1};
  // The word arrives as five bytes and is kept as four, one for each letter shown on the card.
  EXPECT_EQ(drill::load_word_table(nino).slot(1).size(), 4u);
}

}  // namespace
