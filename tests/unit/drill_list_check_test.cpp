// mirodane --check against word lists of every kind a tutor may bring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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

// Hands over a factory instead of an open source, so each call of it starts again at the first
// byte of the list.
drill::CheckReport check(const std::string& bytes) {
  return drill::check_word_list([&] { return std::make_unique<ChunkedBytes>(bytes, 7); });
}

// Returns the first line that begins with start, without its line feed, or "" when there is none.
// Tests use that "" to show that a row is missing.
std::string line_of(const std::string& text, const std::string& start) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind(start, 0) == 0) return line;
    // A last line without a line feed must end the loop here: npos + 1 would wrap to 0 and start
    // the search over.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return "";
}

constexpr const char* shown_word = "shown";
// The length in such a row leaves out the line feeds: cat, dog and emu joined give catdogemu with
// length 9.
constexpr const char* joined = "shown; contains line feeds that joined lines";

struct Case {
  const char* name;
  std::string bytes;
  // 0 when the drill could show a card, 1 when no slot holds a word to draw, otherwise the number
  // of the run-time error that would stop it, such as 5 or 62.
  int status;
  std::vector<std::string> lines;  // lines of the output, each found as given
  // Left empty where reading fails in a slot the drill needs, as no summary may follow then.
  const char* summary;             // the last line of the output
  const char* err = "";
};

TEST(CheckWordList, TellsWhatTheDrillDoesWithEveryWord) {
  const std::string long_word(39, 'x');
  // The third column is as wide as its longest text plus two blanks, so the gap after "shown"
  // changes from case to case. The heading has 19 characters, which gives 5 + 16 = 21; the text
  // for a 39-character word has 79, which gives 5 + 76 = 81. Line ends inside quotes count towards
  // the length, so a, CR, LF, b make 4. The UTF-16 bytes need their explicit size of 14, because a
  // plain literal would end at its first zero byte.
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
       "1 word can be drawn; line ends: CR LF; text: code page 437 (byte A4h in slot 1 is not "
       "UTF-8)"},
      // UTF-8 letters, then one Latin-1 byte in a slot never drawn.
      {"one byte that is not UTF-8", word_list_bytes({"caf\xC3\xA9", "x", "na\xEFve"}), 0,
       {"   1       5  shown                caf\xE2\x94\x9C\xE2\x8C\x90"},
       "3 words can be drawn; line ends: CR LF; text: code page 437 (byte EFh in slot 3 is not "
       "UTF-8)"},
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
      // Four characters of slot, two blanks, six of length and two blanks make 14. A row is found
      // by its slot and length, then compared whole, so a wrong text shows up beside the expected
      // one.
      const std::string start = line.substr(0, 14);
      EXPECT_EQ(line_of(report.out, start), line) << report.out;
    }
    std::string last = report.out;
    // Without its final line feed the text ends in the last line itself, and rfind finds the break
    // before it. For a single line rfind gives npos, and npos + 1 is 0, which keeps the whole
    // text.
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
  // Twenty characters reach just past "beyond": 4 for the slot, 8 for the length column, 2 blanks
  // and 6 letters. The length is 5 because the word is w1000.
  EXPECT_EQ(line_of(report.out, "1000  ").substr(0, 20), "1000       5  beyond");
  EXPECT_EQ(line_of(report.out, "1001  "), "");
  EXPECT_NE(report.out.find("words past slot 1000 are not listed\n"), std::string::npos);
}

TEST(CheckWordList, AnErrorPastSlot300ChangesNothing) {
  // The trailing blanks make slot 306 fail just as they fail slot 2 in the table above. There the
  // status is 62; here the drill has stopped reading at slot 300, so the error becomes a note and
  // the status stays 0.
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
  // mkdtemp writes the real name over the X's in pattern, so dir may be taken from it only after
  // this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // The file is opened inside the factory, so an error from open reaches check_word_list, which
  // has to turn it into a report. Each call opens anew and sees what the folder holds at that
  // moment.
  auto from = [&] {
    return drill::check_word_list(
        [&] { return std::make_unique<drill::WordFile>(drill::WordFile::open(dir.string())); });
  };
  drill::CheckReport missing = from();
  EXPECT_EQ(missing.status, console::err::file_not_found);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "mirodane: wordlist.txt: File not found (run-time error 53)\n");

  // A folder with the list's name is found but cannot be read as a file, hence error 75 and not
  // 53.
  fs::create_directory(dir / "wordlist.txt");
  drill::CheckReport directory = from();
  EXPECT_EQ(directory.status, console::err::path_file_access_error);
  EXPECT_EQ(directory.err, "mirodane: wordlist.txt: Path/File access error (run-time error 75)\n");
  // Clears the exact name, so that the next check can succeed only by matching WordList.TXT
  // without regard to case.
  fs::remove(dir / "wordlist.txt");

  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before it is checked.
  std::ofstream{dir / "WordList.TXT", std::ios::binary} << "upper\r\n";
  drill::CheckReport other_case = from();
  EXPECT_EQ(other_case.status, 0);
  EXPECT_NE(other_case.out.find("  upper\n"), std::string::npos) << other_case.out;
  fs::remove_all(dir);
}



// The control picture of ESC, as the terminal filter shows it.
constexpr const char* esc_picture = "\xE2\x90\x9B";

// Cuts the command out from between two fixed phrases of the hint, so a change to that wording in
// unix_line_ends_hint has to be made here too.
std::string command_in(const std::string& hint) {
  const std::string from = "Convert it with ", to = " and see the words";
  const std::size_t at = hint.find(from) + from.size();
  return hint.substr(at, hint.find(to) - at);
}

