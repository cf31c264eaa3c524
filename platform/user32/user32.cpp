// The stand-in window system: window classes and windows, one thread's
// message queue, the default window procedure, message boxes and the
// cursor. What the machine shows them on is the backend's (user32/backend.h).
#include <standin.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel32/host.h"
#include "user32/backend.h"
#include "user32/window.h"

// An HWND points at one of these objects. A destroyed window stays in g_windows with alive false,
// so Live can still recognise its handle and refuse it. outer is the rectangle passed to
// CreateWindowExA; the client size is that rectangle less FrameInsets.
struct StandinWindow {
  std::string className;
  std::string title;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT outer{};
  int clientWidth = 0;
  int clientHeight = 0;
  bool alive = true;
  bool destroying = false;  // its WM_DESTROY is being handled
  bool visible = false;
  bool fullscreen = false;
  standin::NativeWindow* native = nullptr;  // none when headless
};

namespace {

// name is a copy of the class name, so lookups don't depend on the caller's string staying alive.
struct WindowClass {
  std::string name;
  WNDCLASSEXA wc;
};

// A class's atom comes from its position in this list when it is registered.
std::vector<WindowClass> g_classes;
std::vector<std::unique_ptr<StandinWindow>> g_windows;

// A fixed ring, so posting and peeking never allocate while frames run.
constexpr size_t kQueueCapacity = 4096;
// Pending messages occupy slots head through head + count - 1, modulo the capacity. When all 4096
// slots are full, Post refuses and the message is lost.
MSG g_queue[kQueueCapacity];
size_t g_queueHead = 0;
size_t g_queueCount = 0;
// A quit is a flag rather than a queued message, and PeekMessageA delivers it only when nothing
// else matches. A second PostQuitMessage replaces the exit code.
bool g_quitPosted = false;
int g_quitCode = 0;

// Decided from STANDIN_HEADLESS on first use, unless a test has already set it.
int g_headless = -1;  // -1: not decided yet
// The cursor shows while the counter is 0 or more, as on Windows, so it starts shown.
int g_cursorCounter = 0;
// Indexed by the low byte of a key message's wParam. PeekMessageA updates it only when it removes
// a key message, and TranslateMessage reads VK_SHIFT from it.
bool g_keyDown[256] = {};
// Set by the device when it is created, read where events are pumped.
std::atomic<StandinWindowFocusListener> g_focusListener{nullptr};

// Every MessageBoxA call is kept here, with copies of its strings, so tests can read them later.
struct LoggedBox {
  std::string caption;
  std::string text;
  HWND owner;
};
std::vector<LoggedBox> g_boxes;

// Any non-empty value other than "0" means headless. For example, "1" and "yes" mean headless; "0"
// or an empty value do not.
bool Headless() {
  if (g_headless < 0) {
    const char* env = std::getenv("STANDIN_HEADLESS");
    g_headless = env && env[0] && std::strcmp(env, "0") != 0;
  }
  return g_headless == 1;
}

// A headless window never touches the backend.
bool EnsureVideo() { return !Headless() && standin::BackendVideoAvailable(); }

// Compares pointer values before dereferencing anything, so an unknown handle gives null. A known
// but destroyed window also gives null.
StandinWindow* Live(HWND hwnd) {
  for (auto& w : g_windows)
    if (w.get() == hwnd) return w->alive ? hwnd : nullptr;
  return nullptr;
}

// Class names match without regard to case, as on Windows. A null name matches no class.
const WindowClass* FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (const WindowClass& c : g_classes)
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

// Coordinates near the ends of int stay at the ends rather than wrap.
LONG Saturated(long long value) {
  // For example, x = INT_MAX - 10 with width 100 gives a right edge of INT_MAX, not a negative
  // number.
  return static_cast<LONG>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The frame Windows 10 draws around a client area at 96 dots per inch.
RECT FrameInsets(DWORD style) {
  // WS_CAPTION is two style bits, so both must be present. WS_OVERLAPPEDWINDOW has a thick frame
  // and a caption, giving borders of 8 and a top of 31; a 640 x 480 client therefore needs a 656 x
  // 519 outer rectangle.
  RECT r{0, 0, 0, 0};
  LONG border = 0;
  if (style & WS_THICKFRAME)
    border = 8;
  else if ((style & WS_CAPTION) == WS_CAPTION)
    border = 3;
  r.left = r.right = r.bottom = border;
  r.top = border + ((style & WS_CAPTION) == WS_CAPTION ? 23 : 0);
  return r;
}

// The session's end asked for from outside (a signal) closes every window
// as its user would, once; before the first window it waits for one.
bool g_endDelivered = false;

// Appends at the tail and stamps the message with GetTickCount, which is the virtual clock when
// one is on. The cursor position is always 0,0. Returns false when the ring is full.
bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_queueCount == kQueueCapacity) return false;
  MSG& m = g_queue[(g_queueHead + g_queueCount) % kQueueCapacity];
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  m.pt = POINT{0, 0};
  ++g_queueCount;
  return true;
}

