/*
 * Runs window programs on a private X server and reads back what they show. A display is started
 * first, then a program is launched detached with its output in files, its window is found by
 * process id, and keys and screenshots go through X command-line tools run one at a time. Pictures
 * from PPM files or window dumps become one image type, which the screen reader turns back into
 * text by comparing each cell with the font's glyphs. Waiting is done by polling against a
 * deadline, and failures mostly come back as empty results rather than exceptions.
 */
#include "window_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/window/glyph_rows.h"

namespace testing_support {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The caller must make sure that four bytes exist at `at`. Going through unsigned char keeps bytes
// above 0x7f from being sign-extended into the higher ones.
std::uint32_t be32(const std::string& b, std::size_t at) {
  auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// The position of the mask's lowest set bit: 0x00ff0000 gives 16, 0xff gives 0. An empty mask also
// gives 0, as the loop would otherwise never end.
int shift_of(std::uint32_t mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

// Takes only binary PPM with 8-bit samples. A # comment in the header stops the number parsing,
// leaves a zero behind and so gives none.
std::optional<Image> read_ppm(const std::string& path) {
  std::string b = slurp(path);
  std::istringstream head(b);
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return std::nullopt;
  // One whitespace byte separates the maximum from the pixels. For "P6\n2 1\n255\n" the parser
  // stops at offset 10 and the pixels start at 11.
  auto start = static_cast<std::size_t>(head.tellg()) + 1;
  if (b.size() < start + static_cast<std::size_t>(w) * h * 3) return std::nullopt;
  Image img{w, h, {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    auto p = [&](int k) { return static_cast<std::uint8_t>(b[start + 3 * i + static_cast<std::size_t>(k)]); };
    img.pixels[i] = {p(0), p(1), p(2)};
  }
  return img;
}

// The header's fields are big-endian 32-bit words whatever the order of the pixel data, which has
// its own field. Anything but 24 or 32 bits per pixel, or a dump shorter than its header promises,
// gives none.
std::optional<Image> parse_xwd(const std::string& b) {
  if (b.size() < 100) return std::nullopt;
  std::uint32_t header_size = be32(b, 0);
  int w = static_cast<int>(be32(b, 16)), h = static_cast<int>(be32(b, 20));
  std::uint32_t byte_order = be32(b, 28);  // 0: least significant byte first
  std::uint32_t bits_per_pixel = be32(b, 44), bytes_per_line = be32(b, 48);
  std::uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)};
  std::uint32_t ncolors = be32(b, 76);
  // The colour table, 12 bytes an entry, lies between the header and the pixels even when the
  // masks alone give the colours.
  std::size_t start = header_size + static_cast<std::size_t>(ncolors) * 12;
  if ((bits_per_pixel != 32 && bits_per_pixel != 24) || w <= 0 || h <= 0 ||
      b.size() < start + static_cast<std::size_t>(bytes_per_line) * h)
    return std::nullopt;
  std::size_t bpp = bits_per_pixel / 8;
  Image img{w, h, {}};
  img.pixels.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are stepped by bytes_per_line, not by width times pixel size, because they may be
      // padded.
      std::size_t at = start + static_cast<std::size_t>(y) * bytes_per_line + static_cast<std::size_t>(x) * bpp;
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < bpp; ++k) {
        auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k]));
        // Bytes 11 22 33 00 (hex) become 0x00332211 when the least significant comes first, and
        // 0x11223300 otherwise.
        v |= byte_order == 0 ? byte << (8 * k) : byte << (8 * (bpp - 1 - k));
      }
      auto c = [&](int i) { return static_cast<std::uint8_t>((v & masks[i]) >> shift_of(masks[i])); };
      img.pixels[static_cast<std::size_t>(y) * w + x] = {c(0), c(1), c(2)};
    }
  }
  return img;
}

