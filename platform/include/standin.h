// The test interface of the stand-in platform: used by tests and tools to
// drive and observe a program built on it. The show's own code never
// includes this header.
#pragma once

#include <d3d9.h>

// --- Display -----------------------------------------------------------
// Headless: no display is opened; windows are virtual and Present keeps the
// frame in memory. Also switched on by the environment variable
// STANDIN_HEADLESS=1. Set it before the first window is created.
void StandinSetHeadless(bool headless);
bool StandinIsHeadless();

// --- Clock -------------------------------------------------------------
// A virtual clock: GetTickCount returns its value, Sleep advances it, and
// every Present advances it by the step (0 by default).
void StandinUseVirtualClock(DWORD startTick);
void StandinUseRealClock();
void StandinSetTickCount(DWORD tick);
void StandinAdvanceClock(DWORD milliseconds);
void StandinSetClockStepPerPresent(DWORD milliseconds);
// How long the program has slept in Sleep, in total.
DWORD StandinTotalSleep();

// --- Input ---------------------------------------------------------------
// The main window (the first one created and not destroyed), or null.
HWND StandinMainWindow();
// A key pressed and released as the keyboard would deliver it: with alt the
// press arrives as WM_SYSKEYDOWN, as on Windows.
void StandinPressKey(int virtualKey, bool alt);
// The user clicks the window's close button.
void StandinCloseWindow(HWND window);

// --- Windows -------------------------------------------------------------
bool StandinWindowClientSize(HWND window, int* width, int* height);
bool StandinWindowOuterRect(HWND window, RECT* rect);
const char* StandinWindowTitle(HWND window);
bool StandinWindowVisible(HWND window);
bool StandinWindowFullscreen(HWND window);
// The ShowCursor display counter (the cursor shows while it is >= 0).
int StandinCursorCounter();

// --- Frames --------------------------------------------------------------
struct StandinFrame {
  const DWORD* pixels;  // A8R8G8B8, row-major, `width` pixels a row
  UINT width;
  UINT height;
};
// The frame shown by the last Present of `device`; false before any.
bool StandinDeviceLastFrame(IDirect3DDevice9* device, StandinFrame* frame);
// The back buffer of `device` as it is now (for tests that draw without
// presenting).
bool StandinDeviceBackBuffer(IDirect3DDevice9* device, StandinFrame* frame);
// The depth buffer of `device` as it is now, one 24-bit depth a pixel in
// the low bits; false without one.
bool StandinDeviceDepthBuffer(IDirect3DDevice9* device, StandinFrame* frame);
// The same for the device made last (StandinDevice()): for a program with
// one device.
bool StandinLastFrame(StandinFrame* frame);
bool StandinBackBuffer(StandinFrame* frame);
// How many frames the device has presented.
DWORD StandinPresentCount();
// Called after every Present, on the thread that presented.
typedef void (*StandinPresentHook)(DWORD presentIndex, void* user);
void StandinSetPresentHook(StandinPresentHook hook, void* user);
// The device made last, while it lives (null before CreateDevice and once
// it is released), for tests that read its states.
IDirect3DDevice9* StandinDevice();
// Loses the device as a full-screen program does when the user switches
// away: Present reports D3DERR_DEVICELOST and nothing is drawn. After
// StandinAllowDeviceReset (the user is back) TestCooperativeLevel reports
// D3DERR_DEVICENOTRESET until Reset succeeds.
void StandinLoseDevice();
void StandinAllowDeviceReset();
// Row padding in bytes added to the pitch of textures `device` creates from
// now on, as some drivers do; 0 by default.
void StandinSetTexturePitchPadding(IDirect3DDevice9* device, UINT bytes);

// --- Message boxes ---------------------------------------------------------
struct StandinMessageBox {
  const char* caption;
  const char* text;
  HWND owner;
};
DWORD StandinMessageBoxCount();
bool StandinMessageBoxAt(DWORD index, StandinMessageBox* box);

