// The symbologies' one home: names, correction, the report of an encoding and full numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "Barcode.h"
#include "Symbology.h"

namespace {

using namespace barcode;

TEST(Symbology, TableAndNamesAgree) {
    ASSERT_EQ(Symbologies().size(), static_cast<std::size_t>(BarcodeTypeCount));
    for (int i = 0; i < BarcodeTypeCount; ++i) {
        const TSymbology& s = SymbologyOf(static_cast<TBarcodeType>(i));
        EXPECT_EQ(static_cast<int>(s.Type), i);
        EXPECT_STREQ(s.Name, BarcodeTypeNames[i]);
        EXPECT_EQ(SymbologyNamed(s.Name), &s);
        EXPECT_EQ(SymbologyNamed(s.ShortName), &s);
    }
    EXPECT_EQ(SymbologyNamed("ITF"), &SymbologyOf(btInterleaved2of5));
    EXPECT_EQ(SymbologyNamed("c39"), &SymbologyOf(btCode39));
    EXPECT_EQ(SymbologyNamed("Code39"), &SymbologyOf(btCode39));
    EXPECT_EQ(SymbologyNamed("BTEAN13"), &SymbologyOf(btEAN13));
    EXPECT_EQ(SymbologyNamed("ean"), nullptr);
    EXPECT_EQ(SymbologyNamed(""), nullptr);
}

// The control's correction, as the control applies it and as the report tells it.
TEST(Symbology, CorrectionOfTheFour) {
    struct TCase {
        TBarcodeType Asked;
        const char* Content;
        TBarcodeType Made;
    };
    const TCase cases[] = {
        {btInterleaved2of5, "", btInterleaved2of5},
        {btEAN13, "", btInterleaved2of5},
        {btCode39, "", btCode39},
        {btEAN13, "abc", btCode39},
        {btEAN13, "12a3", btCode39},
        {btInterleaved2of5, "12 34", btCode39},
        {btEAN13, "\xe9", btCode39},
        {btEAN13, "123456789012", btEAN13},
        {btEAN13, "1234567890128", btInterleaved2of5},
        {btCode39, "123", btCode39},
#if TARVIK_HAS_EAN8
        {btEAN8, "1234567", btEAN8},
        {btEAN8, "12345670", btInterleaved2of5},
        {btEAN8, "000000000000", btInterleaved2of5},
#endif
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Content);
        EXPECT_EQ(Correct(c.Asked, c.Content).Type, c.Made);
        EXPECT_EQ(ReportEncoding(c.Asked, c.Content).Made, c.Made);
        // The control ends where the report says.
        TBarcode control(nullptr);
        control.SetDigits(c.Content);
        control.SetBarcodeType(c.Asked);
        EXPECT_EQ(control.BarcodeType(), c.Made);
        EXPECT_EQ(control.Digits(), ReportEncoding(c.Asked, c.Content).Content);
    }
}

TEST(Symbology, ReportNamesEachChange) {
    struct TCase {
        TBarcodeType Asked;
        const char* Content;
        std::vector<TChangeKind> Kinds;
        const char* Text;  // a part of the report's text
        bool Faithful;
    };
    const TCase cases[] = {
        {btEAN13, "123456789012", {}, "", true},
        {btEAN13, "12345", {TChangeKind::Switched, TChangeKind::ZeroAdded}, "cannot be encoded as btEAN13; encoded as btInterleaved2of5", false},
        {btInterleaved2of5, "012", {TChangeKind::ZeroDropped}, "the leading zero of '012' is dropped", true},
        {btInterleaved2of5, "123", {TChangeKind::ZeroAdded}, "a zero is put in front of '123'", true},
        {btCode39, "abc", {TChangeKind::UpperCased}, "Code 39 has no lower-case letters: 'abc' is encoded as 'ABC'", true},
        {btCode39, "A<B~<", {TChangeKind::Skipped}, "Code 39 has no pattern for '<' '~'; skipped", false},
        {btCode39, "A\x01\x7f", {TChangeKind::Skipped}, "no pattern for \\x01 \\x7F", false},
        {btCode39, "A\xe9", {TChangeKind::OutsideASCII}, "bytes outside ASCII (\\xE9)", false},
        {btCode39, "A B", {TChangeKind::Skipped}, "no pattern for space", false},
        {btEAN13, "a\x1b[2J", {TChangeKind::Switched, TChangeKind::UpperCased, TChangeKind::Skipped}, "'A\\x1B[2J'", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Content);
        const TEncodingReport r = ReportEncoding(c.Asked, c.Content);
        std::vector<TChangeKind> kinds;
        for (const TChange& change : r.Changes)
            kinds.push_back(change.Kind);
        EXPECT_EQ(kinds, c.Kinds) << r.Text();
        EXPECT_NE(r.Text().find(c.Text), String::npos) << r.Text();
        EXPECT_EQ(r.Faithful(), c.Faithful) << r.Text();
        // A message never carries a control character of the content.
        for (unsigned char ch : r.Text())
            EXPECT_TRUE(ch >= 32 && ch < 127) << r.Text();
    }
}

TEST(Symbology, FullNumbers) {
    EXPECT_EQ(TakeFullNumber(btEAN13, "4006381333931").State, TFullNumber::Right);
    EXPECT_EQ(TakeFullNumber(btEAN13, "4006381333931").Data, "400638133393");
    const TFullNumber wrong = TakeFullNumber(btEAN13, "4006381333932");
    EXPECT_EQ(wrong.State, TFullNumber::Wrong);
    EXPECT_EQ(wrong.Message(), "the check digit of 400638133393 is 1, not 2 (give 4006381333931, or the 12 digits without it)");
    EXPECT_EQ(TakeFullNumber(btEAN13, "400638133393").State, TFullNumber::NotFull);
    EXPECT_EQ(TakeFullNumber(btEAN13, "40063813339A").State, TFullNumber::NotFull);
    EXPECT_EQ(TakeFullNumber(btInterleaved2of5, "4006381333931").State, TFullNumber::NotFull);
    EXPECT_EQ(TakeFullNumber(btCode39, "12345670").State, TFullNumber::NotFull);
#if TARVIK_HAS_EAN8
    EXPECT_EQ(TakeFullNumber(btEAN8, "12345670").State, TFullNumber::Right);
    EXPECT_EQ(TakeFullNumber(btEAN8, "12345671").Expected, "0");
#else
    EXPECT_EQ(TakeFullNumber(btEAN13, "12345670").State, TFullNumber::NotFull);
#endif
}

}  // namespace
