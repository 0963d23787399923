#include "platform/window/window.h"

#include <time.h>

#include "platform/libraries/sdl_calls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/poll_timeout.h"
#include "platform/shown_screen.h"
#include "platform/window/event_keys.h"
#include "platform/window/glyph_rows.h"
#include "platform/window/layout.h"
#include "platform/window/x_errors.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using console::RawKey;
using window::glyph_height;
using window::glyph_width;

// The glyph atlas: 16 x 16 glyphs, white where the glyph is drawn.
constexpr int atlas_columns = 16;

bool glyph_blank(int code) {
  for (std::uint16_t row : window::glyph_rows[static_cast<std::size_t>(code)])
    if (row != 0) return false;
  return true;
}

// Windowed, the size the screen takes on the display (defined below).
SDL_Point windowed_size(int display);

void set_draw_colour(SDL_Renderer* r, window::Rgb c) { sdl().SDL_SetRenderDrawColor(r, c.r, c.g, c.b, 255); }

}  // namespace

struct Window::State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* atlas = nullptr;
  SDL_Texture* canvas = nullptr;
  int canvas_rows = 0;
  // The canvas at a whole multiple of its size, for the last smoothing step.
  SDL_Texture* sharp = nullptr;
  int sharp_multiple = 0;
  Uint32 wake_event = 0;
  bool open = true;
  bool ended = false;  // the close button: the console is closed
  bool full_screen = false;
  std::array<bool, 256> blank{};
  window::EventKeys keys;
  std::string dump_path;
  FILE* frame_log = nullptr;

  ShownScreen shown;
  // The window needs the last frame again (shown, exposed, resized): put up
  // once for all the events that a wait takes at once.
  bool stale = false;
  // A screen shown and not yet drawn: drawn and presented when the program
  // next waits, so a screen that another replaces before then (the blank
  // screen before the first card) costs no frame.
  bool pending = false;

  bool make_textures();
  void drop_textures();
  void draw_canvas();
  void present();
  SDL_Texture* scaled_canvas(window::ScaleSteps steps);
  void redraw() {
    pending = false;
    draw_canvas();
    present();
  }
  void dump();
  void log_frame();
  void set_full_screen(bool on);
  // The window on the display, full screen or at the size, with the renderer
  // and the textures; false when one of them cannot be had.
  bool make_window(bool full, int display, SDL_Point size);
  // The window, its renderer and SDL's video go; idempotent.
  void shut();
  // One event; woken is set by a wake().
  void handle(const SDL_Event& e, std::deque<RawKey>& out, bool& woken);
};

bool Window::State::make_textures() {
  atlas = sdl().SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                            atlas_columns * glyph_width, (256 / atlas_columns) * glyph_height);
  if (atlas == nullptr) return false;
  const int pitch = atlas_columns * glyph_width;
  std::vector<Uint32> pixels(static_cast<std::size_t>(pitch) * (256 / atlas_columns) * glyph_height,
                             0x00FFFFFF);
  for (int code = 0; code < 256; ++code) {
    int x0 = (code % atlas_columns) * glyph_width;
    int y0 = (code / atlas_columns) * glyph_height;
    for (int y = 0; y < glyph_height; ++y) {
      std::uint16_t bits = window::glyph_rows[static_cast<std::size_t>(code)][static_cast<std::size_t>(y)];
      for (int x = 0; x < glyph_width; ++x) {
        if (bits & (0x8000 >> x))
          pixels[static_cast<std::size_t>((y0 + y) * pitch + x0 + x)] = 0xFFFFFFFF;
      }
    }
  }
  sdl().SDL_UpdateTexture(atlas, nullptr, pixels.data(), pitch * 4);
  sdl().SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
  sdl().SDL_SetTextureScaleMode(atlas, SDL_ScaleModeNearest);  // 40 columns: each pixel doubled

  canvas_rows = shown.rows;
  canvas = sdl().SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                             window::canvas_width, shown.rows * window::row_height);
  if (canvas == nullptr) return false;
  return true;
}

void Window::State::drop_textures() {
  if (atlas) sdl().SDL_DestroyTexture(atlas);
  if (canvas) sdl().SDL_DestroyTexture(canvas);
  if (sharp) sdl().SDL_DestroyTexture(sharp);
  atlas = canvas = sharp = nullptr;
  sharp_multiple = 0;
}

