/*
 * Sorts out the command lines that ask about the program and builds the text that answers them;
 * nothing here prints or ends the program, so the caller acts on the request and writes the
 * strings.
 */
#include "drill/usage.h"

// MIRODANE_VERSION comes from the project version in the build files.

namespace drill {

namespace {

// A raw literal, so line breaks and spacing reach the user exactly as typed, and the break before
// the closing delimiter supplies the final line end. Its limits and status numbers are plain text
// and do not follow the constants in the code.
constexpr std::string_view usage = R"(Usage: mirodane [SECONDS] [S]
       mirodane --check
       mirodane --help | --version

A flash-word reading drill for a pupil and a tutor. It reads wordlist.txt
from the current directory, plays a short cue tune, shows one random word
on a card for SECONDS seconds, blanks it and waits for one key.

  SECONDS  how long the card stays up; 5 when left out or 0. Fractions and
           other number forms work (2.5, 1E1, &H10); a negative number
           blanks the card at once.
  S        silent: no cue tunes. An S or s anywhere on the command line
           counts.

Keys once the card is blanked:
  -        the same word again
  +        the praise screen; any key then gives a new word
  Esc      end the drill
  other    a new word

--check reads wordlist.txt as the drill would and prints every word with
what the drill does with it, then a summary; it opens no screen and plays
nothing. Status 0 when the drill would run, 1 when no word can be drawn,
5 when every word that can be drawn is too long for the card, or the
run-time error the drill would stop with (such as 53, File not found).

--help, --version and --check count only as the whole command line; any
other text, even -h, is read as SECONDS and S.

wordlist.txt holds words separated by commas or by CR LF (DOS) line ends.
A lone LF is no separator: the lines of a file saved with Unix line ends
run together into one word (the drill then says so on standard error when
it ends). At most 300 words are read and the first 200 are drawn. See
mirodane(1) for the whole format and the error messages.
)";

}  // namespace

InfoRequest info_request(int argc, const char* const* argv) {
  std::string joined;
  // Starts past the program name; with no arguments the text stays empty and the result is none.
  for (int i = 1; i < argc; ++i) {
    // An empty argument still adds its blank, so "--help" followed by "" joins to "--help " and
    // matches nothing below.
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  // Whole-text, case-sensitive comparison: "--check 5" or "--Help" falls through to none.
  if (joined == "--help") return InfoRequest::help;
  if (joined == "--version") return InfoRequest::version;
  if (joined == "--check") return InfoRequest::check;
  return InfoRequest::none;
}

std::string usage_text() { return std::string(usage); }

std::string version_text(std::string_view sound_library, std::string_view terminal_library) {
  // Adjacent literals are joined at compile time, so MIRODANE_VERSION must expand to a string
  // literal.
  std::string text = "mirodane " MIRODANE_VERSION "\n";
  text.append(sound_library).append("\n");
  text.append(terminal_library).append("\n");
  return text;
}

}  // namespace drill
