// The clipboard module, libtarvik-x11clip.so: pictures put on the X11 CLIPBOARD selection. The
// host loads it the first time a program copies a picture. Each copy is served by a small owner
// process (tarvik-clipboard-owner, beside the module) until another program takes the clipboard,
// so the picture stays pasteable after the copying program has ended. The conventions of every
// module contract are those of png.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

struct TBytes {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

// The picture being copied, as the host hands it over: its Windows bitmap file and the same
// picture as a PNG file, which the module asks for only once the copy is about to be made.
class IClipboardPicture {
public:
    // The bitmap file, offered as image/bmp exactly as given.
    virtual TBytes Bmp() const noexcept = 0;
    // The PNG file, offered as image/png; Size 0 for a picture without pixels, which offers no
    // PNG. False when it cannot be made. The bytes stay valid as long as the picture.
    virtual bool Png(TBytes& png, char* error, std::size_t errorSize) noexcept = 0;

protected:
    ~IClipboardPicture() = default;
};

class IClipboard {
public:
    // Puts the picture on the CLIPBOARD selection of the display named by DISPLAY. True once the
    // owner process holds the selection; otherwise false, and no process is left behind.
    virtual bool OfferPicture(IClipboardPicture& picture, char* error, std::size_t errorSize) noexcept = 0;

protected:
    ~IClipboard() = default;
};

struct TClipboardModule {
    using TService = IClipboard;
    static constexpr const char* Library = "tarvik-x11clip";
    static constexpr const char* Factory = "tarvik_module_clipboard";
    static constexpr int Contract = 1;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::IClipboard* tarvik_module_clipboard(
    int contract) noexcept;
