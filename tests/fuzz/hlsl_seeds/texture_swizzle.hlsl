texture g_Texture;
float4 vColor;
float4 tint = {0.5, 0.25, 1, 2};
sampler TextureSampler = sampler_state { Texture = (g_Texture); MinFilter = POINT; };

float4 TexturePS(float2 uv : TEXCOORD0, float4 diffuse : COLOR0) : COLOR0
{
    return tex2D(TextureSampler, uv.yx).bgra * tint + float4(uv, 0, 1) * diffuse.a - vColor.x;
}