void Window::State::draw_canvas() {
  if (!open || canvas == nullptr) return;
  if (canvas_rows != shown.rows) {
    drop_textures();
    if (!make_textures()) return;
  }
  sdl().SDL_SetRenderTarget(renderer, canvas);
  // The background most cells have fills the canvas at once; only the cells
  // of another background are filled one by one (none on the drill's card).
  std::array<int, 8> backgrounds{};
  if (shown.shown)
    for (const console::Cell& cell : shown.cells) ++backgrounds[(cell.attr >> 4) & 7];
  const auto common = static_cast<std::size_t>(
      std::max_element(backgrounds.begin(), backgrounds.end()) - backgrounds.begin());
  set_draw_colour(renderer, window::text_colours[common]);
  sdl().SDL_RenderClear(renderer);
  shown.any_blink = false;
  if (shown.shown) {
    const int width = shown.width, rows = shown.rows;
    const int cell_w = window::canvas_width / width;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < width; ++c) {
        const console::Cell& cell = shown.cells[static_cast<std::size_t>(r * width + c)];
        SDL_Rect dst{c * cell_w, r * window::row_height, cell_w, window::row_height};
        const auto background = static_cast<std::size_t>((cell.attr >> 4) & 7);
        if (background != common) {
          set_draw_colour(renderer, window::text_colours[background]);
          sdl().SDL_RenderFillRect(renderer, &dst);
        }
        bool blinks = (cell.attr & 0x80) != 0;
        shown.any_blink |= blinks;
        if ((blinks && !shown.blink_lit) || blank[cell.ch]) continue;
        window::Rgb fg = window::text_colours[cell.attr & 15];
        sdl().SDL_SetTextureColorMod(atlas, fg.r, fg.g, fg.b);
        SDL_Rect src{(cell.ch % atlas_columns) * glyph_width, (cell.ch / atlas_columns) * glyph_height,
                     glyph_width, glyph_height};
        sdl().SDL_RenderCopy(renderer, atlas, &src, &dst);
      }
    }
  }
  sdl().SDL_SetRenderTarget(renderer, nullptr);
}

// The canvas as it goes to the window: whole canvas pixels made bigger with
// no smoothing, then smoothed only for the step no whole multiple makes.
SDL_Texture* Window::State::scaled_canvas(window::ScaleSteps steps) {
  if (steps.multiple == 1) return canvas;
  const int w = window::canvas_width * steps.multiple, h = canvas_rows * window::row_height * steps.multiple;
  if (sharp_multiple != steps.multiple) {
    if (sharp) sdl().SDL_DestroyTexture(sharp);
    sharp = sdl().SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    sharp_multiple = sharp ? steps.multiple : 0;
    if (sharp == nullptr) return canvas;  // no room for it: smoothed all the way
  }
  sdl().SDL_SetTextureScaleMode(canvas, SDL_ScaleModeNearest);
  sdl().SDL_SetRenderTarget(renderer, sharp);
  sdl().SDL_RenderCopy(renderer, canvas, nullptr, nullptr);
  sdl().SDL_SetRenderTarget(renderer, nullptr);
  return sharp;
}

void Window::State::present() {
  if (!open) return;
  stale = false;
  int out_w = 0, out_h = 0;
  sdl().SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
  const window::Rect r =
      window::screen_rect(out_w, out_h, window::canvas_width, canvas_rows * window::row_height);
  SDL_Texture* source = nullptr;
  window::ScaleSteps steps = window::scale_steps(window::canvas_width, r.w);
  if (canvas != nullptr && shown.shown) {  // before the first screen, the border alone
    if (!steps.smooth) steps.multiple = 1;  // a whole multiple: straight there
    source = scaled_canvas(steps);
    sdl().SDL_SetTextureScaleMode(source, steps.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }
  set_draw_colour(renderer, window::text_colours[static_cast<std::size_t>(shown.border)]);
  sdl().SDL_RenderClear(renderer);
  if (source != nullptr) {
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    sdl().SDL_RenderCopy(renderer, source, nullptr, &dst);
  }
  if (!dump_path.empty()) dump();
  sdl().SDL_RenderPresent(renderer);
  if (frame_log != nullptr) log_frame();
}

void Window::State::log_frame() {
  timespec now{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  long long filled = 0;
  if (shown.shown)
    for (const console::Cell& c : shown.cells) filled += !blank[c.ch];
  std::fprintf(frame_log, "%lld %lld %lld\n", now.tv_sec * 1000000LL + now.tv_nsec / 1000,
               cpu.tv_sec * 1000000LL + cpu.tv_nsec / 1000, filled);
  std::fflush(frame_log);
}

// The frame as it will appear, read back before it is presented (the back
// buffer is undefined after), written whole and then renamed into place.
void Window::State::dump() {
  int w = 0, h = 0;
  sdl().SDL_GetRendererOutputSize(renderer, &w, &h);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  if (sdl().SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) return;
  std::string part = dump_path + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::rename(part.c_str(), dump_path.c_str());
}

void Window::State::set_full_screen(bool on) {
  full_screen = on;
  sdl().SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!on) {
    // Made at the display's size (see make_window), the window goes back to
    // the windowed size on its display.
    const int display = std::max(0, sdl().SDL_GetWindowDisplayIndex(window));
    const SDL_Point size = windowed_size(display);
    sdl().SDL_SetWindowSize(window, size.x, size.y);
    const int place = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    sdl().SDL_SetWindowPosition(window, place, place);
  }
  // No pointer over the full-screen card; in a window it may be needed.
  sdl().SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  if (pending) {
    redraw();
  } else {
    present();
  }
}

void Window::State::handle(const SDL_Event& e, std::deque<RawKey>& out, bool& woken) {
  if (e.type == wake_event) {
    woken = true;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      // Closed by the user: the window goes now, before anything else is
      // drawn, and the program ends at its wait.
      ended = true;
      shut();
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          ended = true;
          shut();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: stale = true; break;
        default: break;
      }
      return;
    case SDL_RENDER_TARGETS_RESET:
      redraw();
      return;
    case SDL_RENDER_DEVICE_RESET:
      drop_textures();
      if (make_textures()) redraw();
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      if (keys.on_event(e, out) == window::KeyAction::toggle_full_screen) set_full_screen(!full_screen);
      return;
    default:
      return;
  }
}

