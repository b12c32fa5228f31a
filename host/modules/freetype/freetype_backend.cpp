// System fonts for the host: fontconfig finds the family a font names and FreeType draws it.
// The host loads this module the first time a font names something other than its built-in
// face; the module implements the contract of host/modules/fonts.h.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/modules/fonts.h"

namespace {

using host::modules::IFontFace;
using host::modules::TFontRequest;

// The em in pixels of a font of height 0.
constexpr double kDefaultEm = 11.0;

// FreeType's library object, shared by the backend and every face opened from it, so that it
// lives as long as the last face, whichever is released last.
class TLibrary {
public:
    TLibrary() {
        if (FT_Init_FreeType(&FHandle) != 0)
            FHandle = nullptr;
    }
    ~TLibrary() {
        if (FHandle != nullptr)
            FT_Done_FreeType(FHandle);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    FT_Library Handle() const { return FHandle; }
    // Opening and closing faces changes the library's state: they take this lock.
    std::mutex& Mutex() { return FMutex; }

private:
    FT_Library FHandle = nullptr;
    std::mutex FMutex;
};

// The Unicode character of a byte of text, read as Windows-1252; 0 for control bytes and for
// the codes that table leaves undefined.
char32_t CodePoint(unsigned char byte) {
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (byte < 0x20 || byte == 0x7F)
        return 0;
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return byte;
}

int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

// A glyph as drawn: coverage Width x Rows, placed Left pixels right of the pen and Top pixels
// above the baseline.
struct TGlyph {
    int Left = 0, Top = 0, Width = 0, Rows = 0;
    std::vector<std::uint8_t> Alpha;
};

class TFreeTypeFace final : public IFontFace {
public:
    // Null when FreeType cannot open the file or the face has no outlines.
    static std::unique_ptr<IFontFace> Open(const std::shared_ptr<TLibrary>& library, const char* file, int index,
                                           const TFontRequest& request) {
        FT_Face face = nullptr;
        {
            std::lock_guard lock(library->Mutex());
            if (FT_New_Face(library->Handle(), file, index, &face) != 0)
                return nullptr;
        }
        // From here on the face object owns the FreeType face.
        std::unique_ptr<TFreeTypeFace> result(new TFreeTypeFace(library, face, request.Style));
        if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || !result->SetUp(request.Height))
            return nullptr;
        return result;
    }

    ~TFreeTypeFace() override {
        std::lock_guard lock(FLibrary->Mutex());
        FT_Done_Face(FFace);
    }
    TFreeTypeFace(const TFreeTypeFace&) = delete;
    TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;

    // -1 for a text too wide to draw.
    int TextWidth(const char* text, std::size_t length) const noexcept override {
        return Width(std::string_view(text, length));
    }

    int TextHeight() const noexcept override { return FHeight; }
    int Ascent() const noexcept override { return FAscent; }

    // False when the coverage cannot be made (out of memory).
    bool Render(const char* text, std::size_t length, std::uint8_t* alpha, std::size_t size) const noexcept override {
        try {
            return Draw(std::string_view(text, length), alpha, size);
        } catch (...) {
            return false;
        }
    }

private:
    int Width(std::string_view text) const noexcept {
        long long width = 0;
        for (unsigned char c : text)
            width += FAdvance[c];
        return width > INT_MAX ? -1 : static_cast<int>(width);
    }

    bool Draw(std::string_view text, std::uint8_t* alpha, std::size_t size) const {
        const int width = Width(text);
        if (width < 0 || size != static_cast<std::size_t>(width) * static_cast<std::size_t>(FHeight))
            return false;
        if (size == 0)
            return true;
        std::memset(alpha, 0, size);
        std::lock_guard lock(FMutex);
        int pen = 0;
        for (unsigned char c : text) {
            const TGlyph& glyph = Glyph(c);
            // Only the part of the glyph inside the cell is drawn.
            const int x0 = pen + glyph.Left, y0 = FAscent - glyph.Top;
            const int left = std::max(0, -x0), right = std::min(glyph.Width, width - x0);
            const int top = std::max(0, -y0), bottom = std::min(glyph.Rows, FHeight - y0);
            for (int r = top; r < bottom; ++r) {
                const std::uint8_t* src = glyph.Alpha.data() + static_cast<std::size_t>(r) * glyph.Width + left;
                std::uint8_t* dst = alpha + static_cast<std::size_t>(y0 + r) * width + (x0 + left);
                for (int x = 0; x < right - left; ++x)
                    dst[x] = std::max(dst[x], src[x]);
            }
            pen += FAdvance[c];
        }
        if ((FStyle & host::modules::FontUnderline) != 0)
            FillRows(alpha, width, FUnderlineTop, FLineThickness);
        if ((FStyle & host::modules::FontStrikeOut) != 0)
            FillRows(alpha, width, FStrikeOutTop, FLineThickness);
        return true;
    }

