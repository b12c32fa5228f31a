// Real scanners read every symbol that SaveBarcode writes.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "support.h"

using namespace barcode;
using namespace testing_support;

namespace {

struct Case {
    TBarcodeType Type;
    const char* Content;
    const char* Zbar;   // what zbarimg reports
    const char* Zxing;  // ZXingReader's format name and text
    const char* ZxingFormat;
};

// Saves the picture and reads it back with both scanners, the way a user would look at it:
// scaled up, and with a white quiet zone where the caption is off (the symbol alone has none).
void ExpectScanned(TBarcode& b, const Case& c, const TempDir& dir, const std::string& tag) {
    const std::string bmp = dir / (tag + ".bmp"), png = dir / (tag + ".png");
    ASSERT_TRUE(b.SaveBarcode(bmp));
    const std::string border = b.BarCaption() ? "" : " -bordercolor white -border 12x0";
    ASSERT_EQ(RunCommand("convert " + Quote(bmp) + border + " -scale 300% " + Quote(png)).Status, 0);
    EXPECT_EQ(Zbar(png), c.Zbar) << tag;
    EXPECT_EQ(Zxing(png, c.ZxingFormat), c.Zxing) << tag;
}

const Case Cases[] = {
    {btEAN13, "590123412345", "EAN-13:5901234123457", "5901234123457", "EAN13"},
    {btEAN13, "400638133393", "EAN-13:4006381333931", "4006381333931", "EAN13"},
#if TARVIK_HAS_EAN8
    {btEAN8, "9638507", "EAN-8:96385074", "96385074", "EAN8"},
#endif
    {btInterleaved2of5, "0123456789", "I2/5:0123456789", "0123456789", "ITF"},
    {btInterleaved2of5, "000000000000", "I2/5:000000000000", "000000000000", "ITF"},
    {btCode39, "TARVIK-39 $/+%", "CODE-39:TARVIK-39$/+%", "TARVIK-39$/+%", "Code39"},
    {btCode39, "hello#1", "CODE-39:HELLO 1", "HELLO 1", "Code39"},
};

}  // namespace

TEST(Scanners, ReadEverySavedSymbol) {
    TempDir dir;
    int n = 0;
    for (const Case& c : Cases)
        for (bool caption : {false, true}) {
            TBarcode b(nullptr);
            b.SetDigits(c.Content);
            b.SetBarcodeType(c.Type);
            b.SetBarCaption(caption);
            ExpectScanned(b, c, dir, "s" + std::to_string(n++));
        }
}

TEST(Scanners, ReadACaptionInANamedTrueTypeFont) {
    TempDir dir;
    TBarcode b(nullptr);
    b.Font()->SetName("DejaVu Sans");
    b.Font()->SetSize(9);
    b.SetHeight(90);
    b.SetDigits("590123412345");
    b.SetBarcodeType(btEAN13);
    b.SetBarCaption(true);
    ExpectScanned(b, Cases[0], dir, "ttf");
}
