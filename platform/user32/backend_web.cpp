// The window system's display in a web page: the window is a canvas the
// size of the back buffer, which the page scales to fit; keys come from the
// page's keyboard events; message boxes are shown in the page and wait for
// their OK. The page's side is Module.standinPage (platform/web/page/page.js);
// web/page_interface.h is the contract between the two.
//
// Every Present waits for the browser's next animation frame: the program
// runs under ASYNCIFY, so the wait unwinds to the browser's event loop and
// the show's own blocking loop resumes afterwards.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "user32/backend.h"
#include "web/page_interface.h"

namespace standin {

struct NativeWindow {
  HWND owner = nullptr;
  int id = 0;
  uint8_t* rgba = nullptr;  // the picture in the canvas' byte order
  UINT width = 0;
  UINT height = 0;
};

}  // namespace standin

EM_JS(int, standin_web_create_window, (const char* title, int width, int height),
      { return Module.standinPage.createWindow(UTF8ToString(title), width, height); });
EM_JS(void, standin_web_destroy_window, (int id), { Module.standinPage.destroyWindow(id); });
EM_JS(void, standin_web_show_window, (int id, int visible),
      { Module.standinPage.showWindow(id, visible != 0); });
EM_JS(void, standin_web_present, (int id, const uint8_t* rgba, int width, int height), {
  Module.standinPage.present(id, HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, standin_web_wait_frame, (),
      { Asyncify.handleSleep(function(wakeUp) { Module.standinPage.nextFrame(wakeUp); }); });
EM_JS(int, standin_web_next_key, (), { return Module.standinPage.nextKey(); });
EM_JS(int, standin_web_key_window, (), { return Module.standinPage.keyWindow(); });
EM_JS(int, standin_web_next_close, (), { return Module.standinPage.nextClose(); });
EM_JS(void, standin_web_message_box, (const char* caption, const char* text), {
  Asyncify.handleSleep(function(wakeUp) {
    Module.standinPage.messageBox(UTF8ToString(caption), UTF8ToString(text), wakeUp);
  });
});
EM_JS(void, standin_web_show_cursor, (int show), { Module.standinPage.showCursor(show != 0); });

namespace {

constexpr int kMaxWindows = 16;
// Off while the page's test hook times frames back to back: they are
// neither shown nor waited for.
bool g_frameWait = true;
standin::NativeWindow* g_windows[kMaxWindows] = {};

HWND OwnerOf(int id) {
  for (standin::NativeWindow* n : g_windows)
    if (n && n->id == id) return n->owner;
  return nullptr;
}

}  // namespace

void standin_web_set_frame_wait(int wait) { g_frameWait = wait != 0; }

namespace standin {

bool BackendVideoAvailable() { return true; }

NativeWindow* BackendCreateWindow(HWND owner, const char* title, int, int, int width, int height) {
  int slot = 0;
  while (slot < kMaxWindows && g_windows[slot]) ++slot;
  if (slot == kMaxWindows) return nullptr;
  const int id = standin_web_create_window(title, width, height);
  if (id <= 0) return nullptr;
  NativeWindow* n = new NativeWindow;
  n->owner = owner;
  n->id = id;
  g_windows[slot] = n;
  return n;
}

void BackendDestroyWindow(NativeWindow* n) {
  if (!n) return;
  standin_web_destroy_window(n->id);
  for (NativeWindow*& slot : g_windows)
    if (slot == n) slot = nullptr;
  std::free(n->rgba);
  delete n;
}

void BackendShowWindow(NativeWindow* n, bool visible) {
  if (n) standin_web_show_window(n->id, visible);
}

// The page is the screen: a full-screen window fills it as a windowed one
// does, scaled to fit.
void BackendSetFullscreen(NativeWindow*, bool) {}

void BackendPresent(NativeWindow* n, const DWORD* pixels, UINT width, UINT height) {
  if (!n || !pixels || width == 0 || height == 0 || !g_frameWait) return;
  if (n->width != width || n->height != height) {
    std::free(n->rgba);
    n->rgba = static_cast<uint8_t*>(std::malloc(size_t{width} * height * 4));
    n->width = n->rgba ? width : 0;
    n->height = n->rgba ? height : 0;
    if (!n->rgba) return;
  }
  // A8R8G8B8 to the canvas' R, G, B, A bytes; the back buffer's alpha is
  // not shown, as on a Windows display. A whole pixel a store (WebAssembly
  // is little-endian: R is the low byte), which the SIMD build's compiler
  // turns into a byte shuffle of four pixels at a time; byte by byte it
  // took 2.1 ms a 1920 x 1080 frame, with SIMD or without; so, 0.4 ms with
  // SIMD and 1.7 without.
  const size_t count = size_t{width} * height;
  uint8_t* out = n->rgba;
  for (size_t i = 0; i < count; ++i) {
    const DWORD p = pixels[i];
    const uint32_t rgba = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16) | 0xFF000000u;
    std::memcpy(out + 4 * i, &rgba, 4);
  }
  standin_web_present(n->id, n->rgba, static_cast<int>(width), static_cast<int>(height));
  standin_web_wait_frame();
}

void BackendPumpEvents() {
  while (const int close = standin_web_next_close())
    if (HWND w = OwnerOf(close)) StandinPostWindowClose(w);
  while (const int key = standin_web_next_key()) {
    if (HWND w = OwnerOf(standin_web_key_window()))
      StandinPostKeyEvent(w, key >> 8, (key & 1) != 0, (key & 2) != 0, (key & 4) != 0);
  }
}

void BackendMessageBox(NativeWindow*, const char* caption, const char* text) {
  standin_web_message_box(caption, text);
}

void BackendShowCursor(bool show) { standin_web_show_cursor(show); }

}  // namespace standin
