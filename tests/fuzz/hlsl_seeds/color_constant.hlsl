float4 vColor;

float4 ColorPS() : COLOR0
{
    return vColor;
}
