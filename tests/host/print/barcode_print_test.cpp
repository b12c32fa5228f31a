// BarcodeCustomPrint and BarcodePrint on a printer whose resolution the test sets: the
// destination rectangle of the one stretched transfer, the picture that goes with it, the canvas
// lock and the two buffers, in both builds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "Barcode.h"
#include "print_support.h"

namespace {

using barcode::cm;
using barcode::inch;
using barcode::TBarcode;
using barcode::TUnitType;
using print_support::TCountingMemory;
using print_support::TPrinterScope;
using print_support::TScreenScope;
using print_support::TTestPrinter;

class BarcodePrintTest : public ::testing::Test {
protected:
    BarcodePrintTest() : FScope(&Printer) { Printer.DC.SetResolution(2400, 200, 2400, 200); }

    // The module bitmap's rows, top row first, without the row padding.
    static std::vector<std::uint8_t> Pixels(const host::TBitmap& b) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < b.Height(); ++y)
            out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.Width() * 3);
        return out;
    }

    const print_support::TStretch& OnlyStretch() {
        EXPECT_EQ(Printer.DC.Stretches.size(), 1u);
        static const print_support::TStretch none;
        return Printer.DC.Stretches.empty() ? none : Printer.DC.Stretches.front();
    }

    TTestPrinter Printer;
    TPrinterScope FScope;
    TBarcode Barcode{nullptr};
};

struct TCustomCase {
    const char* What;
    int HorzRes, HorzSize, VertRes, VertSize;
    double Left, Top, Width, Height;
    TUnitType Unit;
    host::TRect Expected;  // left, top, destination width, destination height
};

// The destination of the transfer is (X0, Y0) with a width of X1 - X0 + 1, where
// X1 = Round(AWidth * fx + X0) + 1, rounding halves to even; the same vertically.
const TCustomCase CustomCases[] = {
    {"120 px/cm, cm: X1 = Round(600 + 120) + 1 = 721", 2400, 200, 2400, 200, 1, 1, 5, 2, cm, {120, 120, 602, 242}},
    {"120 px/cm, inch: fx = 304.8, X1 = Round(609.6 + 305) + 1 = 916", 2400, 200, 2400, 200, 1, 1, 2, 1, inch,
     {305, 305, 612, 307}},
    {"axes apart: 120 px/cm across, 300 px/cm down", 2400, 200, 3000, 100, 1, 1, 5, 2, cm, {120, 300, 602, 602}},
    {"2.5 px goes to 2", 800, 100, 800, 100, 0.03125, 0.03125, 1, 1, cm, {2, 2, 82, 82}},
    {"7.5 px goes to 8", 800, 100, 800, 100, 0.09375, 0.09375, 1, 1, cm, {8, 8, 82, 82}},
    {"-2.5 px goes to -2", 800, 100, 800, 100, -0.03125, -0.03125, 1, 1, cm, {-2, -2, 82, 82}},
    {"the extent is rounded after X0 is added: Round(2.5 + 3) = 6", 800, 100, 800, 100, 0.0375, 0.0375, 0.03125,
     0.03125, cm, {3, 3, 5, 5}},
    {"Round(7.5 + 2) = 10", 800, 100, 800, 100, 0.03125, 0.03125, 0.09375, 0.09375, cm, {2, 2, 10, 10}},
    {"AWidth 0 still gives 2 pixels", 2400, 200, 2400, 200, 1, 1, 0, 0, cm, {120, 120, 2, 2}},
    {"a unit value other than inch counts as centimetres", 2400, 200, 2400, 200, 1, 1, 5, 2, static_cast<TUnitType>(7),
     {120, 120, 602, 242}},
};

