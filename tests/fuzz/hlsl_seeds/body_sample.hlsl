PS_OUTPUT o;
o.RGBColor = vColor * k * scale + tex2D(TextureSampler, In.TextureUV + uv).bgra;
return o;
