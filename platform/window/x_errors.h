#pragma once

namespace platform {

// Main thread, once SDL's video runs on X: an X error (a request on a
// window the window manager has just destroyed, as a close can race with
// SDL's own requests) is let go instead of ending the drill. Xlib's own
// handler, which SDL's falls back to, prints the error and exits with 1,
// in the middle of the tone's fade and the drill's end. The connection to
// the X server lost ends the drill at once with "Device I/O error" on
// standard error and status 57 (Xlib's own handler would end it with 1, the
// status of a list with no word to show). Nothing when the video driver is
// not X.
void let_x_errors_pass();

}  // namespace platform
