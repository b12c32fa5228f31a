/*
 * Converts colours between values and text, and draws fills, text and images as 24-bit pixels in
 * memory. A canvas call gets its context from Handle, adds the context's Origin and passes on the
 * colours of its brush and font. The raster context then clips to FClip, resolves system colours
 * and writes blue, green, red bytes. Text arrives there as coverage masks from a face that the
 * canvas caches until the font's height, style, name or resolution differs. The raster context is
 * handed its pixel memory and needs Reset when that memory moves or changes size.
 */
#include "host/graphics.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "host/text.h"

namespace host {

// Whatever does not overlap becomes the zero rectangle: spans 0 to 10 and 20 to 30 would give Left
// 20 and Right 10, so callers need just test Empty.
TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Empty())
        return {};
    return r;
}

// ---- Colours ---------------------------------------------------------------------------------
namespace {

struct TColorName {
    TColor Value;
    const char* Name;
};

// Searched in both directions, by value in ColorToString and by name in IdentToColor, so a name
// that is written reads back as the same value.
constexpr TColorName ColorNames[] = {
    {clBlack, "clBlack"},         {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},         {clOlive, "clOlive"},
    {clNavy, "clNavy"},           {clPurple, "clPurple"},
    {clTeal, "clTeal"},           {clGray, "clGray"},
    {clSilver, "clSilver"},       {clRed, "clRed"},
    {clLime, "clLime"},           {clYellow, "clYellow"},
    {clBlue, "clBlue"},           {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},           {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"},
    {clWindow, "clWindow"},       {clWindowText, "clWindowText"},
    {clBtnFace, "clBtnFace"},     {clBtnText, "clBtnText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clNone, "clNone"},           {clDefault, "clDefault"},
};

// Fixed RGB values of the system colours, by index.
constexpr TColor SystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF,
};

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Eight digits fill 32 bits exactly, so no digit is shifted out. '1F' gives 1, then 1 * 16 + 15 =
// 31. After a failure v may hold a partial value and must not be used.
bool ParseHex(std::string_view s, std::uint32_t& v) {
    if (s.empty() || s.size() > 8)
        return false;
    v = 0;
    for (char c : s) {
        int h = HexValue(c);
        if (h < 0)
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    return true;
}

}  // namespace

TColor ColorToRGB(TColor c) {
    // A set top bit makes the value negative and marks a system colour, with its index in the low
    // byte: 0x80000005 has index 5 and gives 0xFFFFFF. An index past the table gives black.
    if (c < 0) {
        std::size_t index = static_cast<std::uint32_t>(c) & 0xFF;
        return index < std::size(SystemColors) ? SystemColors[index] : 0;
    }
    return c & 0xFFFFFF;
}

String ColorToString(TColor c) {
    for (const auto& n : ColorNames)
        if (n.Value == c)
            return n.Name;
    // Eight digits keep the top byte, so ReadColor gets back the same value, system colours
    // included.
    return Format("$%08X", static_cast<std::uint32_t>(c));
}

// Leaves c untouched when no name matches.
bool IdentToColor(std::string_view s, TColor& c) {
    for (const auto& n : ColorNames) {
        std::string_view name = n.Name;
        // The lengths must be compared first, since std::equal reads as many characters from s as
        // the name has.
        if (name.size() == s.size() && std::equal(name.begin(), name.end(), s.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            c = n.Value;
            return true;
        }
    }
    return false;
}

namespace {

struct TCssColour {
    const char* Name;
    std::uint32_t Rgb;  // 0xRRGGBB
};
constexpr TCssColour CssColours[] = {
#include "colour_names.inc"
};

// The control's $00BBGGRR of a red-green-blue value.
TColor FromRgb(std::uint32_t rgb) {
    // Exchanges the outer bytes and keeps green in place: 0x123456 becomes 0x563412.
    return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// tolower is undefined for negative arguments, hence the casts for characters above 127.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr const char* ColorForms =
    "a name such as clBlack or steelblue, #RRGGBB as on the web, or $00BBGGRR in the control's byte order";

}  // namespace

// The order of the tests decides the meaning: '#' text is settled first, a 0x prefix is refused,
// then come the control's own names, the web names, '$' values and decimal numbers. c is written
// on success alone, and why, which may be null, on failure alone.
bool ReadColor(std::string_view s, TColor& c, String* why) {
    auto fail = [&](String reason) {
        if (why != nullptr)
            *why = std::move(reason);
        return false;
    };
    const String quoted = "'" + String(s) + "'";
    std::uint32_t v = 0;
    if (s.size() > 1 && s[0] == '#') {
        const std::string_view hex = s.substr(1);
        // For #18F, v is 0x18F; doubling each digit gives 0x1188FF, which FromRgb turns into
        // 0xFF8811.
        if ((hex.size() == 6 || hex.size() == 3) && ParseHex(hex, v)) {
            if (hex.size() == 3)  // #RGB: each digit twice
                v = ((v & 0xF00) << 12 | (v & 0xF00) << 8) | ((v & 0xF0) << 8 | (v & 0xF0) << 4) |
                    ((v & 0xF) << 4 | (v & 0xF));
            c = FromRgb(v);
            return true;
        }
        // Fails at once, so that the message speaks of '#' forms and the text is not tried as a
        // name.
        return fail(quoted + " is not a colour (#RRGGBB or #RGB: six or three hexadecimal digits)");
    }
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return fail(quoted + " is ambiguous: write #RRGGBB for red-green-blue as on the web, or $00BBGGRR " +
                    "for the control's byte order (blue, green, red)");
    if (IdentToColor(s, c))
        return true;
    for (const TCssColour& css : CssColours)
        if (SameLetters(s, css.Name)) {
            c = FromRgb(css.Rgb);
            return true;
        }
    // The control's byte order, as a form stores a colour without a name: any value the control
    // can hold reads back as itself.
    if (s.size() > 1 && s[0] == '$' && ParseHex(s.substr(1), v)) {
        // Eight digits can set the top bit, and the cast then yields a negative value, that is a
        // system colour: $80000005 reads back as one.
        c = static_cast<TColor>(v);
        return true;
    }
    // A decimal number: an RGB value in the control's byte order, as a person writes one.
    if (!s.empty() && s.size() <= 8 &&
        std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        // At most eight digits means at most 99999999, which fits even a 32-bit long, so stol
        // cannot throw here. 255 is pure red, since red is the low byte; numbers above 16777215
        // fall through to the failure below.
        const long n = std::stol(String(s));
        if (n <= 0xFFFFFF) {
            c = static_cast<TColor>(n);
            return true;
        }
    }
    return fail(quoted + " is not a colour (use " + ColorForms + ")");
}

// The throwing form of ReadColor; the reason it gives becomes the message.
TColor StringToColor(std::string_view s) {
    TColor c = clBlack;
    String why;
    if (!ReadColor(s, c, &why))
        throw EConvertError(why);
    return c;
}

// ---- Device contexts -------------------------------------------------------------------------
TDeviceContext::~TDeviceContext() = default;

// The general way for any context, in two passes. The raster context overrides it with one pass
// that must give the same pixels.
void TDeviceContext::DrawCoverageOnCell(int x, int y, const TCoverage& mask, TColor color, TColor cell) {
    FillRect(Rect(x, y, x + mask.Width, y + mask.Height), cell);
    DrawCoverage(x, y, mask, color);
}

// bits addresses the top row and stride is the signed number of bytes from one row to the next one
// down. The clip starts as the whole surface.
TRasterDC::TRasterDC(std::uint8_t* bits, int width, int height, std::ptrdiff_t stride, int pixelsPerInch)
    : FBits(bits),
      FWidth(width),
      FHeight(height),
      FStride(stride),
      FPixelsPerInch(pixelsPerInch),
      FClip(Rect(0, 0, width, height)) {}

// The clip must change with the size, or drawing could run past the new memory. The resolution and
// the cached blend table do not depend on the memory and stay.
void TRasterDC::Reset(std::uint8_t* bits, int width, int height, std::ptrdiff_t stride) {
    FBits = bits;
    FWidth = width;
    FHeight = height;
    FStride = stride;
    FClip = Rect(0, 0, width, height);
}

int TRasterDC::GetDeviceCaps(int index) const {
    switch (index) {
    case HORZRES:
        return FWidth;
    case VERTRES:
        return FHeight;
    case HORZSIZE:
        // Millimetres from pixels: 960 pixels at 96 per inch are 10 inches, 254 mm.
        return Round(static_cast<long double>(FWidth) * 25.4L / FPixelsPerInch);
    case VERTSIZE:
        return Round(static_cast<long double>(FHeight) * 25.4L / FPixelsPerInch);
    case LOGPIXELSX:
    case LOGPIXELSY:
        return FPixelsPerInch;
    default:
        return 0;
    }
}

TRect TRasterDC::ClipRect() const { return FClip; }

// Builds the first visible row and copies it to the rows below, so the colour is laid out once
// however tall the rectangle is.
void TRasterDC::FillRect(const TRect& r, TColor color) {
    TRect c = IntersectRect(r, FClip);
    if (c.Empty())
        return;
    TColor rgb = ColorToRGB(color);
    // Memory order is blue, green, red, while the colour value holds blue in bits 16 to 23 and red
    // in the low byte.
    std::uint8_t px[3] = {static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                          static_cast<std::uint8_t>(rgb & 0xFF)};
    std::uint8_t* first =
        FBits + static_cast<std::ptrdiff_t>(c.Top) * FStride + static_cast<std::ptrdiff_t>(c.Left) * 3;
    std::size_t bytes = static_cast<std::size_t>(c.Width()) * 3;
    // With three equal bytes, as in black, white and greys, the row is one repeated byte and
    // memset can fill it.
    if (px[0] == px[1] && px[1] == px[2]) {
        std::memset(first, px[0], bytes);
    } else {
        for (int x = 0; x < c.Width(); ++x)
            std::memcpy(first + static_cast<std::size_t>(x) * 3, px, 3);
    }
    for (int y = c.Top + 1; y < c.Bottom; ++y)
        std::memcpy(FBits + static_cast<std::ptrdiff_t>(y) * FStride + static_cast<std::ptrdiff_t>(c.Left) * 3, first,
                    bytes);
}

// Blends the colour over what is already there, in proportion to the mask. The mask must hold
// Width * Height bytes, row after row without padding.
void TRasterDC::DrawCoverage(int x, int y, const TCoverage& mask, TColor color) {
    TRect c = IntersectRect(Rect(x, y, x + mask.Width, y + mask.Height), FClip);
    if (c.Empty())
        return;
    TColor rgb = ColorToRGB(color);
    const int fg[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    for (int py = c.Top; py < c.Bottom; ++py) {
        // Skips the part of the mask that was clipped off: a mask placed at x = -3 with the clip
        // starting at 0 is read from its column 3.
        const std::uint8_t* a = mask.Alpha.data() + static_cast<std::size_t>(py - y) * mask.Width + (c.Left - x);
        std::uint8_t* p = FBits + static_cast<std::ptrdiff_t>(py) * FStride + static_cast<std::ptrdiff_t>(c.Left) * 3;
        for (int px = c.Left; px < c.Right; ++px, ++a, p += 3) {
            int alpha = *a;
            if (alpha == 0)
                continue;
            // Full coverage is the glyph colour itself, which the blend below also gives; the
            // built-in face has no other coverage than none and full.
            if (alpha == 255) {
                p[0] = static_cast<std::uint8_t>(fg[0]);
                p[1] = static_cast<std::uint8_t>(fg[1]);
                p[2] = static_cast<std::uint8_t>(fg[2]);
                continue;
            }
            // Adding 127 rounds to the nearest value: 255 over 0 at alpha 128 gives (32640 + 127)
            // / 255 = 128. The two weights add up to 255, so the result stays within a byte.
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>((fg[k] * alpha + p[k] * (255 - alpha) + 127) / 255);
        }
    }
}

void TRasterDC::DrawCoverageOnCell(int x, int y, const TCoverage& mask, TColor color, TColor cell) {
    TRect c = IntersectRect(Rect(x, y, x + mask.Width, y + mask.Height), FClip);
    if (c.Empty())
        return;
    // Filling the cell and blending over it gives each pixel a value that depends only on its
    // coverage. The 256 values are worked out once for a pair of colours, and each pixel is then
    // one look-up and one copy, without the per-pixel blend or a second pass over the cell.
    const TColor rgb = ColorToRGB(color), cellRgb = ColorToRGB(cell);
    // Compared after system colours are resolved, so two colour values that mean the same RGB
    // share the table. It is allocated on first use and refilled when either colour changes.
    if (!FCellBlend || FCellBlend->Color != rgb || FCellBlend->Cell != cellRgb) {
        if (!FCellBlend)
            FCellBlend = std::make_unique<TCellBlend>();
        FCellBlend->Color = rgb;
        FCellBlend->Cell = cellRgb;
        const int fg[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
        const int bg[3] = {(cellRgb >> 16) & 0xFF, (cellRgb >> 8) & 0xFF, cellRgb & 0xFF};
        // The blend of DrawCoverage over the cell colour; no coverage gives the cell colour itself.
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int k = 0; k < 3; ++k)
                FCellBlend->Pixels[alpha][k] =
                    static_cast<std::uint8_t>((fg[k] * alpha + bg[k] * (255 - alpha) + 127) / 255);
        // Bit k of the index stands for pixel k, counted from the left: index 6, binary 0110, has
        // the middle two pixels in the text colour and the outer two in the cell colour.
        for (unsigned bits = 0; bits < 16; ++bits) {
            std::uint8_t* quad = FCellBlend->Quads[bits];
            for (unsigned k = 0; k < 4; ++k)
                std::memcpy(quad + 3 * k, FCellBlend->Pixels[(bits >> k & 1U) != 0 ? 255 : 0], 3);
            // Pads the entry from 12 to 16 bytes, so that it can be stored in one fixed-size copy.
            std::memset(quad + 12, 0, 4);
        }
    }
    const auto& pixels = FCellBlend->Pixels;
    const auto& quads = FCellBlend->Quads;
    for (int py = c.Top; py < c.Bottom; ++py) {
        const std::uint8_t* a = mask.Alpha.data() + static_cast<std::size_t>(py - y) * mask.Width + (c.Left - x);
        std::uint8_t* p = FBits + static_cast<std::ptrdiff_t>(py) * FStride + static_cast<std::ptrdiff_t>(c.Left) * 3;
        int px = c.Left;
        // Four pixels of no or full coverage (all of the built-in face's) as one store of 16
        // bytes, while the four spare bytes fall on the two pixels after them, written next.
        for (; std::endian::native == std::endian::little && px + 6 <= c.Right; px += 4, a += 4, p += 12) {
            std::uint32_t four = 0;
            std::memcpy(&four, a, 4);
            // Takes the top bit of each coverage byte. Multiplying by 0xFF turns it back into 0 or
            // 255, so equality holds just when all four bytes are one of those: 128 would come
            // back as 255 and fail.
            const std::uint32_t low = (four >> 7) & 0x01010101U;
            if (four != low * 0xFFU)
                break;  // partial coverage: the rest of the row pixel by pixel
            // The low bits of the four bytes, at 0, 8, 16 and 24, brought to 21 to 24.
            const auto bits = static_cast<unsigned>((static_cast<std::uint64_t>(low) * 0x204081U) >> 21 & 0xFU);
            // Sixteen bytes reach into the sixth pixel from px, which the loop condition keeps
            // inside the clip. Since px advances by four, at least two pixels remain to be written
            // over the spare bytes.
            std::memcpy(p, quads[bits], 16);
        }
        // Every pixel but the row's last is stored as four bytes, its own three and a spare one
        // that the next pixel overwrites: one store instead of three.
        for (; px < c.Right - 1; ++px, ++a, p += 3)
            std::memcpy(p, pixels[*a], 4);
        // The last pixel takes exactly three bytes, because a fourth would change the pixel right
        // of the clip or memory past the row.
        std::memcpy(p, pixels[*a], 3);
    }
}

// Picks the nearest lower source pixel, without smoothing. Positions are measured from the
// unclipped dst, so clipping hides part of the picture but does not shift or rescale it. Rows are
// copied with memcpy, so the source must not overlap the destination.
void TRasterDC::StretchImage(const TRect& dst, const TImageView& src) {
    if (dst.Empty() || src.Width <= 0 || src.Height <= 0)
        return;
    TRect c = IntersectRect(dst, FClip);
    if (c.Empty())
        return;
    const long long dw = dst.Width(), dh = dst.Height();
    // The source column of each visible column, worked out once for all rows. Stretching 3 pixels
    // to 6 gives 0, 0, 1, 1, 2, 2; the offset stays below dw, so the result stays below src.Width.
    std::vector<int> columns(static_cast<std::size_t>(c.Width()));
    for (int x = c.Left; x < c.Right; ++x)
        columns[static_cast<std::size_t>(x - c.Left)] =
            static_cast<int>((x - dst.Left) * static_cast<long long>(src.Width) / dw);
    const bool sameWidth = dw == src.Width;
    int lastSy = -1;
    std::uint8_t* lastRow = nullptr;
    for (int y = c.Top; y < c.Bottom; ++y) {
        int sy = static_cast<int>((y - dst.Top) * static_cast<long long>(src.Height) / dh);
        std::uint8_t* out = FBits + static_cast<std::ptrdiff_t>(y) * FStride + static_cast<std::ptrdiff_t>(c.Left) * 3;
        // When enlarging, neighbouring rows often come from the same source row; the finished row
        // just above is then copied instead of being sampled again.
        if (sy == lastSy && lastRow != nullptr) {
            std::memcpy(out, lastRow, static_cast<std::size_t>(c.Width()) * 3);
            continue;
        }
        const std::uint8_t* in = src.Row(sy);
        // At equal widths the columns map one to one, so the visible part of the row is a single
        // copy.
        if (sameWidth) {
            std::memcpy(out, in + static_cast<std::ptrdiff_t>(c.Left - dst.Left) * 3,
                        static_cast<std::size_t>(c.Width()) * 3);
        } else {
            for (std::size_t i = 0; i < columns.size(); ++i)
                std::memcpy(out + i * 3, in + static_cast<std::ptrdiff_t>(columns[i]) * 3, 3);
        }
        lastSy = sy;
        lastRow = out;
    }
}

// ---- Brush -----------------------------------------------------------------------------------
namespace {

// Adds the text conversions that let a colour property be stored by name or as a '$' value.
// Reading text that is no colour throws EConvertError.
TPropInfo ColorProp(TPropInfo p) {
    p.OrdToText = [](long long v) { return ColorToString(static_cast<TColor>(v)); };
    p.TextToOrd = [](std::string_view s) -> long long { return StringToColor(s); };
    return p;
}

constexpr const char* BrushStyleNames[] = {"bsSolid", "bsClear"};
constexpr const char* FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// A static inside the function is initialised on first use, so a font constructed during static
// initialisation already finds a valid setting.
int& PixelsPerInchSetting() {
    static int ppi = 96;
    return ppi;
}

}  // namespace

const TClassInfo& TBrush::StaticClassInfo() {
    // Built once, on the first call; the language makes that initialisation safe between threads.
    static const TClassInfo info = [] {
        TClassInfo i{"TBrush", &TPersistent::StaticClassInfo(), {}, false, nullptr};
        i.Props.push_back(
            ColorProp(OrdProp<TBrush, TColor>("Color", TTypeKind::Color, &TBrush::Color, &TBrush::SetColor)));
        i.Props.push_back(OrdProp<TBrush, TBrushStyle>("Style", TTypeKind::Enumeration, &TBrush::Style,
                                                       &TBrush::SetStyle, BrushStyleNames));
        return i;
    }();
    return info;
}

void TBrush::Assign(TPersistent* source) {
    // A null source or one of another class fails the cast and is left to TPersistent::Assign.
    if (auto* b = dynamic_cast<TBrush*>(source)) {
        FColor = b->FColor;
        FStyle = b->FStyle;
        return;
    }
    TPersistent::Assign(source);
}

// ---- Font ------------------------------------------------------------------------------------
int DefaultPixelsPerInch() { return PixelsPerInchSetting(); }
// Zero or less falls back to 96, which keeps the divisor in TFont::Size positive. Fonts copy the
// setting when constructed, so existing ones keep their resolution.
void SetDefaultPixelsPerInch(int ppi) { PixelsPerInchSetting() = ppi > 0 ? ppi : 96; }

TFont::TFont() : FPixelsPerInch(DefaultPixelsPerInch()) {}

const TClassInfo& TFont::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TFont", &TPersistent::StaticClassInfo(), {}, false, nullptr};
        i.Props.push_back(
            ColorProp(OrdProp<TFont, TColor>("Color", TTypeKind::Color, &TFont::Color, &TFont::SetColor)));
        i.Props.push_back(OrdProp<TFont, int>("Height", TTypeKind::Integer, &TFont::Height, &TFont::SetHeight));
        i.Props.push_back(StrProp<TFont>("Name", &TFont::Name, &TFont::SetName));
        i.Props.push_back(OrdProp<TFont, int>("Size", TTypeKind::Integer, &TFont::Size, &TFont::SetSize));
        // Size is computed from FHeight and setting it changes FHeight, so storing both would set
        // the same field twice on reading.
        i.Props.back().Stored = [](const TPersistent&) { return false; };  // Height holds it
        i.Props.push_back(
            OrdProp<TFont, TFontStyles>("Style", TTypeKind::Set, &TFont::Style, &TFont::SetStyle, FontStyleNames));
        return i;
    }();
    return info;
}

// Callers store the new values first, so the handler sees the font in its new state.
void TFont::Changed() {
    if (OnChange)
        OnChange(this);
}

void TFont::SetColor(TColor c) {
    if (c != FColor) {
        FColor = c;
        Changed();
    }
}

// A negative height is the em size itself, so -16 gives 16. A positive one is the height of the
// whole cell and is scaled by 11/13, so 26 gives 22. Zero means the default of 11.
double TFont::EmPixels() const {
    constexpr double DefaultEm = 11, DesignCell = 13;
    if (FHeight < 0)
        return -FHeight;
    if (FHeight > 0)
        return FHeight * DefaultEm / DesignCell;
    return DefaultEm;
}

void TFont::SetHeight(int h) {
    if (h != FHeight) {
        FHeight = h;
        Changed();
    }
}

void TFont::SetName(const String& n) {
    // An empty name is ignored and the font keeps the one it has.
    if (n != FName && !n.empty()) {
        FName = n;
        Changed();
    }
}

int TFont::Size() const {
    // Points from pixels, rounded like MulDiv.
    long long num = -static_cast<long long>(FHeight) * 72;
    long long q = (std::llabs(num) * 2 + FPixelsPerInch) / (2LL * FPixelsPerInch);
    return static_cast<int>(num < 0 ? -q : q);
}

// The inverse of Size: 10 points at 96 per inch gives 960, and (1920 + 72) / 144 = 13, stored as
// height -13, which Size reads back as 10. Going through SetHeight means the change is notified
// just when the height differs.
void TFont::SetSize(int points) {
    long long num = static_cast<long long>(points) * FPixelsPerInch;
    long long q = (std::llabs(num) * 2 + 72) / 144;
    SetHeight(static_cast<int>(num < 0 ? q : -q));
}

void TFont::SetStyle(TFontStyles s) {
    // Keeps the four bits that FontStyleNames has names for, so stray bits neither count as a
    // change nor get stored.
    s &= 0x0F;
    if (s != FStyle) {
        FStyle = s;
        Changed();
    }
}

void TFont::Assign(TPersistent* source) {
    if (auto* f = dynamic_cast<TFont*>(source)) {
        if (f == this)
            return;
        // Compared before the fields are overwritten. The fields are set directly rather than
        // through the setters, so the handler runs at most once and sees a complete font. The
        // resolution is copied with the height, which keeps Size equal too; OnChange stays this
        // font's own.
        bool same = FColor == f->FColor && FHeight == f->FHeight && FName == f->FName && FStyle == f->FStyle &&
                    FPixelsPerInch == f->FPixelsPerInch;
        FColor = f->FColor;
        FHeight = f->FHeight;
        FName = f->FName;
        FStyle = f->FStyle;
        FPixelsPerInch = f->FPixelsPerInch;
        if (!same)
            Changed();
        return;
    }
    TPersistent::Assign(source);
}

// ---- Canvas ----------------------------------------------------------------------------------
TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

const TClassInfo& TCanvas::StaticClassInfo() {
    static const TClassInfo info{"TCanvas", &TPersistent::StaticClassInfo(), {}, false, nullptr};
    return info;
}

// RequireHandle gets the chance to supply FHandle first; if it is still null, the canvas cannot be
// drawn on. Drawing methods call this on each use instead of keeping the context.
HDC TCanvas::Handle() {
    RequireHandle();
    if (FHandle == nullptr)
        throw EInvalidOperation("Canvas does not allow drawing");
    return FHandle;
}

void TCanvas::FillRect(const TRect& r) {
    // Asked for before the brush is looked at, so a canvas that cannot draw throws even with a
    // clear brush.
    HDC dc = Handle();
    if (FBrush.Style() == bsClear)
        return;
    dc->FillRect(Rect(r.Left + dc->Origin.X, r.Top + dc->Origin.Y, r.Right + dc->Origin.X, r.Bottom + dc->Origin.Y),
                 FBrush.Color());
}

// Looks the face up again when a property that shapes the glyphs has changed. The colour is left
// out because it is applied when the masks are drawn. The reference is to the cached face, so do
// not keep it across a font change.
const text::TFace& TCanvas::Face() {
    if (!FFace || FFaceHeight != FFont.Height() || FFaceStyle != FFont.Style() ||
        FFacePixelsPerInch != FFont.PixelsPerInch() || FFaceName != FFont.Name()) {
        FFace = text::GetFace(FFont);
        FFaceName = FFont.Name();
        FFaceHeight = FFont.Height();
        FFaceStyle = FFont.Style();
        FFacePixelsPerInch = FFont.PixelsPerInch();
    }
    return *FFace;
}

void TCanvas::TextOut(int x, int y, std::string_view s) {
    HDC dc = Handle();
    const text::TFace& face = Face();
    int dx = x + dc->Origin.X;
    const int dy = y + dc->Origin.Y;
    // With a clear brush the background shows through between the strokes; otherwise the whole
    // cell is painted in the brush colour along with the text.
    auto draw = [&](const TCoverage& mask) {
        if (FBrush.Style() != bsClear)
            dc->DrawCoverageOnCell(dx, dy, mask, FFont.Color(), FBrush.Color());
        else
            dc->DrawCoverage(dx, dy, mask, FFont.Color());
    };
    // A face whose characters keep to their own cells is drawn glyph by glyph from the face's
    // own masks, without composing the coverage of the whole text first.
    if (!s.empty() && face.GlyphCoverage(static_cast<unsigned char>(s[0])) != nullptr) {
        // The test on the first character stands for the whole face: the loop dereferences each
        // mask unchecked, so a face must supply one for all characters or for none.
        for (unsigned char c : s) {
            const TCoverage& glyph = *face.GlyphCoverage(c);
            draw(glyph);
            // Advancing by the mask's width makes the cells adjoin, leaving no gaps in the
            // background.
            dx += glyph.Width;
        }
        return;
    }
    // Kept between calls so its buffer can be reused, and one per thread so that canvases drawing
    // on different threads do not share it.
    thread_local TCoverage mask;
    face.Render(s, mask);
    draw(mask);
}

// Measuring does not go through Handle, so it also works while the canvas has no context to draw
// on.
int TCanvas::TextWidth(std::string_view s) { return Face().TextWidth(s); }
int TCanvas::TextHeight(std::string_view) { return Face().TextHeight(); }

void TCanvas::StretchDraw(const TRect& r, TBitmap* bitmap) {
    HDC dc = Handle();
    if (bitmap == nullptr || bitmap->Empty())
        return;
    dc->StretchImage(Rect(r.Left + dc->Origin.X, r.Top + dc->Origin.Y, r.Right + dc->Origin.X, r.Bottom + dc->Origin.Y),
                     bitmap->View());
}

void TCanvas::Draw(int x, int y, TBitmap* bitmap) {
    // The target has the bitmap's own size, so StretchImage takes its path for equal widths and
    // nothing is scaled.
    if (bitmap != nullptr)
        StretchDraw(Rect(x, y, x + bitmap->Width(), y + bitmap->Height()), bitmap);
}

TColor TCanvas::Pixel(int x, int y) {
    HDC dc = Handle();
    // Reading back needs access to the pixel memory, which the raster context offers through View.
    auto* raster = dynamic_cast<TRasterDC*>(dc);
    if (raster == nullptr)
        throw EInvalidOperation("This canvas cannot read pixels");
    TImageView v = raster->View();
    x += dc->Origin.X;
    y += dc->Origin.Y;
    // Checked against the whole surface, not the clip. A point outside gives clNone rather than an
    // exception.
    if (x < 0 || y < 0 || x >= v.Width || y >= v.Height)
        return clNone;
    const std::uint8_t* p = v.Row(y) + static_cast<std::size_t>(x) * 3;
    // The first byte is blue and goes to bits 16 to 23, the reverse of what FillRect writes.
    return p[0] << 16 | p[1] << 8 | p[2];
}

void TCanvas::Lock() {
    FLock.lock();
    // The count is changed just while the lock is held, here and in TryLock and Unlock, so it
    // needs no protection of its own.
    ++FLockCount;
}

bool TCanvas::TryLock() {
    if (!FLock.try_lock())
        return false;
    ++FLockCount;
    return true;
}

void TCanvas::Unlock() {
    // Must come before the unlock; afterwards another thread could already be changing the count.
    // Call this once for each Lock or successful TryLock, on the same thread.
    --FLockCount;
    FLock.unlock();
}

}  // namespace host
