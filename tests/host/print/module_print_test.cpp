// Printing by module width: each symbol's modules measured on the PDF rendered at 600 dpi, within
// half a device pixel of the width the note gives, every label read by zbar; and a print queue's
// own resolution, to which the module width is made whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cups_support.h"
#include "print_support.h"

namespace {

using print_support::ReadPgm;
using print_support::RenderPage;
using print_support::TGrey;
using testing_support::Quote;
using testing_support::Run;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr double PixelsPerMM = 600 / 25.4;
constexpr int EAN13Modules = 95;  // from the first guard bar's left edge to the last one's right

RunResult Print(const std::string& args) {
    return testing_support::RunProgram("tarvik", "print " + args);
}

// The width of a module of the EAN-13 symbol inside `area` (page pixels), from the span of the
// dark pixels on a row through its bars, a few rows below their top; 0 when there is none.
double ModuleOf(const TGrey& g, int left, int top, int width, int height) {
    int firstRow = -1;
    for (int y = top; y < top + height && firstRow < 0; ++y)
        for (int x = left; x < left + width; ++x)
            if (g.At(x, y) < 128) {
                firstRow = y;
                break;
            }
    if (firstRow < 0)
        return 0;
    const int y = firstRow + 10;
    int first = -1, last = -1;
    for (int x = left; x < left + width; ++x)
        if (g.At(x, y) < 128) {
            first = first < 0 ? x : first;
            last = x;
        }
    return static_cast<double>(last - first + 1) / EAN13Modules;
}

// The label at `x`, `y` millimetres, `w` x `h`, cut out of the page as a picture for zbar.
std::string ReadCell(const std::string& png, const TempDir& dir, double x, double y, double w, double h) {
    const std::string cell = dir / "cell.png";
    Run("convert " + Quote(png) + " -crop " + std::to_string(static_cast<int>(w * PixelsPerMM)) + "x" +
        std::to_string(static_cast<int>(h * PixelsPerMM)) + "+" + std::to_string(static_cast<int>(x * PixelsPerMM)) +
        "+" + std::to_string(static_cast<int>(y * PixelsPerMM)) + " +repage " + Quote(cell));
    return testing_support::Zbar(cell);
}

// The label at `x`, `y` millimetres, `w` x `h`, of a page rendered grey at 600 dpi, as zbar reads
// it with the linear symbologies of the control enabled (so that another symbology would show).
std::string ReadGreyCell(const TGrey& g, const TempDir& dir, double x, double y, double w, double h) {
    const int left = static_cast<int>(x * PixelsPerMM), top = static_cast<int>(y * PixelsPerMM);
    const int width = std::min(static_cast<int>(w * PixelsPerMM), g.Width - left);
    const int height = std::min(static_cast<int>(h * PixelsPerMM), g.Height - top);
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int row = top; row < top + height; ++row)
        for (int column = left; column < left + width; ++column)
            pgm += static_cast<char>(g.At(column, row));
    const std::string cell = dir / "cell.pgm";
    testing_support::WriteFile(cell, pgm);
    RunResult r = testing_support::RunCommand("zbarimg --quiet -Sdisable -Sean13.enable -Scode39.enable -Scode128.enable "
                                              "-Si25.enable -Si25.min-length=6 " + Quote(cell));
    while (!r.Out.empty() && r.Out.back() == '\n')
        r.Out.pop_back();
    return r.Out;
}

}  // namespace

