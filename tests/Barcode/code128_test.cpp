// Code 128 against zint and ZXing's writer (never a longer symbol), and read back by ZXing and zbar.
#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "Code128.h"
#include "linear_support.h"

using namespace barcode;
using namespace linear_testing;

namespace {

String Code128(std::string_view content) {
    String modules;
    const TEncodeReport r = EncodeCode128(content, modules);
    EXPECT_FALSE(r.Refused()) << r.Refusal;
    return modules;
}

// Content of the kinds that make the code sets matter, strung together: digit runs of odd and
// even length, upper and lower case, punctuation, control characters, bytes 128 to 255.
std::string MixedContent(TRandom& random, bool asciiOnly) {
    std::string s;
    const int pieces = random.Between(1, 6);
    for (int p = 0; p < pieces; ++p) {
        const int n = random.Between(1, 9);
        switch (random.Between(0, asciiOnly ? 4 : 5)) {
        case 0:
            s += random.Digits(n);
            break;
        case 1:
            s += random.From("abcdefghijklmnopqrstuvwxyz{|}~", n);
            break;
        case 2:
            s += random.From("ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%", n);
            break;
        case 3:
            for (int k = 0; k < 1 + n / 3; ++k)
                s += static_cast<char>(random.Between(0, 31));
            break;
        case 4:
            s += random.Digits(2 * n);
            break;
        default:
            for (int k = 0; k < 1 + n / 2; ++k)
                s += static_cast<char>(random.Between(128, 255));
            break;
        }
    }
    return s;
}

// The width ZXing's writer gives `content` (ASCII without 0xF1 to 0xF4, which it takes as FNC1
// to FNC4).
int ZxingWriterWidth(std::string_view content) {
    const std::wstring wide(content.begin(), content.end());
    return ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(0).encode(wide, 1, 1).width();
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

}  // namespace

// Known content, each with the number of symbol characters the shortest symbol has (start
// through check character) and the encodation the standard's rules give; the modules are zint's.
TEST(Code128, KnownSymbolsEqualZint) {
    struct Case {
        const char* Why;
        std::string Content;
        int Characters;
    };
    const Case cases[] = {
        {"code set B", "Code 128", 10},
        {"digit pairs in code set C", "12345678", 6},
        {"an odd run at the start: C first, its last digit in B", "1234567", 7},
        {"an odd run inside: its first digit in B, then C", "A12345B", 9},
        {"a run of three stays in B", "A123", 6},
        {"an even run at the end", "AB1234", 7},
        {"control characters: start A",
         std::string("\x01\x02"
                     "ABC",
                     5),
         7},
        {"a control character among lower case: a shift", "ab\tcd", 8},
        {"NUL", std::string("\0A", 2), 4},
        {"bytes 128-255 one by one: FNC4 each", "\xE9t\xE9", 7},
        {"a run of them: FNC4 FNC4 latches", "\xC0\xC1\xC2\xC3\xC4", 9},
        {"DEL and the braces", "{|}~\x7F", 7},
    };
    std::vector<std::string> contents;
    for (const Case& c : cases)
        contents.push_back(c.Content);
    const auto zint = ZintBars(20, contents, "--binary");
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const String ours = Code128(cases[k].Content);
        EXPECT_EQ(ours, zint[k]) << cases[k].Why;
        EXPECT_EQ(static_cast<int>(ours.size()), Code128SymbolWidth(cases[k].Characters)) << cases[k].Why;
    }
}

TEST(Code128, NeverLongerThanZintOrZxingsWriter) {
    TRandom random(128);
    std::vector<std::string> contents;
    contents.reserve(400);
    for (int k = 0; k < 400; ++k)
        contents.push_back(MixedContent(random, k % 4 == 0));
    const auto zint = ZintBars(20, contents, "--binary");
    int shorterThanZint = 0, zxingCompared = 0;
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const std::string& c = contents[k];
        const String ours = Code128(c);
        if (ours.size() > zint[k].size()) {
            // zint ends the FNC4 latch at code set C, ZXing keeps it through: its shorter symbol
            // does not read back as the content. Ours reads the same either way.
            EXPECT_NE(Bytes(ZxingRead(zint[k], ZXing::BarcodeFormat::Code128)), c)
                << "zint is shorter for " << ZintEscaped(c);
        }
        shorterThanZint += ours.size() < zint[k].size() ? 1 : 0;
        if (IsAscii(c)) {
            EXPECT_LE(static_cast<int>(ours.size()), ZxingWriterWidth(c)) << ZintEscaped(c);
            ++zxingCompared;
        }
    }
    EXPECT_GT(zxingCompared, 50);
    // The search over the code sets finds shorter symbols than zint's rules for a good part of it.
    EXPECT_GT(shorterThanZint, 20);
}

TEST(Code128, ReadBackByZxingAndZbar) {
    TRandom random(15417);
    std::vector<std::string> ascii;
    std::vector<String> asciiModules;
    for (int k = 0; k < 300; ++k) {
        const std::string c = MixedContent(random, k % 3 == 0);
        const String modules = Code128(c);
        const ZXing::Result r = ZxingRead(modules, ZXing::BarcodeFormat::Code128);
        EXPECT_EQ(Bytes(r), c) << ZintEscaped(c);
        EXPECT_EQ(r.symbologyIdentifier(), "]C0") << ZintEscaped(c);
        if (IsAscii(c)) {
            ascii.push_back(c);
            asciiModules.push_back(modules);
        }
    }
    // FNC4 before a shift applies across it, latched or not.
    for (const std::string c : {"ab\x81"
                                "cd",
                                "\xE1\xE2\xE3\xE4\x81\xE5\xE6", "\xE1\xE2\xE3\xE4\x01\xE5\xE6",
                                "A\x01"
                                "B\x81"
                                "C"})
        EXPECT_EQ(Bytes(ZxingRead(Code128(c), ZXing::BarcodeFormat::Code128)), c) << ZintEscaped(c);
    // Every byte in one symbol.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Bytes(ZxingRead(Code128(all), ZXing::BarcodeFormat::Code128)), all);

    const auto zbar = ZbarRead(asciiModules, "-Sdisable -Scode128.enable");
    for (std::size_t k = 0; k < ascii.size(); ++k)
        EXPECT_EQ(zbar[k], "CODE-128:" + ascii[k]) << ZintEscaped(ascii[k]);
}

TEST(Code128, EmptyContentIsRefusedAndTheModulesStay) {
    String modules = "BEB";
    const TEncodeReport r = EncodeCode128("", modules);
    EXPECT_EQ(r.Refusal, "Code 128 needs at least one character");
    EXPECT_EQ(modules, "BEB");
}

TEST(Code128, SaysWhatFNC4Carries) {
    String modules;
    EXPECT_TRUE(EncodeCode128("plain", modules).Notes.empty());
    const TEncodeReport r = EncodeCode128("caf\xE9 cr\xE8me", modules);
    ASSERT_EQ(r.Notes.size(), 1U);
    EXPECT_EQ(r.Notes[0], "2 bytes above 127 carried with FNC4: scanners give them as ISO 8859-1 characters");
}
