// UPC-A, UPC-E and the EAN-2 and EAN-5 add-ons against zint, read back by ZXing and zbar.
#include <gtest/gtest.h>

#include <algorithm>

#include "Encoders.h"
#include "UPC.h"
#include "linear_support.h"

using namespace barcode;
using namespace linear_testing;

namespace {

template <typename F>
String Modules(F encode, std::string_view content) {
    String modules;
    const TEncodeReport r = encode(content, modules);
    EXPECT_FALSE(r.Refused()) << content << ": " << r.Refusal;
    return modules;
}

String UPCA(std::string_view c) { return Modules(EncodeUPCA, c); }
String UPCE(std::string_view c) { return Modules(EncodeUPCE, c); }
String AddOn(std::string_view c) { return Modules(EncodeAddOn, c); }

// A UPC-E number of number system 0 or 1 in its zero-suppressed form, at random.
std::string RandomUPCE(TRandom& random) {
    for (;;) {
        std::string seven = random.Digits(1 + 6);
        if (seven[0] > '1')
            continue;
        if (SuppressUPCA(ExpandUPCE(seven)) == seven)
            return seven;
    }
}

// zint's row of a main symbol with an add-on: the main symbol's modules, the gap, the add-on's.
struct TWithAddOn {
    std::string Main, AddOn;
    int Gap = 0;
};
TWithAddOn Split(const std::string& row, std::size_t mainWidth) {
    TWithAddOn r;
    r.Main = row.substr(0, std::min(mainWidth, row.size()));
    const std::size_t addOn = row.find('B', mainWidth);
    if (addOn != std::string::npos) {
        r.Gap = static_cast<int>(addOn - mainWidth);
        r.AddOn = row.substr(addOn);
    }
    return r;
}

std::vector<std::string> Sorted(const std::string& zbar) {
    std::vector<std::string> r;
    std::size_t start = 0;
    while (start <= zbar.size()) {
        const std::size_t bar = std::min(zbar.find('|', start), zbar.size());
        r.push_back(zbar.substr(start, bar - start));
        start = bar + 1;
    }
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace

// ---- UPC-A -------------------------------------------------------------------------------------
TEST(UPCA, FullNumberAndRefusals) {
    struct Case {
        const char* Content;
        const char* Number;  // or the refusal
        const char* Note;
    };
    const Case cases[] = {
        {"03600029145", "036000291452", "check digit 2 added"},
        {"036000291452", "036000291452", "check digit 2 verified"},
        {"036000291453", "UPC-A 036000291453: check digit 3, expected 2", nullptr},
        {"0360002914", "UPC-A takes 11 digits, or 12 with the check digit, not 10", nullptr},
        {"0360002914520", "UPC-A takes 11 digits, or 12 with the check digit, not 13", nullptr},
        {"0360002914A", "UPC-A takes digits only, not 'A'", nullptr},
        {"03600 029145", "UPC-A takes digits only, not the space", nullptr},
        {"", "UPC-A takes 11 digits, or 12 with the check digit, not 0", nullptr},
    };
    for (const Case& c : cases) {
        String number = "kept", modules = "kept";
        const TEncodeReport r = UPCANumber(c.Content, number);
        const TEncodeReport e = EncodeUPCA(c.Content, modules);
        EXPECT_EQ(e.Refusal, r.Refusal) << c.Content;
        if (c.Note == nullptr) {
            EXPECT_EQ(r.Refusal, c.Number) << c.Content;
            EXPECT_EQ(number, "kept");
            EXPECT_EQ(modules, "kept");
        } else {
            EXPECT_EQ(number, c.Number) << c.Content;
            EXPECT_EQ(r.Notes, std::vector<String>{c.Note}) << c.Content;
            EXPECT_EQ(modules.size(), std::size_t{UPCAWidth});
        }
    }
    EXPECT_EQ(UPCACheckDigit("03600029145"), '2');
    EXPECT_THROW(UPCACheckDigit("0360002914"), host::EConvertError);
}

TEST(UPCA, ModulesEqualZint) {
    TRandom random(15420);
    std::vector<std::string> contents = {"03600029145", "01234567890", "00000000000", "99999999999", "12345678901"};
    for (int k = 0; k < 100; ++k)
        contents.push_back(random.Digits(11));
    const auto zint = ZintBars(34, contents);
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const String ours = UPCA(contents[k]);
        EXPECT_EQ(ours, zint[k]) << contents[k];
        // The same symbol as EAN-13 of the number with a leading zero.
        EXPECT_EQ(ours, Encode(btEAN13, "0" + contents[k])) << contents[k];
    }
}

// ---- UPC-E -------------------------------------------------------------------------------------
TEST(UPCE, ExpandsToTheUPCAItStandsFor) {
    struct Case {
        const char* UPCE;
        const char* UPCA;
    };
    // One of each rule of the zero suppression, by the last of the six digits.
    const Case cases[] = {
        {"0123450", "01200000345"}, {"0123451", "01210000345"}, {"1123452", "11220000345"}, {"0123453", "01230000045"},
        {"0123454", "01234000005"}, {"0123455", "01234500005"}, {"1654329", "16543200009"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandUPCE(c.UPCE), c.UPCA) << c.UPCE;
        EXPECT_EQ(SuppressUPCA(c.UPCA), c.UPCE) << c.UPCE;
    }
    EXPECT_EQ(SuppressUPCA("03600029145"), "");  // the item number takes more than the zeros
    EXPECT_EQ(SuppressUPCA("21200000345"), "");  // number system 2 has no UPC-E
    EXPECT_THROW(ExpandUPCE("2123450"), host::EConvertError);
    EXPECT_THROW(ExpandUPCE("012345"), host::EConvertError);
}

// Every UPC-E number of number system 0: its UPC-A suppresses back to a zero-suppressed form,
// the number itself exactly when it is in that form. The forms are 300000 with a last digit 0-2,
// 70000 with 3 (third digit 3-9), 90000 with 4 (fourth digit 1-9) and 450000 with 5-9 (fifth
// digit 1-9).
TEST(UPCE, ZeroSuppressionRoundTrips) {
    int canonical = 0;
    for (int n = 0; n < 1000000; ++n) {
        const std::string seven = host::Format("0%06d", n);
        const String upca = ExpandUPCE(seven);
        const String back = SuppressUPCA(upca);
        ASSERT_FALSE(back.empty()) << seven;
        ASSERT_EQ(ExpandUPCE(back), upca) << seven;
        canonical += back == seven ? 1 : 0;
    }
    EXPECT_EQ(canonical, 300000 + 70000 + 90000 + 450000);
}

TEST(UPCE, FullNumberAndRefusals) {
    struct Case {
        const char* Content;
        const char* Number;  // or the refusal
        const char* Note;
    };
    const Case cases[] = {
        {"0123456", "01234565", "check digit 5 added"},
        {"01234565", "01234565", "check digit 5 verified"},
        {"1123456", "11234562", "check digit 2 added"},
        {"01234566", "UPC-E 01234566: check digit 6, expected 5", nullptr},
        {"2123456", "UPC-E has number systems 0 and 1 only, not 2", nullptr},
        {"0120034",
         "UPC-E 0120034 is not zero-suppressed as the standard writes it: the UPC-A 012000000034 it "
         "stands for is UPC-E 01200304",
         nullptr},
        {"0122403",
         "UPC-E 0122403 is not zero-suppressed as the standard writes it: the UPC-A 012200000407 it "
         "stands for is UPC-E 01204027",
         nullptr},
        {"123456", "UPC-E takes 7 digits (the number system, 0 or 1, and six), or 8 with the check digit, not 6",
         nullptr},
        {"012345A", "UPC-E takes digits only, not 'A'", nullptr},
    };
    for (const Case& c : cases) {
        String number = "kept", modules = "kept";
        const TEncodeReport r = UPCENumber(c.Content, number);
        EXPECT_EQ(EncodeUPCE(c.Content, modules).Refusal, r.Refusal) << c.Content;
        if (c.Note == nullptr) {
            EXPECT_EQ(r.Refusal, c.Number) << c.Content;
            EXPECT_EQ(number, "kept");
            EXPECT_EQ(modules, "kept");
        } else {
            EXPECT_EQ(number, c.Number) << c.Content;
            EXPECT_EQ(r.Notes, std::vector<String>{c.Note}) << c.Content;
            EXPECT_EQ(modules.size(), std::size_t{UPCEWidth});
        }
    }
    EXPECT_EQ(UPCECheckDigit("0123456"), '5');
}

TEST(UPCE, ModulesEqualZint) {
    TRandom random(1542);
    std::vector<std::string> contents = {"0123456", "0123450", "1123453", "0654329", "1000001"};
    for (int k = 0; k < 100; ++k)
        contents.push_back(RandomUPCE(random));
    const auto zint = ZintBars(37, contents);
    for (std::size_t k = 0; k < contents.size(); ++k)
        EXPECT_EQ(UPCE(contents[k]), zint[k]) << contents[k];
}

TEST(UPC, ReadByZxingAndZbar) {
    TRandom random(4242);
    std::vector<std::string> numbers;
    std::vector<String> symbols;
    for (int k = 0; k < 40; ++k) {
        String number;
        const std::string upca = random.Digits(11);
        ASSERT_FALSE(UPCANumber(upca, number).Refused());
        const String modules = UPCA(upca);
        EXPECT_EQ(ZxingRead(modules, ZXing::BarcodeFormat::UPCA).text(), number);
        numbers.push_back("UPC-A:" + number);
        symbols.push_back(modules);

        const std::string upce = RandomUPCE(random);
        ASSERT_FALSE(UPCENumber(upce, number).Refused());
        const String e = UPCE(upce);
        EXPECT_EQ(ZxingRead(e, ZXing::BarcodeFormat::UPCE).text(), number);
        // zbar reads UPC-E of number system 0 only (zint's of number system 1 neither).
        if (number[0] == '0') {
            numbers.push_back("UPC-E:" + number);
            symbols.push_back(e);
        }
    }
    const auto zbar = ZbarRead(symbols, "-Sdisable -Sean13.enable -Supca.enable -Supce.enable");
    for (std::size_t k = 0; k < numbers.size(); ++k)
        EXPECT_EQ(zbar[k], numbers[k]);
}

// ---- Add-ons -----------------------------------------------------------------------------------
TEST(AddOn, RefusalsAndWidths) {
    String modules = "kept";
    EXPECT_EQ(EncodeAddOn("123", modules).Refusal, "an add-on takes 2 digits (EAN-2) or 5 (EAN-5), not 3");
    EXPECT_EQ(EncodeAddOn("1A", modules).Refusal, "an add-on takes digits only, not 'A'");
    EXPECT_EQ(EncodeAddOn("", modules).Refusal, "an add-on takes 2 digits (EAN-2) or 5 (EAN-5), not 0");
    EXPECT_EQ(modules, "kept");
    EXPECT_EQ(AddOn("12").size(), std::size_t{AddOnWidth(2)});
    EXPECT_EQ(AddOn("51495").size(), std::size_t{AddOnWidth(5)});
    EXPECT_EQ(EAN5CheckDigit("51495"), '2');  // 3 * (5 + 4 + 5) + 9 * (1 + 9) = 132
    EXPECT_EQ(EAN5CheckDigit("24816"), '3');  // 3 * (2 + 8 + 6) + 9 * (4 + 1) = 93
}

// zint's rows of EAN-13, UPC-A, UPC-E and EAN-8 with an add-on: the main symbol, a gap in the
// standard's range, and the add-on's modules equal to ours.
TEST(AddOn, ModulesEqualZintBesideEveryMainSymbol) {
    struct Main {
        int Symbology;
        std::string Digits;
        std::size_t Width;
        String Modules;
    };
    const Main mains[] = {
        {13, "978020137962", 95, Encode(btEAN13, "978020137962")},
        {34, "03600029145", 95, UPCA("03600029145")},
        {37, "0123456", 51, UPCE("0123456")},
        {13, "9638507", 67, Encode(btEAN8, "9638507")},
    };
    TRandom random(52);
    std::vector<std::string> addOns = {"12", "00", "99", "51495", "00000", "90000", "24816"};
    for (int k = 0; k < 30; ++k)
        addOns.push_back(random.Digits(k % 2 == 0 ? 2 : 5));
    for (const Main& m : mains) {
        std::vector<std::string> contents;
        contents.reserve(addOns.size());
        for (const std::string& a : addOns)
            contents.push_back(m.Digits + "+" + a);
        const auto zint = ZintBars(m.Symbology, contents);
        for (std::size_t k = 0; k < addOns.size(); ++k) {
            const TWithAddOn z = Split(zint[k], m.Width);
            EXPECT_EQ(z.Main, m.Modules) << contents[k];
            EXPECT_EQ(z.AddOn, AddOn(addOns[k])) << contents[k];
            EXPECT_GE(z.Gap, AddOnGapMin) << contents[k];
            EXPECT_LE(z.Gap, AddOnGapMax) << contents[k];
        }
    }
}

// The add-on beside EAN-13 and UPC-A, at the smallest gap, the one to draw and 10 modules: both
// scanners read the main number and the add-on's.
TEST(AddOn, ReadBesideTheMainSymbolByZxingAndZbar) {
    TRandom random(25);
    std::vector<String> symbols;
    std::vector<std::string> zbarExpected;
    for (int k = 0; k < 24; ++k) {
        const bool upca = k % 2 != 0;
        // An EAN-13 number of a leading zero is a UPC-A number, and zbar says so: none here.
        const std::string digits = upca ? random.Digits(11) : std::to_string(random.Between(1, 9)) + random.Digits(11);
        String number;
        if (upca)
            UPCANumber(digits, number);
        else
            number = digits + EAN13DV(digits);
        const String main = upca ? UPCA(digits) : Encode(btEAN13, digits);
        const std::string addOn = random.Digits(k % 4 < 2 ? 2 : 5);
        const int gaps[] = {AddOnGapMin, AddOnGap, 10};
        const String modules = main + String(static_cast<std::size_t>(gaps[k % 3]), 'E') + AddOn(addOn);
        const ZXing::Result r = ZxingRead(modules, upca ? ZXing::BarcodeFormat::UPCA : ZXing::BarcodeFormat::EAN13,
                                          ZXing::EanAddOnSymbol::Require);
        EXPECT_EQ(r.text(), number + " " + addOn) << k;
        symbols.push_back(modules);
        zbarExpected.push_back(String(upca ? "UPC-A:" : "EAN-13:") + number + "|" +
                               (addOn.size() == 2 ? "EAN-2:" : "EAN-5:") + addOn);
    }
    const auto zbar = ZbarRead(symbols, "-Sdisable -Supca.enable -Sean13.enable -Sean2.enable -Sean5.enable");
    for (std::size_t k = 0; k < symbols.size(); ++k)
        EXPECT_EQ(Sorted(zbar[k]), Sorted(zbarExpected[k])) << zbarExpected[k];
}