// index counts from the head, not from the start of the array.
void RemoveAt(size_t index) {
  // Close the gap, keeping the order of the rest.
  for (size_t i = index; i + 1 < g_queueCount; ++i)
    g_queue[(g_queueHead + i) % kQueueCapacity] = g_queue[(g_queueHead + i + 1) % kQueueCapacity];
  --g_queueCount;
}

void PurgeWindow(HWND hwnd) {
  // i is not advanced after a removal, because the next message has moved into slot i.
  for (size_t i = 0; i < g_queueCount;) {
    if (g_queue[(g_queueHead + i) % kQueueCapacity].hwnd == hwnd)
      RemoveAt(i);
    else
      ++i;
  }
}

// Posts a key transition the way Windows' keyboard input arrives: with Alt
// held (or for Alt or F10 itself) as a system key.
void PostKey(HWND hwnd, int vk, bool down, bool alt, bool repeat) {
  // lParam carries a repeat count of 1, with bit 29 set for Alt, bit 30 for the previous state and
  // bit 31 for a release. For example, Alt+F4 pressed gives WM_SYSKEYDOWN with lParam = 1 | 1<<29.
  const bool system = alt || vk == VK_MENU || vk == 0x79 /* F10 */;
  UINT message;
  if (down)
    message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
  else
    message = system ? WM_SYSKEYUP : WM_KEYUP;
  LPARAM lParam = 1;
  if (alt) lParam |= LPARAM(1) << 29;
  if (repeat || !down) lParam |= LPARAM(1) << 30;
  if (!down) lParam |= LPARAM(1) << 31;
  Post(hwnd, message, static_cast<WPARAM>(vk), lParam);
}

// For example, 'Q' without Shift gives 'q'. A digit with Shift gives no character, and neither
// does any key not listed here.
char CharacterOf(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<char>(vk);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
    case VK_TAB: return '\t';
    default: return 0;
  }
}

void DestroyNative(StandinWindow* w) {
  standin::BackendDestroyWindow(w->native);
  // Cleared so that later backend calls on this window get null and do nothing.
  w->native = nullptr;
}

// Skips windows that are dead or in the middle of being destroyed. g_endDelivered is set only when
// some window gets WM_CLOSE, so a request made before any window exists is tried again on the next
// peek.
void DeliverEndRequest() {
  for (auto& w : g_windows) {
    if (!w->alive || w->destroying) continue;
    Post(w.get(), WM_CLOSE, 0, 0);
    g_endDelivered = true;
  }
}

}  // namespace

// --- From the backend ----------------------------------------------------------

namespace standin {

void StandinPostKeyEvent(HWND window, int virtualKey, bool down, bool alt, bool repeat) {
  // Events for windows already destroyed are dropped.
  if (Live(window)) PostKey(window, virtualKey, down, alt, repeat);
}

void StandinPostWindowClose(HWND window) {
  if (Live(window)) Post(window, WM_CLOSE, 0, 0);
}

void StandinWindowFocus(HWND window, bool focused) {
  // Read atomically because the device sets the listener when it is created, which may be on
  // another thread.
  const StandinWindowFocusListener listener = g_focusListener.load();
  if (listener && Live(window)) listener(window, focused);
}

}  // namespace standin

