// The printer: its states, its page in device pixels, and the PDF that the built-in printer
// writes, read back by pdftoppm, pdfinfo and the scanners.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Barcode.h"
#include "host/modules.h"
#include "print_support.h"

namespace {

namespace fs = std::filesystem;
using barcode::cm;
using barcode::TBarcode;
using print_support::DarkBounds;
using print_support::ReadPgm;
using print_support::RenderPage;
using print_support::TPrinterScope;
using testing_support::Quote;
using testing_support::Run;
using testing_support::TempDir;

// The message of the EPrinter that `f` raises, or "" (and a failure) when it raises none.
template <typename F>
std::string PrinterError(F f) {
    // Only an EPrinter is turned into its message; an exception of another type passes through and
    // gtest reports it as the test's failure.
    try {
        f();
    } catch (const host::EPrinter& e) {
        return e.what();
    }
    // ADD_FAILURE records the failure and goes on, so a value must still be returned; the empty
    // string also fails a caller's comparison with the expected message.
    ADD_FAILURE() << "no EPrinter";
    return "";
}

// Neither a job nor a file name is needed here: the handle answers for the chosen paper alone,
// which lets a caller lay out a page before it prints.
TEST(PrinterTest, PageInDevicePixels) {
    struct TCase {
        const char* Paper;
        host::TPrinterOrientation Orientation;
        int Width, Height, WidthMM, HeightMM;
    };
    // Pixels: millimetres / 25.4 * 600, rounded; millimetres back from the pixels, rounded.
    const TCase cases[] = {
        {"A4", host::poPortrait, 4961, 7016, 210, 297},
        {"a4", host::poLandscape, 7016, 4961, 297, 210},
        {"Letter", host::poPortrait, 5100, 6600, 216, 279},
        {"A5", host::poPortrait, 3496, 4961, 148, 210},
    };
    // For A4, 210 / 25.4 * 600 = 4960.6 gives 4961 and 297 / 25.4 * 600 = 7015.7 gives 7016.
    // Letter goes back from 5100 pixels to 215.9 mm, reported as 216.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Paper);
        host::TPrinter printer;
        printer.SetPaperName(c.Paper);
        printer.SetOrientation(c.Orientation);
        host::HDC dc = printer.Handle();
        EXPECT_EQ(printer.PageWidth(), c.Width);
        EXPECT_EQ(printer.PageHeight(), c.Height);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::HORZRES), c.Width);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::VERTRES), c.Height);
        // The sizes are whole millimetres, so a scale taken from HORZRES / HORZSIZE is only close
        // to 600 dpi: for A4 it is 236.238 pixels per cm instead of 236.220. Destination below has
        // to work with that same ratio.
        EXPECT_EQ(host::GetDeviceCaps(dc, host::HORZSIZE), c.WidthMM);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::VERTSIZE), c.HeightMM);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::LOGPIXELSX), 600);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::LOGPIXELSY), 600);
        // The printable area is the whole page.
        EXPECT_EQ(host::GetDeviceCaps(dc, host::PHYSICALWIDTH), c.Width);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::PHYSICALHEIGHT), c.Height);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::PHYSICALOFFSETX), 0);
        EXPECT_EQ(host::GetDeviceCaps(dc, host::PHYSICALOFFSETY), 0);
        EXPECT_EQ(dc->ClipRect(), host::Rect(0, 0, c.Width, c.Height));
    }
}

// The sizes are in millimetres: 100 / 25.4 * 600 = 2362.2 and 50 / 25.4 * 600 = 1181.1, both
// rounded down here.
TEST(PrinterTest, PaperChecks) {
    host::TPrinter printer;
    printer.SetPaperSize(100, 50);
    EXPECT_EQ(printer.PageWidth(), 2362);
    EXPECT_EQ(printer.PageHeight(), 1181);
    EXPECT_NE(PrinterError([&] { printer.SetPaperName("Tabloid"); }).find("Unknown paper 'Tabloid'"), std::string::npos);
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for "too small" or "too large" would let it through.
    for (long double bad : {0.0L, -5.0L, 20000.0L, static_cast<long double>(NAN)})
        EXPECT_NE(PrinterError([&] { printer.SetPaperSize(bad, 100); }).find("cannot be printed on"), std::string::npos);
    EXPECT_EQ(printer.PageWidth(), 2362) << "a refused size changed the page";
}

