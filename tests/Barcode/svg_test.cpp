// The SVG picture as other programs read it: xmllint and rsvg-convert take it whatever bytes the
// font name and the caption hold, and the caption's text is drawn at its size.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Barcode.h"
#include "Svg.h"
#include "host/text.h"
#include "support.h"

using namespace barcode;
using namespace testing_support;

namespace {

std::unique_ptr<TBarcode> Captioned(TBarcodeType type, const String& content) {
    auto b = std::make_unique<TBarcode>(nullptr);
    b->SetDigits(content);
    b->SetBarcodeType(type);
    b->SetBarCaption(true);
    return b;
}

void Write(const std::string& file, const String& text) { std::ofstream(file, std::ios::binary) << text; }

// The attribute an XML parser reads: xmllint's value of the caption group's font-family.
std::string FontFamilyAsParsed(const std::string& svg) {
    RunResult r =
        RunCommand("xmllint --xpath 'string(//*[local-name()=\"g\"][@font-family]/@font-family)' " + Quote(svg));
    if (!r.Out.empty() && r.Out.back() == '\n')
        r.Out.pop_back();
    return r.Out;
}

// The number of dark pixels in rows [top, bottom) of a picture that ImageMagick reads.
long DarkPixels(const std::string& picture, int top, int bottom) {
    const std::string bmp = picture + ".bmp";
    if (RunCommand("convert " + Quote(picture) + " -background white -flatten -type TrueColor BMP3:" + Quote(bmp))
            .Status != 0)
        return -1;
    host::TBitmap b;
    b.LoadFromFile(bmp);
    long n = 0;
    for (int y = std::max(top, 0); y < bottom && y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += (host::ColorToRGB(b.Pixel(x, y)) & 0xFF) < 128 ? 1 : 0;
    return n;
}

}  // namespace

// Font names and captions with every kind of byte: the document is well-formed UTF-8 XML that
// xmllint and rsvg-convert accept, and the name a parser reads is the font's name in Latin-1.
TEST(Svg, WellFormedWhateverTheFontNameAndCaptionHold) {
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    struct Case {
        std::string Font;
        std::string Content;  // Code 39 where it is not digits
        std::string Family;   // what the parser reads as font-family, UTF-8
    } cases[] = {
        {"caf\xe9", "12", "'caf\xc3\xa9', sans-serif"},
        {"\x85\xff", "12", "'\xc2\x85\xc3\xbf', sans-serif"},
        {"O'Neil \\ <&\">", "12", "'O\\'Neil \\\\ <&\">', sans-serif"},
        // A name with a control character is no font's name: the generic family alone.
        {"De\x01ja", "12", "sans-serif"},
        {"Deja\tVu\nSans\r", "12", "sans-serif"},
        {std::string("Deja\0Vu", 7), "12", "sans-serif"},
        {"DejaVu Sans\x7f", "12", "sans-serif"},
        {everyByte, "12", "sans-serif"},
        {"DejaVu Sans",
         "A\x01"
         "B\xe9<&>'\"\x7f",
         "'DejaVu Sans', sans-serif"},
        {"caf\xe9", everyByte.substr(0x20), "'caf\xc3\xa9', sans-serif"},
        {"caf\xe9", everyByte.substr(0, 0x20), "'caf\xc3\xa9', sans-serif"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::string svg = dir / ("f" + std::to_string(n++) + ".svg");
        SCOPED_TRACE(svg);
        auto b = Captioned(btInterleaved2of5, c.Content);
        b->Font()->SetName(c.Font);
        ASSERT_TRUE(b->BarCaption());
        Write(svg, BarcodeSvg(*b, {}));
        RunResult lint = RunCommand("xmllint --noout " + Quote(svg), true);
        EXPECT_EQ(lint.Status, 0) << lint.Out;
        EXPECT_EQ(lint.Out, "");
        RunResult render = RunCommand("rsvg-convert " + Quote(svg) + " -o " + Quote(svg + ".png"), true);
        EXPECT_EQ(render.Status, 0) << render.Out;
        EXPECT_EQ(FontFamilyAsParsed(svg), c.Family);
    }
}

// The caption is drawn at the size of its font whatever way the font gives its height: the
// default (0), a character height (< 0), a cell height (> 0). Its rows of the rendered SVG hold
// about the ink the bitmap has there, and nothing is drawn where the bitmap has no text.
TEST(Svg, CaptionTextHasItsSize) {
    TempDir dir;
    int n = 0;
    for (const char* name : {host::DefaultFontName, "DejaVu Sans"})
        for (int height : {0, -12, 16}) {
            auto b = Captioned(btInterleaved2of5, "0123456789");
            b->Font()->SetName(name);
            b->Font()->SetHeight(height);
            b->SetHeight(80);
            SCOPED_TRACE(std::string(name) + " height " + std::to_string(height));
            const std::string base = dir / ("s" + std::to_string(n++));
            Write(base + ".svg", BarcodeSvg(*b, {}));
            ASSERT_TRUE(b->SaveBarcode(base + ".bmp"));
            ASSERT_EQ(RunCommand("rsvg-convert " + Quote(base + ".svg") + " -o " + Quote(base + ".png")).Status, 0);
            const int h = b->Bitmap().Height(), th = host::text::GetFace(*b->Font())->TextHeight();
            const long drawn = DarkPixels(base + ".bmp", h - th, h), rendered = DarkPixels(base + ".png", h - th, h);
            ASSERT_GT(drawn, 0);
            EXPECT_GT(rendered, drawn / 2) << "the SVG's caption is missing or too small";
            EXPECT_LT(rendered, drawn * 2) << "the SVG's caption is too large";
        }
}
