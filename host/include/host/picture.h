// Pictures written in the file formats of other programs. The PNG codec is a module of its own,
// loaded the first time a picture is written as PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics.h"

namespace host {

// The picture as a PNG file with the same 24-bit pixels. Raises Exception with the reason when
// PNG cannot hold it (a picture without pixels, one wider or taller than PNG allows) or the PNG
// module cannot be loaded; std::bad_alloc when memory runs out.
TARVIK_API std::vector<std::uint8_t> EncodePNG(const TBitmap& picture);
// The same, with the resolution the picture is printed at recorded in the file (its pHYs chunk),
// in pixels a metre across and down.
TARVIK_API std::vector<std::uint8_t> EncodePNG(const TBitmap& picture, std::uint32_t pixelsPerMetre);

}  // namespace host