TEST_F(BarcodePrintTest, DestinationRectangles) {
    for (const auto& c : CustomCases) {
        SCOPED_TRACE(c.What);
        Printer.DC.SetResolution(c.HorzRes, c.HorzSize, c.VertRes, c.VertSize);
        Printer.DC.Stretches.clear();
        Printer.BeginDoc();
        Barcode.BarcodeCustomPrint(c.Left, c.Top, c.Width, c.Height, c.Unit);
        Printer.EndDoc();
        const auto& s = OnlyStretch();
        EXPECT_EQ(s.Dst.Left, c.Expected.Left);
        EXPECT_EQ(s.Dst.Top, c.Expected.Top);
        EXPECT_EQ(s.Dst.Width(), c.Expected.Right);
        EXPECT_EQ(s.Dst.Height(), c.Expected.Bottom);
    }
}

// 2000 px on 192 mm: fx = 2000 / 192 * 10 is 104.1666..., whose last bits depend on how it is
// computed, and positions like 0.12 cm land within a hair of a half pixel. The expected values
// come from modelling the arithmetic exactly (rationals rounded to 64 bits for extended, 53 for
// double, 40 for the 48-bit real); computing in double throughout gives 12, 37 and 62.
struct TPrecisionCase {
    double Left, Width;
    int X0, DestWidth;
};
#if TARVIK_VCL >= 5
const TPrecisionCase PrecisionCases[] = {{0.12, 0.15, 13, 18}, {0.36, 0.45, 38, 49}, {0.6, 0.75, 63, 80}};
#else
const TPrecisionCase PrecisionCases[] = {{0.12, 0.15, 12, 18}, {0.36, 0.45, 37, 49}, {0.6, 0.75, 63, 80}};
#endif

TEST_F(BarcodePrintTest, ExtendedPrecisionAndTheBuildsRealType) {
    Printer.DC.SetResolution(2000, 192, 2000, 192);
    for (const auto& c : PrecisionCases) {
        SCOPED_TRACE(c.Left);
        Printer.DC.Stretches.clear();
        Printer.BeginDoc();
        Barcode.BarcodeCustomPrint(c.Left, c.Left, c.Width, c.Width, cm);
        Printer.EndDoc();
        EXPECT_EQ(OnlyStretch().Dst, host::Rect(c.X0, c.X0, c.X0 + c.DestWidth, c.X0 + c.DestWidth));
    }
}

TEST_F(BarcodePrintTest, TransfersTheWholeModuleBitmapUpright) {
    for (bool caption : {false, true}) {
        SCOPED_TRACE(caption ? "with caption" : "without caption");
        Barcode.SetBarCaption(caption);
        Barcode.SetDigits("TARVIK-9");  // not symmetric: a mirrored or flipped picture differs
        const auto before = Pixels(Barcode.Bitmap());
        const auto modulesBefore = Barcode.BarStr();
        Printer.DC.Stretches.clear();
        Printer.BeginDoc();
        Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm);
        Printer.EndDoc();
        const auto& s = OnlyStretch();
        EXPECT_EQ(s.Width, Barcode.Bitmap().Width());
        EXPECT_EQ(s.Height, Barcode.Bitmap().Height());
        EXPECT_TRUE(s.Pixels == before) << "the page did not receive the module bitmap as it is";
        // Printing reads the picture and changes nothing.
        EXPECT_TRUE(Pixels(Barcode.Bitmap()) == before);
        EXPECT_EQ(Barcode.BarStr(), modulesBefore);
    }
}

TEST_F(BarcodePrintTest, BarcodePrintTakesTheControlsSizeOnTheDisplay) {
    TScreenScope screen(1024, 768, 320, 240);  // 32 pixels per centimetre both ways
    host::TForm form(nullptr);
    Barcode.SetParent(&form);
    ASSERT_EQ(Barcode.Width(), 117);
    ASSERT_EQ(Barcode.Height(), 70);
    Printer.BeginDoc();
    Barcode.BarcodePrint(1, 1, cm);
    Printer.EndDoc();
    const auto& s = OnlyStretch();
    // W = 117 / 32 = 3.65625 cm: X1 = Round(438.75 + 120) + 1 = 560. H = 70 / 32 = 2.1875 cm:
    // Y1 = Round(262.5 + 120) + 1 = 383, the half going to the even 382.
    EXPECT_EQ(s.Dst, host::Rect(120, 120, 120 + 441, 120 + 264));
    Barcode.SetParent(nullptr);
}

