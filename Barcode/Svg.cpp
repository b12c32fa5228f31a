// SVG of the module bitmap. The bars are the module string's runs of "B"; each run becomes one
// rectangle over the rows that the rendering leaves in the bar colour: with the caption, the top
// and bottom bands and the text cells of the caption are background, so a bar under a caption
// group stops above the text while a guard bar reaches down to the bottom band (the bars of
// Interleaved 2 of 5 and Code 39 all stop above their caption).
#include "Svg.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "Render.h"
#include "host/text.h"

namespace barcode {

namespace {

// The caption as the bitmap has it: the background areas that end on the picture's last row (the
// blanked columns and the opaque cells of the texts) and the texts with their top-left corners.
struct TCaptionText {
    int X = 0, Y = 0, Width = 0;
    String Text;
};
struct TCaption {
    std::array<TCaptionRect, 2> Bands{};
    std::vector<TCaptionRect> Blanks;
    std::vector<TCaptionText> Texts;
};

TCaption Caption(const TBarcode& control, const host::text::TFace& face, int w, int h) {
    TCaption c;
    const String text = CaptionText(control.BarcodeType(), control.Digits());
    const std::span<const TCaptionCell> cells = CaptionCells(control.BarcodeType());
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
        widths[i] = face.TextWidth(CaptionCellText(text, cells[i]));
    const TCaptionLayout layout =
        CaptionLayout(control.BarcodeType(), std::span<const int>(widths.data(), cells.size()), w, h, face.TextHeight());
    c.Bands = layout.Bands;
    c.Blanks.assign(layout.Blanks().begin(), layout.Blanks().end());
    for (const TCaptionPlacement& placed : layout.Texts()) {
        TCaptionText t{placed.X, placed.Y, 0, CaptionCellText(text, placed.Cell)};
        t.Width = face.TextWidth(t.Text);
        c.Blanks.push_back({t.X, t.Y, t.X + t.Width, t.Y + face.TextHeight()});
        c.Texts.push_back(std::move(t));
    }
    return c;
}

String Colour(TColor c) {
    const auto rgb = static_cast<std::uint32_t>(host::ColorToRGB(c));
    return host::Format("#%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// A byte of the control's 8-bit text as the character it stands for: Latin-1, as the caption face
// draws it.
void PutLatin1(String& r, unsigned char c) {
    if (c < 0x80)
        r += static_cast<char>(c);
    else
        r += host::Format("&#x%x;", c);
}

// Text for XML character data and attributes. Control characters become U+FFFD: XML forbids most
// of them, and where the bitmap's face draws its box for a character without a glyph, U+FFFD is
// the mark a renderer shows.
String Xml(std::string_view s) {
    String r;
    for (unsigned char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                r += "&#xfffd;";
            else
                PutLatin1(r, c);
        }
    }
    return r;
}

// The value of the caption's font-family attribute: the font's name as a quoted CSS string, then
// the generic family that stands in where a renderer does not have it. A name with a control
// character in it is no font's name (the host draws such a caption in its built-in face), and
// XML cannot carry most of them: the generic family stands alone then, as it is what a renderer
// shows for any name it does not have.
String FontFamily(std::string_view name) {
    const bool named = !name.empty() && std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
    if (!named)
        return "sans-serif";
    // CSS escapes inside the quoted name, and XML ones for the attribute around it.
    String r = "'";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\':
            r += "\\\\";
            break;
        case '\'':
            r += "\\'";
            break;
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            PutLatin1(r, c);
        }
    }
    return r + "', sans-serif";
}

// The font's em in pixels: what SVG's font-size means. TFont::Height gives it when negative; a
// positive one is the cell height, of which the em is the part without the internal leading (in
// the built-in face's proportion: a character height of 11 pixels in a 13-pixel cell); the default
// height, 0, is an em of 11 pixels in every face of the host.
double FontEm(const host::TFont& font) {
    constexpr double DefaultEm = 11, DesignCell = 13;
    if (font.Height() < 0)
        return -font.Height();
    if (font.Height() > 0)
        return font.Height() * DefaultEm / DesignCell;
    return DefaultEm;
}

}  // namespace

String BarcodeSvg(const TBarcode& control, const TSvgOptions& o) {
    const host::TBitmap& picture = control.Bitmap();
    const int w = picture.Width(), h = picture.Height();
    const int total = w + o.QuietLeft + o.QuietRight;
    const bool caption = control.BarCaption();
    const String modules = caption ? String(QuietMargin, 'E') + control.BarStr() + String(QuietMargin, 'E') : control.BarStr();

    std::shared_ptr<const host::text::TFace> face;
    TCaption layout;
    if (caption) {
        face = host::text::GetFace(*control.Font());
        layout = Caption(control, *face, w, h);
    }
    // The rows of column x left in the bar colour, [top, bottom): below the top band, above the
    // bottom band and above every background area under the caption (they all reach the last row).
    auto rows = [&](int x) {
        int top = 0, bottom = h;
        if (caption) {
            top = std::clamp(layout.Bands[0].Bottom, 0, h);
            bottom = std::clamp(layout.Bands[1].Top, 0, h);
        }
        for (const TCaptionRect& b : layout.Blanks)
            if (x >= b.Left && x < b.Right && b.Bottom >= h)
                bottom = std::min(bottom, std::max(b.Top, 0));
        return std::pair{top, std::max(top, bottom)};
    };

    String svg;
    svg.reserve(512 + modules.size() * 24);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += host::Format("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%lld\" height=\"%lld\" viewBox=\"0 0 %d %d\" "
                        "shape-rendering=\"crispEdges\">\n",
                        static_cast<long long>(total) * o.Scale, static_cast<long long>(h) * o.Scale, total, h);
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(total) + "\" height=\"" + std::to_string(h) + "\" fill=\"" +
           Colour(control.BackgroundColor()) + "\"/>\n";
    svg += "<g fill=\"" + Colour(control.BarColor()) + "\">\n";
    const int n = std::min(static_cast<int>(modules.size()), w);
    for (int x = 0; x < n;) {
        if (modules[static_cast<std::size_t>(x)] != 'B') {
            ++x;
            continue;
        }
        const auto span = rows(x);
        int end = x + 1;
        while (end < n && modules[static_cast<std::size_t>(end)] == 'B' && rows(end) == span)
            ++end;
        if (span.second > span.first)
            svg += host::Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n", x + o.QuietLeft, span.first, end - x,
                                span.second - span.first);
        x = end;
    }
    svg += "</g>\n";
    if (caption && !layout.Texts.empty()) {
        const host::TFont& font = *control.Font();
        svg += "<g font-family=\"" + FontFamily(font.Name()) + host::Format("\" font-size=\"%g\"", FontEm(font));
        if (font.Style() & host::fsBold)
            svg += " font-weight=\"bold\"";
        if (font.Style() & host::fsItalic)
            svg += " font-style=\"italic\"";
        if (font.Style() & (host::fsUnderline | host::fsStrikeOut))
            svg += host::Format(" text-decoration=\"%s\"", (font.Style() & host::fsUnderline) ? "underline" : "line-through");
        svg += " fill=\"" + Colour(control.BarColor()) + "\" xml:space=\"preserve\">\n";
        for (const TCaptionText& t : layout.Texts) {
            if (t.Text.empty())
                continue;
            svg += host::Format("<text x=\"%d\" y=\"%d\" textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\">", t.X + o.QuietLeft,
                                t.Y + face->Ascent(), t.Width);
            svg += Xml(t.Text) + "</text>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace barcode
