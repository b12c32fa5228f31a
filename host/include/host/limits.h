// The largest picture the host makes. Every picture (a control's bitmap, a form's surface, a
// saved or copied image) is checked against it before anything is allocated, so an argument or a
// form that asks for more gets a clear error instead of taking the machine's memory.
#pragma once

#include <cstdint>

#include "host/system.h"

namespace host {

// Each side at most 65535 pixels, and at most 2^28 pixels in all: 768 MiB of 24-bit pixels.
constexpr int MaxPictureSide = 65535;
constexpr std::int64_t MaxPicturePixels = std::int64_t{1} << 28;

// The pictures painting one form holds at once (its surface and the pictures of its controls,
// TForm::CheckPictureSizes) at most 2^30 pixels in all: 3 GiB of 24-bit pixels.
constexpr std::int64_t MaxFormPicturePixels = std::int64_t{1} << 30;

// A BMP file of the largest picture (headers, rows padded to 4 bytes) stays within the 32-bit
// sizes of its headers.
static_assert(14 + 40 + MaxPicturePixels * 3 + std::int64_t{3} * MaxPictureSide <= 0xFFFFFFFF);

// The bound in words, for help texts and the README.
constexpr const char* PictureSizeBoundText =
    "Pictures are at most 65535 pixels on a side and 268435456 (2^28) pixels in all.";

// True when a picture of `width` by `height` pixels is within the bound. A picture with a side
// of 0 has no pixels and is within it whatever its other side (an empty control keeps its height).
constexpr bool PictureSizeAllowed(long long width, long long height) {
    if (width < 0 || height < 0)
        return false;
    if (width == 0 || height == 0)
        return true;
    return width <= MaxPictureSide && height <= MaxPictureSide && width * height <= MaxPicturePixels;
}

// EOutOfResources, with the sizes, for a picture past the bound.
TARVIK_API void CheckPictureSize(long long width, long long height);

}  // namespace host
