float4 vColor;
sampler s;

struct VS_OUTPUT
{
    float4 Position  : POSITION;
    float2 TextureUV : TEXCOORD0;
    float4 Diffuse   : COLOR0;
};

struct PS_OUTPUT
{
    float4 RGBColor : COLOR0;
};

PS_OUTPUT TexturePS(VS_OUTPUT In)
{
    VS_OUTPUT copy = In;
    PS_OUTPUT a;
    a.RGBColor = tex2D(s, copy.TextureUV) * copy.Diffuse;
    PS_OUTPUT b = a;
    a.RGBColor = 0;
    b.RGBColor.a = vColor.a;
    return b;
}