// Empty PATH entries are skipped, and an unset PATH finds nothing.
bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The server picks a free display itself and writes its number to the pipe. display_ is set only
// on the last line, so each early return leaves it unset, while the destructor still ends whatever
// was started.
Xvfb::Xvfb(bool window_manager, int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that exits early gives end of file at
  // once instead of a ten-second wait.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  std::string display = ":" + number;
  if (window_manager) {
    manager_ = fork();
    if (manager_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      setenv("DISPLAY", display.c_str(), 1);
      execlp("openbox", "openbox", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The manager is up once it has told the root window how many desktops there are.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!run_x(display, {"xdotool", "get_num_desktops"})) {
      // Giving up here leaves display_ unset although the server itself is running.
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  display_ = display;
}

void Xvfb::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Once reaped, the id may be given to another process, so the destructor must not signal it
  // again.
  pid_ = -1;
}

Xvfb::~Xvfb() {
  // The manager is a client of the server, so it goes first. If it has already died, its id stays
  // reserved until this waitpid.
  if (manager_ > 0) {
    kill(manager_, SIGTERM);
    waitpid(manager_, nullptr, 0);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// None means a timeout, a signal or a nonzero exit code. A tool that succeeds silently gives an
// empty string, which still counts as success. argv must not be empty, or at() throws.
std::optional<std::string> run_x(const std::string& display, const std::vector<std::string>& argv) {
  Launch launch{argv.at(0), {argv.begin() + 1, argv.end()}, "", {{"DISPLAY", display}}};
  const Outcome r = run_detached(launch, Input{}, Output::captured, 60s);
  if (!r.status || !r.status->exited || r.status->code != 0) return std::nullopt;
  return r.out;
}

Detached::Detached(const Launch& launch) {
  // Under the leak checker: the X, GL and D-Bus libraries a window loads
  // keep blocks to the end by design (some from modules already unloaded,
  // beyond any suppression). The program's own leaks are checked in the
  // terminal's tests.
  Launch run = launch;
  auto given = std::find_if(run.env.begin(), run.env.end(),
                            [](const auto& v) { return v.first == "ASAN_OPTIONS"; });
  if (given != run.env.end()) {
    // The sanitizer lets the last setting of an option win, so appending overrides an earlier
    // detect_leaks and keeps the other options.
    given->second += ":detect_leaks=0";
  } else if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    run.env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":detect_leaks=0");
  }
  // Arguments and paths are prepared before the fork, because in a process with threads the child
  // could find the allocator locked by a thread it no longer has.
  const ChildArgs args(run, false);
  const std::string out_path = out_file(), err_path = err_file();
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own detaches the program from the tests' terminal, so a Ctrl-C there does
    // not reach it.
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    args.exec();
  }
}

Detached::~Detached() {
  // A stored status means the process was already reaped and its id may belong to another.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// waitpid hands out an exit status only once, so it is kept for later calls and for the
// destructor. Even a zero timeout checks once.
std::optional<ExitStatus> Detached::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = exit_status_of(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Detached::out() const { return slurp(out_file()); }
std::string Detached::err() const { return slurp(err_file()); }

// Polls because the window appears some time after the program starts. With several matches the
// first line's id is taken, and the search runs at least once.
std::optional<std::string> find_window(const std::string& display, pid_t pid,
                                       std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::optional<std::string> found =
        run_x(display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    if (found && !found->empty()) return found->substr(0, found->find('\n'));
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// When the known id no longer answers, a new window of the same process is looked up and stored in
// `known`. If none appears within three seconds the old id is returned, so the result alone does
// not prove a live window. The reference is to the caller's own string.
const std::string& live_window(const std::string& display, pid_t pid, std::string& known) {
  if (run_x(display, {"xdotool", "getwindowgeometry", known})) return known;
  if (std::optional<std::string> now = find_window(display, pid, 3s)) known = *now;
  return known;
}

// The key goes to whichever window has the focus, so it is sent only once the wanted one has it. A
// vanished window ends the wait early.
bool type_key(const std::string& display, const std::string& window, const std::string& name) {
  auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    std::optional<std::string> focus = run_x(display, {"xdotool", "getwindowfocus"});
    if (focus && focus->substr(0, focus->find('\n')) == window) break;
    if (!run_x(display, {"xdotool", "getwindowgeometry", window})) return false;  // gone
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return run_x(display, {"xdotool", "key", name}).has_value();
}

std::optional<Image> screenshot(const std::string& display, const std::string& window) {
  std::optional<std::string> dump = run_x(display, {"xwd", "-silent", "-id", window});
  if (!dump) return std::nullopt;
  return parse_xwd(*dump);
}

// Cuts the window's area out of a picture of the whole screen, so anything lying over the window
// shows up too. The window must not move between the two commands.
std::optional<Image> screenshot_via_root(const std::string& display, const std::string& window) {
  std::optional<std::string> where =
      run_x(display, {"xdotool", "getwindowgeometry", "--shell", window});
  std::optional<std::string> dump = run_x(display, {"xwd", "-silent", "-root"});
  if (!where || !dump) return std::nullopt;
  std::optional<Image> root = parse_xwd(*dump);
  if (!root) return std::nullopt;
  int x = -1, y = -1, w = 0, h = 0;
  std::istringstream lines(*where);
  for (std::string line; std::getline(lines, line);) {
    // Each pattern matches only its own line and leaves the variable alone on the others, so a
    // missing X or Y stays -1 and is rejected below.
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
    std::sscanf(line.c_str(), "WIDTH=%d", &w);
    std::sscanf(line.c_str(), "HEIGHT=%d", &h);
  }
  // A window partly off the screen gives none rather than a cropped picture.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > root->w || y + h > root->h) return std::nullopt;
  Image img{w, h, {}};
  img.pixels.reserve(static_cast<std::size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) img.pixels.push_back(root->at(x + c, y + r));
  return img;
}

// `rect` is where the canvas lies in the image, at any scale. Each cell is sampled as 16 by 32
// font pixels and matched against the glyphs, giving one string per row with one byte per cell.
std::vector<std::string> read_screen(const Image& image, Rect rect, int width, int rows, Rgb fg,
                                     Rgb bg) {
  using platform::window::glyph_rows;
  const double canvas_w = platform::window::canvas_width;
  const double canvas_h = rows * platform::window::row_height;
  const int cell_w = platform::window::canvas_width / width;
  const int pixel_w = cell_w / 16;
  auto near = [](Rgb a, Rgb b) {
    // The three channel differences are summed: a colour 20 off in each channel still matches, one
    // 61 off in a single channel does not.
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 60;
  };
  std::vector<std::string> out(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      // The cell's font pixels, sampled at their centres: 1 in fg, 0 in bg,
      // -1 neither (a blurred edge when scaled, or colours that are wrong).
      std::array<std::array<int, 16>, 32> seen{};
      int unknown = 0, ink = 0;
      for (int fy = 0; fy < 32; ++fy) {
        for (int fx = 0; fx < 16; ++fx) {
          // Font pixels may be several canvas units wide: with a 32-unit cell pixel_w is 2, and
          // column 3 is sampled at 7, the middle of 6 to 8.
          double cx = c * cell_w + (fx + 0.5) * pixel_w;
          double cy = r * platform::window::row_height + fy + 0.5;
          int x = rect.x + static_cast<int>(cx * rect.w / canvas_w);
          int y = rect.y + static_cast<int>(cy * rect.h / canvas_h);
          Rgb p = image.at(std::min(x, image.w - 1), std::min(y, image.h - 1));
          int v = near(p, fg) ? 1 : near(p, bg) ? 0 : -1;
          unknown += v < 0;
          ink += v > 0;
          seen[static_cast<std::size_t>(fy)][static_cast<std::size_t>(fx)] = v;
        }
      }
      // Stays \x01 when too much of the cell is unclear or no glyph is close enough.
      char ch = '\x01';
      if (unknown == 0 && ink == 0) {
        ch = ' ';
      } else if (unknown <= 16 * 32 / 4) {
        int best = -1, best_miss = 1 << 30;
        for (int code = 1; code < 256; ++code) {
          int miss = 0;
          for (int fy = 0; fy < 32; ++fy) {
            std::uint16_t bits = glyph_rows[static_cast<std::size_t>(code)][static_cast<std::size_t>(fy)];
            for (int fx = 0; fx < 16; ++fx) {
              int v = seen[static_cast<std::size_t>(fy)][static_cast<std::size_t>(fx)];
              // Unclear samples count neither for nor against a glyph. Bit 15 is the leftmost
              // pixel, so fx 0 tests bit 15 and fx 15 tests bit 0.
              miss += v >= 0 && v != ((bits >> (15 - fx)) & 1);
            }
          }
          // The strict comparison lets the lowest code win when glyphs fit equally well.
          if (miss < best_miss) {
            best_miss = miss;
            best = code;
          }
        }
        // A scaled picture blurs the strokes' edges: a few samples may miss.
        if (best_miss <= 8) ch = static_cast<char>(best);
      }
      out[static_cast<std::size_t>(r)] += ch;
    }
  }
  return out;
}

}  // namespace testing_support