Window::Window(std::unique_ptr<State> state) : s_(std::move(state)) {}

namespace {

// The video driver SDL is to use: the one the options name ("" lets SDL
// pick), or the desktop's as the environment names it. None: no desktop.
// Without a display SDL would open its invisible offscreen window, and
// asking a Wayland library for a desktop that is not there prints to
// standard error.
std::optional<std::string> video_driver(const WindowOptions& options) {
  if (options.video_driver) return *options.video_driver;
  const bool x11 = !options.display.empty(), wayland = !options.wayland_display.empty();
  if (!x11 && !wayland) return std::nullopt;
  return x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
}

bool start_video(const std::string& driver) {
  if (!driver.empty()) sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A drill left alone may let the screen saver and the lock come on; while
  // someone works it, the keys keep the screen awake anyway.
  sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Before the video starts too: SDL's X driver keeps the handler it finds
  // and puts it back just before it closes its X connections, where the
  // errors still on their way are read.
  let_x_errors_pass();
  if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  let_x_errors_pass();
  return true;
}

// The monitor the pointer is on, where the tutor is looking; the first one
// when that cannot be told (Wayland does not tell where the pointer is).
int display_under_pointer() {
  int x = 0, y = 0;
  sdl().SDL_GetGlobalMouseState(&x, &y);
  const SDL_Point at{x, y};
  for (int d = 0, n = sdl().SDL_GetNumVideoDisplays(); d < n; ++d) {
    SDL_Rect bounds{};
    if (sdl().SDL_GetDisplayBounds(d, &bounds) == 0 && at.x >= bounds.x && at.x < bounds.x + bounds.w &&
        at.y >= bounds.y && at.y < bounds.y + bounds.h)
      return d;
  }
  return 0;
}

// Windowed, the screen takes most of the display at its own shape.
SDL_Point windowed_size(int display) {
  SDL_Point size{window::canvas_width * 3 / 4, 25 * window::row_height * 3 / 4};
  SDL_Rect usable{};
  if (sdl().SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    window::Rect r = window::screen_rect(usable.w * 4 / 5, usable.h * 4 / 5, window::canvas_width,
                                         25 * window::row_height);
    size = {r.w, r.h};
  }
  return size;
}

// A size such as "640x400"; none when the text is no such size.
std::optional<SDL_Point> parse_size(const std::string& text) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) return SDL_Point{w, h};
  return std::nullopt;
}

// The renderer SDL tries first (the one the environment asks for, or the
// first it has). An OpenGL one needs an OpenGL window: made so from the start,
// the window is not destroyed and made again when the renderer comes.
Uint32 renderer_window_flags() {
  std::string name;
  if (const char* asked = sdl().SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
    name = asked;
  } else if (sdl().SDL_GetNumRenderDrivers() > 0) {
    SDL_RendererInfo info{};
    if (sdl().SDL_GetRenderDriverInfo(0, &info) == 0 && info.name != nullptr) name = info.name;
  }
  return name.rfind("opengl", 0) == 0 ? SDL_WINDOW_OPENGL : 0;
}

