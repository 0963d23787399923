#include "platform/window/window.h"

#include "platform/libraries/sdl_calls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/event_keys.h"
#include "platform/window/glyph_rows.h"
#include "platform/window/layout.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using console::RawKey;
using window::glyph_height;
using window::glyph_width;

// The same blink rate as the terminal screen: 16 frames at 60 Hz on, 16 off.
constexpr auto blink_phase = std::chrono::milliseconds(267);

// The glyph atlas: 16 x 16 glyphs, white where the glyph is drawn.
constexpr int atlas_columns = 16;

bool glyph_blank(int code) {
  for (std::uint16_t row : window::glyph_rows[static_cast<std::size_t>(code)])
    if (row != 0) return false;
  return true;
}

void set_draw_colour(SDL_Renderer* r, window::Rgb c) { sdl().SDL_SetRenderDrawColor(r, c.r, c.g, c.b, 255); }

}  // namespace

struct Window::State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* atlas = nullptr;
  SDL_Texture* canvas = nullptr;
  int canvas_rows = 0;
  Uint32 wake_event = 0;
  bool open = true;
  bool ended = false;  // the close button: input has ended
  bool full_screen = false;
  std::array<bool, 256> blank{};
  window::EventKeys keys;
  std::string dump_path;

  // The screen model as last shown.
  std::vector<console::Cell> model;
  int width = 80;
  int rows = 25;
  int border = 0;
  bool have_model = false;

  bool blink_lit = true;
  bool any_blink = false;
  Clock::time_point next_blink{};

  bool make_textures();
  void drop_textures();
  void draw_canvas();
  void present();
  void redraw() {
    draw_canvas();
    present();
  }
  void dump();
  void set_full_screen(bool on);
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

  canvas_rows = rows;
  canvas = sdl().SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                             window::canvas_width, rows * window::row_height);
  if (canvas == nullptr) return false;
  // Scaled to fill the window: smooth at sizes that are not whole multiples.
  sdl().SDL_SetTextureScaleMode(canvas, SDL_ScaleModeLinear);
  return true;
}

void Window::State::drop_textures() {
  if (atlas) sdl().SDL_DestroyTexture(atlas);
  if (canvas) sdl().SDL_DestroyTexture(canvas);
  atlas = canvas = nullptr;
}

