#include "platform/window/x_errors.h"

#include <dlfcn.h>

#include <string>

#include "console/console.h"
#include "console/runtime_error.h"
#include "platform/session.h"

namespace platform {

namespace {

// Xlib's handler type, int (*)(Display*, XErrorEvent*), with both pointers
// opaque here: the drill reads nothing of the error.
using ErrorHandler = int (*)(void* display, void* error);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

int let_pass(void*, void*) { return 0; }

// int (*)(Display*): Xlib calls it when the connection to the X server is
// lost, and ends the process should it return.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);

// The display went away under the drill (the X server ended or crashed): the
// window, and with it the screen the error stop would report on, is gone,
// and Xlib may not be called again. The device's failure is "Device I/O
// error", reported on standard error, and its number is the exit status.
int display_lost(void*) {
  const console::RuntimeError error(console::err::device_io_error,
                                    console::SourceLocation::current());
  std::string text = console::Console::report(error);
  std::erase(text, '\r');
  if (text.starts_with('\n')) text.erase(0, 1);
  end_at_once(text, console::exit_status_for(error.code()));
}

}  // namespace

void let_x_errors_pass() {
  // libX11 comes with SDL where SDL links it, else when SDL's X driver
  // starts; before that no X request has been made.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"))) set(let_pass);
  if (auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler")))
    set(display_lost);
  dlclose(x11);  // the reference RTLD_NOLOAD took; SDL keeps the library loaded
}

}  // namespace platform
