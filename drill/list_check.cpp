#include "drill/list_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/cp437.h"
#include "console/runtime_error.h"
#include "drill/program.h"

namespace drill {
namespace {

// The longest word the card can show: 39 characters would start left of column 1.
constexpr std::size_t longest_shown_word = 38;
// Words past slot 300 are listed up to here; the drill reads none of them.
constexpr int last_listed_slot = 1000;

struct Row {
  int slot;
  std::string word;  // code page 437, as the drill holds it
  bool joined_at_lf;
};

std::string verdict(const Row& row) {
  std::string v;
  if (row.slot > last_slot) {
    v = "beyond 300 (not read)";
  } else if (row.word.empty()) {
    v = "empty slot (never drawn)";
  } else if (row.slot > last_drawn_slot) {
    v = "slot 201-300 (loaded, never drawn)";
  } else if (row.word.size() > longest_shown_word) {
    v = "39 characters or more (stops the drill with \"Illegal function call\" when drawn)";
  } else {
    v = "shown";
  }
  if (row.joined_at_lf) v += "; contains line feeds that joined lines";
  return v;
}

// Each byte as its glyph. The bytes the card does not show as glyphs (bell,
// TAB, the line ends and the cursor moves) show as their control pictures,
// so no byte of a word reaches the output as a control character.
std::string shown(std::string_view word) {
  std::string out;
  for (unsigned char c : word) {
    const bool control = c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 31);
    console::append_utf8(out, control ? char32_t{0x2400} + c : console::cp437_glyph(c));
  }
  return out;
}

std::string padded(std::string text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

std::string table(const std::vector<Row>& rows) {
  if (rows.empty()) return "";
  std::size_t width = std::string_view{"what the drill does"}.size();
  for (const Row& row : rows) width = std::max(width, verdict(row).size());
  std::string out = "slot  length  " + padded("what the drill does", width, false) + "  word\n";
  for (const Row& row : rows) {
    out += padded(std::to_string(row.slot), 4, true) + "  " +
           padded(std::to_string(row.word.size()), 6, true) + "  " +
           padded(verdict(row), width, false) + "  " + shown(row.word);
    while (out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}

std::string line_ends(const ListShape& shape) {
  const int kinds = (shape.crlf_ends > 0) + (shape.cr_ends > 0) + (shape.joining_lfs > 0);
  if (kinds == 0) return "none";
  if (kinds > 1)
    return "mixed (" + std::to_string(shape.crlf_ends) + " CR LF, " +
           std::to_string(shape.cr_ends) + " CR, " + std::to_string(shape.joining_lfs) +
           " LF only)";
  if (shape.crlf_ends > 0) return "CR LF";
  if (shape.cr_ends > 0) return "CR";
  return "LF only (each one runs two lines together into one word)";
}

std::string text_kind(const ListShape& shape) {
  if (shape.utf16) return "UTF-16 with a byte-order mark, shown in code page 437";
  if (shape.utf8)
    return shape.byte_order_mark ? "UTF-8 with a byte-order mark, shown in code page 437"
                                 : "UTF-8, shown in code page 437";
  std::string kind =
      shape.byte_order_mark ? "code page 437 after a UTF-8 byte-order mark" : "code page 437";
  // One byte anywhere makes the whole list code page 437: say which.
  if (shape.non_utf8_slot != 0) {
    constexpr char hex[] = "0123456789ABCDEF";
    kind += std::string(" (byte ") + hex[shape.non_utf8_byte >> 4] + hex[shape.non_utf8_byte & 15] +
            "h in slot " + std::to_string(shape.non_utf8_slot) + " is not UTF-8)";
  }
  return kind;
}

std::string error_line(std::uint16_t code) {
  return "mirodane: wordlist.txt: " + std::string(console::error_message(code)) +
         " (run-time error " + std::to_string(code) + ")";
}

// Reads words into rows until there are `limit` of them or the data ends;
// the run-time error a read raised, if one did.
std::optional<std::uint16_t> read_rows(WordReader& reader, std::vector<Row>& rows,
                                       std::size_t limit) {
  try {
    while (rows.size() < limit) {
      std::optional<ReadWord> word = reader.next();
      if (!word) break;
      rows.push_back({static_cast<int>(rows.size()) + 1, std::move(word->text), word->joined_at_lf});
    }
  } catch (const console::RuntimeError& error) {
    return error.code();
  }
  return std::nullopt;
}

// A path as one word for a POSIX shell: in single quotes, each quote in it
// closed, escaped and opened again.
std::string shell_quoted(std::string_view path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CheckReport check_word_list(const std::function<std::unique_ptr<ByteSource>()>& open) {
  CheckReport report;
  std::vector<Row> rows;
  ListShape shape;
  std::unique_ptr<ByteSource> source;
  std::optional<WordReader> reader;
  std::optional<std::uint16_t> stopped;
  try {
    source = open();
    reader.emplace(*source, shape);
  } catch (const console::RuntimeError& error) {
    stopped = error.code();
  }
  if (!stopped) stopped = read_rows(*reader, rows, last_slot);
  if (stopped) {
    // The rows read so far show where the drill stopped.
    report.status = *stopped;
    report.err = error_line(*stopped) +
                 (source ? ", reading slot " + std::to_string(rows.size() + 1) : "") + "\n";
    report.out = table(rows);
    return report;
  }
  const bool utf8 = reader->utf8_so_far();
  // What the drill reads ends here; the rest is listed as the same grammar
  // reads it, and nothing found there changes the verdict.
  const ListShape drill_view = shape;
  std::string after;
  if (const auto code = read_rows(*reader, rows, last_listed_slot + 1)) {
    after = "slot " + std::to_string(rows.size() + 1) + " and on: " +
            std::string(console::error_message(*code)) + " (the drill does not read this far)\n";
  } else if (rows.size() > static_cast<std::size_t>(last_listed_slot)) {
    rows.pop_back();
    after = "words past slot " + std::to_string(last_listed_slot) + " are not listed\n";
  }
  if (utf8)
    for (Row& row : rows) row.word = console::cp437_from_utf8(row.word);

  int drawable = 0, too_long = 0;
  for (const Row& row : rows) {
    if (row.slot > last_drawn_slot || row.word.empty()) continue;
    ++drawable;
    if (row.word.size() > longest_shown_word) ++too_long;
  }
  report.out = table(rows) + after + std::to_string(drawable) +
               (drawable == 1 ? " word" : " words") + " can be drawn; line ends: " +
               line_ends(drill_view) + "; text: " + text_kind(drill_view) + "\n";
  if (drawable == 0) {
    report.status = no_word_status;
    report.err = std::string(no_word_message);
  } else if (too_long == drawable) {
    report.status = console::err::illegal_function_call;
    report.err = error_line(console::err::illegal_function_call) +
                 ": every word that can be drawn has 39 characters or more, so the first"
                 " card stops the drill\n";
  }
  return report;
}

std::string unix_line_ends_hint(const HintedList& list) {
  std::string name = "wordlist.txt";
  std::string convert = "sed -i 's/\\r*$/\\r/' wordlist.txt";
  if (!list.target.empty()) {
    name = list.target_shown + " (opened as wordlist.txt)";
    // The command names the file itself when its name reaches the terminal
    // as it is and pastes as one line; a name with control bytes, a line
    // feed or a tab cannot, so the command then converts the file through
    // the link, which the launcher keeps.
    auto pasteable = [](const std::string& name, const std::string& shown) {
      return shown == name && name.find_first_of("\n\t") == std::string::npos;
    };
    const std::string through = pasteable(list.target, list.target_shown) ? list.target
                                : pasteable(list.link, list.link_shown)   ? list.link
                                                                          : "wordlist.txt";
    convert = "sed -i --follow-symlinks 's/\\r*$/\\r/' " + shell_quoted(through);
  }
  return "mirodane: " + name +
         " has Unix line ends (LF), which run its lines together into one word: the drill"
         " separates words by CR, CR LF or commas. Convert it with " +
         convert + " and see the words with mirodane --check\n";
}

}  // namespace drill
