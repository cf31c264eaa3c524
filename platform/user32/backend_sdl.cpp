// The window system's display on SDL2: a window per HWND, its picture
// through an SDL renderer, keyboard and close events, SDL's message box.
#include <SDL.h>

#include <cstdio>
#include <vector>

#include "user32/backend.h"

namespace standin {

// The renderer and the texture are made by the first BackendPresent, not when the window is made.
// textureWidth and textureHeight record the texture's size, so a frame of another size replaces
// it. owner is the HWND that events for this window are posted to.
struct NativeWindow {
  HWND owner = nullptr;
  SDL_Window* sdl = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  UINT textureWidth = 0;
  UINT textureHeight = 0;
};

namespace {

// Holds -1 until BackendVideoAvailable first runs, then 1 when SDL video came up or 0 when it
// failed. The attempt is made once, so a failure is printed once and never retried.
int g_video = -1;  // -1: not tried yet
// Holds every window made by BackendCreateWindow and not yet destroyed. OwnerOf searches it to
// turn an SDL window ID from an event into its HWND.
std::vector<NativeWindow*> g_native;

// An ID with no matching window gives null, and BackendPumpEvents then drops the event.
HWND OwnerOf(Uint32 id) {
  for (NativeWindow* n : g_native)
    if (n->sdl && SDL_GetWindowID(n->sdl) == id) return n->owner;
  return nullptr;
}

// 0 means the key has no mapping, and its event is dropped. Letters map to Windows' uppercase
// codes: SDLK_c is 'c', so it gives 'A' + 2 = 'C'. The left and right Shift, Ctrl and Alt keys
// each fold into one generic code.
int VirtualKeyFromSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}

}  // namespace

bool BackendVideoAvailable() {
  if (g_video < 0) {
    // SDL would turn SIGINT and SIGTERM into SDL_QUIT events that nothing
    // reads; the stand-in handles them itself (kernel32/host.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL_InitSubSystem returns 0 on success, so the comparison stores 1 on success and 0 on
    // failure.
    g_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!g_video) std::fprintf(stderr, "standin: no display available (%s)\n", SDL_GetError());
  }
  return g_video == 1;
}

NativeWindow* BackendCreateWindow(HWND owner, const char* title, int x, int y, int width,
                                  int height) {
  // The window starts hidden and appears only when BackendShowWindow is called.
  SDL_Window* sdl = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_HIDDEN);
  if (!sdl) {
    std::fprintf(stderr, "standin: SDL_CreateWindow failed: %s\n", SDL_GetError());
    return nullptr;
  }
  NativeWindow* n = new NativeWindow;
  n->owner = owner;
  n->sdl = sdl;
  g_native.push_back(n);
  return n;
}

void BackendDestroyWindow(NativeWindow* n) {
  if (!n) return;
  if (n->texture) SDL_DestroyTexture(n->texture);
  if (n->renderer) SDL_DestroyRenderer(n->renderer);
  if (n->sdl) SDL_DestroyWindow(n->sdl);
  for (size_t i = 0; i < g_native.size(); ++i)
    if (g_native[i] == n) g_native.erase(g_native.begin() + static_cast<long>(i));
  delete n;
}

void BackendShowWindow(NativeWindow* n, bool visible) {
  if (!n) return;
  if (visible)
    SDL_ShowWindow(n->sdl);
  else
    SDL_HideWindow(n->sdl);
}

void BackendSetFullscreen(NativeWindow* n, bool fullscreen) {
  if (!n) return;
  SDL_Rect bounds;
  // If the display's bounds can't be read, only the SDL full-screen request below is made.
  if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(n->sdl), &bounds) == 0) {
    // Covers the display by itself too: without a window manager, asking
    // for full screen leaves the window where and as large as it was.
    SDL_SetWindowBordered(n->sdl, SDL_FALSE);
    SDL_SetWindowPosition(n->sdl, bounds.x, bounds.y);
    SDL_SetWindowSize(n->sdl, bounds.w, bounds.h);
  }
  SDL_SetWindowFullscreen(n->sdl, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void BackendPresent(NativeWindow* n, const DWORD* pixels, UINT width, UINT height) {
  if (!n || !pixels) return;
  // If making the renderer fails, this frame is dropped and the next Present tries again.
  if (!n->renderer) {
    n->renderer = SDL_CreateRenderer(n->sdl, -1, 0);
    if (!n->renderer) return;
  }
  // The texture is made again only when the frame's size changes, so frames of a steady size reuse
  // it.
  if (!n->texture || n->textureWidth != width || n->textureHeight != height) {
    if (n->texture) SDL_DestroyTexture(n->texture);
    n->texture =
        SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(width), static_cast<int>(height));
    if (!n->texture) return;
    n->textureWidth = width;
    n->textureHeight = height;
    // Scales the picture to the window, aspect ratio kept, bars black.
    SDL_RenderSetLogicalSize(n->renderer, static_cast<int>(width), static_cast<int>(height));
  }
  // Rows must be packed with no padding: the pitch is width times 4 bytes, so a 640-pixel-wide
  // frame has rows of 2560 bytes.
  SDL_UpdateTexture(n->texture, nullptr, pixels, static_cast<int>(width * sizeof(DWORD)));
  // The clear comes first so the bars left by the logical size come out black.
  SDL_SetRenderDrawColor(n->renderer, 0, 0, 0, 255);
  SDL_RenderClear(n->renderer);
  SDL_RenderCopy(n->renderer, n->texture, nullptr, nullptr);
  SDL_RenderPresent(n->renderer);
}

void BackendPumpEvents() {
  // Before the display is up, or when it failed, there are no events to read.
  if (g_video != 1) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (HWND w = OwnerOf(e.window.windowID)) {
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) StandinPostWindowClose(w);
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) StandinWindowFocus(w, false);
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) StandinWindowFocus(w, true);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        HWND w = OwnerOf(e.key.windowID);
        const int vk = VirtualKeyFromSdl(e.key.keysym.sym);
        if (w && vk)
          StandinPostKeyEvent(w, vk, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_ALT) != 0,
                              e.key.repeat != 0);
        break;
      }
      default: break;
    }
  }
}

void BackendMessageBox(NativeWindow* owner, const char* caption, const char* text) {
  // With no display the box is not shown. MessageBoxA has already printed its text to standard
  // error.
  if (!BackendVideoAvailable()) return;
  SDL_ShowSimpleMessageBox(0, caption, text, owner ? owner->sdl : nullptr);
}

void BackendShowCursor(bool show) {
  // Before the display is up the call does nothing. user32 keeps its own cursor counter either
  // way.
  if (g_video == 1) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace standin
