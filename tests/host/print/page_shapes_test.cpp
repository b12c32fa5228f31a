// The printer's drawing in exact page coordinates: areas whose edges fall between device pixels,
// and texts that are text of the PDF (a font listed by pdffonts, read back by pdftotext) in an
// installed family, or the built-in face's pixels as shapes when the family is not installed.
#include <gtest/gtest.h>

#include <string>

#include "host/text.h"
#include "print_support.h"

namespace {

using print_support::ReadPgm;
using print_support::RenderPage;
using print_support::TGrey;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// The fonts pdffonts lists, its two header lines left out.
std::string Fonts(const std::string& pdf) { return RunCommand("pdffonts " + Quote(pdf) + " | tail -n +3").Out; }

int DarkIn(const TGrey& g, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += g.At(x, y) < 128 ? 1 : 0;
    return n;
}

}  // namespace

TEST(PageShapes, AnAreaCoversPartsOfTheDevicePixelsAtItsEdges) {
    TempDir dir;
    const std::string pdf = dir / "area.pdf";
    host::TPrinter printer;
    printer.SetFileName(pdf);
    EXPECT_THROW(printer.FillArea(0, 0, 10, 10, host::clBlack), host::EPrinter);
    printer.BeginDoc();
    // Left and right edges half-way into a pixel, the top a quarter into one.
    printer.FillArea(100.5, 200.25, 300.5, 400, host::clBlack);
    printer.EndDoc();
    EXPECT_EQ(RunCommand("pdfimages -list " + Quote(pdf) + " | tail -n +3").Out, "");
    // At 2400 dpi a device pixel is 4 x 4 pixels and every edge falls on a pixel's border:
    // left 402, right 1202, top 801, bottom 1600 (rounded device pixels would give 400 or 404,
    // 1200 or 1204, 800 or 804). The part from (380, 780) on, 900 x 900 pixels.
    ASSERT_EQ(RunCommand("pdftoppm -r 2400 -gray -x 380 -y 780 -W 900 -H 900 -singlefile " + Quote(pdf) + " " +
                         Quote(dir / "page"))
                  .Status,
              0);
    const TGrey g = ReadPgm(dir / "page.pgm");
    ASSERT_EQ(g.Width, 900);
    auto at = [&](int x, int y) { return g.At(x - 380, y - 780); };
    const int row = 1200, column = 800;
    EXPECT_GT(at(401, row), 200);
    EXPECT_LT(at(402, row), 55);
    EXPECT_LT(at(1201, row), 55);
    EXPECT_GT(at(1202, row), 200);
    EXPECT_GT(at(column, 800), 200);
    EXPECT_LT(at(column, 801), 55);
    EXPECT_LT(at(column, 1599), 55);
    EXPECT_GT(at(column, 1600), 200);
}

TEST(PageShapes, TextIsTextInAnInstalledFamilyAndShapesOtherwise) {
    struct TCase {
        const char* Family;
        host::TFontStyles Style;
        const char* Lists;  // in pdffonts' list; null: no font at all
    } cases[] = {
        {"DejaVu Sans", 0, "DejaVuSans "},
        {"DejaVu Sans", host::fsBold, "DejaVuSans-Bold "},
        {"DejaVu Sans", host::fsItalic, "DejaVuSans-Oblique "},
        {"dejavu serif", 0, "DejaVuSerif "},
        {host::DefaultFontName, 0, "DejaVuSans "},  // the system's sans-serif family
        {"NoSuchFace", 0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Family) + " " + std::to_string(c.Style));
        TempDir dir;
        const std::string pdf = dir / "text.pdf";
        host::TFont font;
        font.SetName(c.Family);
        font.SetHeight(-11);
        font.SetStyle(c.Style);
        host::TPrinter printer;
        printer.SetFileName(pdf);
        printer.BeginDoc();
        // A picture's pixel as 5 x 6 device pixels, the cell's corner at (600.5, 600.25).
        const double sx = 5, sy = 6;
        printer.DrawText(600.5, 600.25, "Caf\xE9 4006381", font, sx, sy, host::clBlack);
        printer.EndDoc();
        EXPECT_EQ(RunCommand("pdfimages -list " + Quote(pdf) + " | tail -n +3").Out, "");
        const std::string fonts = Fonts(pdf), text = RunCommand("pdftotext " + Quote(pdf) + " -").Out;
        if (c.Lists != nullptr) {
            EXPECT_NE(fonts.find(c.Lists), std::string::npos) << fonts;
            EXPECT_NE(text.find("Caf\xC3\xA9 4006381"), std::string::npos) << text;
        } else {
            EXPECT_EQ(fonts, "");
            EXPECT_EQ(text.find("4006381"), std::string::npos) << text;
        }
        // Where the picture has the text: its cell, as wide as the face measures it.
        const auto face = host::text::GetFace(font);
        const int left = 600, top = 600;
        const int right = static_cast<int>(600.5 + face->TextWidth("Caf\xE9 4006381") * sx) + 1;
        const int bottom = static_cast<int>(600.25 + face->TextHeight() * sy) + 1;
        const TGrey g = ReadPgm(RenderPage(pdf, dir / "page", true));
        const host::TRect ink = print_support::DarkBounds(g);
        ASSERT_FALSE(ink.Empty());
        EXPECT_GE(ink.Left, left);
        EXPECT_GE(ink.Top, top);
        EXPECT_LE(ink.Right, right);
        EXPECT_LE(ink.Bottom, bottom);
        // It spans its cell's width: the first glyph starts near the cell's left, the last ends
        // near its right.
        EXPECT_LT(ink.Left - left, 4 * sx);
        EXPECT_LT(right - ink.Right, 4 * sx);
        EXPECT_GT(DarkIn(g, left, top, right, bottom), 1000);
    }
}

// Real text keeps the face's underline: a line across the whole text, where the picture has it.
TEST(PageShapes, AnUnderlinedTextHasItsLine) {
    for (const bool underline : {false, true}) {
        SCOPED_TRACE(underline);
        TempDir dir;
        const std::string pdf = dir / "text.pdf";
        host::TFont font;
        font.SetName("DejaVu Sans");
        font.SetHeight(-11);
        font.SetStyle(underline ? host::fsUnderline : 0);
        host::TPrinter printer;
        printer.SetFileName(pdf);
        printer.BeginDoc();
        printer.DrawText(600, 600, "4006381", font, 5, 6, host::clBlack);
        printer.EndDoc();
        EXPECT_NE(Fonts(pdf).find("DejaVuSans"), std::string::npos);
        const TGrey g = ReadPgm(RenderPage(pdf, dir / "page", true));
        const host::TRect ink = print_support::DarkBounds(g);
        ASSERT_FALSE(ink.Empty());
        // The rows that are dark across the whole text: the line's, below the digits' baseline.
        int full = 0, below = 0;
        const int baseline = 600 + host::text::GetFace(font)->Ascent() * 6;
        for (int y = ink.Top; y < ink.Bottom; ++y) {
            int dark = 0;
            for (int x = ink.Left; x < ink.Right; ++x)
                dark += g.At(x, y) < 128 ? 1 : 0;
            if (dark >= ink.Width() - 2) {
                ++full;
                below += y >= baseline ? 1 : 0;
            }
        }
        EXPECT_EQ(full > 0, underline);
        EXPECT_EQ(below, full);
    }
}
