// Content assignment: upper-casing, the symbology correction and the module string.
#include <gtest/gtest.h>

#include <random>

#include "Barcode.h"
#include "Symbology.h"

using namespace barcode;

namespace {

bool AllDigits(const String& s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What must hold after every assignment.
void ExpectInvariants(const TBarcode& b, const String& given) {
    SCOPED_TRACE("content of " + std::to_string(given.size()) + " bytes");
    // Lower case is kept by the symbologies that encode it, and by no other.
    const bool keepsCase = SymbologyOf(b.BarcodeType()).KeepsCase;
    EXPECT_EQ(b.Digits(), keepsCase ? given : host::UpperCase(given));
    if (!keepsCase) {
        for (char c : b.Digits()) {
            ASSERT_FALSE(c >= 'a' && c <= 'z');
        }
    }
    // The symbology can take what it holds.
    EXPECT_EQ(ContentRefusal(b.BarcodeType(), b.Digits()), "") << b.Digits();
    switch (b.BarcodeType()) {
    case btInterleaved2of5: EXPECT_TRUE(AllDigits(b.Digits())); break;
    case btEAN13: EXPECT_TRUE(AllDigits(b.Digits()) && b.Digits().size() == 12); break;
#if TARVIK_HAS_EAN8
    case btEAN8: EXPECT_TRUE(AllDigits(b.Digits()) && b.Digits().size() == 7); break;
#endif
    case btCode39: break;
    default: break;
    }
    if (b.Digits().empty())
        EXPECT_TRUE(b.BarStr().empty());
    else
        EXPECT_EQ(b.BarStr(), Encode(b.BarcodeType(), b.Digits()));
    if (SymbologyOf(b.BarcodeType()).TwoDimensional)
        EXPECT_EQ(b.Bitmap().Width() * (b.BarCaption() || b.BarStr().empty() ? b.Matrix().Height : b.Bitmap().Height()),
                  static_cast<int>(b.BarStr().size()));  // the matrix at one pixel a module, its rows the module string
    else
        EXPECT_EQ(b.Bitmap().Width(), static_cast<int>(b.BarStr().size()) + (b.BarCaption() ? 28 : 0));
}

}  // namespace

TEST(Content, CorrectionTable) {
    struct Case {
        TBarcodeType Type;
        const char* Content;
        const char* Stored;
        TBarcodeType Result;
    } cases[] = {
        {btInterleaved2of5, "", "", btInterleaved2of5},
        {btCode39, "", "", btCode39},
        {btEAN13, "", "", btInterleaved2of5},
        {btInterleaved2of5, "abc", "ABC", btCode39},
        {btEAN13, "abc", "ABC", btCode39},
        {btEAN13, "12a3", "12A3", btCode39},
        {btInterleaved2of5, "12 34", "12 34", btCode39},
        {btInterleaved2of5, "\xe9", "\xe9", btCode39},
        {btEAN13, "123456789012", "123456789012", btEAN13},
        {btEAN13, "1234567890128", "1234567890128", btInterleaved2of5},
        {btCode39, "123", "123", btCode39},
#if TARVIK_HAS_EAN8
        {btEAN8, "1234567", "1234567", btEAN8},
        {btEAN8, "12345670", "12345670", btInterleaved2of5},
        {btEAN8, "", "", btInterleaved2of5},
#endif
    };
    for (const Case& c : cases) {
        TBarcode b(nullptr);
        b.SetDigits(c.Type == btEAN13 ? "123456789012" :
#if TARVIK_HAS_EAN8
                    c.Type == btEAN8 ? "1234567" :
#endif
                                     c.Type == btCode39 ? "X" : "1");
        b.SetBarcodeType(c.Type);
        ASSERT_EQ(b.BarcodeType(), c.Type) << "set-up for " << c.Content;
        b.SetDigits(c.Content);
        EXPECT_EQ(b.Digits(), c.Stored) << c.Content;
        EXPECT_EQ(b.BarcodeType(), c.Result) << c.Content;
        ExpectInvariants(b, c.Content);
    }
}

TEST(Content, AssigningTheTypeCorrectsItAtOnce) {
    TBarcode b(nullptr);
    // The initial twelve zeros fit EAN-13 but not EAN-8.
    b.SetBarcodeType(btEAN13);
    EXPECT_EQ(b.BarcodeType(), btEAN13);
    EXPECT_EQ(b.BarStr().size(), 95u);
#if TARVIK_HAS_EAN8
    b.SetBarcodeType(btEAN8);
    EXPECT_EQ(b.BarcodeType(), btInterleaved2of5);
    b.SetDigits("1234567");
    b.SetBarcodeType(btEAN8);
    EXPECT_EQ(b.BarcodeType(), btEAN8);
    EXPECT_EQ(b.BarStr().size(), 67u);
#endif
    b.SetDigits("HELLO");
    b.SetBarcodeType(btInterleaved2of5);
    EXPECT_EQ(b.BarcodeType(), btCode39);
    // Digit content stays in Code 39 until the type is assigned.
    b.SetDigits("123");
    EXPECT_EQ(b.BarcodeType(), btCode39);
    EXPECT_EQ(b.BarStr().size(), 79u);
}

TEST(Content, EveryByteValue) {
    for (int v = 1; v < 256; ++v) {
        for (TBarcodeType t : {btInterleaved2of5, btCode39, btEAN13}) {
            TBarcode b(nullptr);
            b.SetBarcodeType(t);
            String one(1, static_cast<char>(v));
            b.SetDigits(one);
            ExpectInvariants(b, one);
            String mixed = "12" + one + "ab";
            b.SetDigits(mixed);
            ExpectInvariants(b, mixed);
            EXPECT_EQ(b.BarcodeType(), btCode39);
        }
    }
}

TEST(Content, RandomSequencesKeepTheInvariants) {
    std::mt19937 rng(7);
    TBarcode b(nullptr);
    for (int i = 0; i < 3000; ++i) {
        switch (rng() % 4) {
        case 0: b.SetBarcodeType(static_cast<TBarcodeType>(rng() % BarcodeTypeCount)); break;
        case 1: b.SetBarCaption(rng() % 2); break;
        default: {
            String s;
            bool digits = rng() % 2;
            for (int n = static_cast<int>(rng() % 16); n > 0; --n)
                s += digits ? static_cast<char>('0' + rng() % 10) : static_cast<char>(1 + rng() % 255);
            b.SetDigits(s);
            ExpectInvariants(b, s);
        }
        }
    }
}

TEST(Content, SameContentRunsThePathAgain) {
    TBarcode b(nullptr);
    b.SetDigits("12345");
    const String before = b.BarStr();
    b.SetDigits("12345");
    EXPECT_EQ(b.BarStr(), before);
    EXPECT_EQ(b.Digits(), "12345");
}
