// mirodane --check: the word list as the drill will read it, slot by slot,
// for the tutor to look at before the pupil sits down.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "drill/word_list.h"

namespace drill {

struct CheckReport {
  // 0 when the drill would run; 1 when no word can be drawn; 5 when every
  // word that can be drawn is too long for the card; otherwise the run-time
  // error the drill would stop with while opening or loading the list.
  int status = 0;
  std::string out;  // the table, one row per word, and a summary line
  std::string err;  // why the drill would not run, when it would not
};

// Reads the list by the drill's own rules through open (which raises the
// open's run-time error) and tells what the drill will do with every word.
CheckReport check_word_list(const std::function<std::unique_ptr<ByteSource>()>& open);

// The line for standard error, after the drill ends, when the list's lines
// ran together at lone line feeds.
inline constexpr std::string_view unix_line_ends_hint =
    "mirodane: wordlist.txt has Unix line ends (LF), which run its lines together into"
    " one word: the drill separates words by CR, CR LF or commas. Convert it with"
    " sed -i 's/\\r*$/\\r/' wordlist.txt and see the words with mirodane --check\n";

}  // namespace drill
