// mirodane --check against word lists of every kind a tutor may bring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/runtime_error.h"
#include "drill/list_check.h"
#include "drill/word_file.h"
#include "byte_sources.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ChunkedBytes;
using testing_support::numbered_words;
using testing_support::word_list_bytes;

drill::CheckReport check(const std::string& bytes) {
  return drill::check_word_list([&] { return std::make_unique<ChunkedBytes>(bytes, 7); });
}

std::string line_of(const std::string& text, const std::string& start) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind(start, 0) == 0) return line;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return "";
}

constexpr const char* shown_word = "shown";
constexpr const char* joined = "shown; contains line feeds that joined lines";

struct Case {
  const char* name;
  std::string bytes;
  int status;
  std::vector<std::string> lines;  // lines of the output, each found as given
  const char* summary;             // the last line of the output
  const char* err = "";
};

TEST(CheckWordList, TellsWhatTheDrillDoesWithEveryWord) {
  const std::string long_word(39, 'x');
  const Case cases[] = {
      {"CR LF", "cat\r\ndog\r\n", 0,
       {"slot  length  what the drill does  word", "   1       3  " + std::string(shown_word) +
                                                      "                cat",
        "   2       3  shown                dog"},
       "2 words can be drawn; line ends: CR LF; text: code page 437"},
      {"CR", "cat\rdog", 0, {"   2       3  shown                dog"},
       "2 words can be drawn; line ends: CR; text: code page 437"},
      {"LF only", "cat\ndog\nemu\n", 0,
       {"   1       9  " + std::string(joined) + "  catdogemu"},
       "1 word can be drawn; line ends: LF only (each one runs two lines together into one "
       "word); text: code page 437"},
      {"mixed", "cat\r\ndog\remu\nyak\r\n", 0,
       {"   3       6  " + std::string(joined) + "  emuyak"},
       "3 words can be drawn; line ends: mixed (2 CR LF, 1 CR, 1 LF only); text: code page 437"},
      // The line end inside the quotes belongs to the word, and shows as its picture.
      {"a quoted word spanning lines", "\"a\r\nb\",c\td\r\n", 0,
       {"   1       4  shown                a\u240D\u240Ab",
        "   2       3  shown                c\u2409d"},
       "2 words can be drawn; line ends: CR LF; text: code page 437"},
      {"no words", "", 1, {}, "0 words can be drawn; line ends: none; text: code page 437",
       "mirodane: wordlist.txt has no word to show (slots 1 to 200 are empty)\n"},
      {"empty slots only", ",\r\n", 1, {"   1       0  empty slot (never drawn)"},
       "0 words can be drawn; line ends: CR LF; text: code page 437",
       "mirodane: wordlist.txt has no word to show (slots 1 to 200 are empty)\n"},
      {"201 words", word_list_bytes(numbered_words(201)), 0,
       {" 200       4  shown                               w200",
        " 201       4  slot 201-300 (loaded, never drawn)  w201"},
       "200 words can be drawn; line ends: CR LF; text: code page 437"},
      {"301 words", word_list_bytes(numbered_words(301)), 0,
       {" 300       4  slot 201-300 (loaded, never drawn)  w300",
        " 301       4  beyond 300 (not read)               w301"},
       "200 words can be drawn; line ends: CR LF; text: code page 437"},
      {"a 39-character word", long_word + "\r\n", 5,
       {"   1      39  39 characters or more (stops the drill with \"Illegal function call\" "
        "when drawn)  " + long_word},
       "1 word can be drawn; line ends: CR LF; text: code page 437",
       "mirodane: wordlist.txt: Illegal function call (run-time error 5): every word that can "
       "be drawn has 39 characters or more, so the first card stops the drill\n"},
      {"a 39-character word beside a short one", long_word + "\r\ncat\r\n", 0,
       {"   2       3  shown" + std::string(76, ' ') + "cat"},
       "2 words can be drawn; line ends: CR LF; text: code page 437"},
      {"UTF-8 with a mark", "\xEF\xBB\xBFni\xC3\xB1o\r\n1\xE2\x82\xAC\r\n", 0,
       {"   1       4  shown                ni\xC3\xB1o", "   2       2  shown                1?"},
       "2 words can be drawn; line ends: CR LF; text: UTF-8 with a byte-order mark, shown in "
       "code page 437"},
      {"code page 437", "ni\xA4o\r\n", 0, {"   1       4  shown                ni\xC3\xB1o"},
       "1 word can be drawn; line ends: CR LF; text: code page 437"},
      // Notepad's "Unicode": UTF-16 after its byte-order mark, little-endian.
      {"UTF-16", std::string("\xFF\xFEn\0i\0\xF1\0o\0\r\0\n\0", 14), 0,
       {"   1       4  shown                ni\xC3\xB1o"},
       "1 word can be drawn; line ends: CR LF; text: UTF-16 with a byte-order mark, shown in code "
       "page 437"},
      // The rows read so far show where the drill would stop.
      {"trailing blanks", "cat\r\n   ", 62, {"   1       3  shown                cat"}, "",
       "mirodane: wordlist.txt: Input past end of file (run-time error 62), reading slot 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const drill::CheckReport report = check(c.bytes);
    EXPECT_EQ(report.status, c.status);
    for (const std::string& line : c.lines) {
      const std::string start = line.substr(0, 14);
      EXPECT_EQ(line_of(report.out, start), line) << report.out;
    }
    std::string last = report.out;
    if (!last.empty()) last.pop_back();
    last = last.substr(last.rfind('\n') + 1);
    if (*c.summary) {
      EXPECT_EQ(last, c.summary);
    } else {
      EXPECT_EQ(last.find("can be drawn"), std::string::npos) << "a summary after an error";
    }
    EXPECT_EQ(report.err, c.err);
  }
}

TEST(CheckWordList, ListsNoMoreThanThousandSlots) {
  const drill::CheckReport report = check(word_list_bytes(numbered_words(1200)));
  EXPECT_EQ(line_of(report.out, "1000  ").substr(0, 20), "1000       5  beyond");
  EXPECT_EQ(line_of(report.out, "1001  "), "");
  EXPECT_NE(report.out.find("words past slot 1000 are not listed\n"), std::string::npos);
}

TEST(CheckWordList, AnErrorPastSlot300ChangesNothing) {
  const drill::CheckReport report = check(word_list_bytes(numbered_words(305)) + "   ");
  EXPECT_EQ(report.status, 0);
  EXPECT_NE(report.out.find("slot 306 and on: Input past end of file (the drill does not read "
                            "this far)\n"),
            std::string::npos)
      << report.out;
}

// The list's file as --check opens it: the drill's errors, the drill's numbers.
TEST(CheckWordList, AFileThatCannotBeOpenedGivesTheDrillsError) {
  std::string pattern = (fs::temp_directory_path() / "list-check-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  auto from = [&] {
    return drill::check_word_list(
        [&] { return std::make_unique<drill::WordFile>(drill::WordFile::open(dir.string())); });
  };
  drill::CheckReport missing = from();
  EXPECT_EQ(missing.status, console::err::file_not_found);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "mirodane: wordlist.txt: File not found (run-time error 53)\n");

  fs::create_directory(dir / "wordlist.txt");
  drill::CheckReport directory = from();
  EXPECT_EQ(directory.status, console::err::path_file_access_error);
  EXPECT_EQ(directory.err, "mirodane: wordlist.txt: Path/File access error (run-time error 75)\n");
  fs::remove(dir / "wordlist.txt");

  std::ofstream{dir / "WordList.TXT", std::ios::binary} << "upper\r\n";
  drill::CheckReport other_case = from();
  EXPECT_EQ(other_case.status, 0);
  EXPECT_NE(other_case.out.find("  upper\n"), std::string::npos) << other_case.out;
  fs::remove_all(dir);
}

}  // namespace
