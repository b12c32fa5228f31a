// The control with QR Code and Data Matrix: its matrix picture read back, its sizing and painting,
// content past the largest symbol, the form text; and the command line's files read by zbar,
// dmtxread and ZXing.
#include <gtest/gtest.h>

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include "Barcode.h"
#include "Symbology.h"
#include "host/controls.h"
#include "host/streaming.h"
#include "support.h"

namespace {

using namespace barcode;
using testing_support::Quote;
using testing_support::RunCommand;
auto Sh(const std::string& command) { return RunCommand(command); }
using testing_support::TempDir;

std::unique_ptr<TBarcode> Make(TBarcodeType type, const String& content, TErrorCorrection ecc = ecM,
                               TMatrixShape shape = msSquare, bool caption = false) {
    auto b = std::make_unique<TBarcode>(nullptr);
    b->SetErrorCorrection(ecc);
    b->SetMatrixShape(shape);
    b->SetBarCaption(caption);
    b->SetContent(type, content);
    return b;
}

// What ZXing reads from the control's picture, with a quiet zone of 4 white modules and 3 pixels
// a module.
ZXing::Result Read(const TBarcode& b) {
    const host::TBitmap& p = b.Bitmap();
    constexpr int Scale = 3, Quiet = 4;
    const int w = (p.Width() + 2 * Quiet) * Scale, h = (p.Height() + 2 * Quiet) * Scale;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
    for (int y = 0; y < p.Height() * Scale; ++y)
        for (int x = 0; x < p.Width() * Scale; ++x)
            grey[static_cast<std::size_t>(y + Quiet * Scale) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x + Quiet * Scale)] =
                p.ScanLine(y / Scale)[3 * (x / Scale)];
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix);
    return ZXing::ReadBarcode(ZXing::ImageView(grey.data(), w, h, ZXing::ImageFormat::Lum), hints);
}

std::string Bytes(const ZXing::Result& r) { return std::string(r.bytes().begin(), r.bytes().end()); }

TEST(MatrixSymbols, PicturesReadAsTheirContent) {
    struct TCase {
        TBarcodeType Type;
        std::string Content;
        TErrorCorrection Ecc;
        TMatrixShape Shape;
        std::string Read;        // the bytes the reader gives
        const char* Identifier;  // the symbology identifier, or "" for any
    };
    const std::string url = "https://example.com/tracking/1Z999AA10123456784";
    const TCase cases[] = {
        {btQRCode, url, ecM, msSquare, url, ""},
        {btQRCode, url, ecH, msSquare, url, ""},
        {btQRCode, "0123456789012345678901234567890123456789", ecL, msSquare, "0123456789012345678901234567890123456789", ""},
        {btQRCode, "Stra\xc3\x9f" "e 12, K\xc3\xb6ln", ecQ, msSquare, "Stra\xc3\x9f" "e 12, K\xc3\xb6ln", ""},
        {btDataMatrix, "Part 4711-A serial 0042", ecM, msSquare, "Part 4711-A serial 0042", "]d1"},
        {btDataMatrix, "ABC123", ecM, msRectangle, "ABC123", ""},
        {btGS1QRCode, "(01)09501101530003(17)270704(10)AB-123", ecM, msSquare, "01095011015300031727070410AB-123", "]Q3"},
        {btGS1DataMatrix, "(01)09501101530003(17)270704(10)AB-123", ecM, msSquare, "01095011015300031727070410AB-123", "]d2"},
    };
    for (const TCase& c : cases)
        for (bool caption : {false, true}) {
            SCOPED_TRACE(c.Content + (caption ? " with the caption" : ""));
            const auto b = Make(c.Type, c.Content, c.Ecc, c.Shape, caption);
            ASSERT_EQ(b->BarcodeType(), c.Type);
            ASSERT_TRUE(b->MatrixInfo().Fitted);
            // ZXing's detector of rectangular Data Matrix takes a caption as wide as the symbol
            // for part of it; dmtxread reads that picture (the command-line test below).
            if (caption && c.Shape == msRectangle)
                continue;
            // The picture is the matrix at one pixel a module; the caption has rows of its own.
            EXPECT_EQ(b->Bitmap().Width(), b->Matrix().Width);
            if (!caption) {
                EXPECT_EQ(b->Bitmap().Height(), b->Matrix().Height);
            } else {
                EXPECT_GT(b->Bitmap().Height(), b->Matrix().Height + SymbologyOf(c.Type).QuietZone.Bottom);
            }
            if (c.Shape == msRectangle) {
                EXPECT_LT(b->Matrix().Height, b->Matrix().Width);
            }
            const ZXing::Result r = Read(*b);
            ASSERT_TRUE(r.isValid());
            EXPECT_EQ(r.text(), c.Read);
            if (c.Identifier[0] != 0) {
                EXPECT_EQ(r.symbologyIdentifier(), c.Identifier);
            }
            if (c.Type == btQRCode) {
                EXPECT_EQ(static_cast<int>(r.ecLevel()[0]), static_cast<int>("LMQH"[c.Ecc]));
            }
        }
}

