// 24-bit pictures as PNG files, written with libpng.
#include "host/modules/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using host::modules::TPixels;

void CopyError(char* error, std::size_t errorSize, const char* text) noexcept {
    if (error == nullptr || errorSize == 0)
        return;
    std::snprintf(error, errorSize, "%s", text);
}

// The largest sides libpng writes (its own limits, which it also applies when reading), and
// what its row stride can span.
constexpr long long MaxWidth = PNG_USER_WIDTH_MAX < std::numeric_limits<png_int_32>::max() / 3
                                   ? PNG_USER_WIDTH_MAX
                                   : std::numeric_limits<png_int_32>::max() / 3;
constexpr long long MaxHeight = PNG_USER_HEIGHT_MAX;

class TPngCodec final : public host::modules::IPngCodec {
public:
    std::size_t EncodedSizeLimit(const TPixels& picture, char* error, std::size_t errorSize) const noexcept override {
        char text[256];
        if (picture.Width <= 0 || picture.Height <= 0 || picture.Row0 == nullptr) {
            CopyError(error, errorSize, "A picture without pixels cannot be encoded as PNG");
            return 0;
        }
        if (picture.Width > MaxWidth) {
            std::snprintf(text, sizeof text, "The picture is too wide for PNG: %d pixels (at most %lld)",
                          picture.Width, MaxWidth);
            CopyError(error, errorSize, text);
            return 0;
        }
        if (picture.Height > MaxHeight) {
            std::snprintf(text, sizeof text, "The picture is too tall for PNG: %d pixels (at most %lld)",
                          picture.Height, MaxHeight);
            CopyError(error, errorSize, text);
            return 0;
        }
        const auto rowBytes = static_cast<std::ptrdiff_t>(picture.Width) * 3;
        if (picture.Stride < rowBytes || picture.Stride > std::numeric_limits<png_int_32>::max()) {
            std::snprintf(text, sizeof text, "The picture's rows are not laid out as 24-bit pixels (stride %td)",
                          picture.Stride);
            CopyError(error, errorSize, text);
            return 0;
        }
        png_image image = Image(picture);
        return static_cast<std::size_t>(PNG_IMAGE_PNG_SIZE_MAX(image));
    }

    bool Encode(const TPixels& picture, std::uint8_t* out, std::size_t capacity, std::size_t& size, char* error,
                std::size_t errorSize) const noexcept override {
        size = 0;
        const std::size_t limit = EncodedSizeLimit(picture, error, errorSize);
        if (limit == 0)
            return false;
        if (out == nullptr || capacity < limit) {
            CopyError(error, errorSize, "The buffer for the PNG file is too small");
            return false;
        }
        TSink sink{out, capacity, 0, false};
        if (!Write(picture, 0, sink, error, errorSize))
            return false;
        size = sink.Size;
        return true;
    }

    bool EncodeAt(const TPixels& picture, std::uint32_t pixelsPerMetre, std::uint8_t* out, std::size_t capacity,
                  std::size_t& size, char* error, std::size_t errorSize) const noexcept override {
        size = 0;
        if (pixelsPerMetre == 0 || pixelsPerMetre > 0x7FFFFFFFU) {
            CopyError(error, errorSize, "A PNG file records 1 to 2147483647 pixels a metre");
            return false;
        }
        const std::size_t limit = EncodedSizeLimit(picture, error, errorSize);
        if (limit == 0)
            return false;
        if (out == nullptr || capacity < limit + host::modules::PhysSize) {
            CopyError(error, errorSize, "The buffer for the PNG file is too small");
            return false;
        }
        TSink sink{out, capacity, 0, false};
        if (!Write(picture, pixelsPerMetre, sink, error, errorSize))
            return false;
        size = sink.Size;
        return true;
    }

private:
    // The caller's buffer, filled from the front; a file that would not fit fails the write.
    struct TSink {
        std::uint8_t* Out;
        std::size_t Capacity;
        std::size_t Size;
        bool Overflow;
    };

    static void Append(png_structp png, png_bytep data, png_size_t length) {
        auto& sink = *static_cast<TSink*>(png_get_io_ptr(png));
        if (length > sink.Capacity - sink.Size) {
            sink.Overflow = true;
            png_error(png, "the PNG file is larger than its buffer");
        }
        std::memcpy(sink.Out + sink.Size, data, length);
        sink.Size += length;
    }
    static void Flush(png_structp) {}

