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

// The word list as the line-end hint names it. All empty for a plain
// wordlist.txt. When wordlist.txt is a link (the launcher's folder for a file
// the tutor chose), the file it names and the link itself, both absolute, and
// beside each the form it takes on the way to the terminal (control bytes as
// their pictures).
struct HintedList {
  std::string target, target_shown;
  std::string link, link_shown;
};

// The line for standard error, after the drill ends, when the list's lines
// ran together at lone line feeds. It names the file the tutor chose and a
// command, ready to paste, that converts that file: a sed -i on the link
// itself would put a converted copy in the link's place.
std::string unix_line_ends_hint(const HintedList& list = {});

}  // namespace drill
