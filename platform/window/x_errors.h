#pragma once

namespace platform {

// Main thread, before SDL's video starts and once it runs on X: an X error
// (a request on a window the window manager has just destroyed, as a close
// can race with SDL's own requests; a wake-up that reaches the X server
// after the window has gone) is let go instead of ending the drill. Xlib's
// own handler, which SDL's falls back to, prints the error and exits with 1,
// in the middle of the tone's fade and the drill's end. SDL's X driver
// keeps the handler in force when it starts and puts it back as it closes
// its X connections, when the last errors are read: set before the start,
// this one is the one put back. The connection to the X server lost ends
// the drill at once with "Device I/O error" on standard error and status 57
// (Xlib's own handler would end it with 1, the status of a list with no word
// to show). Nothing while Xlib is not loaded.
void let_x_errors_pass();

}  // namespace platform
