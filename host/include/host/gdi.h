// Device-independent bitmaps and the device functions that the component layer calls by name:
// resolution queries, copying a bitmap out as a DIB and drawing a DIB stretched onto a device.
#pragma once

#include <cstdint>

#include "host/graphics.h"

namespace host {

using DWORD = std::uint32_t;

// The handle of a bitmap's picture. A bitmap without pixels (width or height 0) has no picture:
// its handle, like a null one, is refused by the functions below with EInvalidGraphic.
using HBITMAP = const TBitmap*;
inline HBITMAP BitmapHandle(const TBitmap& bitmap) { return &bitmap; }

// Palettes play no part in 24-bit pictures; the parameter is accepted and ignored.
struct TPaletteHandle;
using HPALETTE = const TPaletteHandle*;

// ---- Device-independent bitmaps -------------------------------------------------------------
constexpr DWORD BI_RGB = 0;
constexpr unsigned DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;

// The info header of a device-independent bitmap, in the layout of the bitmap file format:
// 40 bytes, little-endian fields. biHeight > 0 means bottom-up rows, < 0 top-down.
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The info header followed by its colour table (empty for 24-bit pictures).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// The bytes of one row of 24-bit pixels of the given width, padded to a multiple of 4.
constexpr std::int64_t DIBRowBytes(std::int64_t width) { return (width * 3 + 3) / 4 * 4; }

// The size of the info header with its colour table (40: a 24-bit picture has no table) and of
// the pixel rows of the picture behind `bitmap`. EInvalidGraphic for an invalid handle.
TARVIK_API void GetDIBSizes(HBITMAP bitmap, DWORD& infoHeaderSize, DWORD& imageSize);

// Fills `bitmapInfo` (infoHeaderSize bytes) with a 24-bit BI_RGB info header and `bits`
// (imageSize bytes) with the picture's rows, bottom row first, as GetDIBSizes measured them.
// EInvalidGraphic for an invalid handle or null buffers; true when the buffers were filled.
TARVIK_API bool GetDIB(HBITMAP bitmap, HPALETTE palette, void* bitmapInfo, void* bits);

// Draws the source rectangle of a 24-bit BI_RGB DIB stretched into the destination rectangle of
// `dc` (nearest neighbour; coordinates relative to the DC's origin, like a canvas's). The source
// rectangle is measured the way the Windows function measures it: from the top-left corner of a
// top-down DIB, from the bottom-left corner of a bottom-up one. Returns the number of source
// lines drawn, or 0 when nothing was drawn: a null DC, bits or header, a format other than 24-bit
// BI_RGB, a usage other than DIB_RGB_COLORS, a raster operation other than SRCCOPY, empty or
// mirrored (negative) sizes, or a source rectangle outside the picture.
TARVIK_API int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                             int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* bitmapInfo,
                             unsigned usage, DWORD rop);

// ---- Device capabilities --------------------------------------------------------------------
// Indices beyond the ones of graphics.h: the physical page of a printer and its printable offset
// (all in device pixels).
constexpr int PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;

// The capability `index` of a device context (HORZRES, HORZSIZE, ...); 0 for an index the device
// does not know. EInvalidOperation for a null DC.
TARVIK_API int GetDeviceCaps(HDC dc, int index);

}  // namespace host
