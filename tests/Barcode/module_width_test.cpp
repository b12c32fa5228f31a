// The height of a symbol printed by module width when none is given: the nominal proportions of
// each symbology, in millimetres as label standards give them.
#include <gtest/gtest.h>

#include <memory>

#include "Barcode.h"
#include "ModuleWidth.h"

namespace {

using namespace barcode;

}  // namespace

TEST(NominalHeight, EachSymbologysProportions) {
    struct Case {
        const char* Name;
        TBarcodeType Type;
        const char* Content;
        bool Caption;
        double Module;  // mm
        double Height;  // mm; < 0: that many times the picture's width
    } cases[] = {
        // The nominal EAN-13 and UPC-A at X = 0.33 mm: 22.85 mm bars, 25.93 mm with the digits.
        {"EAN-13", btEAN13, "400638133393", false, 0.33, 22.85},
        {"EAN-13 with its digits", btEAN13, "400638133393", true, 0.33, 25.93},
        {"EAN-13 at twice the module", btEAN13, "400638133393", true, 0.66, 51.86},
        {"EAN-8 with its digits", btEAN8, "1234567", true, 0.33, 21.31},
        {"UPC-A with its digits", btUPCA, "03600029145", true, 0.33, 25.93},
        {"UPC-E", btUPCE, "0123456", false, 0.33, 22.85},
        // ITF-14: 32 mm of bars at 1.016 mm, and its bearer bars of five modules above and below.
        {"ITF-14", btITF14, "1234567890123", false, 1.016, 32 + 10 * 1.016},
        // Without a height of their own: 15 % of the width, at least 6.35 mm.
        {"Code 39, short", btCode39, "A", false, 0.25, 6.35},
        {"Code 128, long", btCode128, "THE-CONTENT-OF-A-LONGER-LABEL-1234567890", false, 0.5, -0.15 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto b = std::make_unique<TBarcode>(nullptr);
        b->SetHeight(90);
        b->SetContent(c.Type, c.Content);
        b->SetBarCaption(c.Caption);
        const double want = c.Height >= 0 ? c.Height : -c.Height * b->Bitmap().Width();
        EXPECT_NEAR(NominalHeight(*b, c.Module, 1), want, 0.005);
        // In another unit, the same height: the least height of 6.35 mm is in millimetres.
        EXPECT_NEAR(NominalHeight(*b, c.Module / 25.4, 25.4), want / 25.4, 0.005 / 25.4);
    }
    // A matrix symbol: its rows, a module each.
    auto qr = std::make_unique<TBarcode>(nullptr);
    qr->SetContent(btQRCode, "HELLO");
    EXPECT_DOUBLE_EQ(NominalHeight(*qr, 0.5, 1), qr->Bitmap().Height() * 0.5);
    EXPECT_EQ(qr->Bitmap().Height(), 21);
}