SDL_Renderer* make_renderer(SDL_Window* window) {
  SDL_Renderer* r = sdl().SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
  if (r == nullptr) r = sdl().SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  return r;
}

}  // namespace

bool Window::State::make_window(bool full, int display, SDL_Point size) {
  full_screen = full;
  // Full screen, the window is made at the display's size too: where no
  // window manager makes it full screen (a kiosk's bare X server), it still
  // has the size the renderer draws for.
  SDL_Rect bounds{};
  if (full && sdl().SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
    size = {bounds.w, bounds.h};
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                       (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  const int place = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  const Uint32 renderer_flags = renderer_window_flags();
  window = sdl().SDL_CreateWindow("mirodane", place, place, size.x, size.y, flags | renderer_flags);
  // No OpenGL after all: the renderer falls back to one that needs none.
  if (window == nullptr && renderer_flags != 0)
    window = sdl().SDL_CreateWindow("mirodane", place, place, size.x, size.y, flags);
  if (window == nullptr) return false;
  renderer = make_renderer(window);
  wake_event = sdl().SDL_RegisterEvents(1);
  if (renderer == nullptr || wake_event == static_cast<Uint32>(-1) || !make_textures()) return false;
  if (full) sdl().SDL_ShowCursor(SDL_DISABLE);
  return true;
}

std::unique_ptr<Window> Window::open(bool full_screen, const WindowOptions& options) {
  const std::optional<std::string> driver = video_driver(options);
  if (!driver) return nullptr;
  if (sdl_library() == nullptr) return nullptr;  // no SDL on this machine
  if (!start_video(*driver)) return nullptr;

  auto s = std::make_unique<State>();
  for (int code = 0; code < 256; ++code) s->blank[static_cast<std::size_t>(code)] = glyph_blank(code);
  s->dump_path = options.test_frame_dump;
  if (!options.test_frame_log.empty()) s->frame_log = std::fopen(options.test_frame_log.c_str(), "w");
  const int display = display_under_pointer();
  SDL_Point size = windowed_size(display);
  if (std::optional<SDL_Point> test_size = parse_size(options.test_window_size)) {
    size = *test_size;
    full_screen = false;
  }
  // Nothing is presented yet: the first frame is the first screen shown.
  if (!s->make_window(full_screen, display, size)) {
    s->shut();
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::move(s)));
}

void Window::State::shut() {
  if (!open) return;
  open = false;
  if (frame_log != nullptr) std::fclose(frame_log);
  frame_log = nullptr;
  drop_textures();
  if (renderer) sdl().SDL_DestroyRenderer(renderer);
  if (window) sdl().SDL_DestroyWindow(window);
  sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // With the sound gone too, SDL's last resources (its D-Bus connection) go.
  if (sdl().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl().SDL_Quit();
}

Window::~Window() { close(); }

void Window::close() {
  // The last screen shown is put up before the window goes.
  if (s_->open && s_->pending) s_->redraw();
  s_->shut();
}

bool Window::closed() const { return s_->ended; }

void Window::show(const console::ScreenImage& image) {
  State& s = *s_;
  if (!s.open) return;
  s.shown.take(image);
  s.pending = true;
}

void Window::bell() {
  // A window has no beep of its own: it asks the desktop for attention.
  if (s_->open) sdl().SDL_FlashWindow(s_->window, SDL_FLASH_BRIEFLY);
}

void Window::wake() noexcept {
  // SDL's event queue takes pushes from any thread and wakes a waiting
  // SDL_WaitEventTimeout; once video is shut down the push is refused.
  SDL_Event e{};
  e.type = s_->wake_event;
  sdl().SDL_PushEvent(&e);
}

bool Window::wait(std::deque<RawKey>& type_ahead, std::chrono::milliseconds timeout) {
  State& s = *s_;
  const Clock::time_point deadline = deadline_after(Clock::now(), timeout);
  const std::size_t before = type_ahead.size();
  bool woken = false;
  SDL_Event e;
  for (;;) {
    if (s.ended) return false;
    if (s.pending) s.redraw();
    while (!s.ended && sdl().SDL_PollEvent(&e)) s.handle(e, type_ahead, woken);
    if (s.ended) return false;
    if (s.stale) s.present();
    if (type_ahead.size() > before) return true;
    Clock::time_point now = Clock::now();
    if (woken || now >= deadline) return true;
    if (s.open && s.shown.blink_step(now)) s.redraw();
    const Clock::time_point until = s.open ? s.shown.blink_due(deadline) : deadline;
    if (sdl().SDL_WaitEventTimeout(&e, poll_timeout(now, until))) s.handle(e, type_ahead, woken);
  }
}

}  // namespace platform
