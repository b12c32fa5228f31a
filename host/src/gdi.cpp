/*
 * Copies bitmaps into 24-bit device-independent form and paints such pixels onto a device context.
 * A caller asks GetDIBSizes for the buffer sizes, lets GetDIB fill the buffers and can then give
 * them to StretchDIBits. The first two share their validity and size checks, so they agree on
 * which bitmaps they refuse by throwing. StretchDIBits instead returns 0 for arguments it does not
 * take, and paints straight from the caller's pixels through a view.
 */
#include "host/gdi.h"

#include <cstring>
#include <limits>

namespace host {

namespace {

constexpr DWORD InfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr std::int32_t PixelsPerMetre96 = 3780;  // 96 dpi, what a bitmap of the screen carries

const TBitmap& ValidBitmap(HBITMAP bitmap) {
    if (bitmap == nullptr || bitmap->Empty())
        throw EInvalidGraphic("Bitmap image is not valid");
    return *bitmap;
}

// Rows are padded to four bytes: 5 x 3 pixels take 16 * 3 = 48 bytes. A total beyond a DWORD
// throws before the cast could wrap it.
DWORD ImageBytes(const TBitmap& b) {
    std::int64_t bytes = DIBRowBytes(b.Width()) * b.Height();
    if (bytes > std::numeric_limits<DWORD>::max())
        throw EInvalidGraphic(Format("Bitmap of %d x %d pixels is too large for a device-independent copy",
                                     b.Width(), b.Height()));
    return static_cast<DWORD>(bytes);
}

}  // namespace

void GetDIBSizes(HBITMAP bitmap, DWORD& infoHeaderSize, DWORD& imageSize) {
    const TBitmap& b = ValidBitmap(bitmap);
    imageSize = ImageBytes(b);
    infoHeaderSize = InfoHeaderBytes;  // 24-bit pixels: no colour table
}

// Both buffers must have at least the sizes GetDIBSizes reports; they are not passed, so null is
// all that can be detected.
bool GetDIB(HBITMAP bitmap, HPALETTE palette, void* bitmapInfo, void* bits) {
    (void)palette;
    const TBitmap& b = ValidBitmap(bitmap);
    if (bitmapInfo == nullptr || bits == nullptr)
        throw EInvalidGraphic("GetDIB needs a header buffer and a pixel buffer");
    const DWORD imageSize = ImageBytes(b);

    BITMAPINFOHEADER h{};
    h.biSize = InfoHeaderBytes;
    h.biWidth = b.Width();
    h.biHeight = b.Height();  // bottom-up
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = imageSize;
    h.biXPelsPerMeter = PixelsPerMetre96;
    h.biYPelsPerMeter = PixelsPerMetre96;
    // Copied as bytes, so the caller's buffer needs no particular alignment.
    std::memcpy(bitmapInfo, &h, sizeof h);

    const auto rowBytes = static_cast<std::size_t>(DIBRowBytes(b.Width()));
    const auto pixelBytes = static_cast<std::size_t>(b.Width()) * 3;
    auto* out = static_cast<std::uint8_t*>(bits);
    // The picture's last row goes to offset 0 and its top row to the end, as a positive biHeight
    // promises.
    for (int y = b.Height() - 1; y >= 0; --y, out += rowBytes) {
        std::memcpy(out, b.ScanLine(y), pixelBytes);
        // Clears the padding, which would otherwise keep whatever the buffer held: 1 byte for 5
        // pixels, none for 4.
        std::memset(out + pixelBytes, 0, rowBytes - pixelBytes);
    }
    return true;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bitmapInfo, unsigned usage, DWORD rop) {
    if (dc == nullptr || bits == nullptr || bitmapInfo == nullptr)
        return 0;
    const BITMAPINFOHEADER& h = bitmapInfo->bmiHeader;
    // A larger biSize passes because longer headers begin with the same fields.
    if (h.biSize < InfoHeaderBytes || h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB ||
        h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<std::int32_t>::min())
        return 0;
    if (usage != DIB_RGB_COLORS || rop != SRCCOPY)
        return 0;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return 0;
    const std::int64_t width = h.biWidth;
    const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    // The source rectangle must lie wholly inside: xSrc 8 with srcWidth 3 on a width of 10 returns
    // 0. The 64-bit sums cannot overflow.
    if (xSrc < 0 || ySrc < 0 || xSrc + static_cast<std::int64_t>(srcWidth) > width ||
        ySrc + static_cast<std::int64_t>(srcHeight) > height)
        return 0;

    const std::int64_t rowBytes = DIBRowBytes(width);
    const auto* base = static_cast<const std::uint8_t*>(bits);
    TImageView view;
    view.Width = srcWidth;
    view.Height = srcHeight;
    if (h.biHeight < 0) {
        // Top-down: memory row r is picture row r; ySrc counts from the top.
        view.Row0 = base + ySrc * rowBytes + static_cast<std::int64_t>(xSrc) * 3;
        view.Stride = static_cast<std::ptrdiff_t>(rowBytes);
    } else {
        // Bottom-up: memory row r is picture row height-1-r; ySrc counts from the bottom, so the
        // rectangle's top row is memory row ySrc + srcHeight - 1 and the rows run backwards.
        view.Row0 =
            base + (static_cast<std::int64_t>(ySrc) + srcHeight - 1) * rowBytes + static_cast<std::int64_t>(xSrc) * 3;
        // With height 10, ySrc 0 and srcHeight 4, Row0 is memory row 3 and the steps lead down to
        // row 0, picture rows 6 to 9.
        view.Stride = -static_cast<std::ptrdiff_t>(rowBytes);
    }
    // Added in 64 bits and range-checked before narrowing to int.
    const std::int64_t left = static_cast<std::int64_t>(xDest) + dc->Origin.X;
    const std::int64_t top = static_cast<std::int64_t>(yDest) + dc->Origin.Y;
    const std::int64_t right = left + destWidth, bottom = top + destHeight;
    constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (left < lo || top < lo || right > hi || bottom > hi)
        return 0;
    dc->StretchImage(Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)),
                     view);
    return srcHeight;
}

int GetDeviceCaps(HDC dc, int index) {
    if (dc == nullptr)
        throw EInvalidOperation("GetDeviceCaps needs a device context");
    return dc->GetDeviceCaps(index);
}

}  // namespace host
