// The yardstick for the window's start: a bare SDL2 program that opens a
// full-screen window, presents one blue frame, and logs that frame the way
// the drill's MIRODANE_TEST_WINDOW_FRAMES does (monotonic and CPU
// microseconds, then 1). It stays up until it is ended.
//
//   bare_window LOG
#include <SDL.h>
#include <time.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 640,
                                   SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
  if (r == nullptr) return 1;
  SDL_SetRenderDrawColor(r, 0, 0, 0xAA, 255);
  SDL_RenderClear(r);
  SDL_RenderPresent(r);
  timespec now{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  if (FILE* log = std::fopen(argv[1], "w")) {
    std::fprintf(log, "%lld %lld 1\n", now.tv_sec * 1000000LL + now.tv_nsec / 1000,
                 cpu.tv_sec * 1000000LL + cpu.tv_nsec / 1000);
    std::fclose(log);
  }
  for (SDL_Event e;;) {
    if (SDL_WaitEvent(&e) && e.type == SDL_QUIT) break;
  }
  SDL_Quit();
  return 0;
}
