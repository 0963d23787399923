// The console's screen: the cell model, text width, colours, the cursor and
// write text, and what the display is shown.
#include "console/console.h"

#include <algorithm>
#include <string_view>

namespace console {
namespace {

constexpr int max_byte = 255;
constexpr std::uint8_t light_grey_on_black = 7;
constexpr int tab_stop = 8;
constexpr std::string_view crlf = "\r\n";

bool in_range(std::optional<int> v, int low, int high) {
  return !v || (*v >= low && *v <= high);
}

std::uint8_t colour_attribute(int foreground, int background) {
  int attr = 16 * (background % 8) + foreground % 16;
  if (foreground >= 16) attr += 128;
  return static_cast<std::uint8_t>(attr);
}

}  // namespace

Console::Console(const Options& options)
    : display_(options.display),
      keys_(options.keys),
      text_out_(options.text_out),
      rows_(options.rows),
      cells_(static_cast<std::size_t>(options.rows) * 80) {}

void Console::touch() {
  if (!in_use_) {
    in_use_ = true;
    dirty_ = true;
  }
}

void Console::flush() {
  if (display_ && dirty_) {
    display_->show(image());
    dirty_ = false;
  }
}

Cell& Console::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * width_ + (column - 1)];
}

void Console::blank_rows(int first, int last, std::uint8_t attr) {
  for (int r = first; r <= last; ++r) {
    for (int c = 1; c <= width_; ++c) at(r, c) = Cell{' ', attr};
  }
  dirty_ = true;
}

void Console::set_text_width(std::optional<int> columns, std::optional<int> rows) {
  if (!in_range(columns, 0, max_byte) || !in_range(rows, 0, max_byte)) {
    raise_error(err::illegal_function_call);
  }
  int new_width = columns.value_or(width_);
  int new_rows = rows.value_or(rows_);
  if (new_width == width_ && new_rows == rows_) {
    touch();
    return;
  }
  // The row count is the display's and never changes during the run.
  if ((new_width != 40 && new_width != 80) || new_rows != rows_) {
    raise_error(err::illegal_function_call);
  }
  touch();
  // A mode change blanks the display in light grey on black; only the last row,
  // outside the text window, is blanked again in the current colours.
  width_ = new_width;
  cells_.assign(static_cast<std::size_t>(rows_) * width_, Cell{' ', light_grey_on_black});
  blank_rows(rows_, rows_, attribute_);
  row_ = 1;
  column_ = 1;
}

void Console::set_colours(std::optional<int> foreground, std::optional<int> background,
                          std::optional<int> border) {
  if (!foreground && !background && !border) raise_error(err::illegal_function_call);
  if (!in_range(foreground, 0, 31) || !in_range(background, 0, 15) || !in_range(border, 0, 15)) {
    raise_error(err::illegal_function_call);
  }
  touch();
  foreground_ = foreground.value_or(foreground_);
  background_ = background.value_or(background_);
  int new_border = border.value_or(border_);
  if (new_border != border_) dirty_ = true;
  border_ = new_border;
  // Only later writing, clearing and scrolling use the new colours.
  attribute_ = colour_attribute(foreground_, background_);
}

void Console::clear_screen() {
  touch();
  blank_rows(1, rows_, attribute_);
  row_ = 1;
  column_ = 1;
}

void Console::place_cursor(std::optional<int> row, std::optional<int> column) {
  if (!in_range(row, 1, rows_) || !in_range(column, 1, width_)) {
    raise_error(err::illegal_function_call);
  }
  touch();
  row_ = row.value_or(row_);
  column_ = column.value_or(column_);
}

// Column 1 of the next row. Only the text window (rows 1 to R - 1) scrolls; a
// new line from the last row lands on the bottom of the text window.
void Console::new_line() {
  column_ = 1;
  if (redirected()) text_out_->write(crlf);
  if (row_ == rows_) row_ = rows_ - 1;
  if (row_ == rows_ - 1) {
    if (redirected()) return;
    std::size_t row_cells = static_cast<std::size_t>(width_);
    auto window_end = cells_.begin() + static_cast<std::ptrdiff_t>((rows_ - 1) * row_cells);
    std::move(cells_.begin() + static_cast<std::ptrdiff_t>(row_cells), window_end,
              cells_.begin());
    blank_rows(rows_ - 1, rows_ - 1, attribute_);
  } else {
    ++row_;
  }
}