TEST(PrinterTest, StatesAreChecked) {
    TempDir dir;
    host::TPrinter printer;
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(PrinterError([&] { printer.EndDoc(); }), "Printer is not printing");
    EXPECT_EQ(PrinterError([&] { printer.NewPage(); }), "Printer is not printing");
    EXPECT_EQ(PrinterError([&] { printer.Abort(); }), "Printer is not printing");
    // Drawing outside a job has no page to go to.
    printer.Canvas().Brush().SetColor(host::clBlack);
    // Setting the brush is allowed without a job; it is the drawing call that raises.
    EXPECT_EQ(PrinterError([&] { printer.Canvas().FillRect(host::Rect(0, 0, 10, 10)); }), "Printer is not printing");
    // The PDF printer needs a file.
    EXPECT_NE(PrinterError([&] { printer.BeginDoc(); }).find("set FileName"), std::string::npos);
    // The refused BeginDoc must not leave a job half open, or the SetFileName that follows would
    // raise "Printing in progress".
    EXPECT_FALSE(printer.Printing());

    printer.SetFileName(dir / "a.pdf");
    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    EXPECT_EQ(printer.PageNumber(), 1);
    EXPECT_EQ(PrinterError([&] { printer.BeginDoc(); }), "Printing in progress");
    EXPECT_EQ(PrinterError([&] { printer.SetFileName(dir / "b.pdf"); }), "Printing in progress");
    EXPECT_EQ(PrinterError([&] { printer.SetPaperName("A5"); }), "Printing in progress");
    // Index 0 is the printer already selected by default, and even that choice is refused during a
    // job.
    EXPECT_EQ(PrinterError([&] { printer.SetPrinterIndex(0); }), "Printing in progress");
    printer.NewPage();
    EXPECT_EQ(printer.PageNumber(), 2);
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_FALSE(printer.Aborted());
    // The job wrote to the name it started with; the refused change to b.pdf had no effect on it.
    EXPECT_TRUE(fs::exists(dir / "a.pdf"));
}

TEST(PrinterTest, ChoosingAPrinter) {
    host::TPrinter printer;
    // Fatal on purpose: front() on an empty list is undefined behaviour.
    ASSERT_FALSE(printer.Printers().empty());
    EXPECT_EQ(printer.Printers().front(), "PDF");
    EXPECT_EQ(printer.PrinterIndex(), 0);
    EXPECT_EQ(printer.PrinterName(), "PDF");
    EXPECT_EQ(PrinterError([&] { printer.SetPrinterIndex(-1); }), "Printer selected is not valid");
    // The list's size is the first index past its end. It is read at run time, since the number of
    // printers depends on the machine.
    EXPECT_EQ(PrinterError([&] { printer.SetPrinterIndex(static_cast<int>(printer.Printers().size())); }),
              "Printer selected is not valid");
    std::string e = PrinterError([&] { printer.SetPrinterName("No Such Queue 42"); });
    EXPECT_NE(e.find("There is no printer named 'No Such Queue 42'"), std::string::npos) << e;
    EXPECT_NE(e.find("PDF"), std::string::npos) << "the message lists the printers there are: " << e;
    // Three refused choices, two by index and one by name, have left the selection where it was.
    EXPECT_EQ(printer.PrinterIndex(), 0);
}

