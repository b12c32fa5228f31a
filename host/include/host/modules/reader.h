// The symbol reader module, libtarvik-reader.so: a barcode read back from a picture with the
// ZXing-C++ library, so that a program can check what it drew before it keeps it. The host loads
// it the first time a picture is read; a program that never reads one never loads ZXing.
//
// Like every module contract in this folder, it carries no host type and lets no exception out
// (see png.h): failures come back as values, with the reason written, NUL-terminated, into the
// caller's `error` buffer of `errorSize` bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

// A picture of Width x Height pixels: grey (one byte a pixel, 0 black) or 24-bit (three bytes a
// pixel, blue, green, red). Row0 is the top row and each row lies Stride bytes after the one
// above it (Stride >= PixelBytes * Width).
struct TReadPicture {
    const std::uint8_t* Row0 = nullptr;
    int Width = 0, Height = 0;
    std::ptrdiff_t Stride = 0;
    int PixelBytes = 1;  // 1: grey, 3: blue, green, red
};

// The symbologies the reader looks for, one at a time.
enum class TReadFormat : std::uint8_t {
    Interleaved2of5,  // also ITF-14
    Code39,
    Code128,  // also GS1-128
    EAN13,
    EAN8,
    UPCA,
    UPCE,
    QRCode,
    DataMatrix,
};

struct TReadRequest {
    TReadFormat Format = TReadFormat::EAN13;
    // EAN and UPC: an EAN-2 or EAN-5 add-on is read when the picture has one.
    bool AddOn = false;
};

// What was read. The text is the symbol's data as it is encoded, byte for byte (no character set
// conversion); for a GS1 symbol, its element string as the reader gives it: each AI and its data
// run together, a variable-length field that is not the last ended by the GS byte (0x1D).
struct TReadResult {
    static constexpr std::size_t MaxText = 8192;  // more than the largest QR Code holds (7089 digits)
    static constexpr std::size_t MaxAddOn = 8;

    bool Found = false;    // a symbol of the format asked for was read
    bool GS1 = false;      // its symbology identifier says it carries a GS1 element string
    std::size_t Size = 0;  // the text's length; past MaxText only its first MaxText bytes are kept
    char Text[MaxText] = {};
    std::size_t AddOnSize = 0;  // 0: no add-on read
    char AddOn[MaxAddOn] = {};
};

class ISymbolReader {
public:
    // Looks for one symbol of the request's format in the picture and fills `result` (Found
    // false when there is none). False, with the reason, when the picture cannot be read at all
    // (no pixels, rows laid out otherwise, the reader out of memory). Safe to call from several
    // threads at once, each with a result of its own.
    virtual bool Read(const TReadPicture& picture, const TReadRequest& request, TReadResult& result, char* error,
                      std::size_t errorSize) const noexcept = 0;

protected:
    ~ISymbolReader() = default;
};

struct TReaderModule {
    using TService = ISymbolReader;
    static constexpr const char* Library = "tarvik-reader";
    static constexpr const char* Factory = "tarvik_module_reader";
    static constexpr int Contract = 1;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::ISymbolReader* tarvik_module_reader(int contract) noexcept;
