// What the stand-in does with each documented value of each render,
// sampler and texture-stage state, and the one message a refusal gives.
#pragma once

#include <d3d9.h>
#include <stddef.h>

namespace standin {

enum class StateSupport {
  // Not a value the state has: the Set call fails.
  kUndocumented,
  // The rasteriser draws by it (a conformance case holds each).
  kImplemented,
  // It cannot change what the stand-in draws: vertex processing, which
  // transformed vertices skip; points and lines, which are refused; the
  // parameters of fog and the stencil test while those are off (turning them
  // on is refused); a second render target, a multisampled target and
  // displacement maps, which the device cannot make.
  kInert,
  // A documented value the rasteriser does not implement: the draw fails
  // with a message naming the state and value.
  kRefused,
};

StateSupport RenderStateSupport(DWORD state, DWORD value);
StateSupport SamplerStateSupport(DWORD type, DWORD value);
StateSupport TextureStageStateSupport(DWORD type, DWORD value);

// "D3DRS_FOGENABLE" and the like; null for a number that is no state.
const char* RenderStateName(DWORD state);
const char* SamplerStateName(DWORD type);
const char* TextureStageStateName(DWORD type);

// Writes "Direct3D 9 (stand-in): CALL failed: MESSAGE" on the standard
// error the first time this message comes; a program that repeats the call
// every frame gets it once. Safe on any thread.
void ReportOnce(const char* call, const char* message);

}  // namespace standin
