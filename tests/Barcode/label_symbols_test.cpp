// The control with the symbologies labels carry: its correction and report, the pictures it
// renders (captions, the add-on beside its symbol, ITF-14's bearer box) read back by scanners,
// and its form text.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "Code128.h"
#include "GS1.h"
#include "ITF14.h"
#include "UPC.h"
#include "Symbology.h"
#include "host/streaming.h"
#include "linear_support.h"

namespace {

using namespace barcode;
using namespace linear_testing;

std::unique_ptr<TBarcode> Make(TBarcodeType type, const String& digits, bool caption = false, const String& addOn = "") {
    auto b = std::make_unique<TBarcode>(nullptr);
    b->SetHeight(90);
    b->SetContent(type, digits);
    b->SetAddOn(addOn);
    b->SetBarCaption(caption);
    return b;
}

// The control's picture as 8-bit grey with `quiet` white columns on each side, `scale` pixels a
// pixel, for a scanner.
TPicture Grey(const host::TBitmap& bitmap, int quiet = 12, int scale = 2) {
    TPicture p;
    p.Width = (bitmap.Width() + 2 * quiet) * scale;
    p.Height = bitmap.Height() * scale;
    p.Pixels.assign(static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height), 255);
    for (int y = 0; y < p.Height; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y / scale);
        for (int x = 0; x < bitmap.Width() * scale; ++x) {
            const std::uint8_t* px = row + 3 * (x / scale);
            p.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.Width) + static_cast<std::size_t>(quiet * scale + x)] =
                static_cast<std::uint8_t>((px[0] + px[1] + px[2]) / 3);
        }
    }
    return p;
}

ZXing::Result Read(const TBarcode& b, ZXing::BarcodeFormats formats, ZXing::EanAddOnSymbol addOn = ZXing::EanAddOnSymbol::Ignore) {
    const TPicture p = Grey(b.Bitmap());
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryRotate(false);
    hints.setEanAddOnSymbol(addOn);
    return ZXing::ReadBarcode(ZXing::ImageView(p.Pixels.data(), p.Width, p.Height, ZXing::ImageFormat::Lum), hints);
}

TEST(LabelSymbols, CorrectionAndReport) {
    struct TCase {
        TBarcodeType Asked;
        const char* Content;
        TBarcodeType Made;
        const char* Stored;
        const char* Report;  // a part of the report's text; "" for none
    };
    const TCase cases[] = {
        {btCode128, "Track-0042 xyz", btCode128, "Track-0042 xyz", ""},
        {btCode128, "caf\xe9", btCode128, "caf\xe9", ""},
        {btGS1128, "(01)09501101530003(17)270704(10)AB-123", btGS1128, "(01)09501101530003(17)270704(10)AB-123", ""},
        {btGS1128, "(17)271304", btCode128, "(17)271304", "cannot be encoded as btGS1128 (AI (17): 271304 is not a valid date)"},
        {btGS1128, "(01)09501101530004", btCode128, "(01)09501101530004", "AI (01)"},
        {btUPCA, "03600029145", btUPCA, "03600029145", ""},
        {btUPCA, "036000291452", btInterleaved2of5, "036000291452", "UPC-A takes 11 digits"},
        {btUPCA, "03600029145a", btCode128, "03600029145a", "encoded as btCode128"},
        {btUPCE, "0123456", btUPCE, "0123456", ""},
        {btUPCE, "2123456", btInterleaved2of5, "2123456", "cannot be encoded as btUPCE"},
        {btITF14, "1540014128876", btITF14, "1540014128876", ""},
        {btITF14, "154001412887", btInterleaved2of5, "154001412887", "ITF-14 takes 13 digits"},
        // The first four keep their own correction: text goes to Code 39, upper-cased.
        {btEAN13, "abc", btCode39, "ABC", "encoded as btCode39"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Content);
        const TEncodingReport r = ReportEncoding(c.Asked, c.Content);
        EXPECT_EQ(r.Made, c.Made);
        EXPECT_EQ(r.Content, c.Stored);
        EXPECT_NE(r.Text().find(c.Report), String::npos) << r.Text();
        EXPECT_EQ(r.Switched(), c.Asked != c.Made);
        const auto b = Make(c.Asked, c.Content);
        EXPECT_EQ(b->BarcodeType(), c.Made);
        EXPECT_EQ(b->Digits(), c.Stored);
        EXPECT_FALSE(b->BarStr().empty());
    }
}

