// The picture codec module, libtarvik-png.so: 24-bit pictures written as PNG files with libpng.
// The host loads it the first time a picture is written as PNG (host::EncodePNG, the clipboard).
//
// Like every module contract in this folder, it carries no host type and lets no exception out:
// a module may run beside another copy of the C++ runtime than the host's (a program that carries
// the host inside links it statically), so failures come back as values, with the reason written,
// NUL-terminated, into the caller's `error` buffer of `errorSize` bytes. The module's one entry
// point is its `extern "C"` factory, which hands out the module's service object (it lives as
// long as the process) for the contract version the host was built with, or null when the module
// was built for another one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

// A picture of Width x Height 24-bit pixels, bytes blue, green, red; Row0 is the top row and each
// row lies Stride bytes after the one above it (Stride >= 3 * Width).
struct TPixels {
    const std::uint8_t* Row0 = nullptr;
    int Width = 0, Height = 0;
    std::ptrdiff_t Stride = 0;
};

// The bytes a pHYs chunk adds to a PNG file: its 9 bytes of data in the chunk's 12 of frame.
inline constexpr std::size_t PhysSize = 21;

class IPngCodec {
public:
    // The most bytes the PNG file of a picture of that size can take; 0 when PNG cannot hold
    // such a picture (an empty one, one too wide or too tall, rows laid out otherwise).
    virtual std::size_t EncodedSizeLimit(const TPixels& picture, char* error, std::size_t errorSize) const noexcept = 0;
    // Writes the picture as a PNG file into `out` (`capacity` bytes, at least EncodedSizeLimit)
    // and sets `size` to its length; false when it could not.
    virtual bool Encode(const TPixels& picture, std::uint8_t* out, std::size_t capacity, std::size_t& size,
                        char* error, std::size_t errorSize) const noexcept = 0;
    // Encode, with the resolution recorded in the file: a pHYs chunk of `pixelsPerMetre` (1 to
    // 2^31 - 1) across and down, in metres. `capacity` is at least EncodedSizeLimit + PhysSize.
    virtual bool EncodeAt(const TPixels& picture, std::uint32_t pixelsPerMetre, std::uint8_t* out, std::size_t capacity,
                          std::size_t& size, char* error, std::size_t errorSize) const noexcept = 0;

protected:
    ~IPngCodec() = default;
};

struct TPngModule {
    using TService = IPngCodec;
    static constexpr const char* Library = "tarvik-png";
    static constexpr const char* Factory = "tarvik_module_png";
    // 2: EncodeAt. A module of contract 2 serves a host of 1 as well: the methods of 1 keep their
    // places.
    static constexpr int Contract = 2;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::IPngCodec* tarvik_module_png(int contract) noexcept;
