/*
 * Checks the requests that are answered without running the drill, and the texts that answer them.
 * The command line is compared raw and as a whole, so anything but one exact option is left to the
 * drill as its own text. The usage and version texts are checked for the lines and line widths a
 * terminal user relies on, not word for word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "drill/usage.h"

namespace {

// Builds an argv as main would get it, with the program name first. The pointers borrow from args,
// which outlives the call, and no null pointer closes the array, so argc alone bounds it.
drill::InfoRequest request_of(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"mirodane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return drill::info_request(static_cast<int>(argv.size()), argv.data());
}

TEST(InfoRequest, OnlyTheWholeRawCommandLineCounts) {
  using drill::InfoRequest;
  // InfoRequest::none means that the drill runs and reads the arguments itself; it is not an
  // error.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    InfoRequest request;
  };
  const Row rows[] = {
      {"no arguments run the drill", {}, InfoRequest::none},
      {"help", {"--help"}, InfoRequest::help},
      {"version", {"--version"}, InfoRequest::version},
      {"check", {"--check"}, InfoRequest::check},
      {"check with an exposure", {"--check", "3"}, InfoRequest::none},
      // Compared before the drill's upper-casing, which would make these match.
      {"upper case is drill text", {"--HELP"}, InfoRequest::none},
      {"short form is drill text", {"-h"}, InfoRequest::none},
      {"a negative exposure", {"-1"}, InfoRequest::none},
      {"with the silent switch", {"--help", "S"}, InfoRequest::none},
      {"a number first", {"3", "--version"}, InfoRequest::none},
      // The drill would strip this leading blank; here the raw text decides.
      {"leading blank", {" --help"}, InfoRequest::none},
      {"trailing blank", {"--version "}, InfoRequest::none},
      {"an empty argument before it", {"", "--help"}, InfoRequest::none},
      {"split over two arguments", {"--", "help"}, InfoRequest::none},
      {"a prefix", {"--hel"}, InfoRequest::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(request_of(row.args), row.request);
  }
}

TEST(UsageText, NamesTheCommandLineAndFitsAnEightyColumnTerminal) {
  const std::string text = drill::usage_text();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Usage: mirodane [SECONDS] [S]\n", 0), 0u);
  EXPECT_NE(text.find("--help, --version and --check count only as the whole command line"),
            std::string::npos);
  EXPECT_NE(text.find("wordlist.txt"), std::string::npos);
  EXPECT_NE(text.find("CR LF"), std::string::npos);
  // Stops the test here on an empty text, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_LT(line.size(), 80u);  // the last column would wrap on some terminals
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(VersionText, ProgramVersionThenTheLibrariesInUse) {
  const std::string text = drill::version_text("SDL 2.26.5", "ncurses 6.4.20221231");
  // Without a line feed this takes the whole text, and the last comparison below then fails
  // because nothing is left for the library lines.
  const std::string first_line = text.substr(0, text.find('\n'));
  const std::string version = first_line.substr(std::string("mirodane ").size());
  EXPECT_EQ(first_line.rfind("mirodane ", 0), 0u) << text;
  // A dotted number such as 0.1.0: a missing version shows as empty or as a name.
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << text;
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << text;
  // The library names must follow unchanged, one on each line, in the order they were passed, with
  // a line feed after the last.
  EXPECT_EQ(text.substr(first_line.size()), "\nSDL 2.26.5\nncurses 6.4.20221231\n");
}

}  // namespace
