/*
 * Turns a bitmap into the bytes of a PNG file with the codec of the PNG module. Both public forms
 * end in one helper, which asks the codec for the largest possible size, lets it write into a
 * buffer of that size and trims the result. A failure comes back as text and is raised as an
 * exception.
 */
#include "host/picture.h"

#include "host/modules.h"
#include "host/modules/png.h"

namespace host {

namespace {

// 0 pixels a metre: no resolution recorded.
std::vector<std::uint8_t> Encode(const TBitmap& picture, std::uint32_t pixelsPerMetre) {
    const TImageView view = picture.View();
    const modules::TPixels pixels{view.Row0, view.Width, view.Height, view.Stride};
    modules::IPngCodec* codec = nullptr;
    try {
        codec = &ModuleService<modules::TPngModule>();
    } catch (const Exception& e) {
        throw Exception("Pictures cannot be written as PNG: " + e.Message());
    }
    // Starts empty, so an empty text after a failure means the codec gave no reason and the
    // general message is used.
    char error[512] = "";
    const std::size_t limit = codec->EncodedSizeLimit(pixels, error, sizeof error);
    if (limit == 0)
        throw Exception(error[0] != '\0' ? String(error) : String("The picture cannot be encoded as PNG"));
    // The limit does not count the resolution record, so its room is added when one is wanted.
    std::vector<std::uint8_t> png(limit + (pixelsPerMetre != 0 ? modules::PhysSize : 0));
    std::size_t size = 0;
    const bool encoded =
        pixelsPerMetre != 0 ? codec->EncodeAt(pixels, pixelsPerMetre, png.data(), png.size(), size, error, sizeof error)
                            : codec->Encode(pixels, png.data(), png.size(), size, error, sizeof error);
    if (!encoded)
        throw Exception(error[0] != '\0' ? String(error) : String("The picture cannot be encoded as PNG"));
    png.resize(size);
    return png;
}

}  // namespace

std::vector<std::uint8_t> EncodePNG(const TBitmap& picture) { return Encode(picture, 0); }

std::vector<std::uint8_t> EncodePNG(const TBitmap& picture, std::uint32_t pixelsPerMetre) {
    // Zero is refused because Encode takes it to mean no resolution; the upper bound is the
    // largest integer PNG allows. 300 dots an inch is about 11811 a metre.
    if (pixelsPerMetre == 0 || pixelsPerMetre > 0x7FFFFFFF)
        throw Exception(Format("A resolution of %u pixels a metre cannot be recorded in a PNG file", pixelsPerMetre));
    return Encode(picture, pixelsPerMetre);
}

}  // namespace host