TEST(PrinterTest, TheInstalledPrinterIsTheOneInUse) {
    host::TPrinter* builtIn = host::Printer();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(host::Printer(), builtIn) << "made once";
    host::TPrinter mine;
    // SetPrinter hands back the printer it replaces, which is what TPrinterScope keeps in order to
    // restore it.
    EXPECT_EQ(host::SetPrinter(&mine), builtIn);
    EXPECT_EQ(host::Printer(), &mine);
    // Null brings the built-in printer back. This has to happen before the test returns, because
    // `mine` is a local and the installed pointer would outlive it.
    EXPECT_EQ(host::SetPrinter(nullptr), &mine);
    EXPECT_EQ(host::Printer(), builtIn);
}

TEST(PrinterTest, TheBackendIsLoadedWhenPrintingStarts) {
    // A module counts as loaded for the whole process, so an earlier test that began a job would
    // make the check below fail for no fault of this one.
    if (host::ModuleLoaded("tarvik-print"))
        GTEST_SKIP() << "this process has printed before; run the test on its own to check";
    TempDir dir;
    host::TPrinter printer;
    printer.SetFileName(dir / "a.pdf");
    (void)host::GetDeviceCaps(printer.Handle(), host::HORZRES);
    (void)printer.Canvas();
    // Asking for capabilities and the canvas must not load the module; BeginDoc is the step that
    // does.
    EXPECT_FALSE(host::ModuleLoaded("tarvik-print"));
    printer.BeginDoc();
    EXPECT_TRUE(host::ModuleLoaded("tarvik-print"));
    printer.EndDoc();
}

// pdfinfo's answer for a PDF.
std::string PdfInfo(const std::string& pdf) {
    auto r = Run("pdfinfo " + Quote(pdf), true);
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(r.Status, 0) << r.Out;
    return r.Out;
}

TEST(PrinterTest, WritesOnePagePerPageOfTheJob) {
    TempDir dir;
    host::TPrinter printer;
    printer.SetFileName(dir / "pages.pdf");
    printer.SetTitle("Three pages");
    printer.BeginDoc();
    // BeginDoc has already opened page 1, so two calls make three pages, and pages with nothing
    // drawn on them still count.
    printer.NewPage();
    printer.NewPage();
    printer.EndDoc();
    // A point is 1/72 inch, so the page size expected below is 4961 * 72 / 600 = 595.32 by 7016 *
    // 72 / 600 = 841.92: it follows the rounded pixels, not the paper's exact millimetres.
    std::string info = PdfInfo(dir / "pages.pdf");
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    // 4961 x 7016 device pixels at 600 dpi.
    EXPECT_NE(info.find("Page size:       595.32 x 841.92 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Three pages"), std::string::npos) << info;
}

TEST(PrinterTest, AbortAndFailuresLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string target = dir / "kept.pdf";
    testing_support::WriteFile(target, "the old file");
    host::TPrinter printer;
    printer.SetFileName(target);
    printer.BeginDoc();
    printer.Canvas().Brush().SetColor(host::clBlack);
    // Something is drawn first, so that the abort has page content to throw away.
    printer.Canvas().FillRect(host::Rect(0, 0, 100, 100));
    printer.Abort();
    EXPECT_TRUE(printer.Aborted());
    EXPECT_FALSE(printer.Printing());
    auto bytes = testing_support::ReadFile(target);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the old file");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A folder that does not exist: the job does not start.
    printer.SetFileName(dir / "missing/x.pdf");
    std::string e = PrinterError([&] { printer.BeginDoc(); });
    EXPECT_NE(e.find("Cannot create the file"), std::string::npos) << e;
    EXPECT_NE(e.find("missing/x.pdf"), std::string::npos) << e;
    EXPECT_FALSE(printer.Printing());
}

