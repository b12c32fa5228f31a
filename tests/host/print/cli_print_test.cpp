// `tarvik print` and `tarvik3 print` as a user runs them: the PDF they write, rendered by
// pdftoppm at 600 dpi and read by the scanners, and their answers to bad arguments.
#include <gtest/gtest.h>

#include "cups_support.h"
#include "print_support.h"

namespace {

using print_support::DarkBounds;
using print_support::ReadPgm;
using print_support::RenderPage;
using testing_support::BinDir;
using testing_support::Quote;
using testing_support::Run;
using testing_support::RunResult;
using testing_support::TempDir;

constexpr double PixelsPerCm = 600 / 2.54;

// Runs a print command of one build.
RunResult Print(const std::string& program, const std::string& args) {
    return testing_support::RunProgram(program, "print " + args);
}

const char* const Programs[] = {"tarvik", "tarvik3"};

// Every pixel of the row `y` of `g` between x0 and x1 is black or white.
void ExpectSharpRow(const print_support::TGrey& g, int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        std::uint8_t v = g.At(x, y);
        ASSERT_TRUE(v == 0 || v == 255) << "grey " << int(v) << " at " << x << "," << y;
    }
}

TEST(CliPrintTest, AtTheGivenSizeInCentimetres) {
    for (const char* program : Programs) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string pdf = dir / "label.pdf";
        auto r = Print(program, "--at 2,3 --size 8x2.5 -o " + Quote(pdf) + " -- TARVIK-42");
        ASSERT_EQ(r.Status, 0) << r.Out;
        auto grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
        ASSERT_EQ(grey.Width, 4961);  // A4 at 600 dpi
        ASSERT_EQ(grey.Height, 7016);
        host::TRect got = DarkBounds(grey);
        EXPECT_NEAR(got.Left, 2 * PixelsPerCm, 2);
        EXPECT_NEAR(got.Top, 3 * PixelsPerCm, 2);
        // The printed extent is two device pixels more than the one asked for.
        EXPECT_NEAR(got.Width(), 8 * PixelsPerCm + 2, 2);
        EXPECT_NEAR(got.Height(), 2.5 * PixelsPerCm + 2, 2);
        ExpectSharpRow(grey, (got.Top + got.Bottom) / 2, got.Left - 4, got.Right + 4);
        std::string png = RenderPage(pdf, dir / "colour", false);
        EXPECT_EQ(testing_support::Zbar(png), "CODE-39:TARVIK-42");
        EXPECT_EQ(print_support::ZxingPage(png, "Code39"), "TARVIK-42");
    }
}

// Millimetres place the symbol where the same lengths in centimetres do.
TEST(CliPrintTest, MillimetresAreTenthsOfCentimetres) {
    TempDir dir;
    std::vector<host::TRect> bounds;
    for (const char* place : {"--at 2,3 --size 8x2.5", "--unit mm --at 20,30 --size 80x25", "--unit mm --at 20,30"}) {
        const std::string pdf = dir / "label.pdf";
        auto r = Print("tarvik", std::string(place) + " -o " + Quote(pdf) + " -- TARVIK-42");
        ASSERT_EQ(r.Status, 0) << place << ": " << r.Out;
        bounds.push_back(DarkBounds(ReadPgm(RenderPage(pdf, dir / "grey", true))));
    }
    EXPECT_EQ(bounds[1].Left, bounds[0].Left);
    EXPECT_EQ(bounds[1].Top, bounds[0].Top);
    EXPECT_EQ(bounds[1].Right, bounds[0].Right);
    EXPECT_EQ(bounds[1].Bottom, bounds[0].Bottom);
    // At the control's own size, from the same corner.
    EXPECT_EQ(bounds[2].Left, bounds[0].Left);
    EXPECT_EQ(bounds[2].Top, bounds[0].Top);
}

TEST(CliPrintTest, AtTheGivenSizeInInchesOnLetter) {
    TempDir dir;
    const std::string pdf = dir / "letter.pdf";
    auto r = Print("tarvik", "--unit inch --at 1,0.5 --size 3x1 --paper Letter --caption -o " + Quote(pdf) + " 12345678");
    ASSERT_EQ(r.Status, 0) << r.Out;
    auto info = testing_support::Run("pdfinfo " + Quote(pdf));
    EXPECT_NE(info.Out.find("612 x 792 pts"), std::string::npos) << info.Out;
    auto grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
    ASSERT_EQ(grey.Width, 5100);
    host::TRect got = DarkBounds(grey);
    // With the caption on, the picture has 14 background columns at each side of the modules
    // (and bands above and below the bars): the bars sit inside the asked rectangle, 1 x 0.5 inch
    // from the corner and 3 x 1 inch, at the place the columns map to.
    auto encoded = testing_support::Run(Quote(BinDir() + "/tarvik") + " encode 12345678");
    auto from = encoded.Out.find("\"modules\":\"") + 11;
    const double modules = static_cast<double>(encoded.Out.find('"', from) - from);
    ASSERT_GT(modules, 50);
    const double column = (1800 + 2) / (modules + 28);
    EXPECT_NEAR(got.Left, 600 + 14 * column, 2);
    EXPECT_NEAR(got.Width(), modules * column, 2);
    EXPECT_GT(got.Top, 300);
    EXPECT_LT(got.Bottom, 300 + 600 + 2);
    std::string png = RenderPage(pdf, dir / "colour", false);
    EXPECT_EQ(testing_support::Zbar(png), "I2/5:12345678");
    EXPECT_EQ(print_support::ZxingPage(png, "ITF"), "12345678");
}

