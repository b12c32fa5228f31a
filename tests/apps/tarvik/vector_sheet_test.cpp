// Sheets of labels drawn as shapes and text, as a user prints them: the PDF holds no picture of a
// symbol, its captions are text in a font it embeds (or the built-in face's shapes for a family
// that is not installed), its bar edges land at the same places at 300 and 600 dpi, and every
// label, cut out of the page rendered by pdftoppm, is read by zbar or ZXing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

struct TBox {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;  // pixels, [Left, Right) x [Top, Bottom)
    bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// The label at `column`, `row` of a sheet of `w` x `h` mm labels from the page's corner.
TBox Label(int column, int row, double w, double h, int dpi) {
    const double px = dpi / 25.4;
    return {static_cast<int>(column * w * px), static_cast<int>(row * h * px), static_cast<int>((column + 1) * w * px),
            static_cast<int>((row + 1) * h * px)};
}

TBox DarkIn(const TPage& p, const TBox& area) {
    TBox r{area.Right, area.Bottom, area.Left, area.Top};
    for (int y = area.Top; y < area.Bottom && y < p.Height; ++y)
        for (int x = area.Left; x < area.Right && x < p.Width; ++x)
            if (p.At(x, y) < 128) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r.Empty() ? TBox{} : r;
}

int DarkCount(const TPage& p, const TBox& area) {
    int n = 0;
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x)
            n += p.At(x, y) < 128 ? 1 : 0;
    return n;
}

// The columns of row `y` within [left, right) where dark turns light or light dark.
std::vector<int> Edges(const TPage& p, int y, int left, int right) {
    std::vector<int> edges;
    for (int x = left + 1; x < right; ++x)
        if ((p.At(x - 1, y) < 128) != (p.At(x, y) < 128))
            edges.push_back(x);
    return edges;
}

// The label cut out of the page as a PGM file.
std::string Cut(const TPage& p, const TBox& c, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << c.Right - c.Left << " " << c.Bottom - c.Top << "\n255\n";
    for (int y = c.Top; y < c.Bottom; ++y)
        out.write(reinterpret_cast<const char*>(&p.Grey[static_cast<std::size_t>(y) * p.Width + c.Left]),
                  c.Right - c.Left);
    return file;
}

// What zbar reads as EAN-13 alone (with Interleaved 2 of 5 on too it finds short ones in some
// EAN-13 symbols, as it does in their bitmaps).
std::string ZbarEan(const std::string& picture) {
    RunResult r = RunCommand("zbarimg --quiet -Sdisable -Sean13.enable " + Quote(picture));
    while (!r.Out.empty() && r.Out.back() == '\n')
        r.Out.pop_back();
    return r.Out;
}

RunResult Print(const std::string& args) {
    return testing_support::RunProgram("tarvik", "print " + args);
}

std::string Images(const std::string& pdf) { return RunCommand("pdfimages -list " + Quote(pdf) + " | tail -n +3").Out; }
std::string Fonts(const std::string& pdf) { return RunCommand("pdffonts " + Quote(pdf) + " | tail -n +3").Out; }

const std::vector<std::string> Eans = {"4006381333931", "5901234123457", "9780201379624", "4012345678901"};

// Prints the four EAN-13s with their captions on a 2 x 2 sheet of 60 x 30 mm labels, at the
// size the control has on screen (without a display, 1024 pixels on 271 mm: 0.265 mm a module).
RunResult PrintEans(TempDir& dir, const std::string& pdf, const std::string& more) {
    std::string lines;
    for (const std::string& e : Eans)
        lines += e + "\n";
    WriteFile(dir / "eans.txt", lines);
    return Print("--type ean13 --caption " + more + " --batch " + Quote(dir / "eans.txt") +
                 " --sheet 2x2 --label 60x30 --unit mm -o " + Quote(pdf));
}

// The row through the bars of a label, above the caption, and the bars' extent in it.
struct TBarRow {
    int Y = 0;
    std::vector<int> Edges;
};
TBarRow BarRow(const TPage& p, const TBox& label) {
    const TBox dark = DarkIn(p, label);
    TBarRow r;
    r.Y = dark.Top + (dark.Bottom - dark.Top) / 4;
    r.Edges = Edges(p, r.Y, label.Left, label.Right);
    return r;
}

}  // namespace

