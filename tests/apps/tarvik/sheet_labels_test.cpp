// Sheets of labels as a user prints them: a failed line keeps its label empty (or gives it to the
// next line), --first starts on a used sheet, --copies repeats a line, --outline draws the
// borders. The PDF is rendered by pdftoppm; each label is read by zbar alone, an empty one is
// checked as blank pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

constexpr int Dpi = 150;
constexpr double PixelsPerCm = Dpi / 2.54;

struct TCell {
    int Left, Top, Width, Height;  // pixels
};

// The label at `column`, `row` of a sheet of 9 x 4 cm labels from the page's corner, `inset` cm
// inside its border.
TCell Label(int column, int row, double inset) {
    return {static_cast<int>((column * 9 + inset) * PixelsPerCm), static_cast<int>((row * 4 + inset) * PixelsPerCm),
            static_cast<int>((9 - 2 * inset) * PixelsPerCm), static_cast<int>((4 - 2 * inset) * PixelsPerCm)};
}

int DarkPixels(const TPage& p, const TCell& c, int below = 128) {
    int n = 0;
    for (int y = c.Top; y < c.Top + c.Height && y < p.Height; ++y)
        for (int x = c.Left; x < c.Left + c.Width && x < p.Width; ++x)
            n += p.At(x, y) < below ? 1 : 0;
    return n;
}

// What zbar reads in the label alone: "CODE-39:..." or "" for none.
std::string ReadLabel(const TPage& p, const TCell& c, const std::string& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << c.Width << " " << c.Height << "\n255\n";
    for (int y = c.Top; y < c.Top + c.Height; ++y)
        out.write(reinterpret_cast<const char*>(&p.Grey[static_cast<std::size_t>(y) * p.Width + c.Left]), c.Width);
    out.close();
    return Zbar(file);
}

RunResult Print(const std::string& args) {
    return testing_support::RunProgram("tarvik", "print " + args);
}

}  // namespace

TEST(SheetLabels, AFailedLineKeepsItsLabelEmptyAndFirstCopiesAndOutline) {
    TempDir dir;
    // Line 2 has a character Code 39 has no pattern for: it fails.
    WriteFile(dir / "labels.txt", "TARVIK-1\nBAD~2\nTARVIK-3\n");
    const std::string sheet =
        "--batch " + Quote(dir / "labels.txt") + " --type code39 --sheet 2x3 --label 9x4 --size 7x2 ";
    struct Case {
        const char* Name;
        std::string Options;
        std::vector<std::string> Labels;  // what each of the six labels reads; "" for blank
        const char* Says;
    } cases[] = {
        {"blank by default",
         "",
         {"CODE-39:TARVIK-1", "", "CODE-39:TARVIK-3", "", "", ""},
         "2 printed on 1 page, 1 failed"},
        {"skip",
         "--on-error skip",
         {"CODE-39:TARVIK-1", "CODE-39:TARVIK-3", "", "", "", ""},
         "2 printed on 1 page, 1 failed"},
        {"first",
         "--first 3",
         {"", "", "CODE-39:TARVIK-1", "", "CODE-39:TARVIK-3", ""},
         "2 printed on 1 page, 1 failed"},
        {"copies",
         "--copies 2 --outline",
         {"CODE-39:TARVIK-1", "CODE-39:TARVIK-1", "", "", "CODE-39:TARVIK-3", "CODE-39:TARVIK-3"},
         "4 printed on 1 page, 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = dir / (std::string(c.Name) + ".pdf");
        RunResult r = Print(sheet + c.Options + " -o " + Quote(pdf));
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find("line 2: the content 'BAD~2' cannot be encoded as btCode39 without losing characters"),
                  std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
        const TPage page = RenderGreyPage(pdf, dir / c.Name, Dpi, 1);
        ASSERT_GT(page.Width, 0) << "pdftoppm rendered nothing";
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("label " + std::to_string(i + 1));
            const TCell inside = Label(i % 2, i / 2, 0.2);
            if (c.Labels[static_cast<std::size_t>(i)].empty()) {
                EXPECT_EQ(DarkPixels(page, inside, 250), 0) << "an empty label is blank";
            } else {
                EXPECT_EQ(ReadLabel(page, inside, dir / "label.pgm"), c.Labels[static_cast<std::size_t>(i)]);
            }
        }
        // --outline: a grey border round every label, the empty ones too; none without it.
        const TCell topEdge{Label(0, 1, 0).Left + 20, Label(0, 1, 0).Top, 200, 2};
        if (c.Options.find("--outline") != std::string::npos) {
            EXPECT_GT(DarkPixels(page, topEdge, 200), 100);
            EXPECT_EQ(DarkPixels(page, topEdge, 100), 0) << "grey, not black";
        } else {
            EXPECT_EQ(DarkPixels(page, topEdge, 250), 0);
        }
    }
}

TEST(SheetLabels, PagesFollowTheLabelsAndBadSheetOptionsAreRefused) {
    TempDir dir;
    // A CSV sheet: five records on 2x1 sheets from label 2: pages 1 (one label), 2 and 3.
    WriteFile(dir / "labels.csv", "code,name\nA-1,a\nA-2,b\nA-3,c\nA-4,d\nA-5,e\n");
    const std::string pdf = dir / "pages.pdf";
    RunResult r = Print("--batch " + Quote(dir / "labels.csv") +
                        " --column code --sheet 2x1 --label 9x4 --size 7x2 --first 2 -o " + Quote(pdf));
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("5 printed on 3 pages, 0 failed"), std::string::npos) << r.Out;
    const TPage first = RenderGreyPage(pdf, dir / "p1", Dpi, 1), last = RenderGreyPage(pdf, dir / "p3", Dpi, 3);
    EXPECT_EQ(DarkPixels(first, Label(0, 0, 0.2), 250), 0);
    EXPECT_EQ(ReadLabel(first, Label(1, 0, 0.2), dir / "l.pgm"), "CODE-39:A-1");
    EXPECT_EQ(ReadLabel(last, Label(0, 0, 0.2), dir / "l.pgm"), "CODE-39:A-4");
    EXPECT_EQ(ReadLabel(last, Label(1, 0, 0.2), dir / "l.pgm"), "CODE-39:A-5");

    const std::string common =
        "--batch " + Quote(dir / "labels.csv") + " --csv --sheet 2x1 --label 9x4 -o " + Quote(dir / "x.pdf") + " ";
    const std::pair<std::string, const char*> bad[] = {
        {"--first 3", "--first: 3 is out of range (1 to 2)"},
        {"--first 0", "--first: 0 is out of range"},
        {"--copies 0", "--copies: 0 is out of range"},
        {"--on-error ignore", "--on-error: 'ignore' is neither skip nor blank"},
        {"--column nope", "has no column 'nope'"},
    };
    for (const auto& [options, says] : bad) {
        RunResult b = Print(common + options);
        EXPECT_EQ(b.Status, 2) << options << ": " << b.Out;
        EXPECT_NE(b.Out.find(says), std::string::npos) << options << ": " << b.Out;
    }
    RunResult single = Print("--at 1,1 --copies 2 -o " + Quote(dir / "x.pdf") + " 12");
    EXPECT_EQ(single.Status, 2);
    EXPECT_NE(single.Out.find("--copies is an option of a sheet of labels"), std::string::npos) << single.Out;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
}