    struct TErrorText {
        char Text[200];
    };
    static void OnError(png_structp png, png_const_charp message) {
        auto* text = static_cast<TErrorText*>(png_get_error_ptr(png));
        std::snprintf(text->Text, sizeof text->Text, "%s", message);
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    // The colours of a picture when it has few: a barcode has two (bars and spaces), a caption in
    // a smoothed system font a few more. The PNG is then written with a palette, one to eight
    // bits a pixel instead of 24, and decodes to exactly the same pixels.
    struct TPalette {
        png_color Colours[256];
        int Count = 0;
        int BitDepth = 8;
    };

    static int IndexOf(const TPalette& palette, const std::uint8_t* bgr) noexcept {
        for (int i = 0; i < palette.Count; ++i)
            if (palette.Colours[i].blue == bgr[0] && palette.Colours[i].green == bgr[1] &&
                palette.Colours[i].red == bgr[2])
                return i;
        return -1;
    }

    // False when the picture has more than 256 colours.
    static bool FindPalette(const TPixels& picture, TPalette& palette) noexcept {
        for (int y = 0; y < picture.Height; ++y) {
            const std::uint8_t* p = picture.Row0 + static_cast<std::ptrdiff_t>(y) * picture.Stride;
            int last = -1;
            for (int x = 0; x < picture.Width; ++x, p += 3) {
                if (last >= 0 && palette.Colours[last].blue == p[0] && palette.Colours[last].green == p[1] &&
                    palette.Colours[last].red == p[2])
                    continue;
                last = IndexOf(palette, p);
                if (last < 0) {
                    if (palette.Count == 256)
                        return false;
                    last = palette.Count++;
                    palette.Colours[last] = png_color{p[2], p[1], p[0]};
                }
            }
        }
        palette.BitDepth = palette.Count <= 2 ? 1 : palette.Count <= 4 ? 2 : palette.Count <= 16 ? 4 : 8;
        return true;
    }

    // One row as palette indexes packed at the palette's bit depth, leftmost pixel in the high bits.
    static void PackRow(const TPalette& palette, const std::uint8_t* p, int width, std::uint8_t* out) noexcept {
        const int depth = palette.BitDepth, perByte = 8 / depth;
        std::memset(out, 0, static_cast<std::size_t>((width + perByte - 1) / perByte));
        int last = 0;
        for (int x = 0; x < width; ++x, p += 3) {
            const png_color& c = palette.Colours[last];
            if (c.blue != p[0] || c.green != p[1] || c.red != p[2])
                last = IndexOf(palette, p);
            const int shift = 8 - depth * (x % perByte + 1);
            out[x / perByte] = static_cast<std::uint8_t>(out[x / perByte] | (last << shift));
        }
    }

    // Each row but the first is filtered against the row above ("Up"): every column of a barcode
    // is one colour from top to bottom except under the caption, so those rows come out as zeros;
    // deflate at its fastest level with run-length matching then packs them, and a small window
    // and hash keep setting up the compressor cheap for a picture of a few kilobytes.
    static bool Write(const TPixels& picture, std::uint32_t pixelsPerMetre, TSink& sink, char* error,
                      std::size_t errorSize) noexcept {
        TPalette palette;
        const bool indexed = FindPalette(picture, palette);
        // The packed row of an indexed picture, made before any jump target is set.
        std::uint8_t* row = nullptr;
        if (indexed) {
            row = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(picture.Width)));
            if (row == nullptr) {
                CopyError(error, errorSize, "Cannot encode the picture as PNG: out of memory");
                return false;
            }
        }
        const bool ok = WriteRows(picture, pixelsPerMetre, sink, palette, indexed, row, error, errorSize);
        std::free(row);
        return ok;
    }

    // The libpng part of Write; what it is given stays unchanged across libpng's long jump.
    static bool WriteRows(const TPixels& picture, const std::uint32_t pixelsPerMetre, TSink& sink,
                          const TPalette& palette, const bool indexed, std::uint8_t* const row, char* error,
                          std::size_t errorSize) noexcept {
        TErrorText failure{};
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (png == nullptr || info == nullptr) {
            png_destroy_write_struct(&png, nullptr);
            CopyError(error, errorSize, "Cannot encode the picture as PNG: out of memory");
            return false;
        }
        if (setjmp(png_jmpbuf(png)) != 0) {
            png_destroy_write_struct(&png, &info);
            char text[sizeof failure.Text + 64];
            std::snprintf(text, sizeof text, "Cannot encode the picture as PNG: %s", failure.Text);
            CopyError(error, errorSize, text);
            return false;
        }
        png_set_write_fn(png, &sink, Append, Flush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width), static_cast<png_uint_32>(picture.Height),
                     indexed ? palette.BitDepth : 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexed)
            png_set_PLTE(png, info, palette.Colours, palette.Count);
        if (pixelsPerMetre != 0)
            png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 1);
        png_set_compression_strategy(png, Z_RLE);
        png_set_compression_mem_level(png, 6);
        png_set_compression_window_bits(png, 12);
        png_write_info(png, info);
        if (!indexed)
            png_set_bgr(png);
        for (int y = 0; y < picture.Height; ++y) {
            const std::uint8_t* pixels = picture.Row0 + static_cast<std::ptrdiff_t>(y) * picture.Stride;
            if (indexed) {
                PackRow(palette, pixels, picture.Width, row);
                png_write_row(png, row);
            } else {
                png_write_row(png, const_cast<png_bytep>(pixels));
            }
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return true;
    }

    static png_image Image(const TPixels& picture) noexcept {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(picture.Width);
        image.height = static_cast<png_uint_32>(picture.Height);
        image.format = PNG_FORMAT_BGR;
        return image;
    }
};

}  // namespace

host::modules::IPngCodec* tarvik_module_png(int contract) noexcept {
    static TPngCodec codec;
    // A host of the contract before calls only the methods it kept in their places.
    return contract == host::modules::TPngModule::Contract || contract == 1 ? &codec : nullptr;
}
