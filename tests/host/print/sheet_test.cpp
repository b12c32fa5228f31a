// `tarvik print --batch`: sheets of labels written as a PDF, rendered by pdftoppm at 600 dpi,
// each symbol measured in its label and read by zbar; and the sheets that do not fit the paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "print_support.h"

namespace {

using print_support::ReadPgm;
using print_support::RenderPage;
using print_support::TGrey;
using testing_support::Quote;
using testing_support::Run;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr double PixelsPerCm = 600 / 2.54;

RunResult Print(const std::string& args) {
    return testing_support::RunProgram("tarvik", "print " + args);
}

// The dark pixels of `g` within the rectangle (in page pixels).
host::TRect DarkIn(const TGrey& g, const host::TRect& area) {
    host::TRect r{area.Right, area.Bottom, area.Left, area.Top};
    for (int y = std::max(0, area.Top); y < std::min(g.Height, area.Bottom); ++y)
        for (int x = std::max(0, area.Left); x < std::min(g.Width, area.Right); ++x)
            if (g.At(x, y) < 128) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r.Empty() ? host::TRect{} : r;
}

host::TRect Cm(double left, double top, double width, double height) {
    return {static_cast<int>(left * PixelsPerCm), static_cast<int>(top * PixelsPerCm),
            static_cast<int>((left + width) * PixelsPerCm), static_cast<int>((top + height) * PixelsPerCm)};
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.insert(l);
    return lines;
}

}  // namespace

TEST(CliSheetTest, TwoPagesEachSymbolInItsLabel) {
    TempDir dir;
    testing_support::WriteFile(dir / "labels.txt", "TARVIK-1\nTARVIK-2\nTARVIK-3\n\nTARVIK-4\r\nTARVIK-5\nTARVIK-6\n");
    const std::string pdf = dir / "sheet.pdf";
    // Two columns and two rows of 9 x 4 cm labels, 10 x 5 cm apart, the first 1.5 cm from the left
    // and 2 cm from the top; each symbol 7 x 2 cm, centred in its label.
    RunResult r = Print("--batch " + Quote(dir / "labels.txt") +
                        " --sheet 2x2 --label 9x4 --pitch 10x5 --margin 1.5,2 --size 7x2 -o " + Quote(pdf));
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("6 printed on 2 pages, 0 failed, 1 empty line skipped"), std::string::npos) << r.Out;
    EXPECT_NE(testing_support::RunCommand("pdfinfo " + Quote(pdf)).Out.find("Pages:           2"), std::string::npos);

    const int perPage[] = {4, 2};
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const TGrey grey = ReadPgm(RenderPage(pdf, dir / ("grey" + std::to_string(page)), true, page));
        ASSERT_EQ(grey.Width, 4961);
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE(cell);
            const double labelLeft = 1.5 + (cell % 2) * 10, labelTop = 2 + (cell / 2) * 5;
            const host::TRect got = DarkIn(grey, Cm(labelLeft, labelTop, 9, 4));
            if (cell >= perPage[page - 1]) {
                EXPECT_TRUE(got.Empty()) << "a label past the last line is left blank";
                continue;
            }
            // Code 39 starts and ends with a bar: the dark extent is the symbol's, exactly the
            // size asked for (its bars are shapes at their exact places, not a stretched picture).
            EXPECT_NEAR(got.Left, (labelLeft + 1) * PixelsPerCm, 1);
            EXPECT_NEAR(got.Top, (labelTop + 1) * PixelsPerCm, 1);
            EXPECT_NEAR(got.Width(), 7 * PixelsPerCm, 1);
            EXPECT_NEAR(got.Height(), 2 * PixelsPerCm, 1);
        }
        // Nothing outside the labels.
        const host::TRect all = print_support::DarkBounds(grey);
        EXPECT_GE(all.Left, Cm(1.5, 2, 0, 0).Left);
        EXPECT_LE(all.Bottom, Cm(0, 2 + 5 + 4, 0, 0).Top);
        // Left to right, then top to bottom, by content.
        const std::string png = RenderPage(pdf, dir / ("colour" + std::to_string(page)), false, page);
        const std::set<std::string> want = page == 1 ? std::set<std::string>{"CODE-39:TARVIK-1", "CODE-39:TARVIK-2",
                                                                             "CODE-39:TARVIK-3", "CODE-39:TARVIK-4"}
                                                     : std::set<std::string>{"CODE-39:TARVIK-5", "CODE-39:TARVIK-6"};
        EXPECT_EQ(Lines(testing_support::Zbar(png)), want);
        if (page == 1) {
            // TARVIK-3 is in the second row, first column: its label alone reads it.
            testing_support::RunCommand("convert " + Quote(png) + " -crop " + std::to_string(Cm(0, 0, 9, 4).Right) + "x" +
                std::to_string(Cm(0, 0, 9, 4).Bottom) + "+" + std::to_string(Cm(1.5, 7, 0, 0).Left) + "+" +
                std::to_string(Cm(1.5, 7, 0, 0).Top) + " +repage " + Quote(dir / "cell.png"));
            EXPECT_EQ(testing_support::Zbar(dir / "cell.png"), "CODE-39:TARVIK-3");
        }
    }
}

