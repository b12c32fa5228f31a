// SVG of the module bitmap, drawn from the same picture plan: each run of dark columns becomes a
// rectangle over the rows where the plan paints it so (a bar under a caption group stops above the
// text while a guard bar reaches down to the bottom band), and the caption's texts are text.
#include "Svg.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "Render.h"
#include "host/text.h"

namespace barcode {

namespace {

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

}  // namespace

String BarcodeSvg(const TBarcode& control, const TSvgOptions& o) {
    const host::TBitmap& picture = control.Bitmap();
    const int h = picture.Height();
    const bool caption = control.BarCaption();
    const host::TFont& font = *control.Font();
    std::shared_ptr<const host::text::TFace> face, small;
    host::TFont smallFont;
    if (caption) {
        face = host::text::GetFace(font);
        SmallCaptionFont(font, smallFont);
        small = host::text::GetFace(smallFont);
    }
    TPicturePlan plan;
    PlanPicture(control.Parts(), control.Digits(), face.get(), small.get(), h, plan);
    const int w = plan.Width;
    const int total = w + o.QuietLeft + o.QuietRight;
    const int totalHeight = h + o.QuietTop + o.QuietBottom;

    String svg;
    svg.reserve(512 + static_cast<std::size_t>(w) * 24);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The size: in pixels, or in millimetres by the module width; the drawing is in the picture's
    // pixels either way.
    const String size = o.ModuleMM > 0 ? host::Format("width=\"%.4fmm\" height=\"%.4fmm\"", total * o.ModuleMM, totalHeight * o.ModuleMM)
                                       : host::Format("width=\"%lld\" height=\"%lld\"", static_cast<long long>(total) * o.Scale,
                                                      static_cast<long long>(totalHeight) * o.Scale);
    svg += host::Format("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" %s viewBox=\"0 0 %d %d\" "
                        "shape-rendering=\"crispEdges\">\n",
                        size.c_str(), total, totalHeight);
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(total) + "\" height=\"" + std::to_string(totalHeight) + "\" fill=\"" +
           Colour(control.BackgroundColor()) + "\"/>\n";
    svg += "<g fill=\"" + Colour(control.BarColor()) + "\"" +
           (o.QuietTop != 0 ? host::Format(" transform=\"translate(0 %d)\"", o.QuietTop) : String()) + ">\n";
    // The dark runs of each band of rows; a run that the next band has too grows down into it, so
    // a bar is one rectangle from its top to its bottom.
    host::TRunRectangles rectangles([&](int left, int top, int right, int bottom) {
        svg += host::Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n", left + o.QuietLeft, top, right - left,
                            bottom - top);
    });
    std::vector<int> scratch;
    ForEachBand(plan, scratch, [&](int top, int) {
        rectangles.BeginRow(top);
        ForEachDarkRun(plan, top, [&](int left, int right) { rectangles.Run(left, right); });
        rectangles.EndRow();
    });
    rectangles.Finish(h);
    svg += "</g>\n";
    // The texts in the caption's two sizes, each in a group of its font.
    for (const bool smallTexts : {false, true}) {
        const bool any = std::any_of(plan.Texts.begin(), plan.Texts.end(),
                                     [&](const TPaintText& t) { return t.Small == smallTexts && !t.Text.empty(); });
        if (!caption || !any)
            continue;
        const host::TFont& f = smallTexts ? smallFont : font;
        const host::text::TFace& tf = smallTexts ? *small : *face;
        svg += "<g font-family=\"" + FontFamily(f.Name()) + host::Format("\" font-size=\"%g\"", f.EmPixels());
        if (f.Style() & host::fsBold)
            svg += " font-weight=\"bold\"";
        if (f.Style() & host::fsItalic)
            svg += " font-style=\"italic\"";
        if (f.Style() & (host::fsUnderline | host::fsStrikeOut))
            svg += host::Format(" text-decoration=\"%s\"", (f.Style() & host::fsUnderline) ? "underline" : "line-through");
        svg += " fill=\"" + Colour(control.BarColor()) + "\" xml:space=\"preserve\"" +
               (o.QuietTop != 0 ? host::Format(" transform=\"translate(0 %d)\"", o.QuietTop) : String()) + ">\n";
        for (const TPaintText& t : plan.Texts) {
            if (t.Small != smallTexts || t.Text.empty())
                continue;
            svg += host::Format("<text x=\"%d\" y=\"%d\" textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\">", t.X + o.QuietLeft,
                                t.Y + tf.Ascent(), tf.TextWidth(t.Text));
            svg += Xml(t.Text) + "</text>\n";
        }
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace barcode
