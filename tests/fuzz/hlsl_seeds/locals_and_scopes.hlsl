uniform float4 k;
float4 vColor;
float scale = 3;

float4 helper(float4 x) { return x * 100; }

float4 ColorPS(void) : SV_Target
{
    float a = 2, b = a * scale;
    float4 c = vColor;
    {
        float4 c = k;
        c.x = 9;
    }
    float3 x = vColor;
    half4 h = float4(x, 1);
    c.yz = float2(a, b);
    return (k - 1) * (c + h) + -vColor;
}