TEST(ModulePrintTest, SheetOfLabelsAtAModuleOfThirtyThreeHundredthsOfAMillimetre) {
    TempDir dir;
    testing_support::WriteFile(dir / "labels.txt", "400638133393\n978020137962\n501234567890\n");
    const std::string pdf = dir / "sheet.pdf";
    // 2 x 2 labels of 70 x 40 mm (the lengths in their own units beside --unit cm), each symbol
    // centred in its label at its nominal size.
    RunResult r = Print("--batch " + Quote(dir / "labels.txt") +
                        " --type ean13 --caption --sheet 2x2 --label 70mmx40mm --margin 1cm,0.5in --module 0.33mm -o " +
                        Quote(pdf));
    ASSERT_EQ(r.Status, 0) << r.Out;
    // 0.33 mm is 7.8 dots at 600 dpi: 8 of them, told once.
    EXPECT_NE(r.Out.find("--module 0.33mm: 8 px at 600 dpi = 0.339 mm"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("8 px at 600 dpi", r.Out.find("8 px at 600 dpi") + 1), std::string::npos)
        << "told once: " << r.Out;

    const TGrey grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
    const std::string png = RenderPage(pdf, dir / "colour", false);
    ASSERT_GT(grey.Width, 0);
    const char* const want[] = {"EAN-13:4006381333931", "EAN-13:9780201379624", "EAN-13:5012345678900"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const int column = i % 2, row = i / 2;
        const double x = 10 + 70.0 * column, y = 12.7 + 40.0 * row;
        const int left = static_cast<int>(x * PixelsPerMM), top = static_cast<int>(y * PixelsPerMM);
        const int w = static_cast<int>(70 * PixelsPerMM), h = static_cast<int>(40 * PixelsPerMM);
        if (i == 3) {
            EXPECT_EQ(ModuleOf(grey, left, top, w, h), 0) << "no fourth line, no fourth symbol";
            continue;
        }
        EXPECT_NEAR(ModuleOf(grey, left, top, w, h), 8, 0.5);
        EXPECT_EQ(ReadCell(png, dir, x, y, 70, 40), want[i]);
    }
}

TEST(ModulePrintTest, ASymbolWiderThanItsLabelFailsItsLine) {
    TempDir dir;
    testing_support::WriteFile(dir / "labels.txt", "AB\nABCDEFGH\n");
    // At 0.33 mm (8 dots, 0.3387 mm) Code 39's AB fits the label; ABCDEFGH's 159 columns are
    // 53.85 mm, wider than it, and its bars 15 % of that high.
    RunResult r = Print("--batch " + Quote(dir / "labels.txt") +
                        " --type code39 --sheet 2x1 --label 30mmx30mm --module 0.33mm -o " + Quote(dir / "s.pdf"));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find(
                  "line 2: the symbol of 5.385 x 0.8077 cm does not fit the label of 3x3 cm (give a smaller --module)"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("1 printed on 1 page, 1 failed"), std::string::npos) << r.Out;
}

TEST(ModulePrintTest, OneSymbolByModuleAndTheSizesThatDisagree) {
    TempDir dir;
    const std::string pdf = dir / "one.pdf";
    // 0.254 mm is 6 dots at 600 dpi exactly: no note.
    RunResult r = Print("--unit mm --at 20,30 --type ean13 --module 0.254mm -o " + Quote(pdf) + " 400638133393");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out.find("px at"), std::string::npos) << r.Out;
    const TGrey grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
    ASSERT_GT(grey.Width, 0);
    EXPECT_NEAR(ModuleOf(grey, 0, 0, grey.Width, grey.Height), 6, 0.5);
    // Its bars from the position asked: no caption, so the picture starts with the first bar.
    const host::TRect bars = print_support::DarkBounds(grey);
    EXPECT_NEAR(bars.Left, 20 * PixelsPerMM, 1.5);
    EXPECT_NEAR(bars.Top, 30 * PixelsPerMM, 1.5);
    // The nominal bars at this module: 22.85 mm at 0.33 mm, scaled.
    EXPECT_NEAR(bars.Height(), 22.85 / 0.33 * 6, 4);

    struct Case {
        const char* Options;
        const char* Says;
    } refused[] = {
        {"--module 0.33mm --size 40mmx20mm",
         "--size: a width of 40 mm is not the 95 columns of the picture at --module 0.33mm"},
        {"--module 0mm", "--module: '0mm' is no width"},
        {"--module 0.33qq", "--module: '0.33qq': 'qq' is not a unit"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Options);
        RunResult bad = Print(std::string("--at 1,1 --type ean13 ") + c.Options + " -o " + Quote(dir / "bad.pdf") +
                              " 400638133393");
        EXPECT_EQ(bad.Status, 2) << bad.Out;
        EXPECT_NE(bad.Out.find(c.Says), std::string::npos) << bad.Out;
    }
    // A --size width that is the module's: taken.
    EXPECT_EQ(
        Print("--at 1,1 --type ean13 --module 0.33mm --size 31.35mmx20mm -o " + Quote(dir / "ok.pdf") + " 400638133393")
            .Status,
        0);
}