TEST(CliPrintTest, AtTheControlsSizeOnTheScreen) {
    // Without --size the control's size in screen pixels is converted with the screen's
    // resolution: with no display, 1024 x 768 pixels on 271 x 203 mm.
    const double screenX = 1024 / 27.1, screenY = 768 / 20.3;  // pixels per centimetre
    for (const char* program : Programs) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string pdf = dir / "screen.pdf";
        auto r = Print(program, "--no-auto-width --width 150 --height 60 --at 1,2 -o " + Quote(pdf) + " 12345678");
        ASSERT_EQ(r.Status, 0) << r.Out;
        auto grey = ReadPgm(RenderPage(pdf, dir / "grey", true));
        host::TRect got = DarkBounds(grey);
        EXPECT_NEAR(got.Left, 1 * PixelsPerCm, 2);
        EXPECT_NEAR(got.Top, 2 * PixelsPerCm, 2);
        // The module bitmap is 83 modules wide, stretched over the whole 150 pixels of the
        // control: its last bar reaches the right edge.
        EXPECT_NEAR(got.Width(), 150 / screenX * PixelsPerCm + 2, 3);
        EXPECT_NEAR(got.Height(), 60 / screenY * PixelsPerCm + 2, 3);
        std::string png = RenderPage(pdf, dir / "colour", false);
        EXPECT_EQ(testing_support::Zbar(png), "I2/5:12345678");
    }
}

TEST(CliPrintTest, BadArgumentsAndFailures) {
    TempDir dir;
    const std::string out = " -o " + Quote(dir / "x.pdf");
    struct TCase {
        std::string Args;
        int Status;
        std::string Message;
    };
    const TCase cases[] = {
        {out, 2, "print needs --at X,Y"},
        {"--at 1,1", 2, "print needs either -o FILE.pdf or --printer QUEUE"},
        {"--at 1,1 --printer TarvikPDF" + out, 2, "print needs either -o FILE.pdf or --printer QUEUE"},
        {"--at 1" + out, 2, "--at: '1' is not of the form X,Y"},
        {"--at 1,1,1" + out, 2, "--at: '1,1,1' is not of the form X,Y"},
        {"--at a,1" + out, 2, "--at: 'a' is not a number"},
        {"--at -1,1" + out, 2, "--at: '-1,1' has a negative value"},
        {"--at 1,1 --size 3" + out, 2, "--size: '3' is not of the form WxH"},
        {"--at 1,1 --unit pt" + out, 2, "--unit: 'pt' is not a unit (cm, mm or inch)"},
        // A bad value is a usage error like every other one, the paper and the queue included.
        {"--at 1,1 --paper Tabloid" + out, 2, "Unknown paper 'Tabloid'"},
        {"--at 1,1 --printer No_Such_Queue", 2, "no such printer queue: No_Such_Queue"},
        {"--at 1,1 --printer PDF", 2, "PDF is the built-in PDF printer, not a print queue"},
        {"--at 1e308,1" + out, 2, "--at: 1e308 is out of range"},
        {"--at 1,1 --size 1e400x1" + out, 2, "--size: 1e400 is out of range"},
        {"--at 1,1 --size 0x2" + out, 2, "--size: '0x2' is an empty rectangle"},
        {"--at 20,1 --size 6x2" + out, 2, "does not fit on the page (21 x 29.7 cm)"},
        {"--at 1,28 --size 6x2" + out, 2, "does not fit on the page"},
        {"--unit inch --at 8,1 --size 1x1 --paper Letter" + out, 2, "does not fit on the page (8.5 x 11 inch)"},
        {"--at 19,1 --width 300" + out, 2, "does not fit on the page"},
        {"--at 1,1" + out + " ''", 2, "the content is empty"},
        {"--at 1,1 --strict" + out + " 123", 2, "--strict"},
        {"--at 1,1 -o " + Quote(dir / "missing/x.pdf"), 1, "Cannot create the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        auto r = Print("tarvik", c.Args);
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        EXPECT_NE(r.Out.find(c.Message), std::string::npos) << r.Out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf")) << "a refused command wrote a file";
}

TEST(CliPrintTest, ToAPrintQueue) {
    std::string why;
    if (!cups_support::SchedulerRunning(why))
        GTEST_SKIP() << why;
    for (const char* program : Programs) {
        SCOPED_TRACE(program);
        const std::string title = cups_support::UniqueTitle(std::string("cli_") + program);
        auto r = Print(program, "--at 2,2 --size 6x2 --printer TarvikPDF --title " + title + " QUEUE-5");
        ASSERT_EQ(r.Status, 0) << r.Out;
        std::string pdf = cups_support::WaitForOutput(title);
        ASSERT_FALSE(pdf.empty()) << "no PDF for job '" << title << "' appeared in " << cups_support::OutputDir();
        TempDir dir;
        std::string png = RenderPage(pdf, dir / "page", false);
        EXPECT_EQ(testing_support::Zbar(png), "CODE-39:QUEUE-5");
        std::filesystem::remove(pdf);
    }
    // A queue that rejects jobs: exit 1, the reason, and where the document was kept.
    auto r = Print("tarvik", "--at 2,2 --size 6x2 --printer TarvikReject REJECTED");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("did not take the job"), std::string::npos) << r.Out;
    auto at = r.Out.find("kept in ");
    ASSERT_NE(at, std::string::npos) << r.Out;
    std::string kept = r.Out.substr(at + 8);
    kept = kept.substr(0, kept.find('\n'));
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    std::filesystem::remove(kept);
}

}  // namespace
