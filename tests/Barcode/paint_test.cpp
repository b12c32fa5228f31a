// Painting: the control's size follows the picture and the EAN ratios; the picture is stretched.
#include <gtest/gtest.h>

#include "Barcode.h"

using namespace barcode;
using namespace host;

namespace {

struct Placed {
    TForm Form{nullptr};
    TBarcode* Control;
    Placed() : Control(new TBarcode(&Form)) {
        Form.SetBounds(0, 0, 400, 300);
        Control->SetParent(&Form);
        Control->SetBounds(10, 20, Control->Width(), Control->Height());
    }
    void Paint() { Application().ProcessMessages(); }
};

}  // namespace

TEST(Paint, SizesUnderAutoWidthAndRescaleEAN) {
    struct Case {
        TBarcodeType Type;
        const char* Content;
        bool Caption;
        int Width, Height;
    } cases[] = {
        {btEAN13, "123456789012", false, 95, 66},  // 66.5 goes to the even 66
        {btEAN13, "123456789012", true, 123, 86},
#if TARVIK_HAS_EAN8
        {btEAN8, "1234567", false, 67, 54},
        {btEAN8, "1234567", true, 95, 76},
#endif
        {btInterleaved2of5, "12", false, 27, 70},  // the height stays for the other types
        {btCode39, "A", true, 75, 70},
    };
    for (const Case& c : cases) {
        Placed p;
        p.Control->SetAutoWidth(true);
        p.Control->SetDigits(c.Content);
        p.Control->SetBarcodeType(c.Type);
        p.Control->SetBarCaption(c.Caption);
        p.Paint();
        EXPECT_EQ(p.Control->Width(), c.Width) << c.Content << (c.Caption ? " caption" : "");
        EXPECT_EQ(p.Control->Height(), c.Height) << c.Content << (c.Caption ? " caption" : "");
        EXPECT_FALSE(Application().PaintPending()) << "painting settles";
        // The picture is not rendered again at the new height: it is stretched.
        EXPECT_EQ(p.Control->Bitmap().Height(), 70);
    }
}

TEST(Paint, SevenTenthsRoundsHalvesToEven) {
    Placed p;
    p.Control->SetDigits("123456789012");
    p.Control->SetBarcodeType(btEAN13);
    p.Control->SetAutoWidth(false);
    for (auto [w, h] : {std::pair{45, 32}, {95, 66}, {123, 86}, {15, 10}, {25, 18}, {1, 1}, {5, 4}}) {
        p.Control->SetWidth(w);
        p.Paint();
        EXPECT_EQ(p.Control->Height(), h) << w;
    }
}

TEST(Paint, WidthZeroIsTakenFromThePictureOnce) {
    Placed p;
    p.Control->SetAutoWidth(false);
    p.Control->SetWidth(0);
    p.Paint();
    EXPECT_EQ(p.Control->Width(), 117);
    p.Control->SetDigits("12");  // a narrower picture: the width stays
    p.Paint();
    EXPECT_EQ(p.Control->Width(), 117);
    EXPECT_EQ(p.Control->Bitmap().Width(), 27);
}

TEST(Paint, RescaleOffKeepsTheHeightAndStretches) {
    Placed p;
    p.Control->SetAutoWidth(false);
    p.Control->SetRescaleEAN(false);
    p.Control->SetDigits("123456789012");
    p.Control->SetBarcodeType(btEAN13);
    p.Control->SetBounds(10, 20, 190, 100);
    p.Paint();
    EXPECT_EQ(p.Control->Width(), 190);
    EXPECT_EQ(p.Control->Height(), 100);
    // Each module is two pixels wide on the form; the picture's 70 rows fill 100.
    TBitmap& surface = p.Form.Surface();
    const TBitmap& picture = p.Control->Bitmap();
    for (int x = 0; x < 190; ++x)
        for (int y : {0, 50, 99})
            ASSERT_EQ(surface.Pixel(10 + x, 20 + y), picture.Pixel(x / 2, y * 70 / 100)) << x << "," << y;
    EXPECT_EQ(surface.Pixel(9, 20), ColorToRGB(clBtnFace)) << "nothing outside the control";
}

TEST(Paint, EmptyPictureUnderAutoWidth) {
    Placed p;
    p.Control->SetAutoWidth(true);
    p.Control->SetDigits("");
    p.Paint();
    EXPECT_EQ(p.Control->Width(), 0);
}

TEST(Paint, RepaintChangesNothing) {
    Placed p;
    p.Control->SetAutoWidth(true);
    p.Paint();
    std::vector<std::uint8_t> first, second;
    p.Form.Surface().SaveToStream(first);
    const int w = p.Control->Width(), h = p.Control->Height();
    p.Control->Invalidate();
    p.Paint();
    p.Form.Surface().SaveToStream(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(p.Control->Width(), w);
    EXPECT_EQ(p.Control->Height(), h);
}
