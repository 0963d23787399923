// The screen as pictures, for tests and checks: one line of text per row.
#pragma once

#include <string>

#include "console/console.h"

namespace console {

// One row's glyphs as UTF-8, every cell included.
std::string row_text(const Console& console, int row);

// Every row's glyphs, trailing blanks dropped, rows ended by '\n'.
std::string screen_text(const Console& console);

// Every row's attributes as runs of two upper-case hex digits and a count
// ("1Ex40", "07x3 1Ex37"), rows ended by '\n'.
std::string attribute_text(const Console& console);

}  // namespace console
