#pragma once

#include <cstddef>
#include <cstdint>

// The palette glyph of TBarcode as a BMP file.
const std::uint8_t* GlyphData();
std::size_t GlyphSize();