TEST(VectorSheet, BarsAreShapesThatScaleAndCaptionsAreText) {
    TempDir dir;
    const std::string pdf = dir / "eans.pdf";
    RunResult r = PrintEans(dir, pdf, "");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(Images(pdf), "") << "a picture in the PDF";
    EXPECT_NE(Fonts(pdf).find("DejaVu"), std::string::npos) << Fonts(pdf);
    const std::string text = RunCommand("pdftotext " + Quote(pdf) + " -").Out;
    for (const std::string& e : Eans)
        EXPECT_NE(text.find(e.substr(0, 1) + " " + e.substr(1, 6) + " " + e.substr(7)), std::string::npos) << text;

    const TPage p300 = RenderGreyPage(pdf, dir / "p300", 300), p600 = RenderGreyPage(pdf, dir / "p600", 600);
    ASSERT_EQ(p600.Width, 4961);
    ASSERT_GT(p300.Width, 2400);
    const double module600 = 271.0 / 1024 * 600 / 25.4;  // 6.25 device pixels
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(Eans[cell]);
        const TBox l300 = Label(cell % 2, cell / 2, 60, 30, 300), l600 = Label(cell % 2, cell / 2, 60, 30, 600);
        const TBarRow b300 = BarRow(p300, l300), b600 = BarRow(p600, l600);
        // 30 bars: every edge at 600 dpi is where the one at 300 dpi is, twice as far from the
        // page's corner, and on the module grid of its symbol.
        ASSERT_EQ(b600.Edges.size(), 60u);
        ASSERT_EQ(b300.Edges.size(), b600.Edges.size());
        for (std::size_t i = 0; i < b600.Edges.size(); ++i) {
            EXPECT_NEAR(b600.Edges[i], 2 * b300.Edges[i], 2) << "edge " << i;
            const double modules = (b600.Edges[i] - b600.Edges[0]) / module600;
            EXPECT_NEAR(modules, std::round(modules), 1.2 / module600) << "edge " << i;
        }
        const double extent600 = b600.Edges.back() - b600.Edges.front(),
                     extent300 = b300.Edges.back() - b300.Edges.front();
        EXPECT_NEAR(extent600 / 95, module600, 1.0 / 95);
        EXPECT_NEAR(extent600 / extent300, 2, 2.0 / extent300);
        // The leading digit, left of the bars, is there.
        const TBox dark = DarkIn(p600, l600);
        EXPECT_GT(DarkCount(p600, {dark.Left, dark.Top, b600.Edges.front() - 2, dark.Bottom}), 200);
        // Each label alone reads as its line.
        EXPECT_EQ(ZbarEan(Cut(p600, l600, dir / ("label" + std::to_string(cell) + ".pgm"))), "EAN-13:" + Eans[cell]);
    }
}

TEST(VectorSheet, AFamilyThatIsNotInstalledIsTheBuiltInFacesShapes) {
    TempDir dir;
    const std::string pdf = dir / "nosuch.pdf";
    RunResult r = PrintEans(dir, pdf, "--font NoSuchFace --size 45x25");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(Images(pdf), "") << "a picture in the PDF";
    EXPECT_EQ(Fonts(pdf), "") << "a font in the PDF";
    const TPage p600 = RenderGreyPage(pdf, dir / "p600", 600);
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(Eans[cell]);
        const TBox label = Label(cell % 2, cell / 2, 60, 30, 600);
        const TBox dark = DarkIn(p600, label);
        const TBarRow bars = BarRow(p600, label);
        ASSERT_FALSE(bars.Edges.empty());
        // The caption's pixels: the leading digit left of the bars, the groups under them.
        EXPECT_GT(DarkCount(p600, {dark.Left, dark.Top, bars.Edges.front() - 2, dark.Bottom}), 200);
        EXPECT_EQ(ZbarEan(Cut(p600, label, dir / ("label" + std::to_string(cell) + ".pgm"))), "EAN-13:" + Eans[cell]);
    }
}