// The destination of BarcodeCustomPrint on `dc`, computed as the printing rules state it.
host::TRect Destination(host::HDC dc, long double left, long double top, long double width, long double height) {
    // Device pixels per centimetre: pixels per millimetre times 10, worked out in long double and
    // then narrowed to double.
    auto factor = [dc](int res, int size) {
        return static_cast<double>(static_cast<long double>(host::GetDeviceCaps(dc, res)) / host::GetDeviceCaps(dc, size) * 10);
    };
    const long double fx = factor(host::HORZRES, host::HORZSIZE), fy = factor(host::VERTRES, host::VERTSIZE);
    int x0 = host::Round(left * fx), y0 = host::Round(top * fy);
    // The extent is added to the corner already rounded, and the sum is rounded again. On A4 with
    // left 2 and width 8, x0 = Round(472.48) = 472 and x1 = Round(1889.90 + 472) + 1 = 2363, so
    // the rectangle runs from 472 to 2364, its right edge exclusive as in DarkBounds.
    int x1 = host::Round(width * fx + x0) + 1, y1 = host::Round(height * fy + y0) + 1;
    return host::Rect(x0, y0, x1 + 1, y1 + 1);
}

// Installs its own printer as the one in use, since BarcodeCustomPrint is not handed a printer.
// The order of the members matters: File is built from Dir, and FScope comes after Printer so that
// it is destroyed first and puts the previous printer back while this one still exists.
class PdfPageTest : public ::testing::Test {
protected:
    PdfPageTest() : FScope(&Printer) { Printer.SetFileName(File); }
    TempDir Dir;
    std::string File = Dir / "page.pdf";
    host::TPrinter Printer;
    TPrinterScope FScope;
};

TEST_F(PdfPageTest, BarcodeAtTheAskedPlaceAndSizeWithSharpBars) {
    TBarcode bc(nullptr);
    bc.SetDigits("TARVIK-42");  // Code 39
    // The type is not set by hand, so the test stops here if the digits did not end up as Code 39.
    ASSERT_EQ(bc.BarcodeType(), barcode::btCode39);
    const std::string modules = bc.BarStr();
    // The string has one letter per module, 'B' for a bar. Both ends must be bars, or the dark
    // bounds measured below would be narrower than the symbol's rectangle.
    ASSERT_EQ(modules.front(), 'B');
    ASSERT_EQ(modules.back(), 'B');

    Printer.BeginDoc();
    bc.BarcodeCustomPrint(2, 3, 8, 2.5, cm);
    Printer.EndDoc();
    const host::TRect want = Destination(Printer.Handle(), 2, 3, 8, 2.5);

    auto grey = ReadPgm(RenderPage(File, Dir / "grey", true));
    // RenderPage uses 600 dpi, the printer's own resolution, so a picture pixel is a device pixel
    // and coordinates compare without scaling. The size checks are fatal because TGrey::At does
    // not check its range.
    ASSERT_EQ(grey.Width, 4961);
    ASSERT_EQ(grey.Height, 7016);
    host::TRect got = DarkBounds(grey);
    // Where the component put it, to a pixel...
    EXPECT_NEAR(got.Left, want.Left, 1);
    EXPECT_NEAR(got.Top, want.Top, 1);
    EXPECT_NEAR(got.Right, want.Right, 1);
    EXPECT_NEAR(got.Bottom, want.Bottom, 1);
    // ...which is where it was asked for, physically: 2 cm and 3 cm from the corner, 8 by 2.5 cm
    // (the component adds two device pixels to the rounded extent).
    const double pxPerCm = 600 / 2.54;
    EXPECT_NEAR(got.Left, 2 * pxPerCm, 2);
    EXPECT_NEAR(got.Top, 3 * pxPerCm, 2);
    EXPECT_NEAR(got.Width(), 8 * pxPerCm + 2, 2);
    EXPECT_NEAR(got.Height(), 2.5 * pxPerCm + 2, 2);

    // Sharp bars: along rows through the symbol, every pixel is black or white, and each
    // module's middle has the module's colour.
    const double moduleWidth = static_cast<double>(want.Width()) / static_cast<double>(modules.size());
    // Bottom is exclusive, so the last dark row is Bottom - 1; the outer two samples lie one row
    // inside the symbol's edges.
    for (int y : {got.Top + 1, (got.Top + got.Bottom) / 2, got.Bottom - 2}) {
        // Four pixels on either side are included, so a blurred outer edge is caught too.
        for (int x = got.Left - 4; x < got.Right + 4; ++x) {
            std::uint8_t v = grey.At(x, y);
            ASSERT_TRUE(v == 0 || v == 255) << "grey " << int(v) << " at " << x << "," << y;
        }
        for (std::size_t i = 0; i < modules.size(); ++i) {
            // A module need not be a whole number of pixels wide; its middle is the point least
            // affected by the rounding of its edges.
            int x = want.Left + static_cast<int>((static_cast<double>(i) + 0.5) * moduleWidth);
            ASSERT_EQ(grey.At(x, y) == 0, modules[i] == 'B') << "module " << i << " at x " << x;
        }
    }

    std::string png = RenderPage(File, Dir / "colour", false);
    EXPECT_EQ(testing_support::Zbar(png), "CODE-39:TARVIK-42");
    EXPECT_EQ(print_support::ZxingPage(png, "Code39"), "TARVIK-42");
}

