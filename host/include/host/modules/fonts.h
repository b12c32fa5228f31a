// The font module, libtarvik-freetype.so: system fonts found with fontconfig and drawn with
// FreeType. The host loads it the first time a font names a family other than its built-in face.
// Texts are bytes read as Windows-1252. The conventions of every module contract are those of
// png.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

// Style bits of a face, the values of the host's TFontStyle.
inline constexpr unsigned FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeOut = 8;

struct TFontRequest {
    const char* Family = "";  // the family name, NUL-terminated
    int Height = 0;           // < 0 character height, > 0 cell height, 0 the default, in pixels
    unsigned Style = 0;       // Font* bits
    int PixelsPerInch = 96;
};

// A face at one height and style; deleting it releases it. It may be used from several threads.
class IFontFace {
public:
    virtual ~IFontFace() = default;
    // Sum of the advances of the characters, in pixels; -1 for a text too wide to draw.
    virtual int TextWidth(const char* text, std::size_t length) const noexcept = 0;
    // Height of a text cell (ascent + descent), the same for every text.
    virtual int TextHeight() const noexcept = 0;
    virtual int Ascent() const noexcept = 0;
    // The coverage of the text over its whole cell, TextWidth x TextHeight bytes, row-major, into
    // `alpha` (`size` bytes, exactly that many); false when it could not be made (out of memory).
    virtual bool Render(const char* text, std::size_t length, std::uint8_t* alpha, std::size_t size) const noexcept = 0;
};

class IFontSystem {
public:
    // The system face for a request; null when no installed family has that name or the face
    // cannot be made.
    virtual IFontFace* OpenFace(const TFontRequest& request) noexcept = 0;

protected:
    ~IFontSystem() = default;
};

struct TFontsModule {
    using TService = IFontSystem;
    static constexpr const char* Library = "tarvik-freetype";
    static constexpr const char* Factory = "tarvik_module_fonts";
    static constexpr int Contract = 1;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::IFontSystem* tarvik_module_fonts(int contract) noexcept;