void Console::put_printable(std::uint8_t c) {
  if (column_ == width_ + 1) new_line();
  if (redirected()) {
    text_out_->write(std::string_view(reinterpret_cast<const char*>(&c), 1));
  } else {
    at(row_, column_) = Cell{c, attribute_};
    dirty_ = true;
  }
  ++column_;
}

void Console::bell() {
  // The text so far is on the screen when the beep sounds after the tune.
  flush();
  if (music_wait_) music_wait_();
  if (redirected()) {
    text_out_->write("\a");
  } else if (display_) {
    display_->bell();
  }
}

// The control functions. Redirected output receives the cursor-moving ones as
// plain bytes and leaves the column as it is.
void Console::put_control(std::uint8_t c) {
  switch (c) {
    case 7:
      bell();
      return;
    case 9:
      put_tab();
      return;
    case 10:
    case 13:
      new_line();
      return;
  }
  if (redirected()) {
    text_out_->write(std::string_view(reinterpret_cast<const char*>(&c), 1));
  } else {
    move_cursor(c);
  }
}

// Blanks up to the next tab stop; at a stop, a whole tab's width.
void Console::put_tab() {
  do put_printable(' ');
  while ((column_ - 1) % tab_stop != 0);
}

// 11 home, 12 clear, 28-31 right, left, up, down.
void Console::move_cursor(std::uint8_t c) {
  switch (c) {
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12:
      clear_screen();
      break;
    case 28:
      cursor_right();
      break;
    case 29:
      cursor_left();
      break;
    case 30:
      if (row_ != rows_ && row_ > 1) --row_;
      break;
    case 31:
      if (row_ != rows_ && row_ < rows_ - 1) ++row_;
      break;
  }
}

// Past the right edge to column 1 of the next row, inside the text window.
void Console::cursor_right() {
  if (column_ < width_) {
    ++column_;
  } else if (row_ < rows_ - 1) {
    ++row_;
    column_ = 1;
  }
}

// Past the left edge to the end of the row above; not from the top row, nor
// from the last row, which lies outside the text window.
void Console::cursor_left() {
  if (column_ > 1) {
    --column_;
  } else if (row_ != 1 && row_ != rows_) {
    --row_;
    column_ = width_;
  }
}

namespace {
// 7, 9-13 and 28-31 are control functions; every other code shows its glyph,
// 8 (backspace) and 127 included.
constexpr bool is_control(std::uint8_t c) {
  return c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 31);
}
}  // namespace

void Console::write_text(std::string_view bytes, bool line_end) {
  touch();
  // Fit check: a string that does not fit on the rest of the line starts on the
  // next one; so does anything after a pending wrap.
  std::size_t length = bytes.size();
  if (column_ != 1 && static_cast<std::size_t>(column_ - 1) + length > static_cast<std::size_t>(width_)) {
    new_line();
  }
  for (unsigned char c : bytes) {
    if (is_control(c)) {
      put_control(c);
    } else {
      put_printable(c);
    }
  }
  if (line_end) new_line();
}

// The report and key prompt go out character by character, as console output
// does: no fit check, CR LF is one line end. Redirected, they go out as they
// are: the right edge belongs to the screen, not to a file.
void Console::put_report_text(std::string_view bytes) {
  touch();
  if (redirected()) {
    text_out_->write(bytes);
    std::size_t line_start = bytes.find_last_of("\r\n");
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    if (line_start > 0) column_ = 1;
    column_ = std::min(column_ + static_cast<int>(bytes.size() - line_start), width_ + 1);
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      new_line();
    } else {
      put_printable(c);
    }
  }
}

// --- Read access ------------------------------------------------------------

int Console::width() const { return width_; }
int Console::rows() const { return rows_; }
int Console::cursor_row() const { return row_; }
int Console::cursor_column() const { return column_; }
std::uint8_t Console::text_attribute() const { return attribute_; }
int Console::foreground() const { return foreground_; }
int Console::background() const { return background_; }
int Console::border() const { return border_ + (background_ >= 8 ? 16 : 0); }

Cell Console::cell(int row, int column) const {
  return cells_[static_cast<std::size_t>(row - 1) * width_ + (column - 1)];
}

ScreenImage Console::image() const {
  return ScreenImage{width_, rows_, cells_.data(), static_cast<std::uint8_t>(border_)};
}

}  // namespace console