TEST_F(BarcodePrintTest, BarcodePrintInInches) {
    TScreenScope screen(1024, 768, 320, 240);
    host::TForm form(nullptr);
    Barcode.SetParent(&form);
    Barcode.SetHeight(64);
    Printer.BeginDoc();
    Barcode.BarcodePrint(1, 0.5, inch);
    Printer.EndDoc();
    // The display has 81.28 px/inch and the printer 304.8: 117 px give 438.75 device pixels
    // and 64 px give 240. X0 = Round(304.8) = 305, X1 = Round(438.75 + 305) + 1 = 745;
    // Y0 = Round(152.4) = 152, Y1 = Round(240 + 152) + 1 = 393.
    const auto& s = OnlyStretch();
    EXPECT_EQ(s.Dst, host::Rect(305, 152, 305 + 441, 152 + 242));
    Barcode.SetParent(nullptr);
}

TEST_F(BarcodePrintTest, OutsideAJobNothingIsDrawnOrAllocated) {
    TScreenScope screen(1024, 768, 320, 240);
    host::TForm form(nullptr);
    Barcode.SetParent(&form);
    TCountingMemory memory;
    EXPECT_NO_THROW(Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm));
    EXPECT_NO_THROW(Barcode.BarcodePrint(1, 1, cm));
    // After a job has ended, too.
    Printer.BeginDoc();
    Printer.EndDoc();
    EXPECT_NO_THROW(Barcode.BarcodeCustomPrint(1, 1, 5, 2, inch));
    EXPECT_TRUE(Printer.DC.Stretches.empty());
    EXPECT_EQ(TCountingMemory::Requests, 0);
    EXPECT_EQ(Barcode.Canvas().LockCount(), 0);
    Barcode.SetParent(nullptr);
}

TEST_F(BarcodePrintTest, BarcodePrintMeasuresTheDisplayEvenOutsideAJob) {
    // Without a parent window there is no display to measure: the host's error, job or not.
    EXPECT_THROW(Barcode.BarcodePrint(1, 1, cm), host::EInvalidOperation);
    Printer.BeginDoc();
    EXPECT_THROW(Barcode.BarcodePrint(1, 1, cm), host::EInvalidOperation);
    Printer.EndDoc();
    EXPECT_TRUE(Printer.DC.Stretches.empty());

    // A display that reports 0 mm fails the factor computation, also outside a job.
    TScreenScope screen(1024, 768, 0, 0);
    host::TForm form(nullptr);
    Barcode.SetParent(&form);
    try {
        Barcode.BarcodePrint(1, 1, cm);
        ADD_FAILURE() << "no error for a display of 0 mm";
    } catch (const host::EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    Barcode.SetParent(nullptr);
}

TEST_F(BarcodePrintTest, ZeroMillimetresFailBeforeAnythingIsLockedOrAllocated) {
    const int sizes[][4] = {{2400, 0, 2400, 200}, {2400, 200, 2400, 0}};
    for (const auto& sz : sizes) {
        Printer.DC.SetResolution(sz[0], sz[1], sz[2], sz[3]);
        TCountingMemory memory;
        bool lockedWhileDrawing = false;
        Printer.DC.OnStretch = [&] { lockedWhileDrawing = true; };
        Printer.BeginDoc();
        try {
            Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm);
            ADD_FAILURE() << "no error for a device of 0 mm";
        } catch (const host::EZeroDivide& e) {
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        }
        Printer.EndDoc();
        EXPECT_EQ(TCountingMemory::Requests, 0);
        EXPECT_FALSE(lockedWhileDrawing);
        EXPECT_EQ(Barcode.Canvas().LockCount(), 0);
    }
}