TEST(VectorSheet, MatrixSymbolsAndTheBearerBoxReadByZxing) {
    struct TCase {
        const char* Type;
        const char* Line;
        const char* Size;  // --size in mm, or "" for the size on screen
        const char* Format;
        const char* Reads;
    } cases[] = {
        {"qr", "https://example.com/t/1Z999AA10123456784", "30x30", "QRCode",
         "https://example.com/t/1Z999AA10123456784"},
        {"qr", "TARVIK-QR", "", "QRCode", "TARVIK-QR"},
        {"datamatrix", "Tarvik 0042", "25x25", "DataMatrix", "Tarvik 0042"},
        {"itf14", "1540014128876", "", "ITF", "15400141288763"},
        {"itf14", "1540014128876", "50x20", "ITF", "15400141288763"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + c.Size);
        TempDir dir;
        WriteFile(dir / "lines.txt", std::string(c.Line) + "\n");
        const std::string pdf = dir / "sheet.pdf";
        RunResult r = Print(std::string("--type ") + c.Type + " --strict" +
                            (*c.Size != '\0' ? " --size " + std::string(c.Size) : "") + " --batch " +
                            Quote(dir / "lines.txt") + " --sheet 2x1 --label 70x50 --unit mm -o " + Quote(pdf));
        ASSERT_EQ(r.Status, 0) << r.Out;
        EXPECT_EQ(Images(pdf), "") << "a picture in the PDF";
        const TPage p600 = RenderGreyPage(pdf, dir / "p600", 600);
        const TBox label = Label(0, 0, 70, 50, 600);
        ASSERT_FALSE(DarkIn(p600, label).Empty());
        EXPECT_TRUE(DarkIn(p600, Label(1, 0, 70, 50, 600)).Empty());
        const std::string cut = Cut(p600, label, dir / "label.pgm");
        RunCommand("convert " + Quote(cut) + " " + Quote(dir / "label.png"));
        // ZXingReader stops on an assertion of its own on some labels when it tries smaller
        // copies of the picture, and finds others only that way: without them first.
        std::string read = Zxing(dir / "label.png", c.Format, "-noscale");
        if (read.empty())
            read = Zxing(dir / "label.png", c.Format, "-fast");
        EXPECT_EQ(read, c.Reads);
    }
}

// Each pixel of the control's picture as 4 x 4 device pixels: the page shows the picture that
// `save` writes, pixel for pixel, add-ons, bearer boxes and matrix cells included, and nothing
// around it.
TEST(VectorSheet, TheShapesArePixelForPixelThePicture) {
    struct TCase {
        const char* Type;
        const char* Content;
    } cases[] = {
        {"ean13", "978020137962+51495"}, {"upce", "0123456"},    {"itf14", "1540014128876"},
        {"code128", "Tarvik-128"},       {"qr", "TARVIK-QR-42"}, {"datamatrix", "Tarvik 0042"},
    };
    constexpr int Scale = 4;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        TempDir dir;
        const std::string props = std::string("--type ") + c.Type + " ";
        const RunResult saved =
            testing_support::RunProgram("tarvik", "save " + props + "-o " + Quote(dir / "picture.png") + " " + Quote(c.Content));
        ASSERT_EQ(saved.Status, 0) << saved.Out;
        RunCommand("convert " + Quote(dir / "picture.png") + " -colorspace Gray " + Quote(dir / "picture.pgm"));
        TPage picture;
        {
            std::ifstream in(dir / "picture.pgm", std::ios::binary);
            std::string magic;
            int max = 0;
            in >> magic >> picture.Width >> picture.Height >> max;
            in.get();
            picture.Grey.resize(static_cast<std::size_t>(picture.Width) * picture.Height);
            in.read(reinterpret_cast<char*>(picture.Grey.data()), static_cast<std::streamsize>(picture.Grey.size()));
            ASSERT_TRUE(in && magic == "P5" && picture.Width > 0);
        }
        const double mm = Scale * 25.4 / 600;
        WriteFile(dir / "lines.txt", std::string(c.Content) + "\n");
        const std::string pdf = dir / "sheet.pdf";
        RunResult r = Print(props + "--size " + std::to_string(picture.Width * mm) + "x" +
                            std::to_string(picture.Height * mm) + " --at 0,0 --batch " + Quote(dir / "lines.txt") +
                            " --sheet 1x1 --label 100x100 --unit mm -o " + Quote(pdf));
        ASSERT_EQ(r.Status, 0) << r.Out;
        const TPage page = RenderGreyPage(pdf, dir / "page", 600);
        ASSERT_GT(page.Width, Scale * picture.Width + 8);
        int wrong = 0;
        for (int y = 0; y < Scale * picture.Height + 8; ++y)
            for (int x = 0; x < Scale * picture.Width + 8; ++x) {
                const bool inside = x < Scale * picture.Width && y < Scale * picture.Height;
                const bool want = inside && picture.At(x / Scale, y / Scale) < 128;
                wrong += (page.At(x, y) < 128) != want ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << picture.Width << " x " << picture.Height << " pixels";
    }
}
