// The pattern tables of the four symbologies, exported from the package with C names.
#include <array>
#include <string_view>

#include "Encoders.h"

namespace {

using barcode::TShortString;

template <std::size_t N>
constexpr TShortString<N> Counted(std::string_view s) {
    TShortString<N> r{};
    r.Length = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size() && i < N; ++i)
        r.Chars[i] = s[i];
    return r;
}

// Code 39 characters as nine element widths, bar first, 1 = wide (ISO/IEC 16388, table 1).
// A narrow element is one module and a wide one three.
constexpr std::array<std::string_view, 44> Code39Widths = {
    "000110100", "100100001", "001100001", "101100000", "000110001",  // 0 1 2 3 4
    "100110000", "001110000", "000100101", "100100100", "001100100",  // 5 6 7 8 9
    "100001001", "001001001", "101001000", "000011001", "100011000",  // A B C D E
    "001011000", "000001101", "100001100", "001001100", "000011100",  // F G H I J
    "100000011", "001000011", "101000010", "000010011", "100010010",  // K L M N O
    "001010010", "000000111", "100000110", "001000110", "000010110",  // P Q R S T
    "110000001", "011000001", "111000000", "010010001", "110010000",  // U V W X Y
    "011010000",                                                      // Z
    "010000101",  // -
    "110000100",  // .
    "011000100",  // space
    "010010100",  // * (start and stop)
    "010101000",  // $
    "010100010",  // /
    "010001010",  // +
    "000101010",  // %
};

constexpr TShortString<15> Code39Modules(std::string_view widths) {
    TShortString<15> r{};
    std::size_t n = 0;
    for (std::size_t e = 0; e < widths.size(); ++e) {
        char c = e % 2 == 0 ? 'B' : 'E';
        int w = widths[e] == '1' ? 3 : 1;
        for (int k = 0; k < w && n < 15; ++k)
            r.Chars[n++] = c;
    }
    r.Length = static_cast<std::uint8_t>(n);
    return r;
}

constexpr std::array<TShortString<15>, 44> MakeC39() {
    std::array<TShortString<15>, 44> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = Code39Modules(Code39Widths[i]);
    return t;
}

// EAN/UPC number set A, the left-half odd-parity patterns (ISO/IEC 15420, table 1); sets C and
// B follow from it: C is A with bars and spaces exchanged, B is C read backwards.
constexpr std::array<std::string_view, 10> SetA = {
    "EEEBBEB",  // 0
    "EEBBEEB",  // 1
    "EEBEEBB",  // 2
    "EBBBBEB",  // 3
    "EBEEEBB",  // 4
    "EBBEEEB",  // 5
    "EBEBBBB",  // 6
    "EBBBEBB",  // 7
    "EBBEBBB",  // 8
    "EEEBEBB",  // 9
};

constexpr TShortString<7> Inverted(std::string_view s) {
    TShortString<7> r{};
    r.Length = 7;
    for (std::size_t i = 0; i < 7; ++i)
        r.Chars[i] = s[i] == 'B' ? 'E' : 'B';
    return r;
}

constexpr TShortString<7> Reversed(TShortString<7> s) {
    TShortString<7> r{};
    r.Length = 7;
    for (std::size_t i = 0; i < 7; ++i)
        r.Chars[i] = s.Chars[6 - i];
    return r;
}

constexpr auto C39Table = MakeC39();
static_assert(C39Table[0].View() == "BEBEEEBBBEBBBEB");
static_assert(C39Table[10].View() == "BBBEBEBEEEBEBBB");
static_assert(C39Table[39].View() == "BEEEBEBBBEBBBEB");
static_assert(Inverted(SetA[0]).View() == "BBBEEBE" && Inverted(SetA[9]).View() == "BBBEBEE");
static_assert(Reversed(Inverted(SetA[0])).View() == "EBEEBBB" && Reversed(Inverted(SetA[9])).View() == "EEBEBBB");

constexpr bool EveryWidthHasThreeWide() {
    for (auto w : Code39Widths) {
        int wide = 0;
        for (char c : w)
            wide += c == '1';
        if (w.size() != 9 || wide != 3)
            return false;
    }
    return true;
}
static_assert(EveryWidthHasThreeWide());

}  // namespace

extern "C" {

// Interleaved 2 of 5 digits as five element widths, 1 = wide (ISO/IEC 16390, table 1).
const TShortString<5> ITF[10] = {
    Counted<5>("00110"),  // 0
    Counted<5>("10001"),  // 1
    Counted<5>("01001"),  // 2
    Counted<5>("11000"),  // 3
    Counted<5>("00101"),  // 4
    Counted<5>("10100"),  // 5
    Counted<5>("01100"),  // 6
    Counted<5>("00011"),  // 7
    Counted<5>("10010"),  // 8
    Counted<5>("01010"),  // 9
};

const TShortString<15> C39[44] = {
    C39Table[0],  C39Table[1],  C39Table[2],  C39Table[3],  C39Table[4],  C39Table[5],  C39Table[6],
    C39Table[7],  C39Table[8],  C39Table[9],  C39Table[10], C39Table[11], C39Table[12], C39Table[13],
    C39Table[14], C39Table[15], C39Table[16], C39Table[17], C39Table[18], C39Table[19], C39Table[20],
    C39Table[21], C39Table[22], C39Table[23], C39Table[24], C39Table[25], C39Table[26], C39Table[27],
    C39Table[28], C39Table[29], C39Table[30], C39Table[31], C39Table[32], C39Table[33], C39Table[34],
    C39Table[35], C39Table[36], C39Table[37], C39Table[38], C39Table[39], C39Table[40], C39Table[41],
    C39Table[42], C39Table[43],
};

#define TARVIK_SET(f) f(SetA[0]), f(SetA[1]), f(SetA[2]), f(SetA[3]), f(SetA[4]), \
                      f(SetA[5]), f(SetA[6]), f(SetA[7]), f(SetA[8]), f(SetA[9])
#define TARVIK_A(s) Counted<7>(s)
#define TARVIK_B(s) Reversed(Inverted(s))
#define TARVIK_C(s) Inverted(s)

const TShortString<7> EANA[10] = {TARVIK_SET(TARVIK_A)};
const TShortString<7> EANB[10] = {TARVIK_SET(TARVIK_B)};
const TShortString<7> EANC[10] = {TARVIK_SET(TARVIK_C)};

#undef TARVIK_SET
#undef TARVIK_A
#undef TARVIK_B
#undef TARVIK_C
}