TEST(CliSheetTest, NaturalSizeInMillimetresAndFailedLines) {
    TempDir dir;
    // The middle line has nothing Code 39 can carry: it is reported and its label is left empty.
    testing_support::WriteFile(dir / "labels.txt", "12345678\n(((\n87654321\n");
    const std::string pdf = dir / "natural.pdf";
    RunResult r = Print("--no-auto-width --width 150 --height 60 --batch " + Quote(dir / "labels.txt") +
                        " --unit mm --sheet 1x3 --label 70x30 -o " + Quote(pdf));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("line 2: "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("2 printed on 1 page, 1 failed"), std::string::npos) << r.Out;
    // Without a display the screen is 1024 x 768 pixels on 271 x 203 mm: the control's 150 x 60
    // pixels are 39.7 x 15.9 mm, centred in the 70 x 30 mm label.
    const double w = 150 / (1024 / 27.1), h = 60 / (768 / 20.3);  // centimetres
    const TGrey grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        const host::TRect got = DarkIn(grey, Cm(0, row * 3, 7, 3));
        EXPECT_NEAR(got.Left, (7 - w) / 2 * PixelsPerCm, 3);
        EXPECT_NEAR(got.Top, (row * 3 + (3 - h) / 2) * PixelsPerCm, 3);
        EXPECT_NEAR(got.Width(), w * PixelsPerCm, 1);
        EXPECT_NEAR(got.Height(), h * PixelsPerCm, 1);
    }
    EXPECT_TRUE(DarkIn(grey, Cm(0, 3, 7, 3)).Empty());
    const std::string png = RenderPage(pdf, dir / "colour", false);
    EXPECT_EQ(Lines(testing_support::Zbar(png)), (std::set<std::string>{"I2/5:12345678", "I2/5:87654321"}));
}