TEST(LabelSymbols, FullNumbersOfTheNewSymbologies) {
    EXPECT_EQ(TakeFullNumber(btUPCA, "036000291452").State, TFullNumber::Right);
    EXPECT_EQ(TakeFullNumber(btUPCA, "036000291453").Expected, "2");
    EXPECT_EQ(TakeFullNumber(btUPCE, "01234565").State, TFullNumber::Right);
    EXPECT_EQ(TakeFullNumber(btITF14, "15400141288763").State, TFullNumber::Right);
    EXPECT_EQ(TakeFullNumber(btITF14, "15400141288760").State, TFullNumber::Wrong);
    // A number system UPC-E has not: no check digit to compare; the correction deals with it.
    EXPECT_EQ(TakeFullNumber(btUPCE, "21234565").State, TFullNumber::NotFull);
}

// Every symbol the control draws, caption on and off, is read as its content.
TEST(LabelSymbols, PicturesReadAsTheirContent) {
    struct TCase {
        TBarcodeType Type;
        const char* Content;
        const char* AddOn;
        ZXing::BarcodeFormat Format;
        const char* Read;
    };
    const TCase cases[] = {
        {btCode128, "1Z999AA10123456784", "", ZXing::BarcodeFormat::Code128, "1Z999AA10123456784"},
        {btCode128, "Track-0042 xyz", "", ZXing::BarcodeFormat::Code128, "Track-0042 xyz"},
        {btGS1128, "(00)095011015300000003", "", ZXing::BarcodeFormat::Code128, "00095011015300000003"},
        {btGS1128, "(01)09501101530003(17)270704(10)AB-123", "", ZXing::BarcodeFormat::Code128,
         "010950110153000317270704" "10AB-123"},
        {btUPCA, "03600029145", "", ZXing::BarcodeFormat::UPCA, "036000291452"},
        {btUPCE, "0123456", "", ZXing::BarcodeFormat::UPCE, "01234565"},
        {btITF14, "1540014128876", "", ZXing::BarcodeFormat::ITF, "15400141288763"},
        {btEAN13, "978020137962", "51495", ZXing::BarcodeFormat::EAN13, "9780201379624 51495"},
        {btUPCA, "03600029145", "12", ZXing::BarcodeFormat::UPCA, "036000291452 12"},
        {btEAN8, "1234567", "12", ZXing::BarcodeFormat::EAN8, "12345670 12"},
    };
    for (const TCase& c : cases)
        for (bool caption : {false, true}) {
            SCOPED_TRACE(std::string(c.Content) + "+" + c.AddOn + (caption ? " with the caption" : ""));
            const auto b = Make(c.Type, c.Content, caption, c.AddOn);
            ASSERT_EQ(b->BarcodeType(), c.Type);
            const bool addOn = c.AddOn[0] != 0;
            const ZXing::Result r = Read(*b, c.Format, addOn ? ZXing::EanAddOnSymbol::Require : ZXing::EanAddOnSymbol::Ignore);
            ASSERT_TRUE(r.isValid()) << ZXing::ToString(r.format());
            EXPECT_EQ(r.text(), c.Read);
            if (c.Type == btGS1128) {
                EXPECT_EQ(r.symbologyIdentifier(), "]C1");
            }
        }
}

