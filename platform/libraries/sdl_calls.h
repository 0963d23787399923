// SDL2's entry points as the drill calls them: looked up in the library when
// the drill first needs it, not bound by the program loader, so a drill in a
// terminal starts without SDL and the fifty-odd libraries it brings along
// (X11, Wayland, the sound system's). Call through the table:
//
//   if (!sdl_library()) ...no SDL here...;
//   sdl().SDL_OpenAudioDevice(...);
#pragma once

#include <SDL.h>

// Every SDL call the platform layer makes; a missing one makes the table null.
#define MIRODANE_SDL_CALLS(X)                                                           \
  X(SDL_CloseAudioDevice) X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow) \
  X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_FlashWindow)   \
  X(SDL_GetCurrentAudioDriver) X(SDL_GetDisplayUsableBounds) X(SDL_GetRendererOutputSize) \
  X(SDL_GetDisplayBounds) X(SDL_GetGlobalMouseState) X(SDL_GetHint)                      \
  X(SDL_GetNumRenderDrivers) X(SDL_GetNumVideoDisplays) X(SDL_GetRenderDriverInfo)       \
  X(SDL_GetVersion) X(SDL_InitSubSystem) X(SDL_LockAudioDevice) X(SDL_LogSetOutputFunction) \
  X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_PushEvent)       \
  X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RegisterEvents) X(SDL_RenderClear)              \
  X(SDL_RenderCopy) X(SDL_RenderFillRect) X(SDL_RenderPresent) X(SDL_RenderReadPixels)   \
  X(SDL_SetHint) X(SDL_SetMainReady) X(SDL_SetRenderDrawColor) X(SDL_SetRenderTarget)    \
  X(SDL_SetTextureBlendMode) X(SDL_SetTextureColorMod) X(SDL_SetTextureScaleMode)        \
  X(SDL_TLSCleanup)                                                                      \
  X(SDL_SetWindowFullscreen) X(SDL_SetWindowPosition) X(SDL_SetWindowSize)              \
  X(SDL_GetWindowDisplayIndex) X(SDL_ShowCursor) X(SDL_UnlockAudioDevice)                \
  X(SDL_UpdateTexture) X(SDL_WaitEventTimeout) X(SDL_WasInit)

namespace platform {

struct SdlCalls {
#define MIRODANE_SDL_SLOT(name) decltype(&::name) name = nullptr;
  MIRODANE_SDL_CALLS(MIRODANE_SDL_SLOT)
#undef MIRODANE_SDL_SLOT
};

// Loads the library on the first call (any thread; later calls wait for the
// first). Null when SDL2 is not installed or lacks a call above.
const SdlCalls* sdl_library();

// The table, once sdl_library() has answered non-null.
inline const SdlCalls& sdl() { return *sdl_library(); }

}  // namespace platform