TEST(ModulePrintTest, TheModuleIsMadeWholeDotsOfTheQueue) {
    std::string why;
    if (!cups_support::SchedulerRunning(why))
        GTEST_SKIP() << why;
    // Tarvik203's PPD gives 203 dpi: 0.33 mm is 2.6 of its dots, made 3 (0.375 mm), not the 8
    // dots of 600 dpi (0.339 mm) a PDF file would have.
    const std::string title = cups_support::UniqueTitle("module203");
    RunResult r = Print("--at 2,2 --type ean13 --module 0.33mm --printer Tarvik203 --title " + title + " 400638133393");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("--module 0.33mm: 3 px at 203 dpi = 0.375 mm"), std::string::npos) << r.Out;
    const std::string pdf = cups_support::WaitForOutput(title);
    ASSERT_FALSE(pdf.empty()) << "the queue wrote no PDF";
    TempDir dir;
    const TGrey grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
    ASSERT_GT(grey.Width, 0);
    EXPECT_NEAR(ModuleOf(grey, 0, 0, grey.Width, grey.Height), 3 * 600.0 / 203, 0.5);
    EXPECT_EQ(testing_support::Zbar(RenderPage(pdf, dir / "colour", false)), "EAN-13:4006381333931");
}

// A run as a labeller does it: 300 records of a CSV file (quoted names with commas and line
// ends), EAN-13 at 0.33 mm modules on 3 x 8 sheets of 70 x 37 mm started at label 5 of a used
// sheet, every symbol read back before its label is drawn. One record whose number is no EAN-13
// fails and leaves its label empty; no label shows another symbology. The pages hold no picture,
// and zbar reads every label's number in its place.
TEST(ModulePrintTest, ThreeHundredLabelsFromACsvFileOnAUsedSheet) {
    TempDir dir;
    std::string csv = "\xEF\xBB\xBFsku,ean,name\r\n";
    std::vector<std::string> numbers;
    for (int i = 0; i < 300; ++i) {
        std::string body = std::to_string(400000000000LL + 7919LL * i);
        int sum = 0;
        for (int k = 0; k < 12; ++k)
            sum += (body[static_cast<std::size_t>(k)] - '0') * (k % 2 == 0 ? 1 : 3);
        numbers.push_back(body + std::to_string((10 - sum % 10) % 10));
        csv += "SKU-" + std::to_string(i) + "," + body + ",\"Box, " + std::to_string(i) + (i % 50 == 0 ? "\nlarge\"" : "\"") +
               "\r\n";
        if (i == 150)  // the letter O for a zero: refused, never printed as Code 39
            csv += "SKU-X,4O0638133393,\"Wrong\"\r\n";
    }
    testing_support::WriteFile(dir / "items.csv", csv);
    const std::string pdf = dir / "labels.pdf";
    RunResult r = Print("--batch " + Quote(dir / "items.csv") +
                        " --column ean --type ean13 --caption --sheet 3x8 --label 70mmx37mm --first 5 --module 0.33mm "
                        "--verify -o " + Quote(pdf));
    ASSERT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("record 152"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("4O0638133393"), std::string::npos) << r.Out;
    EXPECT_EQ(testing_support::RunCommand("pdfimages -list " + Quote(pdf) + " | tail -n +3").Out, "") << "the labels are shapes, not pictures";

    // Labels 5 to 154 of the run hold records 1 to 151, 155 is the failed record's, and the rest
    // follow: 4 + 301 labels on 13 pages of 24.
    const RunResult pages = testing_support::RunCommand("pdfinfo " + Quote(pdf) + " | grep Pages:");
    EXPECT_NE(pages.Out.find(" 13"), std::string::npos) << pages.Out;
    std::vector<std::string> expected(4 + 301);
    for (std::size_t i = 0; i < 300; ++i)
        expected[4 + i + (i > 150 ? 1 : 0)] = numbers[i];
    for (int page = 1; page <= 13; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const TGrey grey = ReadPgm(RenderPage(pdf, dir / "page", true, page));
        ASSERT_GT(grey.Width, 0);
        for (int cell = 0; cell < 24; ++cell) {
            const std::size_t n = static_cast<std::size_t>((page - 1) * 24 + cell);
            if (n >= expected.size())
                break;
            const std::string read = ReadGreyCell(grey, dir, (cell % 3) * 70.0, (cell / 3) * 37.0, 70, 37);
            EXPECT_EQ(read, expected[n].empty() ? "" : "EAN-13:" + expected[n]) << "label " << n + 1;
        }
    }
}