TEST_F(PdfPageTest, TextRectanglesAndTheBarcodeShareThePage) {
    TBarcode bc(nullptr);
    bc.SetBarcodeType(barcode::btEAN13);
    // Twelve digits are given and the thirteenth is computed: 20 from the odd places plus 3 * 23
    // from the even ones is 89, and 1 more reaches 90. The scanners must therefore read
    // 4006381333931.
    bc.SetDigits("400638133393");  // EAN-13, check digit 1
    ASSERT_EQ(bc.BarcodeType(), barcode::btEAN13);
    Printer.BeginDoc();
    host::TCanvas& canvas = Printer.Canvas();
    canvas.Brush().SetColor(host::clBlack);
    canvas.FillRect(host::Rect(3000, 500, 3600, 800));
    // The brush is still black from the rectangle; it is cleared so that the text's dark bounds
    // come from its glyphs and not from a filled background.
    canvas.Brush().SetStyle(host::bsClear);
    canvas.Font().SetColor(host::clBlack);
    canvas.TextOut(600, 500, "Label 42");
    // The symbol's top is at row Round(3 * 236.229) = 709, just below row 700 where the cut for
    // the text ends, so its bars cannot be taken for text.
    bc.BarcodeCustomPrint(1, 3, 6, 3, cm);
    Printer.EndDoc();

    auto grey = ReadPgm(RenderPage(File, Dir / "grey", true));
    ASSERT_EQ(grey.Width, 4961);
    // Copies a part of the page and returns its dark bounds relative to the cut's own corner: the
    // rectangle at (3000, 500) seen from (2900, 400) starts at (100, 100). The cut must lie inside
    // the page.
    auto region = [&](int l, int t, int r, int b) {
        print_support::TGrey g;
        g.Width = r - l;
        g.Height = b - t;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                g.Pixels.push_back(grey.At(x, y));
        return DarkBounds(g);
    };
    // The rectangle, exactly.
    EXPECT_EQ(region(2900, 400, 3700, 900), host::Rect(100, 100, 700, 400));
    // The text: dark pixels starting at its cell, as wide as the canvas measures it.
    host::TRect text = region(550, 450, 1500, 700);
    // A cut with no dark pixel gives a rectangle of zeros, which would meet the two upper limits
    // below.
    ASSERT_FALSE(text.Empty()) << "no text on the page";
    // The text was drawn at (600, 500) and the cut starts at (550, 450), hence the 50 in these
    // four checks.
    EXPECT_GE(text.Left, 50);
    EXPECT_GE(text.Top, 50);
    EXPECT_LE(text.Right, 50 + canvas.TextWidth("Label 42"));
    EXPECT_LE(text.Bottom, 50 + canvas.TextHeight("Label 42"));
    // And the barcode below them reads.
    std::string png = RenderPage(File, Dir / "colour", false);
    EXPECT_EQ(testing_support::Zbar(png), "EAN-13:4006381333931");
    EXPECT_EQ(print_support::ZxingPage(png, "EAN-13"), "4006381333931");
}

}  // namespace
