#include "platform/window/x_errors.h"

#include <dlfcn.h>

namespace platform {

namespace {

// Xlib's handler type, int (*)(Display*, XErrorEvent*), with both pointers
// opaque here: the drill reads nothing of the error.
using ErrorHandler = int (*)(void* display, void* error);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

int let_pass(void*, void*) { return 0; }

}  // namespace

void let_x_errors_pass() {
  // libX11 comes with SDL where SDL links it, else when SDL's X driver
  // starts; before that no X request has been made.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"))) set(let_pass);
  dlclose(x11);  // the reference RTLD_NOLOAD took; SDL keeps the library loaded
}

}  // namespace platform