TEST(MatrixSymbols, ContentPastTheLargestSymbolIsCutAndReported) {
    const std::string big(3000, 'x');  // Q holds 1663 bytes at version 40
    const TEncodingReport r = ReportEncoding(btQRCode, big, {ecQ, msSquare});
    ASSERT_EQ(r.Changes.size(), 1u);
    EXPECT_EQ(r.Changes[0].Kind, TChangeKind::Truncated);
    EXPECT_NE(r.Text().find("3000 bytes, more than the largest QR Code holds at level Q: the last 1337 are left out"), String::npos)
        << r.Text();
    EXPECT_FALSE(r.Faithful());
    const auto b = Make(btQRCode, big, ecQ);
    EXPECT_FALSE(b->MatrixInfo().Fitted);
    EXPECT_EQ(b->MatrixInfo().Taken, 1663u);
    EXPECT_EQ(b->MatrixInfo().Version, 40);
    EXPECT_EQ(b->Digits(), big) << "the content is kept; only the symbol holds less";
    EXPECT_EQ(Bytes(Read(*b)), big.substr(0, 1663));
    // Data Matrix: 1556 bytes of binary at 144 x 144.
    EXPECT_EQ(ReportEncoding(btDataMatrix, std::string(2000, '\xff')).Changes.at(0).Kind, TChangeKind::Truncated);
}

TEST(MatrixSymbols, CorrectionGoesToThePlainSymbol) {
    const TEncodingReport r = ReportEncoding(btGS1QRCode, "(17)271304");
    EXPECT_EQ(r.Made, btQRCode);
    EXPECT_NE(r.Text().find("AI (17): 271304 is not a valid date"), String::npos) << r.Text();
    EXPECT_EQ(ReportEncoding(btGS1DataMatrix, "no AIs here").Made, btDataMatrix);
    // Every byte, lower case kept.
    EXPECT_EQ(Make(btQRCode, "mixed Case \x01\xff")->Digits(), "mixed Case \x01\xff");
    EXPECT_TRUE(ReportEncoding(btDataMatrix, "mixed Case \x01\xff").Faithful());
}

TEST(MatrixSymbols, SizedAndPaintedWithSquareModules) {
    host::TForm form(nullptr);
    auto* b = new TBarcode(&form);
    b->SetParent(&form);
    b->SetContent(btQRCode, "HELLO");
    host::Application().ProcessMessages();
    EXPECT_EQ(b->Width(), 21) << "AutoWidth: the matrix at one pixel a module";
    EXPECT_EQ(b->Height(), 21);
    b->SetAutoWidth(false);
    b->SetBounds(0, 0, 84, 10);
    b->Invalidate();
    host::Application().ProcessMessages();
    EXPECT_EQ(b->Height(), 84) << "modules stay square at the width shown";
}

TEST(MatrixSymbols, FormTextStoresTheOptionsOnlyWhenSet) {
    const auto plain = Make(btQRCode, "A");
    plain->SetName("Barcode1");
    const String text = host::WriteComponentText(*plain);
    EXPECT_EQ(text.find("ErrorCorrection"), String::npos) << text;
    EXPECT_EQ(text.find("MatrixShape"), String::npos) << text;
    const auto set = Make(btDataMatrix, "ABC", ecH, msRectangle);
    set->SetName("Barcode1");
    const String stored = host::WriteComponentText(*set);
    EXPECT_NE(stored.find("BarcodeType = btDataMatrix"), String::npos) << stored;
    EXPECT_NE(stored.find("ErrorCorrection = ecH"), String::npos) << stored;
    EXPECT_NE(stored.find("MatrixShape = msRectangle"), String::npos) << stored;
    host::RegisterClass(TBarcode::StaticClassInfo());
    const std::unique_ptr<TBarcode> read = host::ReadComponentTextAs<TBarcode>(stored);
    host::UnRegisterClass(TBarcode::StaticClassInfo());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->MatrixShape(), msRectangle);
    EXPECT_EQ(read->Matrix().Cells, set->Matrix().Cells);
    EXPECT_EQ(host::WriteComponentText(*read), stored);
}

