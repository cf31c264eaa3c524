float4 c = In.Diffuse;
{ float4 c = k; c.x = 9; }
float a = 2, b = a * 3;
c.xy = float2(a, b);
PS_OUTPUT o;
o.RGBColor = -c + tex2D(other, uv.yx) * 0.5;
return o;