void Window::State::draw_canvas() {
  if (!open || canvas == nullptr) return;
  if (canvas_rows != rows) {
    drop_textures();
    if (!make_textures()) return;
  }
  sdl().SDL_SetRenderTarget(renderer, canvas);
  set_draw_colour(renderer, window::text_colours[0]);
  sdl().SDL_RenderClear(renderer);
  any_blink = false;
  if (have_model) {
    const int cell_w = window::canvas_width / width;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < width; ++c) {
        const console::Cell& cell = model[static_cast<std::size_t>(r * width + c)];
        SDL_Rect dst{c * cell_w, r * window::row_height, cell_w, window::row_height};
        set_draw_colour(renderer, window::text_colours[(cell.attr >> 4) & 7]);
        sdl().SDL_RenderFillRect(renderer, &dst);
        bool blinks = (cell.attr & 0x80) != 0;
        any_blink |= blinks;
        if ((blinks && !blink_lit) || blank[cell.ch]) continue;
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

void Window::State::present() {
  if (!open) return;
  set_draw_colour(renderer, window::text_colours[static_cast<std::size_t>(border & 15)]);
  sdl().SDL_RenderClear(renderer);
  int out_w = 0, out_h = 0;
  sdl().SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
  if (canvas != nullptr) {
    window::Rect r = window::screen_rect(out_w, out_h, window::canvas_width,
                                         canvas_rows * window::row_height);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    sdl().SDL_RenderCopy(renderer, canvas, nullptr, &dst);
  }
  if (!dump_path.empty()) dump();
  sdl().SDL_RenderPresent(renderer);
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
  // No pointer over the full-screen card; in a window it may be needed.
  sdl().SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  present();
}

void Window::State::handle(const SDL_Event& e, std::deque<RawKey>& out, bool& woken) {
  if (e.type == wake_event) {
    woken = true;
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      ended = true;
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: ended = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: present(); break;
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
    case SDL_TEXTINPUT:
      if (keys.on_event(e, out) == window::KeyAction::toggle_full_screen) set_full_screen(!full_screen);
      return;
    default:
      return;
  }
}

Window::Window(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::unique_ptr<Window> Window::open(bool full_screen, const WindowOptions& options) {
  // Without a display SDL would open its invisible offscreen window; only a
  // desktop the environment names counts (and asking a Wayland library for a
  // desktop that is not there prints to standard error), unless the
  // environment names a driver.
  const char* video = nullptr;
  if (!options.video_driver) {
    const bool x11 = !options.display.empty(), wayland = !options.wayland_display.empty();
    if (!x11 && !wayland) return nullptr;
    video = x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland";
  } else if (!options.video_driver->empty()) {
    video = options.video_driver->c_str();
  }
  if (sdl_library() == nullptr) return nullptr;  // no SDL on this machine
  if (video) sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, video);
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A drill left alone may let the screen saver and the lock come on; while
  // someone works it, the keys keep the screen awake anyway.
  sdl().SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;

  auto s = std::make_unique<State>();
  for (int code = 0; code < 256; ++code) s->blank[static_cast<std::size_t>(code)] = glyph_blank(code);
  s->dump_path = options.test_frame_dump;

  // Windowed, the screen takes most of the display at its own shape.
  int w = window::canvas_width * 3 / 4, h = 25 * window::row_height * 3 / 4;
  SDL_Rect usable{};
  if (sdl().SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    window::Rect r = window::screen_rect(usable.w * 4 / 5, usable.h * 4 / 5, window::canvas_width,
                                         25 * window::row_height);
    w = r.w;
    h = r.h;
  }
  if (!options.test_window_size.empty()) {
    int tw = 0, th = 0;
    if (std::sscanf(options.test_window_size.c_str(), "%dx%d", &tw, &th) == 2 && tw > 0 && th > 0) {
      w = tw;
      h = th;
      full_screen = false;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  s->full_screen = full_screen;
  s->window = sdl().SDL_CreateWindow("mirodane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (s->window != nullptr) {
    s->renderer = sdl().SDL_CreateRenderer(s->window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (s->renderer == nullptr)
      s->renderer = sdl().SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  }
  s->wake_event = sdl().SDL_RegisterEvents(1);
  if (s->renderer == nullptr || s->wake_event == static_cast<Uint32>(-1) || !s->make_textures()) {
    s->drop_textures();
    if (s->renderer) sdl().SDL_DestroyRenderer(s->renderer);
    if (s->window) sdl().SDL_DestroyWindow(s->window);
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  if (full_screen) sdl().SDL_ShowCursor(SDL_DISABLE);
  s->redraw();
  return std::unique_ptr<Window>(new Window(std::move(s)));
}

Window::~Window() { close(); }

void Window::close() {
  State& s = *s_;
  if (!s.open) return;
  s.open = false;
  s.drop_textures();
  sdl().SDL_DestroyRenderer(s.renderer);
  sdl().SDL_DestroyWindow(s.window);
  sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // With the sound gone too, SDL's last resources (its D-Bus connection) go.
  if (sdl().SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl().SDL_Quit();
}

void Window::show(const console::ScreenImage& image) {
  State& s = *s_;
  if (!s.open) return;
  std::size_t n = static_cast<std::size_t>(image.width * image.rows);
  s.model.assign(image.cells, image.cells + n);
  s.width = image.width;
  s.rows = image.rows;
  s.border = image.border & 15;
  s.have_model = true;
  s.redraw();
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
  const bool forever = timeout == console::wait_forever;
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  const std::size_t before = type_ahead.size();
  bool woken = false;
  SDL_Event e;
  for (;;) {
    while (sdl().SDL_PollEvent(&e)) s.handle(e, type_ahead, woken);
    if (type_ahead.size() > before) return true;
    if (s.ended && forever) return false;
    Clock::time_point now = Clock::now();
    if (woken || now >= deadline) return !s.ended;
    if (s.open && s.any_blink && now >= s.next_blink) {
      // Long after the last phase change (no wait ran meanwhile) a new blink
      // cycle starts instead of a hurried toggle.
      if (now - s.next_blink < blink_phase) s.blink_lit = !s.blink_lit;
      s.next_blink = now + blink_phase;
      s.redraw();
    }
    Clock::time_point until = deadline;
    if (s.open && s.any_blink) until = std::min(until, s.next_blink);
    int ms = -1;
    if (until != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    if (sdl().SDL_WaitEventTimeout(&e, ms)) s.handle(e, type_ahead, woken);
  }
}

}  // namespace platform