// As a user makes them: files from the command line, read by other programs.
TEST(MatrixSymbols, CommandLineFilesReadByScanners) {
    TempDir dir;
    const std::string tarvik = testing_support::BinDir() + "/tarvik";
    const std::string url = "https://example.com/t?id=12345&ref=abc";
    ASSERT_EQ(Sh(tarvik + " save --type qr --ecc Q --caption --quiet-zone --scale 4 -o " + Quote(dir / "qr.png") + " " + Quote(url)).Status, 0);
    EXPECT_EQ(Sh("zbarimg --quiet --raw " + Quote(dir / "qr.png") + " 2>/dev/null").Out, url + "\n");
    ASSERT_EQ(Sh(tarvik + " save --type datamatrix --quiet-zone --scale 4 -o " + Quote(dir / "dm.png") + " 'Lot 42/B'").Status, 0);
    EXPECT_EQ(Sh("dmtxread " + Quote(dir / "dm.png")).Out, "Lot 42/B");
    ASSERT_EQ(Sh(tarvik + " save --type datamatrix --shape rectangle --caption --quiet-zone --scale 4 -o " + Quote(dir / "r.png") +
                 " ABC123").Status, 0);
    EXPECT_EQ(Sh("dmtxread " + Quote(dir / "r.png")).Out, "ABC123");
    // SVG, rendered by another program.
    ASSERT_EQ(Sh(tarvik + " save --type gs1-qr --quiet-zone --scale 4 -o " + Quote(dir / "g.svg") +
                  " '(01)09501101530003(10)AB-123'").Status, 0);
    ASSERT_EQ(Sh("rsvg-convert " + Quote(dir / "g.svg") + " -o " + Quote(dir / "g.png")).Status, 0);
    EXPECT_EQ(testing_support::Zxing(dir / "g.png", "QRCode", ""), "010950110153000310AB-123");
    // encode's JSON: the rows, the version, the level and the mask.
    const auto json = Sh(tarvik + " encode --type qr --ecc H HELLO").Out;
    EXPECT_NE(json.find("\"rows\":[\"BBBBBBBE"), std::string::npos) << json;
    EXPECT_NE(json.find("\"size\":\"21x21\",\"version\":1,\"level\":\"H\",\"mask\":"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"modules\""), std::string::npos) << json;
    // A form of the designer with a QR Code and a GS1 DataMatrix, set by the command line's names,
    // rendered and read back.
    const std::string designer = testing_support::BinDir() + "/tarvik-designer", form = Quote(dir / "f.dfm");
    ASSERT_EQ(Sh(designer + " new " + form).Status, 0);
    ASSERT_EQ(Sh(designer + " add " + form + " TBarcode").Status, 0);
    ASSERT_EQ(Sh(designer + " add " + form + " TBarcode").Status, 0);
    // Each edit goes through the control's setter as it comes: QR Code before its lower-case content
    // (content assigned under the new control's Interleaved 2 of 5 becomes upper-case Code 39), the
    // element string before GS1 DataMatrix (the initial twelve zeros are no element string).
    ASSERT_EQ(Sh(designer + " set " + form + " Barcode1.BarcodeType=qr 'Barcode1.Digits=https://example.com/t/42' Barcode1.Left=20 " +
                 "Barcode1.Top=20 'Barcode2.Digits=(01)09501101530003(10)AB-123' Barcode2.BarcodeType=gs1-datamatrix " +
                 "Barcode2.ErrorCorrection=ecH Barcode2.Left=120 Barcode2.Top=20").Status, 0);
    EXPECT_EQ(Sh(designer + " get --raw " + form + " Barcode2.BarcodeType").Out, "btGS1DataMatrix\n");
    ASSERT_EQ(Sh(designer + " render " + form + " -o " + Quote(dir / "f.bmp")).Status, 0);
    ASSERT_EQ(Sh("convert " + Quote(dir / "f.bmp") + " -scale 400% " + Quote(dir / "f.png")).Status, 0);
    EXPECT_EQ(Sh("zbarimg --quiet -Sdisable -Sqrcode.enable " + Quote(dir / "f.png") + " 2>/dev/null").Out,
              "QR-Code:https://example.com/t/42\n");
    EXPECT_EQ(Sh("dmtxread " + Quote(dir / "f.png")).Out, "010950110153000310AB-123");
    // Bad values are refused.
    EXPECT_EQ(Sh(tarvik + " encode --type qr --ecc X A").Status, 2);
    EXPECT_EQ(Sh(tarvik + " encode --type datamatrix --shape round A").Status, 2);
    EXPECT_EQ(Sh(testing_support::BinDir() + "/tarvik3 encode --type qr A").Status, 2);
    EXPECT_EQ(Sh(designer + "3 set " + form + " Barcode1.Digits=1").Status, 1) << "the older build reads no such form";
}

}  // namespace
