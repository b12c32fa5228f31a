// ITF-14 against zint, read back by ZXing and zbar.
#include <gtest/gtest.h>

#include "ITF14.h"
#include "linear_support.h"

using namespace barcode;
using namespace linear_testing;

TEST(ITF14, FullNumberAndRefusals) {
    struct Case {
        const char* Content;
        const char* Number;  // or the refusal
        const char* Note;
    };
    const Case cases[] = {
        {"1540014128876", "15400141288763", "check digit 3 added"},
        {"15400141288763", "15400141288763", "check digit 3 verified"},
        {"15400141288761", "ITF-14 15400141288761: check digit 1, expected 3", nullptr},
        {"154001412887", "ITF-14 takes 13 digits, or 14 with the check digit, not 12", nullptr},
        {"1540014128876-", "ITF-14 takes digits only, not '-'", nullptr},
    };
    for (const Case& c : cases) {
        String number = "kept", modules = "kept";
        const TEncodeReport r = ITF14Number(c.Content, number);
        EXPECT_EQ(EncodeITF14(c.Content, modules).Refusal, r.Refusal) << c.Content;
        if (c.Note == nullptr) {
            EXPECT_EQ(r.Refusal, c.Number) << c.Content;
            EXPECT_EQ(number, "kept");
            EXPECT_EQ(modules, "kept");
        } else {
            EXPECT_EQ(number, c.Number) << c.Content;
            EXPECT_EQ(r.Notes, std::vector<String>{c.Note}) << c.Content;
        }
    }
    EXPECT_EQ(ITF14CheckDigit("1540014128876"), '3');
    EXPECT_THROW(ITF14CheckDigit("154001412887"), host::EConvertError);
}

// zint's ITF-14 without its bearer bars, and both scanners reading ours.
TEST(ITF14, ModulesEqualZintAndScannersReadThem) {
    TRandom random(14);
    std::vector<std::string> contents = {"1540014128876", "0000000000000", "9999999999999"};
    for (int k = 0; k < 60; ++k)
        contents.push_back(random.Digits(13));
    const auto zint = ZintBars(89, contents);
    std::vector<String> symbols;
    for (std::size_t k = 0; k < contents.size(); ++k) {
        String modules, number;
        ASSERT_FALSE(EncodeITF14(contents[k], modules).Refused());
        ITF14Number(contents[k], number);
        EXPECT_EQ(modules, zint[k]) << contents[k];
        EXPECT_EQ(ZxingRead(modules, ZXing::BarcodeFormat::ITF).text(), number) << contents[k];
        symbols.push_back(modules);
    }
    const auto zbar = ZbarRead(symbols, "-Sdisable -Si25.enable");
    for (std::size_t k = 0; k < contents.size(); ++k) {
        String number;
        ITF14Number(contents[k], number);
        EXPECT_EQ(zbar[k], "I2/5:" + number) << contents[k];
    }
}