    TFreeTypeFace(std::shared_ptr<TLibrary> library, FT_Face face, unsigned style)
        : FLibrary(std::move(library)), FFace(face), FStyle(style) {
        // A family without a bold or an italic face of its own gets the style synthesised, as
        // the file tells, whatever face fontconfig has offered in its place.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(FFace, FT_SFNT_OS2));
        const bool boldFace = os2 != nullptr && os2->version != 0xFFFF ? os2->usWeightClass >= 600
                                                                       : (FFace->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        FEmbolden = (style & host::modules::FontBold) != 0 && !boldFace;
        FOblique = (style & host::modules::FontItalic) != 0 && (FFace->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    }

    // Sizes the face for a TFont height and measures every byte; false when FreeType fails.
    bool SetUp(int height) {
        const double units = FFace->units_per_EM;
        double ascender = FFace->ascender, descender = -static_cast<double>(FFace->descender);
        if (ascender + descender <= 0) {
            ascender = static_cast<double>(FFace->bbox.yMax);
            descender = -static_cast<double>(FFace->bbox.yMin);
        }
        if (ascender + descender <= 0)
            return false;
        double em = kDefaultEm;
        if (height < 0)
            em = -height;
        else if (height > 0)
            em = height * units / (ascender + descender);  // the cell is the height asked for
        const auto em26 = static_cast<FT_F26Dot6>(std::max(1L, std::lround(em * 64)));
        if (FT_Set_Char_Size(FFace, 0, em26, 72, 72) != 0)
            return false;
        const double scale = em / units;

        FAscent = RoundToInt(ascender * scale);
        FHeight = height > 0 ? height : FAscent + RoundToInt(descender * scale);
        FHeight = std::max(FHeight, 1);
        FAscent = std::clamp(FAscent, 0, FHeight);

        // Lines: the font's own positions, kept inside the cell.
        FLineThickness = std::clamp(RoundToInt(FFace->underline_thickness * scale), 1, FHeight);
        FUnderlineTop = FFace->underline_thickness > 0
                            ? FAscent - RoundToInt(FFace->underline_position * scale) - FLineThickness / 2
                            : FAscent + 1;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(FFace, FT_SFNT_OS2));
        FStrikeOutTop = os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0
                            ? FAscent - RoundToInt(os2->yStrikeoutPosition * scale)
                            : FAscent - RoundToInt(em * 0.3) - FLineThickness / 2;
        FUnderlineTop = std::clamp(FUnderlineTop, 0, FHeight - FLineThickness);
        FStrikeOutTop = std::clamp(FStrikeOutTop, 0, FHeight - FLineThickness);

        // A .notdef without outlines is drawn as a box, about as big as a capital letter.
        if (!LoadGlyph(0))
            return false;
        FNotdefBox = FFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FFace->glyph->outline.n_points == 0;
        FNotdefAdvance = Advance();
        if (FNotdefBox)
            FNotdefAdvance = std::max(FNotdefAdvance, std::max(3, RoundToInt(em * 0.6)));

        for (int b = 0; b < 256; ++b) {
            const char32_t cp = CodePoint(static_cast<unsigned char>(b));
            FGlyphIndex[static_cast<std::size_t>(b)] = cp != 0 ? FT_Get_Char_Index(FFace, cp) : 0;
            const FT_UInt index = FGlyphIndex[static_cast<std::size_t>(b)];
            if (index == 0)
                FAdvance[static_cast<std::size_t>(b)] = FNotdefAdvance;
            else
                FAdvance[static_cast<std::size_t>(b)] = LoadGlyph(index) ? Advance() : FNotdefAdvance;
        }
        return true;
    }

    // Loads a glyph into the face's slot with the synthesised styles applied.
    bool LoadGlyph(FT_UInt index) const {
        if (FT_Load_Glyph(FFace, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
            return false;
        if (FFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (FOblique)
                FT_GlyphSlot_Oblique(FFace->glyph);
            if (FEmbolden)
                FT_GlyphSlot_Embolden(FFace->glyph);
        }
        return true;
    }

    // The rounded advance of the glyph in the slot.
    int Advance() const { return std::max(0, static_cast<int>((FFace->glyph->advance.x + 32) >> 6)); }

    // The glyph drawn for a byte, rendered the first time it is drawn. Called under FMutex.
    const TGlyph& Glyph(unsigned char c) const {
        std::unique_ptr<TGlyph>& slot = FGlyphs[c];
        if (!slot) {
            slot = std::make_unique<TGlyph>();
            const FT_UInt index = FGlyphIndex[c];
            if (index == 0 && FNotdefBox)
                MakeBox(*slot);
            else if (LoadGlyph(index) && FT_Render_Glyph(FFace->glyph, FT_RENDER_MODE_NORMAL) == 0)
                CopyBitmap(*slot);
        }
        return *slot;
    }

    void CopyBitmap(TGlyph& glyph) const {
        const FT_GlyphSlot slot = FFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0)
            return;
        glyph.Left = slot->bitmap_left;
        glyph.Top = slot->bitmap_top;
        glyph.Width = static_cast<int>(bitmap.width);
        glyph.Rows = static_cast<int>(bitmap.rows);
        glyph.Alpha.resize(static_cast<std::size_t>(glyph.Width) * static_cast<std::size_t>(glyph.Rows));
        const int levels = std::max(2, static_cast<int>(bitmap.num_grays));
        for (int r = 0; r < glyph.Rows; ++r) {
            const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            std::uint8_t* dst = glyph.Alpha.data() + static_cast<std::size_t>(r) * glyph.Width;
            for (int x = 0; x < glyph.Width; ++x)
                dst[x] = static_cast<std::uint8_t>(levels == 256 ? src[x] : src[x] * 255 / (levels - 1));
        }
    }

    // A hollow rectangle standing on the baseline, a pixel from each side of the advance.
    void MakeBox(TGlyph& glyph) const {
        glyph.Width = std::max(1, FNotdefAdvance - 2);
        glyph.Rows = std::max(2, std::min(FAscent, RoundToInt(FFace->size->metrics.y_ppem * 0.7)));
        glyph.Left = FNotdefAdvance > 2 ? 1 : 0;
        glyph.Top = glyph.Rows;
        glyph.Alpha.assign(static_cast<std::size_t>(glyph.Width) * static_cast<std::size_t>(glyph.Rows), 0);
        for (int r = 0; r < glyph.Rows; ++r)
            for (int x = 0; x < glyph.Width; ++x)
                if (r == 0 || r == glyph.Rows - 1 || x == 0 || x == glyph.Width - 1)
                    glyph.Alpha[static_cast<std::size_t>(r) * glyph.Width + x] = 255;
    }

    void FillRows(std::uint8_t* alpha, int width, int top, int thickness) const {
        for (int y = top; y < top + thickness && y < FHeight; ++y)
            std::memset(alpha + static_cast<std::size_t>(y) * width, 255, static_cast<std::size_t>(width));
    }

    const std::shared_ptr<TLibrary> FLibrary;
    const FT_Face FFace;
    const unsigned FStyle;
    bool FEmbolden = false, FOblique = false;
    int FAscent = 0, FHeight = 1;
    int FLineThickness = 1, FUnderlineTop = 0, FStrikeOutTop = 0;
    bool FNotdefBox = false;
    int FNotdefAdvance = 0;
    std::array<FT_UInt, 256> FGlyphIndex{};
    std::array<int, 256> FAdvance{};
    mutable std::mutex FMutex;  // the face's glyph slot and the glyph cache
    mutable std::array<std::unique_ptr<TGlyph>, 256> FGlyphs;
};

struct TPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternDeleter>;

struct TConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

class TFontSystem final : public host::modules::IFontSystem {
public:
    IFontFace* OpenFace(const TFontRequest& request) noexcept override {
        try {
            std::lock_guard lock(FMutex);
            if (!Initialise())
                return nullptr;
            return Match(request).release();
        } catch (...) {
            // A face that cannot be made is a family the host does not have: it falls back.
            return nullptr;
        }
    }

private:
    bool Initialise() {
        if (!FLibrary) {
            auto library = std::make_shared<TLibrary>();
            if (library->Handle() == nullptr)
                return false;
            FLibrary = std::move(library);
        }
        if (!FConfig)
            FConfig.reset(FcInitLoadConfigAndFonts());
        return FConfig != nullptr;
    }

    std::unique_ptr<IFontFace> Match(const TFontRequest& request) {
        const bool bold = (request.Style & host::modules::FontBold) != 0,
                   italic = (request.Style & host::modules::FontItalic) != 0;
        TPattern pattern(FcPatternCreate());
        if (!pattern)
            return nullptr;
        const auto* family = reinterpret_cast<const FcChar8*>(request.Family != nullptr ? request.Family : "");
        FcPatternAddString(pattern.get(), FC_FAMILY, family);
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        FcConfigSubstitute(FConfig.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        TPattern match(FcFontMatch(FConfig.get(), pattern.get(), &result));
        if (!match || result != FcResultMatch)
            return nullptr;

        // fontconfig always finds something; only a font of the family asked for will do.
        bool named = false;
        FcChar8* matched = nullptr;
        for (int i = 0; !named && FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i)
            named = FcStrCmpIgnoreCase(matched, family) == 0;
        if (!named)
            return nullptr;

        FcChar8* file = nullptr;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
            return nullptr;
        int index = 0;
        if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        return TFreeTypeFace::Open(FLibrary, reinterpret_cast<const char*>(file), index, request);
    }

    std::mutex FMutex;
    std::shared_ptr<TLibrary> FLibrary;
    std::unique_ptr<FcConfig, TConfigDeleter> FConfig;
};

}  // namespace

host::modules::IFontSystem* tarvik_module_fonts(int contract) noexcept {
    static TFontSystem system;
    return contract == host::modules::TFontsModule::Contract ? &system : nullptr;
}
