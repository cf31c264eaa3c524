// HLSL programs that more than one check compiles: the compiler's own
// tests, and the Wine stage's comparison with Wine's D3DX.
#pragma once

// Arbitrary swizzles (as a texld's coordinates too), a partial write of a
// local and constants read in several orders: the natural form of each
// breaks ps_2_0's rules, which the compiler must keep.
inline constexpr char kSwizzlesAndPartialWriteSource[] =
    "float4 k;\n"
    "sampler s;\n"
    "float4 main(float2 uv : TEXCOORD1, float4 col : COLOR0) : COLOR0 {\n"
    "  float4 a = tex2D(s, uv.yx * 2) * k.wzxy;\n"
    "  a.xy = col.yx;\n"
    "  return a * col.zwxy + k.yyxx;\n"
    "}\n";
