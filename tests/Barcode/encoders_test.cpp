// The encoders against the published tables and against an independent encoder (zint).
#include <gtest/gtest.h>

#include <random>

#include "Barcode.h"
#include "support.h"

using namespace barcode;
using testing_support::RunCommand;

namespace {

// Module strings by runs: "B3E1" style is hard to read, so cases spell the modules out.
String Repeat(const String& s, int n) {
    String r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// zint's module dump of a symbol as a B/E string; its Code 39 is drawn 2:1, so with
// `wideIsThree` runs of two modules count as wide elements and become three.
String ZintModules(int symbology, const String& data, std::size_t modules, bool wideIsThree = false) {
    // The dump is hexadecimal text. Only its first line is read, since one row of a linear symbol
    // holds all its modules. If the command prints nothing, the result is an empty string, so the
    // comparison with a real symbol fails instead of passing unnoticed.
    auto r = RunCommand("zint -b " + std::to_string(symbology) + " --dump -d " + testing_support::Quote(data));
    String bits;
    for (char c : r.Out) {
        if (c == '\n')
            break;
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        // Characters that are not upper-case hex digits, such as spaces between groups, carry no
        // modules and are skipped.
        if (v < 0)
            continue;
        // Each hex digit gives four modules, highest bit first: 'A' is 1010 and becomes "BEBE".
        for (int b = 3; b >= 0; --b)
            bits += (v >> b) & 1 ? 'B' : 'E';
    }
    // Trailing padding of the last hex digit: the symbol ends with a bar.
    while (!bits.empty() && bits.back() == 'E')
        bits.pop_back();
    if (wideIsThree) {
        String out;
        for (std::size_t i = 0; i < bits.size();) {
            std::size_t j = i;
            while (j < bits.size() && bits[j] == bits[i])
                ++j;
            // A run of one module stays narrow and a longer one becomes exactly three, so "BBEB"
            // turns into "BBBEB". This holds only for symbols with two element widths; EAN runs
            // must not go through it.
            out.append(j - i == 1 ? 1 : 3, bits[i]);
            i = j;
        }
        bits = out;
    }
    (void)modules;
    return bits;
}

}  // namespace

// Checks the digit and character tables the encoders draw from, partly against literal patterns
// and partly through the rules that tie the patterns together, so that a wrong entry shows up here
// and not only as a wrong symbol.
TEST(Tables, EqualThePublishedOnes) {
    const char* itf[10] = {"00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010"};
    for (int d = 0; d < 10; ++d) {
        EXPECT_EQ(ITF[d].View(), itf[d]) << d;
        EXPECT_EQ(ITF[d].Length, 5);
    }
    EXPECT_EQ(C39[0].View(), "BEBEEEBBBEBBBEB");
    EXPECT_EQ(C39[10].View(), "BBBEBEBEEEBEBBB");
    EXPECT_EQ(C39[39].View(), "BEEEBEBBBEBBBEB");
    for (const auto& row : C39) {
        // Fifteen modules are six narrow elements of one and three wide ones of three. The ASSERT
        // stops the test before the loop below reads a row of another length.
        ASSERT_EQ(row.Length, 15);
        // Five bars and four spaces alternating, three of the nine wide.
        int elements = 0, wide = 0;
        for (std::size_t i = 0; i < 15;) {
            std::size_t j = i;
            while (j < 15 && row.Chars[j] == row.Chars[i])
                ++j;
            // Runs are counted from zero, so the even ones must be bars; a row therefore starts
            // and ends with a bar.
            EXPECT_EQ(row.Chars[i], elements % 2 == 0 ? 'B' : 'E');
            EXPECT_TRUE(j - i == 1 || j - i == 3);
            wide += j - i == 3;
            ++elements;
            i = j;
        }
        EXPECT_EQ(elements, 9);
        EXPECT_EQ(wide, 3);
    }
    EXPECT_EQ(EANA[0].View(), "EEEBBEB");
    EXPECT_EQ(EANA[9].View(), "EEEBEBB");
    EXPECT_EQ(EANB[0].View(), "EBEEBBB");
    EXPECT_EQ(EANB[9].View(), "EEBEBBB");
    EXPECT_EQ(EANC[0].View(), "BBBEEBE");
    EXPECT_EQ(EANC[9].View(), "BBBEBEE");
    // Only set A is spelled out, with 1 for a bar. Set C is its complement and set B is set C read
    // backwards: for 0, EEEBBEB gives BBBEEBE and then EBEEBBB.
    const char* setA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
    for (int d = 0; d < 10; ++d) {
        String a;
        for (char c : String(setA[d]))
            a += c == '1' ? 'B' : 'E';
        EXPECT_EQ(EANA[d].View(), a) << d;
        String c = a, b;
        for (char& ch : c)
            ch = ch == 'B' ? 'E' : 'B';
        b.assign(c.rbegin(), c.rend());
        EXPECT_EQ(EANC[d].View(), c) << d;
        EXPECT_EQ(EANB[d].View(), b) << d;
    }
}

TEST(Interleaved2of5, Cases) {
    // The first digit sets the bars and the second the spaces. With 1 as 10001 and 2 as 01001, the
    // element widths are 3,1 1,3 1,1 1,1 3,3, which makes 18 modules.
    const String pair12 = "BBBEBEEEBEBEBBBEEE";
    EXPECT_EQ(MakePair(1, 2), pair12);
    // Start and stop take 4 + 5 modules and each pair 18, so "123" as 0123 needs 45. Content of
    // odd length is expected to lose a leading 0 ("012" gives 12) or else to gain one ("5" gives
    // 05).
    struct Case {
        const char* Content;
        std::size_t Modules;
        const char* Encodes;  // the digits the symbol carries
    } cases[] = {{"", 9, ""},      {"0", 9, ""},          {"5", 27, "05"},   {"12", 27, "12"},
                 {"012", 27, "12"}, {"123", 45, "0123"},  {"0012", 45, "0012"},
                 {"000000000000", 117, "000000000000"},  {"1234567890123", 135, "01234567890123"}};
    for (const Case& c : cases) {
        String m = EncodeInterleaved2of5(c.Content);
        EXPECT_EQ(m.size(), c.Modules) << c.Content;
        String expected = "BEBE";
        String digits = c.Encodes;
        // Writing i + 1 < size keeps the empty case out of the loop; size() - 1 would wrap around
        // for an unsigned zero.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            expected += MakePair(digits[i] - '0', digits[i + 1] - '0');
        expected += "BBBEB";
        EXPECT_EQ(m, expected) << c.Content;
    }
    EXPECT_EQ(EncodeInterleaved2of5("12"), "BEBE" + pair12 + "BBBEB");
    EXPECT_THROW(EncodeInterleaved2of5("1A"), host::EConvertError);
}

TEST(Code39, Cases) {
    const String start = "BEEEBEBBBEBBBEB";
    const String a = "BBBEBEBEEEBEBBB";
    // Two 15-module guards and one gap make 31, and each character drawn adds 16. The sizes thus
    // show what is dropped: "A*B" has 63, room for two characters, and "abc" has 31, room for
    // none.
    struct Case {
        const char* Content;
        std::size_t Modules;
    } cases[] = {{"", 31}, {"***", 31}, {"  ", 31}, {"A", 47}, {"A B", 63}, {"A*B", 63}, {"#", 47},
                 {"123", 79}, {"abc", 31}, {"-.$/+%", 127}, {"\x01\x7f\xe9", 31}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeCode39(c.Content).size(), c.Modules) << c.Content;
    EXPECT_EQ(EncodeCode39("A"), start + "E" + a + "E" + start);
    EXPECT_EQ(EncodeCode39("#"), start + "E" + String(C39[38].View()) + "E" + start);
    EXPECT_EQ(EncodeCode39("A B"), EncodeCode39("AB"));
}

TEST(CheckDigits, Cases) {
    struct Case {
        const char* Content;
        const char* Digit;
    } ean13[] = {{"000000000000", "0"}, {"123456789012", "8"}, {"000000000001", "7"},
                 {"000000000010", "9"}, {"400638133393", "1"}, {"590123412345", "7"}};
    for (const Case& c : ean13)
        EXPECT_EQ(EAN13DV(c.Content), c.Digit) << c.Content;
    // Only the first twelve characters are read.
    EXPECT_EQ(EAN13DV("1234567890129"), "8");
    EXPECT_THROW(EAN13DV("12345678901"), host::EConvertError);
    EXPECT_THROW(EAN13DV("12345678901A"), host::EConvertError);
    // A named string is passed so that a change made to the argument by the call would be seen.
    const String content = "123456789012";
    EAN13DV(content);
    EXPECT_EQ(content, "123456789012");
#if TARVIK_HAS_EAN8
    Case ean8[] = {{"0000000", "0"}, {"5512345", "7"}, {"0000001", "7"}, {"0000010", "9"}, {"9638507", "4"}};
    for (const Case& c : ean8)
        EXPECT_EQ(EAN8DV(c.Content), c.Digit) << c.Content;
    EXPECT_THROW(EAN8DV("123456"), host::EConvertError);
#endif
}

TEST(EAN, LayoutOfZeros) {
    // All zeros give check digit 0, so both halves repeat one pattern: 3 + 42 + 5 + 42 + 3 = 95
    // modules. The leading digit is not drawn; being 0, it leaves all six left digits in set A.
    EXPECT_EQ(EncodeEAN13("000000000000"),
              "BEB" + Repeat("EEEBBEB", 6) + "EBEBE" + Repeat("BBBEEBE", 6) + "BEB");
#if TARVIK_HAS_EAN8
    EXPECT_EQ(EncodeEAN8("0000000"), "BEB" + Repeat("EEEBBEB", 4) + "EBEBE" + Repeat("BBBEEBE", 4) + "BEB");
#endif
    // A leading digit other than 0 uses set B for exactly three left digits, never the first.
    for (char lead = '1'; lead <= '9'; ++lead) {
        // With ones after the leading digit, every left pattern is either EANA[1] or EANB[1], so
        // counting the latter counts set B.
        String content = String(1, lead) + "11111111111";
        String m = EncodeEAN13(content);
        ASSERT_EQ(m.size(), 95u);
        // The centre guard follows three guard modules and six digits of seven, at 3 + 42 = 45.
        EXPECT_EQ(m.substr(45, 5), "EBEBE");
        int setB = 0;
        for (int k = 0; k < 6; ++k)
            setB += m.substr(3 + 7 * k, 7) == String(EANB[1].View());
        EXPECT_EQ(setB, 3) << lead;
        EXPECT_EQ(m.substr(3, 7), String(EANA[1].View())) << lead;
    }
}

// Every symbology against zint, on random content.
TEST(Encoders, AgreeWithAnIndependentEncoder) {
    // The fixed seed makes a failure repeatable. All contents come from this one generator in
    // turn, so adding or removing a draw changes every content after it.
    std::mt19937 rng(20261222);
    auto digits = [&](int n) {
        String s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    const String code39Chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%";
    for (int round = 0; round < 12; ++round) {
        String d12 = digits(12);
        EXPECT_EQ(EncodeEAN13(d12), ZintModules(13, d12, 95)) << d12;
        // The length is even, from 2 to 16, so no digit is added or dropped before the comparison.
        String itf = digits(2 + 2 * static_cast<int>(rng() % 8));
        EXPECT_EQ(EncodeInterleaved2of5(itf), ZintModules(3, itf, 0)) << itf;
        String c39;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 12); i < n; ++i)
            c39 += code39Chars[rng() % code39Chars.size()];
        EXPECT_EQ(EncodeCode39(c39), ZintModules(8, c39, 0, true)) << c39;
#if TARVIK_HAS_EAN8
        String d7 = digits(7);
        // The same symbology number as for EAN-13 is passed; the seven digits make zint draw the
        // short symbol.
        EXPECT_EQ(EncodeEAN8(d7), ZintModules(13, d7, 67)) << d7;
#endif
    }
}
