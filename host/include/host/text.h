// The text engine behind TCanvas: faces chosen by a font's name, height and style, measured and
// rasterised into coverage masks. The built-in face is compiled into the host; named system
// faces come from the FreeType module, loaded the first time such a name is asked for.
#pragma once

#include <memory>
#include <string_view>

#include "host/graphics.h"

namespace host::text {

// The largest font height in pixels, of either sign of TFont::Height, that a face is made for;
// GetFace and BuiltinFace raise Exception for a larger one.
inline constexpr int MaxFontHeight = 2048;

struct TFaceRequest {
    String Name;           // family name; DefaultFontName for the built-in face
    int Height = 0;        // as TFont::Height: < 0 character height, > 0 cell height, 0 default
    TFontStyles Style = 0;
    int PixelsPerInch = 96;
};

class TFace {
public:
    virtual ~TFace() = default;
    // Sum of the advances of the characters, in pixels.
    virtual int TextWidth(std::string_view text) const = 0;
    // Height of a text cell (ascent + descent), the same for every text.
    virtual int TextHeight() const = 0;
    virtual int Ascent() const = 0;
    // Coverage of the text over its whole cell: TextWidth x TextHeight.
    virtual void Render(std::string_view text, TCoverage& out) const = 0;
    // The coverage of one character over its own cell, its advance x TextHeight, for a face whose
    // texts are exactly their characters' cells side by side: drawing those one after another
    // gives the pixels of Render. Null for every character of a face whose characters reach into
    // each other's cells or that draws across the text (leaning, underlining).
    virtual const TCoverage* GlyphCoverage(unsigned char) const { return nullptr; }
};

// The face for a request, cached; never null: an unknown name gives the built-in face.
TARVIK_API std::shared_ptr<const TFace> GetFace(const TFaceRequest& request);
TARVIK_API std::shared_ptr<const TFace> GetFace(const TFont& font);

// The built-in face at a request's height and style.
TARVIK_API std::shared_ptr<const TFace> BuiltinFace(const TFaceRequest& request);

// True once the FreeType module has been loaded (start-up keeps it unloaded).
TARVIK_API bool SystemFontsLoaded();
}  // namespace host::text
