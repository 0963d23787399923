// Which screen a run gets: the terminal it was started from, or a window of
// its own when there is no terminal (started from the desktop menu).
#pragma once

namespace platform {

// True when the run should try a window first: MIRODANE_SCREEN=window, or no
// MIRODANE_SCREEN=terminal and no terminal to open (/dev/tty fails). When the
// window does not open, the run goes on as it would without one.
bool wants_window();

}  // namespace platform
