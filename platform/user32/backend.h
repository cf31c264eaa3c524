// What the window system asks of the machine's display, keyboard and
// dialogs: SDL2 on Linux (backend_sdl.cpp), a canvas in a web page
// (backend_web.cpp). user32.cpp keeps the Windows rules (classes, the
// message queue, the window procedure); a backend only shows and reports.
#pragma once

#include <windows.h>

namespace standin {

struct NativeWindow;  // the backend's own, one per window that has one

// Brings the display up on first use; false when there is none (said once
// on standard error).
bool BackendVideoAvailable();
// A hidden native window with a client area of the given size, or null.
NativeWindow* BackendCreateWindow(HWND owner, const char* title, int x, int y, int width,
                                  int height);
void BackendDestroyWindow(NativeWindow* window);
void BackendShowWindow(NativeWindow* window, bool visible);
void BackendSetFullscreen(NativeWindow* window, bool fullscreen);
// An A8R8G8B8 picture, scaled to fit with its aspect ratio kept.
void BackendPresent(NativeWindow* window, const DWORD* pixels, UINT width, UINT height);
// Hands pending input, once the display is up, to the window system
// (StandinPostKeyEvent, StandinPostWindowClose, StandinWindowFocus).
void BackendPumpEvents();
// Shows the box where the user sees it and returns when it is dismissed.
void BackendMessageBox(NativeWindow* owner, const char* caption, const char* text);
void BackendShowCursor(bool show);

// From a backend to the window system: what the user did.
void StandinPostKeyEvent(HWND window, int virtualKey, bool down, bool alt, bool repeat);
void StandinPostWindowClose(HWND window);
void StandinWindowFocus(HWND window, bool focused);

}  // namespace standin
