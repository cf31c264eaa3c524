// A window and a Direct3D 9 device on the headless stand-in, for the tests,
// benchmarks and fuzz targets that draw: one call instead of the window
// class, window, Direct3D object and present parameters of each.
#pragma once

#include <d3d9.h>
#include <standin.h>
#include <windows.h>

namespace harness {

// A windowed width x height device with one A8R8G8B8 back buffer and an
// automatic depth buffer of format `depth` (none when D3DFMT_UNKNOWN).
inline D3DPRESENT_PARAMETERS WindowedParams(UINT width, UINT height,
                                            D3DFORMAT depth = D3DFMT_D24X8) {
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  pp.AutoDepthStencilFormat = depth;
  return pp;
}

// Turns on the headless display and makes a window and a device of
// WindowedParams(width, height, depth); nullptr when either cannot be made.
inline IDirect3DDevice9* StartHeadlessDevice(UINT width, UINT height,
                                             D3DFORMAT depth = D3DFMT_D24X8) {
  StandinSetHeadless(true);
  static const char kClass[] = "HARNESSDEVICE";
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExA(&wc);  // fails harmlessly when a first device registered it
  HWND window =
      CreateWindowExA(0, kClass, "headless", WS_OVERLAPPEDWINDOW, 0, 0, static_cast<int>(width),
                      static_cast<int>(height), nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return nullptr;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS pp = WindowedParams(width, height, depth);
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
    device = nullptr;
  d3d->Release();
  return device;
}

}  // namespace harness
