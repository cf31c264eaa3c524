// The whole contract between the show's WebAssembly program and its page
// (platform/web/page/page.js, which reaches the program as Module and is
// reached as Module.standinPage): every function one side calls on the
// other. The opening comment of page.js mirrors this list, and a native test
// (tests/web/page_interface_check.cmake) holds them to each other. Every
// name starts with standin_web_ or show_web_.
//
// The program's side includes this header where it defines the functions:
// the calls into the page are EM_JS functions (their JavaScript bodies call
// Module.standinPage), the calls from the page are exported with
// EMSCRIPTEN_KEEPALIVE and reached as Module._<name>.
//
// A call into the page that waits for the page (the program unwinds to the
// browser's event loop under ASYNCIFY and resumes when the page calls back)
// is marked STANDIN_WEB_WAITS at the start of its line: the link's
// ASYNCIFY_IMPORTS list is read from those lines (platform/web/CMakeLists.txt).
// A wait not marked fails at run time, in the browser only.
//
// The page also uses emscripten's runtime: Module.callMain, Module.FS (the
// visitor's Windows folder), Module.ccall('setenv', ...) and Module.HEAPF32
// (the sound pulled); the link exports them.
#pragma once

#include <stdint.h>

// Marks a call into the page that waits for it (see above).
#define STANDIN_WEB_WAITS

extern "C" {

// --- The program calls the page -------------------------------------------

// The window (user32/backend_web.cpp). The canvas' id, 0 when none.
int standin_web_create_window(const char* title, int width, int height);
void standin_web_destroy_window(int id);
void standin_web_show_window(int id, int visible);
// Shows width x height pixels, 4 bytes each in R, G, B, A order.
void standin_web_present(int id, const uint8_t* rgba, int width, int height);
// Returns at the browser's next animation frame.
STANDIN_WEB_WAITS void standin_web_wait_frame();
// The next key event as (virtual key << 8) | flags (1 down, 2 alt, 4
// repeat), 0 when none is waiting; then the id of the window it came to.
int standin_web_next_key();
int standin_web_key_window();
// The id of a window the visitor asked to close, 0 when none.
int standin_web_next_close();
// Shows a message box in the page; returns when the visitor clicks OK.
STANDIN_WEB_WAITS void standin_web_message_box(const char* caption, const char* text);
void standin_web_show_cursor(int show);

// The process end (kernel32/host_web.cpp): the page says how the show ended.
void standin_web_exit(int code);

// Sound (winmm/sound_output_web.cpp): the rate of the page's audio context,
// 0 when it has none; from then on the page pulls standin_web_audio_pull.
int standin_web_audio_open();

// --- The page calls the program -------------------------------------------

// The next `frames` frames of interleaved float stereo, in a buffer the page
// reads before its next call; null when there is no sound
// (winmm/sound_output_web.cpp).
float* standin_web_audio_pull(int frames);

// Test hooks. Holds the clock at `tick`, or lets it run when negative
// (kernel32/host_web.cpp).
void standin_web_hold_tick(double tick);
// The tick the show clock started at, 0 until the loading screen is over;
// the show time of the last frame drawn; the milliseconds one frame at show
// time `t` takes, the mean of `count` drawn back to back without being
// shown (web/main_web.cpp).
double show_web_start_tick();
double show_web_time();
double show_web_frame_cost(double t, int count);

// --- Between the program's own files ----------------------------------------

// Off while show_web_frame_cost draws frames back to back: Present neither
// shows them nor waits (user32/backend_web.cpp).
void standin_web_set_frame_wait(int wait);

}  // extern "C"