// --- Internal interface ------------------------------------------------------

bool StandinWindowAlive(HWND window) { return Live(window) != nullptr; }

void StandinSetWindowFocusListener(StandinWindowFocusListener listener) {
  g_focusListener.store(listener);
}

// The first call may bring the display up.
bool StandinVideoAvailable() { return EnsureVideo(); }

void StandinWindowSetFullscreen(HWND window, bool fullscreen) {
  StandinWindow* w = Live(window);
  if (!w) return;
  // The flag is recorded even for a headless window; the backend ignores a null native window.
  w->fullscreen = fullscreen;
  standin::BackendSetFullscreen(w->native, fullscreen);
}

void StandinWindowPresent(HWND window, const DWORD* pixels, UINT width, UINT height) {
  StandinWindow* w = Live(window);
  // A headless window has no native window, so its frames are dropped.
  if (!w || !w->native || !pixels) return;
  standin::BackendPresent(w->native, pixels, width, height);
}

// --- Window classes and windows ----------------------------------------------

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  // A duplicate name, matched without regard to case, fails as on Windows. The test failure switch
  // is checked only after the arguments pass.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName ||
      !wc->lpszClassName[0])
    return 0;
  if (FindClass(wc->lpszClassName)) return 0;
  if (StandinShouldFail(kStandinFailRegisterClass)) return 0;
  g_classes.push_back(WindowClass{wc->lpszClassName, *wc});
  // For example, the first class gets 0xC000 and the second 0xC001.
  return static_cast<ATOM>(0xC000 + g_classes.size() - 1);
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
  for (size_t i = 0; i < g_classes.size(); ++i) {
    // A null name is compared as "", which registration never accepts, so it finds no class.
    if (strcasecmp(g_classes[i].name.c_str(), className ? className : "") != 0) continue;
    // Windows refuses while a window of the class still exists.
    for (auto& w : g_windows)
      if (w->alive && strcasecmp(w->className.c_str(), className) == 0) return FALSE;
    g_classes.erase(g_classes.begin() + static_cast<long>(i));
    return TRUE;
  }
  return FALSE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD) {
  if (!rect) return FALSE;
  // For example, client {0,0,640,480} with WS_OVERLAPPEDWINDOW becomes {-8,-31,648,488}.
  const RECT f = FrameInsets(style);
  rect->left = Saturated(static_cast<long long>(rect->left) - f.left);
  rect->top = Saturated(static_cast<long long>(rect->top) - f.top);
  rect->right = Saturated(static_cast<long long>(rect->right) + f.right);
  rect->bottom = Saturated(static_cast<long long>(rect->bottom) + f.bottom);
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
  const WindowClass* c = FindClass(className);
  if (!c || width < 0 || height < 0) return nullptr;
  if (StandinShouldFail(kStandinFailCreateWindow)) return nullptr;
  const RECT f = FrameInsets(style);
  auto w = std::make_unique<StandinWindow>();
  w->className = c->name;
  w->title = windowName ? windowName : "";
  w->proc = c->wc.lpfnWndProc;
  w->style = style;
  w->exStyle = exStyle;
  w->outer = RECT{x, y, Saturated(static_cast<long long>(x) + width),
                  Saturated(static_cast<long long>(y) + height)};
  // width and height are the outer size; the client is what the frame leaves, never less than 0.
  // For example, 100 wide with a thick frame gives 84.
  w->clientWidth = std::max<int>(0, width - f.left - f.right);
  w->clientHeight = std::max<int>(0, height - f.top - f.bottom);
  if (!Headless()) {
    if (!EnsureVideo()) return nullptr;
    // The native window is placed at the client's origin and is at least 1 x 1.
    w->native = standin::BackendCreateWindow(
        w.get(), w->title.c_str(), Saturated(static_cast<long long>(x) + f.left),
        Saturated(static_cast<long long>(y) + f.top), std::max(1, w->clientWidth),
        std::max(1, w->clientHeight));
    // On any failure before this point, the window was never added to g_windows, so the unique_ptr
    // frees it.
    if (!w->native) return nullptr;
  }
  HWND hwnd = w.get();
  // Added before WM_CREATE so that Live accepts the handle while the procedure handles WM_CREATE.
  g_windows.push_back(std::move(w));
  // A -1 from WM_CREATE cancels creation: the window gets WM_DESTROY and the caller gets null.
  if (hwnd->proc(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  StandinWindow* w = Live(hwnd);
  // A window procedure may call DestroyWindow from its own WM_DESTROY: the
  // window is already on its way out and is not destroyed again.
  if (!w || w->destroying) return FALSE;
  // Set before WM_DESTROY, so a nested DestroyWindow returns FALSE and DeliverEndRequest skips the
  // window.
  w->destroying = true;
  w->proc(hwnd, WM_DESTROY, 0, 0);
  w->alive = false;
  w->visible = false;
  DestroyNative(w);
  // Queued messages for the window are removed, so none of them is returned or dispatched
  // afterwards.
  PurgeWindow(hwnd);
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
  StandinWindow* w = Live(hwnd);
  if (!w) return FALSE;
  const BOOL wasVisible = w->visible;
  // Any command other than SW_HIDE, including SW_MINIMIZE, makes the window visible. The return
  // value is the earlier visibility.
  w->visible = cmdShow != SW_HIDE;
  standin::BackendShowWindow(w->native, w->visible);
  return wasVisible;
}

// Nothing is painted here; the call only checks that the handle is live.
BOOL WINAPI UpdateWindow(HWND hwnd) { return Live(hwnd) ? TRUE : FALSE; }

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  StandinWindow* w = Live(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
  return TRUE;
}

// --- Messages ----------------------------------------------------------------

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) return FALSE;
  // Input is gathered and an outside end request is turned into WM_CLOSE before the scan. The scan
  // then returns the oldest message that matches. A null hwnd matches every window, and a filter
  // of 0,0 matches every message.
  standin::BackendPumpEvents();
  if (!g_endDelivered && standin::HostEndRequested()) DeliverEndRequest();
  const bool anyMessage = filterMin == 0 && filterMax == 0;
  for (size_t i = 0; i < g_queueCount; ++i) {
    const MSG& m = g_queue[(g_queueHead + i) % kQueueCapacity];
    if (hwnd && m.hwnd != hwnd) continue;
    if (!anyMessage && (m.message < filterMin || m.message > filterMax)) continue;
    *msg = m;
    if (removeMsg & PM_REMOVE) {
      // Taking the head only advances the head; a message further in closes the gap behind it.
      if (i == 0) {
        g_queueHead = (g_queueHead + 1) % kQueueCapacity;
        --g_queueCount;
      } else {
        RemoveAt(i);
      }
      // The key state changes only when a message is removed, so peeking without PM_REMOVE leaves
      // it as it was.
      if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
        g_keyDown[msg->wParam & 0xFF] = true;
      if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP)
        g_keyDown[msg->wParam & 0xFF] = false;
    }
    return TRUE;
  }
  // Once the queue holds nothing else, a posted quit is delivered.
  if (g_quitPosted && (anyMessage || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0, GetTickCount(), {0, 0}};
    // Without PM_REMOVE the quit stays pending and is returned again.
    if (removeMsg & PM_REMOVE) g_quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

// Returns TRUE for any key message but adds a character only for a key press. The character goes
// to the end of the queue. For example, 'A' pressed while no Shift press has been removed gives
// WM_CHAR 'a'.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN && msg->message != WM_KEYUP &&
      msg->message != WM_SYSKEYUP)
    return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
    const char c = CharacterOf(static_cast<int>(msg->wParam), g_keyDown[VK_SHIFT]);
    if (c)
      Post(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
           static_cast<WPARAM>(static_cast<unsigned char>(c)), msg->lParam);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  StandinWindow* w = Live(msg->hwnd);
  // A dead or unknown window gives 0 without calling any procedure.
  if (!w) return 0;
  return w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null hwnd is allowed and queued as a thread message; DispatchMessageA finds no window for
  // it.
  if (hwnd && !Live(hwnd)) return FALSE;
  return Post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  StandinWindow* w = Live(hwnd);
  if (!w) return 0;
  // The procedure is called at once, and the message bypasses the queue.
  return w->proc(hwnd, message, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each step of Alt+F4 goes through the window's own procedure: WM_SYSKEYDOWN sends SC_CLOSE, and
  // that sends WM_CLOSE. A procedure that handles any of these messages itself can stop the close.
  switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 asks the window to close, as the system menu's Close does.
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29)))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off, as Windows requires.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default: return 0;
  }
}