// The add-on stands after its gap, its bars below its digits with the caption; ITF-14's bearer
// box surrounds its quiet zones.
TEST(LabelSymbols, AddOnAndBearerGeometry) {
    const auto plain = Make(btEAN13, "978020137962", false, "51495");
    EXPECT_EQ(plain->AddOnStr().size(), 47u);
    EXPECT_EQ(plain->Bitmap().Width(), 95 + 7 + 47);
    const auto captioned = Make(btEAN13, "978020137962", true, "51495");
    EXPECT_EQ(captioned->Bitmap().Width(), 14 + 95 + 7 + 47 + 14);

    // Not an add-on, or a symbology without one: no add-on drawn, the symbol as without it.
    EXPECT_EQ(Make(btEAN13, "978020137962", false, "123")->Bitmap().Width(), 95);
    EXPECT_EQ(Make(btCode128, "ABC", false, "12")->AddOnStr(), "");

    const auto itf = Make(btITF14, "1540014128876");
    const host::TBitmap& p = itf->Bitmap();
    const int n = static_cast<int>(itf->BarStr().size());
    ASSERT_EQ(p.Width(), 5 + 10 + n + 10 + 5);
    auto dark = [&](int x, int y) { return p.ScanLine(y)[3 * x] < 128; };
    for (int x = 0; x < p.Width(); ++x) {
        EXPECT_TRUE(dark(x, 0) && dark(x, 4) && dark(x, p.Height() - 1)) << x;
        EXPECT_EQ(dark(x, 5), x < 5 || x >= p.Width() - 5 || (x >= 15 && x < 15 + n && itf->BarStr()[x - 15] == 'B')) << x;
    }
}

TEST(LabelSymbols, FormTextHoldsTheNewValues) {
    const auto b = Make(btUPCA, "03600029145", true, "12");
    b->SetName("Barcode1");
    const String text = host::WriteComponentText(*b);
    EXPECT_NE(text.find("BarcodeType = btUPCA"), String::npos) << text;
    EXPECT_NE(text.find("AddOn = '12'"), String::npos) << text;
    // Read back, the same control and the same text.
    host::RegisterClass(TBarcode::StaticClassInfo());
    const std::unique_ptr<TBarcode> read = host::ReadComponentTextAs<TBarcode>(text);
    TBarcode* copy = read.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->BarcodeType(), btUPCA);
    EXPECT_EQ(copy->AddOn(), "12");
    EXPECT_EQ(host::WriteComponentText(*copy), text);
    host::UnRegisterClass(TBarcode::StaticClassInfo());
    // Without an add-on nothing is stored for it.
    EXPECT_EQ(host::WriteComponentText(*Make(btEAN13, "978020137962")).find("AddOn"), String::npos);
}

}  // namespace

// The encoders the control calls without their reports give what the reporting ones give: the
// same modules for content they take, and a refusal that leaves the modules as they were.
TEST(LabelSymbols, EncodingWithoutTheReportEqualsTheReportingEncoder) {
    using TReporting = TEncodeReport (*)(std::string_view, String&);
    using TQuiet = bool (*)(std::string_view, String&);
    struct Case {
        const char* Name;
        TReporting Reporting;
        TQuiet Quiet;
        std::vector<std::string> Contents;
    };
    const Case cases[] = {
        {"UPC-A", EncodeUPCA, EncodeUPCAModules,
         {"03600029145", "036000291452", "036000291453", "0360002914", "0360002914520", "03600029145X", ""}},
        {"UPC-E", EncodeUPCE, EncodeUPCEModules,
         {"0123456", "01234565", "01234566", "2123456", "0100000", "1123456", "012345", "01234a5", ""}},
        {"ITF-14", EncodeITF14, EncodeITF14Modules,
         {"1540014128876", "15400141288763", "15400141288760", "154001412887", "15400141288763 ", ""}},
        {"Code 128", EncodeCode128, EncodeCode128Modules, {"Code 128", "caf\xE9", std::string("\0\x01", 2), "1", ""}},
        {"GS1-128", EncodeGS1128, EncodeGS1128Modules,
         {"(01)09501101530003(17)270704(10)AB-123", "[10]AB(1)", "(17)271304", "(04)1", "01", ""}},
    };
    for (const Case& c : cases)
        for (const std::string& content : c.Contents) {
            String reported = "BEB", quiet = "BEB";
            const TEncodeReport r = c.Reporting(content, reported);
            EXPECT_EQ(c.Quiet(content, quiet), !r.Refused()) << c.Name << " " << content;
            EXPECT_EQ(quiet, reported) << c.Name << " " << content;
        }
}