TEST_F(BarcodePrintTest, TheLockIsHeldWhileDrawingAndBothBuffersAreFreed) {
    TCountingMemory memory;
    int lockDuringDraw = -1;
    Printer.DC.OnStretch = [&] { lockDuringDraw = Barcode.Canvas().LockCount(); };
    Printer.BeginDoc();
    Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm);
    Printer.EndDoc();
    EXPECT_EQ(lockDuringDraw, 1);
    EXPECT_EQ(Barcode.Canvas().LockCount(), 0);
    // The header (40 bytes: no colour table for 24-bit pixels), then the rows padded to 4 bytes.
    const auto& b = Barcode.Bitmap();
    const std::size_t rowBytes = (static_cast<std::size_t>(b.Width()) * 3 + 3) / 4 * 4;
    EXPECT_EQ(TCountingMemory::Sizes, (std::vector<std::size_t>{40, rowBytes * static_cast<std::size_t>(b.Height())}));
    EXPECT_EQ(TCountingMemory::Allocated, 2);
    EXPECT_EQ(TCountingMemory::Freed, 2);
}

TEST_F(BarcodePrintTest, AFailedAllocationPassesOnAfterTheCleanUp) {
    for (int failing : {1, 2}) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        TCountingMemory memory;
        TCountingMemory::FailAt = failing;
        Printer.DC.Stretches.clear();
        Printer.BeginDoc();
        EXPECT_THROW(Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm), host::EOutOfMemory);
        EXPECT_TRUE(Printer.Printing()) << "the caller's job is left open";
        Printer.EndDoc();
        EXPECT_EQ(TCountingMemory::Requests, failing);
        EXPECT_EQ(TCountingMemory::Allocated, failing - 1);
        EXPECT_EQ(TCountingMemory::Freed, TCountingMemory::Allocated);
        EXPECT_EQ(Barcode.Canvas().LockCount(), 0);
        EXPECT_TRUE(Printer.DC.Stretches.empty());
    }
    // The control prints normally afterwards: the lock was really released.
    Printer.BeginDoc();
    Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm);
    Printer.EndDoc();
    EXPECT_EQ(Printer.DC.Stretches.size(), 1u);
}

TEST_F(BarcodePrintTest, AnEmptyPictureIsAnInvalidBitmap) {
    Barcode.SetDigits("");  // no modules and no caption: a picture 0 pixels wide
    ASSERT_EQ(Barcode.Bitmap().Width(), 0);
    TCountingMemory memory;
    Printer.BeginDoc();
    EXPECT_THROW(Barcode.BarcodeCustomPrint(1, 1, 5, 2, cm), host::EInvalidGraphic);
    Printer.EndDoc();
    EXPECT_EQ(Barcode.Canvas().LockCount(), 0);
    EXPECT_EQ(TCountingMemory::Requests, 0);
    EXPECT_TRUE(Printer.DC.Stretches.empty());
}

TEST_F(BarcodePrintTest, TheArgumentsHaveTheBuildsRealType) {
#if TARVIK_VCL >= 5
    static_assert(std::is_same_v<barcode::TPrintReal, double>);
#else
    static_assert(std::is_same_v<barcode::TPrintReal, host::Real48>);
    static_assert(sizeof(barcode::TPrintReal) == 6);
#endif
    // A position the 48-bit real holds only approximately still lands where the exact value
    // would: 1/3 cm at 120 px/cm is 40 px.
    Printer.BeginDoc();
    Barcode.BarcodeCustomPrint(1.0 / 3, 1.0 / 3, 5, 2, cm);
    Printer.EndDoc();
    EXPECT_EQ(OnlyStretch().Dst, host::Rect(40, 40, 40 + 602, 40 + 242));
}

}  // namespace