// --- Failures --------------------------------------------------------------
enum StandinFailure {
  kStandinFailRegisterClass,
  kStandinFailCreateWindow,
  kStandinFailDirect3DCreate,
  kStandinFailCreateDevice,
  kStandinFailCreateTexture,
  kStandinFailLockRect,
  kStandinFailCreateFont,
  kStandinFailCreateSprite,
  kStandinFailureCount
};
// Makes every later call of that kind fail until cleared.
void StandinSetFailure(StandinFailure failure, bool fail);
bool StandinShouldFail(StandinFailure failure);
// The version VerifyVersionInfoW compares against (10.0 by default).
void StandinSetWindowsVersion(DWORD major, DWORD minor, DWORD servicePackMajor);

// --- Process end -------------------------------------------------------------
// Called by ExitProcess with its code before the process ends; a test can
// check what the program did there (the process ends all the same).
typedef void (*StandinExitHook)(UINT exitCode);
void StandinSetExitHook(StandinExitHook hook);

// --- Sound (the stand-in WinMM, platform/winmm) ------------------------------
// Every PlaySoundA call is logged; the sound it started can be observed.
#include <stdint.h>
#include <string>

// One PlaySoundA call as it was made.
struct StandinSoundCallRecord {
  bool nameIsNull = false;  // PlaySoundA(NULL, ...)
  std::string name;         // the name as passed, copied during the call
  DWORD flags = 0;
  DWORD tick = 0;       // GetTickCount() at the call
  BOOL result = FALSE;  // what PlaySoundA returned
};
size_t StandinSoundCallCount();
// The call at `index` (0 = oldest since the last clear); an empty record
// when `index` is out of range.
StandinSoundCallRecord StandinSoundCall(size_t index);
void StandinClearSoundLog();

// The sound PlaySoundA started last, and whether it is still playing: not
// stopped, not replaced and, for a sound played once, not at its end (the
// device's position when an audio device is open, GetTickCount otherwise).
struct StandinSoundState {
  bool playing = false;
  bool looping = false;
  bool isDefaultSound = false;  // the stand-in's own chime in place of a missing file
  std::string name;             // the name it was started with (empty if none yet)
  DWORD startTick = 0;          // GetTickCount() when it started
  DWORD durationMs = 0;         // length of one pass
};
StandinSoundState StandinCurrentSound();
// Whether an audio device is open (false on a machine without one, or when
// output is switched off).
bool StandinSoundDeviceOpen();
// Sample frames of sound (not of the silence between sounds) handed to the
// audio device so far.
uint64_t StandinSoundFramesPlayed();
// Off: PlaySoundA never opens an audio device and behaves as on a machine
// without one (for tools that render the show silently). On by default;
// takes effect before the first sound.
void StandinSetSoundOutputEnabled(bool enabled);

// --- Sound track (the sound on the virtual clock) ------------------------------
// The sound as a track the program pulls, sample by sample, instead of on an
// audio device: the same rules decide what sounds, and a PlaySoundA call
// takes effect at the sample of the GetTickCount() it was made at. Frames
// are interleaved float stereo at `rate` frames a second (1000 to 384000).
// Set before the first PlaySoundA call; it overrides
// StandinSetSoundOutputEnabled.
void StandinUseSoundTrack(uint32_t rate);
// Places the calls on the track: one made at `tick` sounds from `sample`
// (which may lie before the first sample pulled: the sound is then heard
// from its middle), and every other one as many samples per millisecond
// earlier or later. Calls already made are placed again.
void StandinSetSoundTrackOrigin(DWORD tick, int64_t sample);
// Writes the next `frames` frames of the track (2 * frames floats) to `out`
// and moves on; the first pull starts at sample 0. One thread pulls at a
// time. Silence when no track was asked for.
void StandinRenderSoundTrack(float* out, size_t frames);