void WINAPI PostQuitMessage(int exitCode) {
  // Nothing is queued here; PeekMessageA produces WM_QUIT once no other message matches.
  g_quitPosted = true;
  g_quitCode = exitCode;
}

// --- Message boxes, cursor, rectangles -----------------------------------------

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
  const char* t = text ? text : "";
  const char* c = caption ? caption : "Error";
  // The box is logged and printed before it is shown, so it is recorded even with no display.
  g_boxes.push_back(LoggedBox{c, t, owner});
  std::fprintf(stderr, "%s: %s\n", c, t);
  std::fflush(stderr);
  if (EnsureVideo()) {
    StandinWindow* w = Live(owner);
    standin::BackendMessageBox(w ? w->native : nullptr, c, t);
  }
  // Returns IDOK whatever buttons were asked for.
  return IDOK;
}

int WINAPI ShowCursor(BOOL show) {
  // For example, from 0, two calls with FALSE give -2 and hide the cursor; one call with TRUE then
  // gives -1, and the cursor stays hidden.
  g_cursorCounter += show ? 1 : -1;
  standin::BackendShowCursor(g_cursorCounter >= 0);
  return g_cursorCounter;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

// --- Test interface --------------------------------------------------------------

void StandinSetHeadless(bool headless) { g_headless = headless ? 1 : 0; }

bool StandinIsHeadless() { return Headless(); }

HWND StandinMainWindow() {
  // The first live window in creation order.
  for (auto& w : g_windows)
    if (w->alive) return w.get();
  return nullptr;
}

void StandinPressKey(int virtualKey, bool alt) {
  HWND w = StandinMainWindow();
  if (!w) return;
  // Queues a press and then a release. If no window is live, nothing is queued.
  PostKey(w, virtualKey, true, alt, false);
  PostKey(w, virtualKey, false, alt, false);
}

void StandinCloseWindow(HWND window) {
  if (Live(window)) Post(window, WM_CLOSE, 0, 0);
}

bool StandinWindowClientSize(HWND window, int* width, int* height) {
  StandinWindow* w = Live(window);
  if (!w) return false;
  if (width) *width = w->clientWidth;
  if (height) *height = w->clientHeight;
  return true;
}

bool StandinWindowOuterRect(HWND window, RECT* rect) {
  StandinWindow* w = Live(window);
  if (!w || !rect) return false;
  *rect = w->outer;
  return true;
}

const char* StandinWindowTitle(HWND window) {
  StandinWindow* w = Live(window);
  return w ? w->title.c_str() : nullptr;
}

bool StandinWindowVisible(HWND window) {
  StandinWindow* w = Live(window);
  return w && w->visible;
}

bool StandinWindowFullscreen(HWND window) {
  StandinWindow* w = Live(window);
  return w && w->fullscreen;
}

int StandinCursorCounter() { return g_cursorCounter; }

DWORD StandinMessageBoxCount() { return static_cast<DWORD>(g_boxes.size()); }

// Indexes run in the order the MessageBoxA calls were made.
bool StandinMessageBoxAt(DWORD index, StandinMessageBox* box) {
  if (!box || index >= g_boxes.size()) return false;
  const LoggedBox& b = g_boxes[index];
  *box = StandinMessageBox{b.caption.c_str(), b.text.c_str(), b.owner};
  return true;
}
