// Real scanners read every symbol that SaveBarcode writes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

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

// The picture `scale` times wider and higher, each pixel a block (as a printer at that many dots
// per module shows it).
void SaveScaled(const host::TBitmap& picture, int scale, const std::string& file) {
    host::TBitmap big;
    big.SetSize(picture.Width() * scale, picture.Height() * scale);
    for (int y = 0; y < big.Height(); ++y) {
        const std::uint8_t* from = picture.ScanLine(y / scale);
        std::uint8_t* to = big.ScanLine(y);
        for (int x = 0; x < big.Width(); ++x)
            std::memcpy(to + 3 * x, from + 3 * (x / scale), 3);
    }
    big.SaveToFile(file);
}

using TReads = std::map<std::string, std::set<std::string>>;  // file -> every text read from it

// Every symbol zbarimg finds in each file, with every symbology it knows on and the shortest
// lengths of Interleaved 2 of 5 and Code 39 allowed: "I2/5:0123", "CODE-39:AB".
TReads ZbarReadsAll(const std::vector<std::string>& files) {
    std::string command = "zbarimg --nodbus --xml -Si25.min-length=2 -Scode39.min-length=1";
    for (const std::string& f : files)
        command += " " + Quote(f);
    const std::string xml = RunCommand(command + " 2>/dev/null").Out;
    TReads reads;
    std::string file;
    for (std::size_t at = 0; at < xml.size();) {
        const std::size_t source = xml.find("<source href='", at), symbol = xml.find("<symbol type='", at);
        if (source == std::string::npos && symbol == std::string::npos)
            break;
        if (source < symbol) {
            const std::size_t begin = source + 14;
            file = xml.substr(begin, xml.find('\'', begin) - begin);
            reads[file];
            at = begin;
            continue;
        }
        const std::size_t typeBegin = symbol + 14, type = xml.find('\'', typeBegin);
        const std::size_t data = xml.find("<![CDATA[", type) + 9, dataEnd = xml.find("]]>", data);
        reads[file].insert(xml.substr(typeBegin, type - typeBegin) + ":" + xml.substr(data, dataEnd - data));
        at = dataEnd;
    }
    return reads;
}

// Every symbol ZXingReader finds in each file, trying hard (every line, rotated, downscaled),
// every format it knows: "ITF:0123456789", "Code39:AB".
TReads ZxingReadsAll(const std::vector<std::string>& files) {
    std::string command = "ZXingReader -1";
    for (const std::string& f : files)
        command += " " + Quote(f);
    const std::string out = RunCommand(command + " 2>/dev/null").Out;
    TReads reads;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        // "FILE FORMAT \"TEXT\"", or "FILE None"
        const std::size_t quote = line.find(" \"");
        if (quote == std::string::npos) {
            reads[line.substr(0, line.rfind(' '))];
            continue;
        }
        const std::size_t format = line.rfind(' ', quote - 1);
        reads[line.substr(0, format)].insert(line.substr(format + 1, quote - format - 1) + ":" +
                                             line.substr(quote + 2, line.size() - quote - 3));
    }
    return reads;
}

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

// A captioned Interleaved 2 of 5 or Code 39 symbol is read as its content and as nothing else, at
// every scan line: the contents that were read as other symbols through the caption's rows
// ("H80V" as "H/+V", "MO" as "3%", "6" as "$"), and a few hundred random ones. A substitution, or
// a second text from the same picture, fails. Scanned at 1 and 3 pixels per module.
TEST(Scanners, CaptionedSymbolsReadAsTheirContentOnly) {
    struct Symbol {
        TBarcodeType Type;
        std::string Content;
    };
    std::vector<Symbol> symbols = {{btCode39, "H80V"},
                                   {btCode39, "MO"},
                                   {btCode39, "6"},
                                   {btCode39, "TARVIK-39"},
                                   {btCode39, "$/+%"},
                                   {btInterleaved2of5, "12"},
                                   {btInterleaved2of5, "0123456789"},
                                   {btInterleaved2of5, "000000000000"}};
    std::mt19937 random(20240611);
    const std::string code39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%";  // the space has no pattern here
    auto pick = [&](const std::string& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    for (int i = 0; i < 300; ++i) {
        std::string c39(std::uniform_int_distribution<std::size_t>(1, 10)(random), '0');
        for (char& ch : c39)
            ch = pick(code39);
        symbols.push_back({btCode39, c39});
        std::string itf(2 * std::uniform_int_distribution<std::size_t>(1, 10)(random), '0');
        for (char& ch : itf)
            ch = pick("0123456789");
        symbols.push_back({btInterleaved2of5, itf});
    }

    TempDir dir;
    std::vector<std::string> files;
    std::map<std::string, const Symbol*> symbolOf;
    for (const Symbol& s : symbols) {
        TBarcode b(nullptr);
        b.SetDigits(s.Content);
        b.SetBarcodeType(s.Type);
        b.SetBarCaption(true);
        ASSERT_EQ(b.BarcodeType(), s.Type) << s.Content;
        ASSERT_EQ(b.Digits(), s.Content);
        for (int scale : {1, 3}) {
            const std::string file = dir / ("s" + std::to_string(files.size()) + ".bmp");
            SaveScaled(b.Bitmap(), scale, file);
            files.push_back(file);
            symbolOf[file] = &s;
        }
    }
    const TReads zbar = ZbarReadsAll(files), zxing = ZxingReadsAll(files);
    for (const std::string& file : files) {
        const Symbol& s = *symbolOf[file];
        const bool code39Symbol = s.Type == btCode39;
        SCOPED_TRACE((code39Symbol ? "Code 39 '" : "Interleaved 2 of 5 '") + s.Content + "', " + file);
        const std::set<std::string> own = {(code39Symbol ? "CODE-39:" : "I2/5:") + s.Content};
        ASSERT_EQ(zbar.count(file), 1u) << "zbarimg did not look at it";
        EXPECT_EQ(zbar.at(file), own);
        // ZXing reads Interleaved 2 of 5 from 6 digits on; below that it must read nothing.
        const std::set<std::string> zxingOwn = {(code39Symbol ? "Code39:" : "ITF:") + s.Content};
        ASSERT_EQ(zxing.count(file), 1u) << "ZXingReader did not look at it";
        if (code39Symbol || s.Content.size() >= 6) {
            EXPECT_EQ(zxing.at(file), zxingOwn);
        } else {
            EXPECT_TRUE(zxing.at(file).empty() || zxing.at(file) == zxingOwn);
        }
    }
}