TEST(CliSheetTest, SheetsThatDoNotFitAndOtherBadArguments) {
    TempDir dir;
    testing_support::WriteFile(dir / "labels.txt", "1234\n");
    const std::string common = "--batch " + Quote(dir / "labels.txt") + " -o " + Quote(dir / "out.pdf") + " ";
    struct Case {
        std::string Args;
        const char* Says;
    } cases[] = {
        {"--sheet 3x10 --label 7x3", "the sheet does not fit the paper: 3 x 10 labels of 7 x 3 cm at a pitch of 7 x 3 cm "
                                     "from 0,0 cm need 21 x 30 cm; the paper (A4) is 21 x 29.7 cm"},
        {"--sheet 2x1 --label 4x1 --pitch 4x1 --margin 1,0 --unit inch --paper Letter",
         "need 9 x 1 inch; the paper (Letter) is 8.5 x 11 inch"},
        {"--sheet 2x2 --label 50x20 --pitch 40x20 --unit mm", "the labels would overlap"},
        {"--sheet 1x1 --label 5x2 --size 6x1", "does not fit the label of 5x2 cm"},
        {"--sheet 1x1 --label 5x2 --size 4x1 --at 2,0", "does not fit the label"},
        {"--sheet 0x1 --label 5x2", "--sheet"},
        {"--sheet 1x1", "--label"},
        {"--sheet 1x1 --label 5x2 --unit pt", "--unit"},
        {"--sheet 1x1 --label 0x2", "--label"},
        {"--sheet 1x1 --label 5x2 12345", "leave CONTENT out"},
        {"--sheet 1x1 --label 5x2 --paper Tabloid", "--paper: Unknown paper 'Tabloid'"},
    };
    for (const Case& c : cases) {
        RunResult r = Print(common + c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args << "\n" << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << "\n" << r.Out;
    }
    // The queue is checked as a single print checks it.
    const std::string toQueue = "--batch " + Quote(dir / "labels.txt") + " --sheet 1x1 --label 5x2 --printer ";
    const Case queues[] = {
        {"No_Such_Queue", "--printer: no such printer queue: No_Such_Queue"},
        {"PDF", "--printer: PDF is the built-in PDF printer, not a print queue"},
    };
    for (const Case& c : queues) {
        RunResult r = Print(toQueue + c.Args);
        EXPECT_EQ(r.Status, 2) << c.Args << "\n" << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << "\n" << r.Out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

// A shipping label's three codes on sheets of 3 x 8 labels of 63.5 x 33.9 mm (66 mm apart, from
// 7.2,12.9 mm), one symbology a sheet as a batch has one: SSCC-18s as GS1-128, tracking numbers
// as Code 128, products as UPC-A given with their check digits. Each label, cut out of the page at
// 600 dpi, is read alone by zbarimg and by ZXingReader as its line's content, GS1-128 with its GS1
// identifier; the symbols stand inside their labels, left to right and then on the next row.
TEST(CliSheetTest, AShippingLabelsCodesLabelByLabel) {
    struct Sheet {
        const char* Type;
        std::vector<std::string> Lines;
        const char* ZbarName;  // null: zbar does not read the symbology
        const char* ZxingFormat;
        const char* Identifier;
        std::vector<std::string> Read;
    } sheets[] = {
        {"gs1-128", {"(00)095011015300000003", "(00)106141411234567897", "(00)006141411234567890", "(00)340123450000000000"},
         "CODE-128", "Code128", "]C1",
         {"00095011015300000003", "00106141411234567897", "00006141411234567890", "00340123450000000000"}},
        {"code128", {"1Z999AA10123456784", "JJD0099999999", "9400111899223197428490", "Track-0042 xyz"}, "CODE-128", "Code128",
         "]C0", {"1Z999AA10123456784", "JJD0099999999", "9400111899223197428490", "Track-0042 xyz"}},
        {"upca", {"036000291452", "012345678905", "614141000036", "042100005264"}, "UPC-A", "UPC-A", "]E0",
         {"036000291452", "012345678905", "614141000036", "042100005264"}},
        // The two-dimensional codes of the same labels: tracking links and GS1 element strings.
        {"qr", {"https://example.com/t/1Z999AA10123456784", "https://example.com/t/JJD0099999999"}, "QR-Code", "QRCode", "]Q1",
         {"https://example.com/t/1Z999AA10123456784", "https://example.com/t/JJD0099999999"}},
        {"gs1-datamatrix", {"(01)09501101530003(17)270704(10)AB-123", "(00)095011015300000003"}, nullptr, "DataMatrix", "]d2",
         {"01095011015300031727070410AB-123", "00095011015300000003"}},
    };
    constexpr double PixelsPerMm = PixelsPerCm / 10;
    auto labelRect = [&](int cell) {
        const int column = cell % 3, row = cell / 3;
        const double left = 7.2 + column * 66, top = 12.9 + row * 33.9;
        return host::TRect{static_cast<int>(left * PixelsPerMm), static_cast<int>(top * PixelsPerMm),
                           static_cast<int>((left + 63.5) * PixelsPerMm), static_cast<int>((top + 33.9) * PixelsPerMm)};
    };
    for (const Sheet& s : sheets) {
        SCOPED_TRACE(s.Type);
        TempDir dir;
        std::string text;
        for (const std::string& line : s.Lines)
            text += line + "\n";
        testing_support::WriteFile(dir / "labels.txt", text);
        const std::string pdf = dir / "sheet.pdf";
        RunResult r = Print(std::string("--type ") + s.Type + " --strict --caption --batch " + Quote(dir / "labels.txt") +
                            " --sheet 3x8 --label 63.5x33.9 --pitch 66x33.9 --margin 7.2,12.9 --unit mm -o " + Quote(pdf));
        ASSERT_EQ(r.Status, 0) << r.Out;
        EXPECT_NE(r.Out.find(std::to_string(s.Lines.size()) + " printed on 1 page, 0 failed"), std::string::npos) << r.Out;
        const TGrey grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
        ASSERT_EQ(grey.Width, 4961);
        const std::string png = RenderPage(pdf, dir / "colour", false);
        for (int cell = 0; cell < 6; ++cell) {
            SCOPED_TRACE(cell);
            const host::TRect label = labelRect(cell);
            const host::TRect got = DarkIn(grey, label);
            if (cell >= static_cast<int>(s.Lines.size())) {
                EXPECT_TRUE(got.Empty()) << "a label past the last line is left blank";
                continue;
            }
            // Centred in its label, with room for the quiet zones (10 modules of Code 128, 9 of UPC-A).
            ASSERT_FALSE(got.Empty());
            EXPECT_NEAR(got.Left - label.Left, label.Right - got.Right, 4);
            EXPECT_GT(got.Left - label.Left, 5 * PixelsPerMm);
            const std::string cut = dir / ("label" + std::to_string(cell) + ".png");
            testing_support::RunCommand("convert " + Quote(png) + " -crop " + std::to_string(label.Width()) + "x" +
                                        std::to_string(label.Height()) + "+" + std::to_string(label.Left) + "+" +
                                        std::to_string(label.Top) + " +repage " + Quote(cut));
            // zbar reads no Data Matrix.
            if (s.ZbarName != nullptr) {
                RunResult zbar = testing_support::RunCommand("zbarimg --quiet -Sdisable -Scode128.enable -Sean13.enable -Supca.enable "
                                                             "-Sqrcode.enable " + Quote(cut) + " 2>/dev/null");
                EXPECT_EQ(zbar.Out, std::string(s.ZbarName) + ":" + s.Read[static_cast<std::size_t>(cell)] + "\n");
            }
            // A Data Matrix of a few millimetres, its modules stretched over a whole but uneven
            // number of device pixels, is read by dmtxread; ZXing's detector misses some of them.
            if (std::string(s.ZxingFormat) == "DataMatrix") {
                EXPECT_EQ(testing_support::RunCommand("dmtxread " + Quote(cut)).Out, s.Read[static_cast<std::size_t>(cell)]);
                continue;
            }
            RunResult zxing = testing_support::RunCommand("ZXingReader -noscale -format " + std::string(s.ZxingFormat) + " " +
                                                          Quote(cut) + " 2>/dev/null");
            EXPECT_NE(zxing.Out.find("Text:       \"" + s.Read[static_cast<std::size_t>(cell)] + "\""), std::string::npos)
                << zxing.Out;
            EXPECT_NE(zxing.Out.find(std::string("Identifier: ") + s.Identifier + "\n"), std::string::npos) << zxing.Out;
        }
        // Nothing outside the labels of the first two rows.
        const host::TRect all = print_support::DarkBounds(grey);
        EXPECT_GE(all.Left, labelRect(0).Left);
        EXPECT_GE(all.Top, labelRect(0).Top);
        EXPECT_LE(all.Bottom, labelRect(3).Bottom);
    }
}
