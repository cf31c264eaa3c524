// Hostile window geometry and window lifetimes on the stand-in window
// system (headless): coordinates at the ends of int saturate instead of
// wrapping (UndefinedBehaviorSanitizer checks there is no signed overflow),
// and a window procedure that destroys its window again from WM_DESTROY
// gets one WM_DESTROY, not a recursion to the end of the stack.
#include <standin.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

// The stand-in's frame at 96 dots per inch: a sizing border of 8 and a
// caption of 23 above it.
constexpr DWORD kFramed = WS_OVERLAPPEDWINDOW;
constexpr LONG kSide = 8;
constexpr LONG kTop = 8 + 23;

// Compares each edge on its own, so a failure names the edge that differs and the case it came
// from.
void ExpectRect(const RECT& got, const RECT& want, const char* what) {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

// Each case grows a client rectangle by the frame: left and right by kSide, top by kTop, bottom by
// kSide. For {0, 0, 1280, 720} that gives {-8, -31, 1288, 728]. An edge that would pass INT_MIN or
// INT_MAX stays at that end: INT_MIN + 1 - 8 becomes INT_MIN. An inverted rectangle moves each
// edge by the same amounts, which pulls its ends inward.
TEST(HostileWindowGeometry, AdjustWindowRectExSaturates) {
  struct Case {
    const char* what;
    RECT rect;
    DWORD style;
    RECT expected;
  };
  const Case cases[] = {
      {"an ordinary client area",
       {0, 0, 1280, 720},
       kFramed,
       {-kSide, -kTop, 1280 + kSide, 720 + kSide}},
      {"INT_MIN..INT_MAX",
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       kFramed,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {"one pixel from the ends",
       {INT_MIN + 1, INT_MIN + 1, INT_MAX - 1, INT_MAX - 1},
       kFramed,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {"inverted, at the far ends",
       {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
       kFramed,
       {INT_MAX - kSide, INT_MAX - kTop, INT_MIN + kSide, INT_MIN + kSide}},
      {"no frame leaves the ends alone",
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       WS_POPUP,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    RECT rect = c.rect;
    EXPECT_TRUE(AdjustWindowRectEx(&rect, c.style, FALSE, 0)) << c.what;
    ExpectRect(rect, c.expected, c.what);
  }
  // A null rectangle is refused with FALSE rather than read.
  EXPECT_FALSE(AdjustWindowRectEx(nullptr, kFramed, FALSE, 0));
}

// Shared with DestroyAgainProc. g_innerDestroy starts TRUE, so the test can only see FALSE if the
// inner DestroyWindow really ran and was refused.
int g_destroyMessages = 0;
BOOL g_innerDestroy = TRUE;
bool g_aliveDuringDestroy = false;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Destroys its window again from WM_DESTROY, as careless window procedures do.
LRESULT CALLBACK DestroyAgainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ++g_destroyMessages;
    RECT client;
    g_aliveDuringDestroy = GetClientRect(hwnd, &client) != FALSE;
    // The cap of 100 ends a recursing DestroyWindow early, so a failure shows as a wrong count
    // instead of a stack overflow.
    if (g_destroyMessages < 100) g_innerDestroy = DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Register(const char* name, WNDPROC proc) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  // ASSERT_NE in a void helper returns only from Register; the calling test goes on after a failed
  // registration.
  ASSERT_NE(RegisterClassExA(&wc), 0) << name;
}

// The client size is the requested size less the frame: 300 x 200 gives 284 x 161, and a 4 x 4
// window clamps to 0 x 0. The outer rectangle saturates. At INT_MAX it has no width at all, yet
// its client size still follows from the requested 640 x 480. From INT_MIN, INT_MIN + INT_MAX is
// -1.
TEST(HostileWindowGeometry, CreateWindowAtTheEndsSaturates) {
  Register("HostileGeometry", PlainProc);
  struct Case {
    const char* what;
    int x, y, width, height;
    RECT outer;
    int clientWidth, clientHeight;
  };
  const Case cases[] = {
      {"an ordinary window",
       10,
       20,
       300,
       200,
       {10, 20, 310, 220},
       300 - 2 * kSide,
       200 - kTop - kSide},
      {"at INT_MAX",
       INT_MAX,
       INT_MAX,
       640,
       480,
       {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
       640 - 2 * kSide,
       480 - kTop - kSide},
      {"INT_MAX wide and high at INT_MAX",
       INT_MAX,
       INT_MAX,
       INT_MAX,
       INT_MAX,
       {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
       INT_MAX - 2 * kSide,
       INT_MAX - kTop - kSide},
      {"INT_MAX wide and high from INT_MIN",
       INT_MIN,
       INT_MIN,
       INT_MAX,
       INT_MAX,
       {INT_MIN, INT_MIN, -1, -1},
       INT_MAX - 2 * kSide,
       INT_MAX - kTop - kSide},
      {"smaller than its frame", 0, 0, 4, 4, {0, 0, 4, 4}, 0, 0},
  };
  for (const Case& c : cases) {
    HWND hwnd = CreateWindowExA(0, "HostileGeometry", c.what, kFramed, c.x, c.y, c.width, c.height,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr) << c.what;
    RECT outer;
    ASSERT_TRUE(StandinWindowOuterRect(hwnd, &outer)) << c.what;
    ExpectRect(outer, c.outer, c.what);
    // Starting at -1 shows up a call that reports success without writing its outputs.
    int width = -1, height = -1;
    ASSERT_TRUE(StandinWindowClientSize(hwnd, &width, &height)) << c.what;
    EXPECT_EQ(width, c.clientWidth) << c.what;
    EXPECT_EQ(height, c.clientHeight) << c.what;
    EXPECT_TRUE(DestroyWindow(hwnd)) << c.what;
  }
  // A negative width creates no window at all.
  EXPECT_EQ(CreateWindowExA(0, "HostileGeometry", "negative", kFramed, 0, 0, -1, 10, nullptr,
                            nullptr, GetModuleHandleA(nullptr), nullptr),
            nullptr);
}

TEST(HostileWindowLifetime, DestroyWindowFromWmDestroyDoesNotRecurse) {
  Register("DestroyAgain", DestroyAgainProc);
  HWND hwnd = CreateWindowExA(0, "DestroyAgain", "", kFramed, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The outer destroy succeeds. The inner one, made while WM_DESTROY is handled, must return FALSE
  // and send no second WM_DESTROY.
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(g_destroyMessages, 1) << "WM_DESTROY was sent again from inside itself";
  EXPECT_FALSE(g_innerDestroy) << "the window was destroyed a second time";
  EXPECT_TRUE(g_aliveDuringDestroy) << "the window is still a window while it handles WM_DESTROY";
  // The handle is dead after the call, so destroying it again fails and the procedure is not
  // entered again.
  EXPECT_FALSE(DestroyWindow(hwnd)) << "a destroyed window";
  EXPECT_EQ(g_destroyMessages, 1);
}

}  // namespace