// Leaves out the last byte, as a hint properly ends in a line feed. Any earlier line feed counts
// as a control byte.
bool has_control_byte_before_end(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Where char is signed, the bytes of a UTF-8 picture would be negative and pass for control
    // bytes below 0x20.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

TEST(LineEndHint, NamesTheChosenFileAndAConvertingCommandSafeToPaste) {
  const std::string link = "/run/user/1000/mirodane/lists/0123/wordlist.txt";
  struct Row {
    const char* name;
    // In order: the path of the real file, that path as the terminal shows it, the link, and the
    // link as shown. All are empty for a plain wordlist.txt.
    drill::HintedList list;
    std::string named;    // how the hint names the list
    std::string command;  // the command it gives
  };
  // The sed pattern replaces any run of CRs at a line's end with one, so lines that already end in
  // CR LF stay as they are. A link needs --follow-symlinks, or sed -i would put a regular file in
  // its place. In 'it'\''s.txt' the quote closes, an escaped quote follows, and the quoting opens
  // again. A path with a control byte or line feed is left out of the command, which then goes
  // through the link.
  const Row rows[] = {
      {"a plain wordlist.txt", {}, "mirodane: wordlist.txt has", "sed -i 's/\\r*$/\\r/' wordlist.txt"},
      {"a link to a name with spaces and a quote",
       {"/home/t/week 3/it's.txt", "/home/t/week 3/it's.txt", link, link},
       "mirodane: /home/t/week 3/it's.txt (opened as wordlist.txt) has",
       "sed -i --follow-symlinks 's/\\r*$/\\r/' '/home/t/week 3/it'\\''s.txt'"},
      {"a link to a name with a control byte: shown as its picture, converted through the link",
       {"/home/t/\x1b]0;x.txt", std::string("/home/t/") + esc_picture + "]0;x.txt", link, link},
       std::string("mirodane: /home/t/") + esc_picture + "]0;x.txt (opened as wordlist.txt)",
       "sed -i --follow-symlinks 's/\\r*$/\\r/' '" + link + "'"},
      {"a link to a name with a line feed, which would not paste as one line",
       {"/home/t/two\nlines.txt", "/home/t/two\nlines.txt", link, link}, "mirodane: /home/t/two",
       "sed -i --follow-symlinks 's/\\r*$/\\r/' '" + link + "'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = drill::unix_line_ends_hint(row.list);
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
    EXPECT_EQ(command_in(text), row.command);
    EXPECT_TRUE(text.ends_with("\n"));
    // The line feed in that row's name appears in the hint as it is, so the check for control
    // bytes cannot hold there.
    if (row.list.target.find('\n') == std::string::npos) {
      EXPECT_FALSE(has_control_byte_before_end(text)) << text;
    }
  }
}

// The command as a tutor would paste it, run by the shell in the drill's
// folder: the tutor's own file is converted and the link stays a link.
TEST(LineEndHint, ItsCommandConvertsTheTutorsFileThroughTheLauncherLink) {
  struct Row {
    const char* name;
    const char* file;  // the tutor's file, in a folder of spaces and quotes
    bool relative_link;
    // False makes the shown name differ from the real one, which steers the hint to a command that
    // goes through the link.
    bool name_shown_as_is;
  };
  // The literal is split after \x01 because b is a hex digit and would otherwise be read as part
  // of the escape.
  const Row rows[] = {
      {"absolute link, the file named", "it's a list.txt", false, true},
      {"relative link, the file named", "week 3.txt", true, true},
      {"a name the terminal shows otherwise: through the link", "a\x01" "b.txt", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::TempDir temp;
    const fs::path folder = fs::path(temp.path()) / "Week's \"words\"";
    const fs::path private_folder = fs::path(temp.path()) / "private";
    fs::create_directories(folder);
    fs::create_directories(private_folder);
    const fs::path file = folder / row.file;
    std::ofstream(file, std::ios::binary) << "cat\ndog\n";
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory, so it climbs out of private first.
    fs::create_symlink(row.relative_link ? fs::path("..") / folder.filename() / row.file : file,
                       private_folder / "wordlist.txt");

    const std::optional<drill::ListLink> link = drill::word_list_link(private_folder.string());
    ASSERT_TRUE(link.has_value());
    // Both kinds of link must give the same full path, so a relative one has to be resolved and
    // its ".." removed.
    EXPECT_EQ(link->target, file.string());
    EXPECT_EQ(link->link, (private_folder / "wordlist.txt").string());
    const std::string hint = drill::unix_line_ends_hint(
        {link->target, row.name_shown_as_is ? link->target : "shown otherwise", link->link,
         link->link});

    // Runs the command text exactly as the hint gives it, so the shell itself tests the quoting of
    // blanks, quotes and the control byte.
    const std::string run = "cd '" + private_folder.string() + "' && " + command_in(hint);
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    std::ifstream converted(file, std::ios::binary);
    // Read in binary so the CRs are compared as stored: each line gains one CR before its line
    // feed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(converted), {}), "cat\r\ndog\r\n");
    // Fails if sed replaced the link with a converted copy, which would leave the tutor's own file
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(private_folder / "wordlist.txt"));
  }
  // A regular wordlist.txt is no link, so there is no target to name and the result is empty.
  testing_support::TempDir plain;
  plain.write("wordlist.txt", "cat\n");
  EXPECT_FALSE(drill::word_list_link(plain.path()).has_value());
}

}  // namespace
