/*
 * Chooses window or terminal from the environment, else by whether a controlling terminal opens.
 */
#include "platform/screen_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

bool wants_window() {
  const char* pick = std::getenv("MIRODANE_SCREEN");
  std::string_view choice = pick ? pick : "";
  if (choice == "window") return true;
  if (choice == "terminal") return false;
  // Unset or any other value ends up here; the descriptor only tests the open.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

}  // namespace platform
