/*
 * Reads the console's cells by row and column, both counted from 1, into strings; screen_text
 * trims what row_text returns, while attribute_text scans the cells itself.
 */
#include "console/screen_text.h"

#include "console/cp437.h"

namespace console {

std::string row_text(const Console& console, int row) {
  std::string out;
  for (int c = 1; c <= console.width(); ++c) append_utf8(out, cp437_glyph(console.cell(row, c).ch));
  return out;
}

std::string screen_text(const Console& console) {
  std::string out;
  for (int r = 1; r <= console.rows(); ++r) {
    std::string line = row_text(console, r);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // goes.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

std::string attribute_text(const Console& console) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int r = 1; r <= console.rows(); ++r) {
    int c = 1;
    while (c <= console.width()) {
      std::uint8_t attr = console.cell(r, c).attr;
      int run = 0;
      while (c <= console.width() && console.cell(r, c).attr == attr) {
        ++run;
        ++c;
      }
      // Separates runs within a row only; a row's first run gets no blank before it.
      if (out.size() && out.back() != '\n') out += ' ';
      out += digits[attr >> 4];
      out += digits[attr & 0xF];
      out += 'x';
      out += std::to_string(run);
    }
    out += '\n';
  }
  return out;
}

}  // namespace console
