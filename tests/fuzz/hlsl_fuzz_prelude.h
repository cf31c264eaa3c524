// What fuzz_hlsl puts before an input to compile it as the body of an entry
// point (FuzzPS, ps_3_0; the input is followed by "\r\n}\r\n"), so that more
// inputs get as far as code generation. The seeds' tests use it too.
#pragma once

inline constexpr char kHlslFuzzPrelude[] =
    "texture g_Texture;\r\n"
    "float4 vColor;\r\n"
    "float4 k = {1, 2, 3, 4};\r\n"
    "float scale;\r\n"
    "sampler TextureSampler = sampler_state { Texture = (g_Texture); MipFilter = LINEAR; };\r\n"
    "sampler2D other;\r\n"
    "struct VS_OUTPUT { float4 Position : POSITION; float2 TextureUV : TEXCOORD0;\r\n"
    "                   float4 Diffuse : COLOR0; };\r\n"
    "struct PS_OUTPUT { float4 RGBColor : COLOR0; };\r\n"
    "PS_OUTPUT FuzzPS(VS_OUTPUT In, float2 uv : TEXCOORD1)\r\n"
    "{\r\n";
