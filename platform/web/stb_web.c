/* The web build's compiled part of stb (natively Debian's libstb): the
   picture resizer D3DX uses. The headers are Debian's libstb-dev. */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
