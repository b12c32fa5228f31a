// TBitmap and the Windows bitmap file format.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/files.h"
#include "host/graphics.h"

namespace host {

namespace {

constexpr std::size_t FileHeaderSize = 14, InfoHeaderSize = 40;
constexpr std::int32_t PixelsPerMetre96 = 3780;  // 96 dpi

std::ptrdiff_t RowStride(int width) { return (static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t{3}; }

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

const TClassInfo& TBitmap::StaticClassInfo() {
    static const TClassInfo info{"TBitmap", &TPersistent::StaticClassInfo(), {}, false, nullptr};
    return info;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void CheckPictureSize(long long width, long long height) {
    if (PictureSizeAllowed(width, height))
        return;
    throw EOutOfResources("Out of resources: a picture of " + std::to_string(width) + " by " + std::to_string(height) +
                          " pixels is larger than the host makes (at most " + std::to_string(MaxPictureSide) +
                          " pixels on a side and " + std::to_string(MaxPicturePixels) + " pixels in all)");
}

void TBitmap::SetSize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == FWidth && h == FHeight)
        return;
    CheckPictureSize(w, h);  // before anything is allocated
    std::ptrdiff_t stride = RowStride(w);
    std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
    try {
        // Exactly the bytes of the picture: growing by resize alone would double the vector and
        // keep up to twice the pixels. Smaller sizes reuse the storage, so a picture that changes
        // size back and forth stops allocating once it has been at its largest.
        if (bytes > FBits.capacity())
            FBits.reserve(bytes);
        FBits.resize(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory: a bitmap of " + std::to_string(w) + " by " + std::to_string(h) + " pixels");
    }
    FWidth = w;
    FHeight = h;
    FStride = stride;
    if (FDC)
        FDC->Reset(FBits.data(), FWidth, FHeight, FStride);
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) {
        // Both are made before either is kept: a canvas left without its device context, when
        // the second allocation fails, would refuse all drawing from then on.
        auto dc = std::make_unique<TRasterDC>(FBits.data(), FWidth, FHeight, FStride);
        auto canvas = std::make_unique<TCanvas>();
        canvas->SetHandle(dc.get());
        FDC = std::move(dc);
        FCanvas = std::move(canvas);
    }
    return *FCanvas;
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return clNone;
    const std::uint8_t* p = ScanLine(y) + static_cast<std::size_t>(x) * 3;
    return p[0] << 16 | p[1] << 8 | p[2];
}

void TBitmap::Assign(TPersistent* source) {
    if (auto* b = dynamic_cast<TBitmap*>(source)) {
        if (b == this)
            return;
        SetSize(b->FWidth, b->FHeight);
        FBits = b->FBits;
        if (FDC)
            FDC->Reset(FBits.data(), FWidth, FHeight, FStride);
        return;
    }
    TPersistent::Assign(source);
}

void TBitmap::SaveToStream(std::vector<std::uint8_t>& out) const {
    const std::size_t image = static_cast<std::size_t>(FStride) * static_cast<std::size_t>(FHeight);
    const std::size_t offset = FileHeaderSize + InfoHeaderSize;
    out.resize(offset + image);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(offset + image));
    Put32(h + 6, 0);
    Put32(h + 10, static_cast<std::uint32_t>(offset));
    std::uint8_t* i = h + FileHeaderSize;
    Put32(i + 0, InfoHeaderSize);
    Put32(i + 4, static_cast<std::uint32_t>(FWidth));
    Put32(i + 8, static_cast<std::uint32_t>(FHeight));  // positive: bottom-up rows
    Put16(i + 12, 1);                                   // planes
    Put16(i + 14, 24);                                  // bits per pixel
    Put32(i + 16, 0);                                   // BI_RGB
    Put32(i + 20, static_cast<std::uint32_t>(image));
    Put32(i + 24, PixelsPerMetre96);
    Put32(i + 28, PixelsPerMetre96);
    Put32(i + 32, 0);
    Put32(i + 36, 0);
    // The padding at the end of each row is written as zeros: in memory it holds whatever an
    // earlier, wider picture left there.
    std::uint8_t* rows = h + offset;
    const auto stride = static_cast<std::size_t>(FStride), pixelBytes = static_cast<std::size_t>(FWidth) * 3;
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* row = rows + static_cast<std::size_t>(FHeight - 1 - y) * stride;
        std::memcpy(row, ScanLine(y), pixelBytes);
        std::memset(row + pixelBytes, 0, stride - pixelBytes);
    }
}

void TBitmap::SaveToFile(const String& fileName) const {
    if (fileName.empty())
        throw EFCreateError("Cannot create file '': the name is empty");
    std::vector<std::uint8_t> bytes;
    SaveToStream(bytes);
    ReplaceFile(fileName, bytes);
}

void TBitmap::LoadFromStream(const std::uint8_t* data, std::size_t size) {
    auto bad = [](const char* why) { return EInvalidGraphic(String("Bitmap image is not valid: ") + why); };
    if (size < FileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M')
        throw bad("no bitmap file header");
    const std::uint8_t* info = data + FileHeaderSize;
    std::uint32_t infoSize = Get32(info);
    if (infoSize < 40 || FileHeaderSize + infoSize > size)
        throw bad("unsupported info header");
    std::int32_t w = static_cast<std::int32_t>(Get32(info + 4));
    std::int32_t hRaw = static_cast<std::int32_t>(Get32(info + 8));
    std::uint32_t bpp = Get16(info + 14), compression = Get32(info + 16), used = Get32(info + 32);
    if (compression != 0)
        throw bad("compressed bitmaps are not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        throw bad("unsupported bit depth");
    if (w < 0 || w > MaxPictureSide || hRaw == INT32_MIN || std::abs(hRaw) > MaxPictureSide)
        throw bad("size out of range");
    bool topDown = hRaw < 0;
    int h = std::abs(hRaw);
    std::size_t paletteCount = bpp <= 8 ? (used != 0 ? used : (1u << bpp)) : 0;
    const std::uint8_t* palette = info + infoSize;
    if (paletteCount > 256 || palette + paletteCount * 4 > data + size)
        throw bad("truncated colour table");
    std::uint32_t offset = Get32(data + 10);
    std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    if (offset > size || stride * static_cast<std::size_t>(h) > size - offset)
        throw bad("truncated pixel data");
    TBitmap tmp;
    tmp.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + offset + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        std::uint8_t* out = tmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px;
            if (bpp >= 24) {
                px = row + x * (bpp / 8);
            } else {
                std::uint32_t index;
                if (bpp == 8)
                    index = row[x];
                else if (bpp == 4)
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                if (index >= paletteCount)
                    throw bad("colour index outside the colour table");
                px = palette + index * 4;
            }
            std::memcpy(out + x * 3, px, 3);
        }
    }
    Assign(&tmp);
}

void TBitmap::LoadFromFile(const String& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EStreamError("Cannot open file '" + fileName + "'");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadFromStream(bytes.data(), bytes.size());
}

}  // namespace host
