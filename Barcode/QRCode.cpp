// QR Code, model 2, from ISO/IEC 18004.
//
// One symbol goes: the segments of the fewest bits (a dynamic program over the modes for the
// version class that first holds them), the smallest version that holds them, the data codewords,
// the Reed-Solomon blocks interleaved, the codewords laid along the version's walk, the eight
// masks evaluated, the best one written out. The matrix is kept as packed rows and packed
// columns (bit x of a row's words is column x), so that the penalty rules run on whole words: a
// run, a block or a finder-like pattern along the columns is the same word operations over
// successive rows, and along the rows over successive columns. The eight masked symbols sit side
// by side in the lanes of vectors, so that each operation judges all eight at once.
#include "QRCode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ReedSolomonGF256.h"
#include "Vectors.h"

namespace barcode {

namespace {

using u64 = std::uint64_t;
// The eight masked symbols are made and judged at once: a word of the packed rows or columns is
// eight lanes, lane m that word under mask m. Every operation below is the same on each lane, so
// the compiler turns each into one to four vector instructions.
typedef u64 TLanes __attribute__((vector_size(64), aligned(8)));  // NOLINT: a vector type needs typedef
constexpr int Lanes = 8;

constexpr int MaxVersion = 40;
constexpr int MaxSide = QRSide(MaxVersion);    // 177
constexpr int MaxWords = (MaxSide + 63) / 64;  // 64-bit words of a packed row of the largest symbol
constexpr int MaxCodewords = 3706;             // version 40
constexpr int Pad = 4;                         // light rows around a packed matrix: the quiet zone

// ---- Tables ----------------------------------------------------------------------------------
// Error correction codewords per block and the number of blocks, per level (L, M, Q, H) and
// version (index 0 unused): ISO/IEC 18004 Table 9. A version's blocks differ in length by one data
// codeword at most: the shorter ones come first.
constexpr std::array<std::array<std::uint8_t, 41>, 4> kCheckPerBlock = {{
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<std::uint8_t, 41>, 4> kBlockCount = {{
    {0, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

// The rows and columns of the alignment patterns' centres (Annex E); 0 ends a list.
constexpr std::array<std::array<std::uint8_t, 7>, 41> kAlignment = {{
    {},
    {},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170},
}};

constexpr int AlignmentCount(int version) {
    int k = 0;
    while (k < 7 && kAlignment[static_cast<std::size_t>(version)][static_cast<std::size_t>(k)] != 0)
        ++k;
    return k;
}

// The modules left for codewords: the symbol less its finders with their separators, timing
// patterns, format and version information, the dark module and the alignment patterns (those on
// a timing pattern share five of its modules).
constexpr int DataModules(int version) {
    const int n = QRSide(version), k = AlignmentCount(version);
    int modules = n * n - 3 * 64 - 2 * (n - 16) - 31;
    if (k > 0)
        modules -= 25 * (k * k - 3) - 10 * (k - 2);
    if (version >= 7)
        modules -= 36;
    return modules;
}
constexpr int Codewords(int version) { return DataModules(version) / 8; }
constexpr int CheckCodewords(int level, int version) {
    return kCheckPerBlock[static_cast<std::size_t>(level)][static_cast<std::size_t>(version)] *
           kBlockCount[static_cast<std::size_t>(level)][static_cast<std::size_t>(version)];
}
constexpr int DataCodewords(int level, int version) { return Codewords(version) - CheckCodewords(level, version); }

constexpr bool TablesHold() {
    for (int v = 1; v <= MaxVersion; ++v) {
        // The alignment centres: from 6 to the side less 7, at even steps, the same from the second on.
        const int k = AlignmentCount(v);
        const auto& a = kAlignment[static_cast<std::size_t>(v)];
        if (v >= 2 && (k != v / 7 + 2 || a[0] != 6 || a[static_cast<std::size_t>(k) - 1] != QRSide(v) - 7))
            return false;
        for (int i = 2; i < k; ++i)
            if (a[static_cast<std::size_t>(i)] - a[static_cast<std::size_t>(i) - 1] != a[2] - a[1] ||
                (a[static_cast<std::size_t>(i)] & 1) != 0)
                return false;
        for (int level = 0; level < 4; ++level) {
            // Every block keeps more data codewords than half its check codewords, the most a
            // level corrects, and the levels keep their order.
            const int blocks = kBlockCount[static_cast<std::size_t>(level)][static_cast<std::size_t>(v)];
            const int check = kCheckPerBlock[static_cast<std::size_t>(level)][static_cast<std::size_t>(v)];
            if (Codewords(v) / blocks - check <= check / 2 - 1)
                return false;
            if (level > 0 && DataCodewords(level, v) >= DataCodewords(level - 1, v))
                return false;
            if (v > 1 && DataCodewords(level, v) <= DataCodewords(level, v - 1))
                return false;
        }
    }
    return true;
}
static_assert(TablesHold());
static_assert(Codewords(1) == 26 && DataModules(2) % 8 == 7 && Codewords(40) == MaxCodewords);
static_assert(DataCodewords(0, 1) == 19 && DataCodewords(3, 1) == 9 && DataCodewords(0, 40) == 2956 &&
              DataCodewords(1, 40) == 2334 && DataCodewords(2, 40) == 1666 && DataCodewords(3, 40) == 1276);

// ---- Segments --------------------------------------------------------------------------------
enum TMode : std::uint8_t { Byte, Alphanumeric, Numeric };

// Mode indicators.
constexpr unsigned kNumericIndicator = 0x1, kAlphanumericIndicator = 0x2, kByteIndicator = 0x4;
constexpr unsigned kEciIndicator = 0x7, kFnc1FirstIndicator = 0x5;
constexpr int kUtf8Eci = 26;

// The three classes of versions that share the lengths of the character count indicators.
constexpr std::array<int, 3> kClassLast = {9, 26, 40};
constexpr int VersionClass(int version) { return version <= 9 ? 0 : version <= 26 ? 1 : 2; }
// Character count indicator bits per class and mode (byte, alphanumeric, numeric).
constexpr std::array<std::array<int, 3>, 3> kCountBits = {{{8, 9, 10}, {16, 11, 12}, {16, 13, 14}}};

// A segment longer than its count indicator can say would take more bits than the class's largest
// symbol holds (a digit takes at least 10/3 bits, an alphanumeric character 11/2, a byte 8), so
// the fewest bits never need one: the content does not fit the class instead.
constexpr bool CountsSuffice() {
    for (int c = 0; c < 3; ++c) {
        const long capacity = 8L * DataCodewords(0, kClassLast[static_cast<std::size_t>(c)]);
        const auto& bits = kCountBits[static_cast<std::size_t>(c)];
        if ((1L << bits[Byte]) * 8 <= capacity || (1L << bits[Alphanumeric]) * 11 <= capacity * 2 ||
            (1L << bits[Numeric]) * 10 <= capacity * 3)
            return false;
    }
    return true;
}
static_assert(CountsSuffice());
// The longest content: digits in one numeric segment of version 40-L (3 digits in 10 bits).
static_assert(QRMaxContentLength == (8 * DataCodewords(0, 40) - 4 - 14) * 3 / 10);

// The 45 characters of alphanumeric mode, in the order of their values.
constexpr char kAlphanumericSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
static_assert(sizeof kAlphanumericSet - 1 == 45);
constexpr int kPercentValue = 38;

// Per byte: bit 0 a digit, bit 1 alphanumeric; and its alphanumeric value.
constexpr std::uint8_t kDigit = 1, kAlnum = 2;
struct TCharTables {
    std::array<std::uint8_t, 256> Class{};
    std::array<std::uint8_t, 256> Value{};
};
constexpr TCharTables kChars = [] {
    TCharTables t{};
    for (int v = 0; v < 45; ++v) {
        const auto c = static_cast<unsigned char>(kAlphanumericSet[v]);
        t.Class[c] = static_cast<std::uint8_t>(kAlnum | (v < 10 ? kDigit : 0));
        t.Value[c] = static_cast<std::uint8_t>(v);
    }
    return t;
}();
constexpr unsigned char kGS = 0x1D;

// ---- Masks -----------------------------------------------------------------------------------
// Whether mask `m` darkens (inverts) the module at row i, column j.
constexpr bool MaskInverts(int m, int i, int j) {
    switch (m) {
    case 0:
        return (i + j) % 2 == 0;
    case 1:
        return i % 2 == 0;
    case 2:
        return j % 3 == 0;
    case 3:
        return (i + j) % 3 == 0;
    case 4:
        return (i / 2 + j / 3) % 2 == 0;
    case 5:
        return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
        return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// ---- Format and version information ----------------------------------------------------------
// The remainder of `value` * x^degree by the generator, over GF(2).
constexpr unsigned BchRemainder(unsigned value, unsigned generator, int degree) {
    unsigned r = value << degree;
    for (int bit = 31; bit >= degree; --bit)
        if ((r >> bit) & 1U)
            r ^= generator << (bit - degree);
    return r;
}
// The 15 format bits of a level and mask: the level's two bits (L 01, M 00, Q 11, H 10), the mask,
// the BCH(15,5) check, XORed with 101010000010010 so that they are never all light.
constexpr unsigned FormatBits(int level, int mask) {
    constexpr std::array<unsigned, 4> kLevelBits = {1, 0, 3, 2};
    const unsigned data = (kLevelBits[static_cast<std::size_t>(level)] << 3) | static_cast<unsigned>(mask);
    return ((data << 10) | BchRemainder(data, 0x537, 10)) ^ 0x5412;
}
static_assert(FormatBits(1, 5) == 0x40CE);  // M, mask 5: 100000011001110
constexpr auto kFormatBits = [] {
    std::array<std::array<unsigned, 8>, 4> t{};
    for (int level = 0; level < 4; ++level)
        for (int mask = 0; mask < 8; ++mask)
            t[static_cast<std::size_t>(level)][static_cast<std::size_t>(mask)] = FormatBits(level, mask);
    return t;
}();
// The 18 version bits of versions 7 and up: the version and its BCH(18,6) check.
constexpr unsigned VersionBits(int version) {
    return (static_cast<unsigned>(version) << 12) | BchRemainder(static_cast<unsigned>(version), 0x1F25, 12);
}
static_assert(VersionBits(7) == 0x07C94);  // 000111110010010100

// ---- A version's layout ----------------------------------------------------------------------
// What every symbol of a version shares, made once: the function patterns, where the data goes,
// and the walk of the codewords' bits, as bit positions in the packed rows and columns.
struct TLayout {
    int Side = 0;
    int Words = 0;  // 64-bit words a packed row takes
    int Codewords = 0;
    // Packed rows (Side rows of Words words) and packed columns: the dark function modules, and
    // the modules that carry data (and are masked).
    std::array<u64, MaxSide * MaxWords> FunctionRows{}, DataRows{}, FunctionColumns{}, DataColumns{};
    // The walk: bit k of the codewords goes to row bit WalkRows[k] and column bit WalkColumns[k]
    // (y * 64 * Words + x, and x * 64 * Words + y).
    std::vector<std::uint16_t> WalkRows, WalkColumns;
    // Where each codeword goes when its bits fill two neighbouring columns, as most do: in phase,
    // bit 2i at (X, y + i d) and bit 2i+1 at (X - 1, y + i d), four rows from y; a bit out of phase
    // (after a column of a function pattern took one module of a pair), bit 2i at (X - 1, y + i d)
    // and bit 2i+1 at (X, y + (i + 1) d), five rows. d is -1 upward, 1 downward; Top the top row.
    // Irregular ones (at a turn, around a function pattern) follow the walk bit by bit. A regular
    // one is laid as two-bit fields into its rows (each row's two modules, the bit of X the higher)
    // from the word at Row on (its first row: the bottom one upward, the top one downward), and
    // as two nibbles into its columns: the even bits' at EvenShift of the word Even, the odd
    // bits' likewise, each in the order of the rows from the top.
    struct TPlace {
        enum : std::uint8_t { Irregular, InPhaseDown, InPhaseUp, OutOfPhaseDown, OutOfPhaseUp };
        std::uint8_t Kind = Irregular;
        std::uint8_t RowShift = 0, EvenShift = 0, OddShift = 0;
        std::uint16_t Row = 0, Even = 0, Odd = 0;
    };
    std::vector<TPlace> Places;
    // The format information: row 8 holds 16 of its 30 modules and column 8 holds 15, given per
    // level and mask ([4 * mask + level]) as the words of line 8 of the rows and of the columns;
    // the others lie one a line: format bit Bit at bit Position of the rows (or columns).
    std::array<std::array<u64, MaxWords>, 32> FormatRow8{}, FormatColumn8{};
    struct TFormatBit {
        std::uint16_t Position = 0;
        std::uint8_t Bit = 0;
    };
    std::array<TFormatBit, 14> FormatRowBits{};
    std::array<TFormatBit, 15> FormatColumnBits{};
};

std::unique_ptr<TLayout> BuildLayout(int version) {
    auto layout = std::make_unique<TLayout>();
    TLayout& l = *layout;
    const int n = QRSide(version);
    l.Side = n;
    l.Words = (n + 63) / 64;
    std::vector<std::uint8_t> function(static_cast<std::size_t>(n * n)), dark(static_cast<std::size_t>(n * n));
    auto at = [n](int x, int y) {
        const int index = y * n + x;
        return static_cast<std::size_t>(index);
    };
    auto set = [&](int x, int y, bool d) {
        function[at(x, y)] = 1;
        dark[at(x, y)] = d ? 1 : 0;
    };
    // Finder patterns with their light separators.
    for (const auto& [cx, cy] : {std::pair{3, 3}, std::pair{n - 4, 3}, std::pair{3, n - 4}})
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= n || y >= n)
                    continue;
                const int ring = std::max(std::abs(dx), std::abs(dy));
                set(x, y, ring != 2 && ring != 4);
            }
    // Alignment patterns, but those on a finder.
    const int k = AlignmentCount(version);
    const auto& centres = kAlignment[static_cast<std::size_t>(version)];
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == k - 1) || (i == k - 1 && j == 0))
                continue;
            const int cx = centres[static_cast<std::size_t>(i)], cy = centres[static_cast<std::size_t>(j)];
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    set(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    // Timing patterns, between the separators.
    for (int i = 8; i < n - 8; ++i) {
        set(6, i, i % 2 == 0);
        set(i, 6, i % 2 == 0);
    }
    // Format information, written per mask: bits 0-7 down column 8 and along row 8 from the right;
    // bits 8-14 along row 8 to the left edge and up column 8 from the bottom. The dark module.
    std::array<std::pair<int, int>, 30> format{};
    for (int i = 0; i < 15; ++i) {
        format[static_cast<std::size_t>(i)] = i < 6    ? std::pair{8, i}
                                              : i < 8  ? std::pair{8, i + 1}
                                              : i == 8 ? std::pair{7, 8}
                                                       : std::pair{14 - i, 8};
        format[static_cast<std::size_t>(i) + 15] = i < 8 ? std::pair{n - 1 - i, 8} : std::pair{8, n - 15 + i};
    }
    for (const auto& [x, y] : format)
        set(x, y, false);
    set(8, n - 8, true);
    // Version information: bit i at column n-11 + i%3, row i/3 beside the top right finder, and
    // transposed beside the bottom left one.
    if (version >= 7) {
        const unsigned bits = VersionBits(version);
        for (int i = 0; i < 18; ++i) {
            const bool d = ((bits >> i) & 1U) != 0;
            set(n - 11 + i % 3, i / 3, d);
            set(i / 3, n - 11 + i % 3, d);
        }
    }
    const int stride = 64 * l.Words;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int rowWord = y * l.Words + x / 64, columnWord = x * l.Words + y / 64;
            const auto row = static_cast<std::size_t>(rowWord), column = static_cast<std::size_t>(columnWord);
            const u64 rowBit = u64{1} << (x % 64), columnBit = u64{1} << (y % 64);
            if (function[at(x, y)] == 0) {
                l.DataRows[row] |= rowBit;
                l.DataColumns[column] |= columnBit;
            } else if (dark[at(x, y)] != 0) {
                l.FunctionRows[row] |= rowBit;
                l.FunctionColumns[column] |= columnBit;
            }
        }
    for (int rowsOrColumns = 0; rowsOrColumns < 2; ++rowsOrColumns) {
        std::size_t single = 0;
        for (std::size_t i = 0; i < format.size(); ++i) {
            // The line and the position along it, in the rows or in the columns.
            const int line = rowsOrColumns == 0 ? format[i].second : format[i].first;
            const int along = rowsOrColumns == 0 ? format[i].first : format[i].second;
            const auto bit = static_cast<std::uint8_t>(i % 15);
            if (line == 8) {
                auto& words = rowsOrColumns == 0 ? l.FormatRow8 : l.FormatColumn8;
                for (int level = 0; level < 4; ++level)
                    for (int mask = 0; mask < 8; ++mask)
                        if (((FormatBits(level, mask) >> bit) & 1U) != 0)
                            words[static_cast<std::size_t>(mask) * 4 + static_cast<std::size_t>(level)]
                                 [static_cast<std::size_t>(along) / 64] |= u64{1} << (along % 64);
            } else {
                const TLayout::TFormatBit one{static_cast<std::uint16_t>(line * stride + along), bit};
                if (rowsOrColumns == 0)
                    l.FormatRowBits.at(single++) = one;
                else
                    l.FormatColumnBits.at(single++) = one;
            }
        }
        if (single != (rowsOrColumns == 0 ? l.FormatRowBits.size() : l.FormatColumnBits.size()))
            throw std::logic_error("the QR Code format information is misplaced");
    }
    // The walk: two columns at a time from the right edge, up and down in turn, the right column of
    // the pair first, stepping over the vertical timing pattern; function modules are skipped.
    l.WalkRows.reserve(static_cast<std::size_t>(DataModules(version)));
    l.WalkColumns.reserve(static_cast<std::size_t>(DataModules(version)));
    bool upward = true;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int step = 0; step < n; ++step) {
            const int y = upward ? n - 1 - step : step;
            for (int x = right; x >= right - 1; --x)
                if (function[at(x, y)] == 0) {
                    l.WalkRows.push_back(static_cast<std::uint16_t>(y * stride + x));
                    l.WalkColumns.push_back(static_cast<std::uint16_t>(x * stride + y));
                }
        }
        upward = !upward;
    }
    if (static_cast<int>(l.WalkRows.size()) != DataModules(version))
        throw std::logic_error("the QR Code layout lost modules");
    l.Codewords = Codewords(version);
    // A codeword is regular when it follows one of the two patterns above with both columns in one
    // word of a row and each column's four rows in one word of a column.
    l.Places.resize(static_cast<std::size_t>(l.Codewords));
    for (int c = 0; c < l.Codewords; ++c) {
        auto xy = [&](int index) {
            const int bit = l.WalkRows[static_cast<std::size_t>(c) * 8 + static_cast<std::size_t>(index)];
            return std::pair{bit % stride, bit / stride};
        };
        for (int phase = 0; phase < 2; ++phase) {
            const int x = xy(0).first + phase, y = xy(0).second;
            const int d = xy(2).second - y;
            bool regular = (d == 1 || d == -1) && x % 64 != 0 && x < n;
            for (int i = 0; i < 4 && regular; ++i)
                regular = xy(2 * i) == std::pair{x - phase, y + i * d} &&
                          xy(2 * i + 1) == std::pair{x - 1 + phase, y + (i + phase) * d};
            const bool up = d < 0;
            const int top = std::min(y, y + (3 + phase) * d);
            const int evenTop = top + (up ? phase : 0), oddTop = top + (up ? 0 : phase);
            if (regular && evenTop / 64 == (evenTop + 3) / 64 && oddTop / 64 == (oddTop + 3) / 64) {
                TLayout::TPlace& place = l.Places[static_cast<std::size_t>(c)];
                place.Kind = static_cast<std::uint8_t>(TLayout::TPlace::InPhaseDown + 2 * phase + (up ? 1 : 0));
                place.Row = static_cast<std::uint16_t>((up ? top + 3 + phase : top) * l.Words + (x - 1) / 64);
                place.RowShift = static_cast<std::uint8_t>((x - 1) % 64);
                place.Even = static_cast<std::uint16_t>((x - phase) * l.Words + evenTop / 64);
                place.EvenShift = static_cast<std::uint8_t>(evenTop % 64);
                place.Odd = static_cast<std::uint16_t>((x - 1 + phase) * l.Words + oddTop / 64);
                place.OddShift = static_cast<std::uint8_t>(oddTop % 64);
                break;
            }
        }
    }
    return layout;
}

const TLayout& Layout(int version) {
    static std::array<std::once_flag, MaxVersion + 1> once;
    static std::array<std::unique_ptr<TLayout>, MaxVersion + 1> layouts;
    std::call_once(once[static_cast<std::size_t>(version)],
                   [version] { layouts[static_cast<std::size_t>(version)] = BuildLayout(version); });
    return *layouts[static_cast<std::size_t>(version)];
}

// The encoders of every block length the versions use, made on first use.
const TReedSolomonGF256& CheckEncoder(int count) {
    static const auto encoders = [] {
        static constexpr TGF256 field(0x11D);
        std::array<std::unique_ptr<TReedSolomonGF256>, 31> all;
        for (const auto& level : kCheckPerBlock)
            for (std::size_t v = 1; v < level.size(); ++v)
                if (!all[level[v]])
                    all[level[v]] = std::make_unique<TReedSolomonGF256>(field, level[v], 0);
        return all;
    }();
    return *encoders[static_cast<std::size_t>(count)];
}

}  // namespace

// ---- Workspace -------------------------------------------------------------------------------
// Nothing here needs a value before a symbol writes it, so a new workspace is not cleared.
struct TQRWorkspace {
    // The dynamic program: per character, per state, the state before it (bit 3: a new segment).
    std::array<std::uint8_t, static_cast<std::size_t>(QRMaxContentLength) * 6> Back;
    std::array<std::uint8_t, QRMaxContentLength> Modes;             // the mode of each character
    std::array<std::uint8_t, MaxCodewords> Data;                    // data codewords, then their check codewords
    std::array<std::uint8_t, MaxCodewords> Sequence;                // the interleaved codewords
    std::array<u64, MaxSide * MaxWords> PlacedRows, PlacedColumns;  // the data before masking
    // The eight masked symbols, rows and columns, with Pad light lines before and after.
    TLanes Rows[(MaxSide + 2 * Pad) * MaxWords], Columns[(MaxSide + 2 * Pad) * MaxWords];
};

void TQRWorkspaceDelete::operator()(TQRWorkspace* workspace) const { delete workspace; }

TQRWorkspacePtr MakeQRWorkspace() { return TQRWorkspacePtr(new TQRWorkspace); }

namespace {

// ---- The segments of the fewest bits ---------------------------------------------------------
// States of the dynamic program after a character: in a byte segment; in an alphanumeric
// segment with an odd or even count so far; in a numeric segment with a count of 1, 2 or 0 modulo 3.
// What a character adds to a segment follows from the count before it: a digit 4, 3, 3 bits in
// turn (1, 2, 3 digits take 4, 7, 10), an alphanumeric character 6, 5 (1, 2 take 6, 11), a byte 8.
enum TState : std::uint8_t { SByte, SAlnumOdd, SAlnumEven, SNum1, SNum2, SNum0, StateCount };
constexpr std::array<TMode, StateCount> kStateMode = {Byte, Alphanumeric, Alphanumeric, Numeric, Numeric, Numeric};
constexpr std::uint32_t kInfinite = 1U << 28;
constexpr std::uint8_t kNewSegment = 8;

// The alphanumeric characters a content byte stands for: 1, or 2 for a GS1 content's literal
// '%'; 0 for none. In GS1 content the GS byte is the FNC1 '%'.
constexpr int AlnumUnitsOf(unsigned char c, bool gs1) {
    if (gs1 && c == kGS)
        return 1;
    if ((kChars.Class[c] & kAlnum) == 0)
        return 0;
    return gs1 && c == '%' ? 2 : 1;
}
// The same as a table, [gs1][byte], and the sixths of a bit each byte takes at least (see below).
struct TUnitTables {
    std::array<std::array<std::uint8_t, 256>, 2> Units{}, Sixths{};
};
constexpr TUnitTables kUnits = [] {
    TUnitTables t{};
    for (int gs1 = 0; gs1 < 2; ++gs1)
        for (unsigned c = 0; c < 256; ++c) {
            const int units = AlnumUnitsOf(static_cast<unsigned char>(c), gs1 != 0);
            t.Units[static_cast<std::size_t>(gs1)][c] = static_cast<std::uint8_t>(units);
            t.Sixths[static_cast<std::size_t>(gs1)][c] = static_cast<std::uint8_t>((kChars.Class[c] & kDigit) != 0 ? 20
                                                                                   : units > 0 ? 33 * units
                                                                                               : 48);
        }
    return t;
}();
inline int AlnumUnits(unsigned char c, bool gs1) { return kUnits.Units[gs1 ? 1 : 0][c]; }

// A lower bound of the bits of any segmentation, without headers: 10/3 a digit, 11/2 an
// alphanumeric character, 8 a byte (in sixths of a bit).
int BitsAtLeast(std::string_view content, bool gs1) {
    long sixths = 0;
    const auto& table = kUnits.Sixths[gs1 ? 1 : 0];
    for (const char ch : content)
        sixths += table[static_cast<unsigned char>(ch)];
    return static_cast<int>(std::min<long>((sixths + 5) / 6, kInfinite));  // kInfinite: far past any symbol
}

struct TSegmentation {
    std::uint32_t Bits = kInfinite;  // without the ECI and FNC1 headers
    std::uint8_t Last = SByte;       // the state after the last character
};

// Runs the dynamic program for a version class, leaving in `back` the way to each state.
TSegmentation Segment(std::string_view content, bool gs1, int versionClass, std::uint8_t* back) {
    const auto& countBits = kCountBits[static_cast<std::size_t>(versionClass)];
    const std::uint32_t headerByte = 4 + countBits[Byte], headerAlnum = 4 + countBits[Alphanumeric],
                        headerNum = 4 + countBits[Numeric];
    // The states' costs. A state that cannot be reached costs kInfinite or a little more: a
    // content adds at most 11 bits a character, so it never comes near a real cost nor overflows.
    std::uint32_t byte = kInfinite, odd = kInfinite, even = kInfinite, num1 = kInfinite, num2 = kInfinite,
                  num0 = kInfinite;
    std::uint32_t best = 0;  // the best way to the character before, from which a segment starts
    std::uint8_t from = SByte;
    const std::uint8_t fresh = kNewSegment;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto c = static_cast<unsigned char>(content[i]);
        std::uint8_t* b = back + i * StateCount;
        const std::uint8_t started = fresh | from;
        // A segment goes on where it can: on equal bits that keeps one header.
        const std::uint32_t byteOn = byte + 8, byteNew = best + headerByte + 8;
        b[SByte] = byteOn <= byteNew ? std::uint8_t{SByte} : started;
        const std::uint32_t nextByte = std::min(byteOn, byteNew);
        std::uint32_t nextOdd = kInfinite, nextEven = kInfinite;
        const int units = AlnumUnits(c, gs1);
        if (units == 1) {
            const std::uint32_t on = even + 6, fresher = best + headerAlnum + 6;
            b[SAlnumOdd] = on <= fresher ? std::uint8_t{SAlnumEven} : started;
            nextOdd = std::min(on, fresher);
            nextEven = odd + 5;
            b[SAlnumEven] = SAlnumOdd;
        } else if (units == 2) {
            nextOdd = odd + 11;
            b[SAlnumOdd] = SAlnumOdd;
            const std::uint32_t on = even + 11, fresher = best + headerAlnum + 11;
            b[SAlnumEven] = on <= fresher ? std::uint8_t{SAlnumEven} : started;
            nextEven = std::min(on, fresher);
        }
        std::uint32_t nextNum1 = kInfinite, nextNum2 = kInfinite, nextNum0 = kInfinite;
        if ((kChars.Class[c] & kDigit) != 0) {
            const std::uint32_t on = num0 + 4, fresher = best + headerNum + 4;
            b[SNum1] = on <= fresher ? std::uint8_t{SNum0} : started;
            nextNum1 = std::min(on, fresher);
            nextNum2 = num1 + 3;
            b[SNum2] = SNum1;
            nextNum0 = num2 + 3;
            b[SNum0] = SNum2;
        }
        byte = nextByte;
        odd = nextOdd;
        even = nextEven;
        num1 = nextNum1;
        num2 = nextNum2;
        num0 = nextNum0;
        best = byte;
        from = SByte;
        auto take = [&](std::uint32_t cost, std::uint8_t state) {
            from = cost < best ? state : from;
            best = std::min(best, cost);
        };
        take(odd, SAlnumOdd);
        take(even, SAlnumEven);
        take(num1, SNum1);
        take(num2, SNum2);
        take(num0, SNum0);
    }
    return {content.empty() ? 0 : best, from};
}

// Follows `back` from the last state and writes each character's mode.
void TraceModes(std::size_t size, const std::uint8_t* back, std::uint8_t state, std::uint8_t* modes) {
    for (std::size_t i = size; i-- > 0;) {
        modes[i] = kStateMode[state];
        state = back[i * StateCount + state] & 7U;
    }
}

// Whether the content is valid UTF-8 with a byte of 0x80 or more: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8BeyondAscii(std::string_view s) {
    bool beyond = false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        beyond = true;
        int more = 0;
        unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - p <= more || p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xC0U) != 0x80)
                return false;
        p += more + 1;
    }
    return beyond;
}

// ---- Bits ------------------------------------------------------------------------------------
class TBitWriter {
public:
    explicit TBitWriter(std::uint8_t* out) : FOut(out) {}
    // Appends the `count` (at most 24) low bits of value, highest first.
    void Put(unsigned value, int count) {
        FAccumulator = (FAccumulator << count) | value;
        FPending += count;
        while (FPending >= 8) {
            FPending -= 8;
            FOut[FBytes++] = static_cast<std::uint8_t>(FAccumulator >> FPending);
        }
    }
    int Bits() const { return 8 * FBytes + FPending; }
    int Bytes() const { return FBytes; }
    // Completes the last byte with zeros.
    void Flush() {
        if (FPending > 0)
            Put(0, 8 - FPending);
    }

private:
    std::uint8_t* FOut;
    u64 FAccumulator = 0;
    int FPending = 0;
    int FBytes = 0;
};

// Writes one segment: its mode indicator, its count and its characters.
void PutSegment(TBitWriter& out, std::string_view s, TMode mode, bool gs1, int versionClass) {
    const int countBits = kCountBits[static_cast<std::size_t>(versionClass)][mode];
    switch (mode) {
    case Numeric: {
        out.Put(kNumericIndicator, 4);
        out.Put(static_cast<unsigned>(s.size()), countBits);
        std::size_t i = 0;
        for (; i + 3 <= s.size(); i += 3)
            out.Put(static_cast<unsigned>((s[i] - '0') * 100 + (s[i + 1] - '0') * 10 + (s[i + 2] - '0')), 10);
        if (s.size() - i == 2)
            out.Put(static_cast<unsigned>((s[i] - '0') * 10 + (s[i + 1] - '0')), 7);
        else if (s.size() - i == 1)
            out.Put(static_cast<unsigned>(s[i] - '0'), 4);
        break;
    }
    case Alphanumeric: {
        unsigned count = 0;
        for (const char ch : s)
            count += static_cast<unsigned>(AlnumUnits(static_cast<unsigned char>(ch), gs1));
        out.Put(kAlphanumericIndicator, 4);
        out.Put(count, countBits);
        int pending = -1;  // the first value of a pair
        auto put = [&](int value) {
            if (pending < 0) {
                pending = value;
            } else {
                out.Put(static_cast<unsigned>(pending * 45 + value), 11);
                pending = -1;
            }
        };
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (gs1 && c == kGS) {
                put(kPercentValue);
            } else {
                put(kChars.Value[c]);
                if (gs1 && c == '%')
                    put(kPercentValue);
            }
        }
        if (pending >= 0)
            out.Put(static_cast<unsigned>(pending), 6);
        break;
    }
    case Byte:
        out.Put(kByteIndicator, 4);
        out.Put(static_cast<unsigned>(s.size()), countBits);
        for (const char ch : s)
            out.Put(static_cast<unsigned char>(ch), 8);
        break;
    }
}

// ---- Masks side by side ----------------------------------------------------------------------
// (TLanes: the eight masked symbols side by side.)

[[gnu::always_inline]] inline void Load(TLanes& lanes, const std::array<u64, Lanes>& values) {
    std::memcpy(&lanes, values.data(), sizeof lanes);
}

// Per-lane counts of set bits, summed over many words: each word's count is formed byte by byte
// (no byte exceeds 8), 31 of them summed in the bytes before the bytes are added up.
class TBitCount {
public:
    // At most 31 words between two flushes.
    [[gnu::always_inline]] void Add(const TLanes& bits) {
        TLanes x = bits - ((bits >> 1) & 0x5555555555555555ULL);
        x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
        FBytes += (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    }
    [[gnu::always_inline]] void Flush() {
        TLanes b = (FBytes & 0x00FF00FF00FF00FFULL) + ((FBytes >> 8) & 0x00FF00FF00FF00FFULL);
        b = (b & 0x0000FFFF0000FFFFULL) + ((b >> 16) & 0x0000FFFF0000FFFFULL);
        FTotal += (b & 0xFFFFFFFFULL) + (b >> 32);
        FBytes = TLanes{};
    }
    [[gnu::always_inline]] std::array<u64, Lanes> Total() {
        Flush();
        std::array<u64, Lanes> total{};
        std::memcpy(total.data(), &FTotal, sizeof FTotal);
        return total;
    }

private:
    TLanes FBytes{}, FTotal{};
};

// What the rules count, per lane. The loops add at most 3 words a line to each count and flush
// them every 8 lines and at their end.
struct TCounts {
    TBitCount Runs, RunStarts, Finders, Blocks, Dark;
    [[gnu::always_inline]] void Flush() {
        Runs.Flush();
        RunStarts.Flush();
        Finders.Flush();
        Blocks.Flush();
        Dark.Flush();
    }
    [[gnu::always_inline]] void FlushEvery8(int line) {
        if ((line & 7) == 7)
            Flush();
    }
};

// ---- Penalty ---------------------------------------------------------------------------------
// The penalty rules, on the symbol packed both ways: Words words a line, each array with Pad
// light lines before its first and after its last, `lines` pointing at line 0.
//
// Along each line (rows in the packed columns, columns in the packed rows, so both directions run
// as the same word operations over successive lines):
//  - a run of 5 + i modules of one colour: 3 + i. With s the modules equal to the line before,
//    four equal in a row mark each module from the fifth of a run on (i + 1 of them) and the
//    first of those marks a run (2 more).
//  - dark, light, dark, dark, dark, light, dark with 4 light modules before it, and the same with
//    4 after it (outside the symbol, the quiet zone is light): 40 each.
// And once:
//  - each 2 x 2 block of one colour: 3 (a block of m x n counts (m - 1)(n - 1) such blocks).
//  - the dark modules' share off 50 % by k whole steps of 5 %: 10 k.
template <int Words>
[[gnu::always_inline]] inline void CountLines(const TLanes* lines, int n, const u64* valid, TCounts& counts) {
    for (int w = 0; w < Words; ++w) {
        const u64 v = valid[w];
        const TLanes* p = lines + w;
        TLanes s1{}, s2{}, s3{}, s4{};
        TLanes previous = p[0];
        for (int i = 1; i < n; ++i) {
            const TLanes current = p[i * Words];
            const TLanes s = ~(current ^ previous) & v;
            const TLanes five = s & s1 & s2 & s3;
            counts.Runs.Add(five);
            counts.RunStarts.Add(five & ~s4);
            s4 = s3;
            s3 = s2;
            s2 = s1;
            s1 = s;
            previous = current;
            counts.FlushEvery8(i);
        }
        counts.Flush();
        for (int i = 0; i + 7 <= n; ++i) {
            const TLanes core = p[i * Words] & ~p[(i + 1) * Words] & p[(i + 2) * Words] & p[(i + 3) * Words] &
                                p[(i + 4) * Words] & ~p[(i + 5) * Words] & p[(i + 6) * Words];
            counts.Finders.Add(core &
                               ~(p[(i - 1) * Words] | p[(i - 2) * Words] | p[(i - 3) * Words] | p[(i - 4) * Words]));
            counts.Finders.Add(core &
                               ~(p[(i + 7) * Words] | p[(i + 8) * Words] | p[(i + 9) * Words] | p[(i + 10) * Words]));
            counts.FlushEvery8(i);
        }
        counts.Flush();
    }
}

template <int Words>
[[gnu::always_inline]] inline void CountBlocks(const TLanes* rows, int n, const u64* validPairs, TCounts& counts) {
    for (int i = 0; i < n; ++i) {
        const TLanes* a = rows + i * Words;
        for (int w = 0; w < Words; ++w)
            counts.Dark.Add(a[w]);
        if (i + 1 == n)
            break;
        const TLanes* b = a + Words;
        TLanes same[Words];
        for (int w = 0; w < Words; ++w)
            same[w] = ~(a[w] ^ b[w]);
        for (int w = 0; w < Words; ++w) {
            const TLanes nextA = w + 1 < Words ? a[w + 1] << 63 : TLanes{};
            const TLanes nextSame = w + 1 < Words ? same[w + 1] << 63 : TLanes{};
            const TLanes across = ~(a[w] ^ ((a[w] >> 1) | nextA));
            counts.Blocks.Add(same[w] & ((same[w] >> 1) | nextSame) & across & validPairs[w]);
        }
        counts.FlushEvery8(i);
    }
}

// The penalties of the eight masks.
template <int Words>
[[gnu::always_inline]] inline std::array<int, Lanes> Penalties(const TLanes* rows, const TLanes* columns, int n) {
    std::array<u64, Words> valid{}, validPairs{};  // the modules of a line; those with one after them
    for (int w = 0; w < Words; ++w) {
        const int bits = std::clamp(n - 64 * w, 0, 64);
        valid[w] = bits == 64 ? ~u64{0} : (u64{1} << bits) - 1;
        const int pairs = std::clamp(n - 1 - 64 * w, 0, 64);
        validPairs[w] = pairs == 64 ? ~u64{0} : (u64{1} << pairs) - 1;
    }
    TCounts counts;
    CountLines<Words>(rows, n, valid.data(), counts);
    CountLines<Words>(columns, n, valid.data(), counts);
    CountBlocks<Words>(rows, n, validPairs.data(), counts);
    const std::array<u64, Lanes> runs = counts.Runs.Total(), starts = counts.RunStarts.Total(),
                                 finders = counts.Finders.Total(), blocks = counts.Blocks.Total(),
                                 dark = counts.Dark.Total();
    const int total = n * n;
    std::array<int, Lanes> penalties{};
    for (int m = 0; m < Lanes; ++m) {
        const auto k = static_cast<std::size_t>(m);
        const int d = static_cast<int>(dark[k]);
        penalties[k] = static_cast<int>(runs[k] + 2 * starts[k] + 40 * finders[k] + 3 * blocks[k]) +
                       10 * (std::abs(20 * d - 10 * total) / total);
    }
    return penalties;
}

// ---- Masking ---------------------------------------------------------------------------------
// Every mask repeats after 12 rows and 12 columns, so a line's pattern is that of its line
// modulo 12: [line % 12][word][mask] for the packed rows and for the packed columns.
using TMaskLanes = std::array<std::array<std::array<u64, Lanes>, MaxWords>, 12>;
constexpr TMaskLanes MaskLanes(bool columns) {
    TMaskLanes p{};
    for (int m = 0; m < Lanes; ++m)
        for (int line = 0; line < 12; ++line)
            for (int x = 0; x < 64 * MaxWords; ++x)
                if (columns ? MaskInverts(m, x, line) : MaskInverts(m, line, x))
                    p[static_cast<std::size_t>(line)][static_cast<std::size_t>(x / 64)][static_cast<std::size_t>(m)] |=
                        u64{1} << (x % 64);
    return p;
}
constexpr TMaskLanes kMaskRows = MaskLanes(false);
constexpr TMaskLanes kMaskColumns = MaskLanes(true);

// Lays the eight masked symbols into `out` (rows or columns): the function patterns, the format
// information of the level and each mask, the data XOR each mask where data goes.
template <int Words>
[[gnu::always_inline]] inline void ComposeLanes(int n, const u64* function, const u64* data, const u64* placed,
                                                const TMaskLanes& masks, const std::array<u64, MaxWords>* format8,
                                                const TLayout::TFormatBit* singles, std::size_t singleCount, int level,
                                                TLanes* out) {
    for (int i = 0, line = 0; i < n; ++i, line = line == 11 ? 0 : line + 1)
        for (int w = 0; w < Words; ++w) {
            const int k = i * Words + w;
            TLanes pattern;
            Load(pattern, masks[static_cast<std::size_t>(line)][static_cast<std::size_t>(w)]);
            out[k] = function[k] | (placed[k] ^ (pattern & data[k]));
        }
    const std::array<unsigned, Lanes>& bits = kFormatBits[static_cast<std::size_t>(level)];
    for (int w = 0; w < Words; ++w) {
        std::array<u64, Lanes> line8{};
        for (std::size_t m = 0; m < Lanes; ++m)
            line8[m] = format8[m * 4 + static_cast<std::size_t>(level)][static_cast<std::size_t>(w)];
        TLanes lanes;
        Load(lanes, line8);
        out[8 * Words + w] |= lanes;
    }
    for (std::size_t j = 0; j < singleCount; ++j) {
        std::array<u64, Lanes> one{};
        for (std::size_t m = 0; m < Lanes; ++m)
            one[m] = u64{(bits[m] >> singles[j].Bit) & 1U} << (singles[j].Position & 63U);
        TLanes lanes;
        Load(lanes, one);
        out[singles[j].Position >> 6] |= lanes;
    }
}

// Makes the eight masked symbols' rows, and with `judge` their columns, and returns the mask of
// the lowest penalty (the first of equal ones) or, without `judge`, 0.
template <int Words>
[[gnu::always_inline]] inline int ComposeAndJudge(const TLayout& l, TQRWorkspace& ws, int level, bool judge) {
    const int n = l.Side;
    TLanes* const rows = ws.Rows + Pad * Words;
    TLanes* const columns = ws.Columns + Pad * Words;
    ComposeLanes<Words>(n, l.FunctionRows.data(), l.DataRows.data(), ws.PlacedRows.data(), kMaskRows,
                        l.FormatRow8.data(), l.FormatRowBits.data(), l.FormatRowBits.size(), level, rows);
    if (!judge)
        return 0;
    ComposeLanes<Words>(n, l.FunctionColumns.data(), l.DataColumns.data(), ws.PlacedColumns.data(), kMaskColumns,
                        l.FormatColumn8.data(), l.FormatColumnBits.data(), l.FormatColumnBits.size(), level, columns);
    const std::array<int, Lanes> penalties = Penalties<Words>(rows, columns, n);
    return static_cast<int>(std::min_element(penalties.begin(), penalties.end()) - penalties.begin());
}

using TMaskFunction = int (*)(const TLayout&, TQRWorkspace&, int, bool);

template <int Words>
int MasksPortable(const TLayout& l, TQRWorkspace& ws, int level, bool judge) {
    return ComposeAndJudge<Words>(l, ws, level, judge);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <int Words>
[[gnu::target("avx2")]] int MasksAvx2(const TLayout& l, TQRWorkspace& ws, int level, bool judge) {
    return ComposeAndJudge<Words>(l, ws, level, judge);
}
template <int Words>
[[gnu::target("avx512f")]] int MasksAvx512(const TLayout& l, TQRWorkspace& ws, int level, bool judge) {
    return ComposeAndJudge<Words>(l, ws, level, judge);
}
#endif

// The same code, built for the widest vectors the processor has.
TMaskFunction MaskFunction(int words) {
    using TAll = std::array<TMaskFunction, MaxWords>;
    static const TAll functions = [] {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (WidestVectors() >= TVectors::Avx512)
            return TAll{MasksAvx512<1>, MasksAvx512<2>, MasksAvx512<3>};
        if (WidestVectors() >= TVectors::Avx2)
            return TAll{MasksAvx2<1>, MasksAvx2<2>, MasksAvx2<3>};
#endif
        return TAll{MasksPortable<1>, MasksPortable<2>, MasksPortable<3>};
    }();
    return functions[static_cast<std::size_t>(words) - 1];
}

// A regular codeword's bits down its two columns (see TLayout::TPlace): [upward][byte] gives the
// nibble of its even bits (0, 2, 4, 6, bit 0 the highest of the byte) and of its odd bits (1, 3, 5,
// 7), each as the rows they take from the top one down, the top row in bit 0.
constexpr auto kColumnNibbles = [] {
    std::array<std::array<std::array<std::uint8_t, 2>, 256>, 2> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned side = 0; side < 2; ++side)
            for (unsigned i = 0; i < 4; ++i) {
                const unsigned bit = (b >> (7 - 2 * i - side)) & 1U;
                t[0][b][side] = static_cast<std::uint8_t>(t[0][b][side] | (bit << i));        // downward: row i
                t[1][b][side] = static_cast<std::uint8_t>(t[1][b][side] | (bit << (3 - i)));  // upward: row 3 - i
            }
    return t;
}();

// A byte of a packed row as eight cells.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kCells = [] {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b)
        for (std::size_t k = 0; k < 8; ++k)
            t[b][k] = static_cast<std::uint8_t>((b >> k) & 1U);
    return t;
}();

// ---- Placement -------------------------------------------------------------------------------
template <int Words, int Phase, bool Up, std::size_t... Field>
[[gnu::always_inline]] inline void PlaceRegular(unsigned byte, const TLayout::TPlace& place, u64* rows, u64* columns,
                                                std::index_sequence<Field...> /*fields*/) {
    // In phase the fields are the codeword's pairs of bits; out of phase, its bits shifted by one.
    const unsigned shifted = byte << Phase, rowShift = place.RowShift, evenShift = place.EvenShift,
                   oddShift = place.OddShift;
    u64* const row = rows + place.Row;
    u64* const even = columns + place.Even;
    u64* const odd = columns + place.Odd;
    ((row[static_cast<int>(Field) * (Up ? -Words : Words)] |=
      u64{(shifted >> (6 + 2 * Phase - 2 * static_cast<int>(Field))) & 3U} << rowShift),
     ...);
    const auto& nibbles = kColumnNibbles[Up ? 1 : 0][byte];
    *even |= u64{nibbles[0]} << evenShift;
    *odd |= u64{nibbles[1]} << oddShift;
}

template <int Words, int Phase, bool Up>
[[gnu::always_inline]] inline void PlaceRegular(unsigned byte, const TLayout::TPlace& place, u64* rows, u64* columns) {
    PlaceRegular<Words, Phase, Up>(byte, place, rows, columns, std::make_index_sequence<4 + Phase>{});
}

// Lays the codewords along the walk into the packed rows and columns; the remainder bits stay light.
template <int Words>
void Place(const TLayout& l, TQRWorkspace& ws) {
    const int n = l.Side;
    u64* const rows = ws.PlacedRows.data();
    u64* const columns = ws.PlacedColumns.data();
    std::fill_n(rows, n * Words, 0);
    std::fill_n(columns, n * Words, 0);
    for (int c = 0; c < l.Codewords; ++c) {
        const unsigned byte = ws.Sequence[static_cast<std::size_t>(c)];
        const TLayout::TPlace& place = l.Places[static_cast<std::size_t>(c)];
        switch (place.Kind) {
        case TLayout::TPlace::InPhaseDown:
            PlaceRegular<Words, 0, false>(byte, place, rows, columns);
            break;
        case TLayout::TPlace::InPhaseUp:
            PlaceRegular<Words, 0, true>(byte, place, rows, columns);
            break;
        case TLayout::TPlace::OutOfPhaseDown:
            PlaceRegular<Words, 1, false>(byte, place, rows, columns);
            break;
        case TLayout::TPlace::OutOfPhaseUp:
            PlaceRegular<Words, 1, true>(byte, place, rows, columns);
            break;
        default: {
            const std::uint16_t* walkRows = l.WalkRows.data() + 8 * c;
            const std::uint16_t* walkColumns = l.WalkColumns.data() + 8 * c;
            for (int k = 0; k < 8; ++k) {
                const u64 bit = (byte >> (7 - k)) & 1U;
                rows[walkRows[k] >> 6] |= bit << (walkRows[k] & 63U);
                columns[walkColumns[k] >> 6] |= bit << (walkColumns[k] & 63U);
            }
        }
        }
    }
}

using TPlaceFunction = void (*)(const TLayout&, TQRWorkspace&);
constexpr std::array<TPlaceFunction, MaxWords> kPlaceFunctions = {Place<1>, Place<2>, Place<3>};

}  // namespace

bool EncodeQR(std::string_view content, const TQROptions& options, TModuleMatrix& matrix, TQRInfo& info,
              TQRWorkspace* workspace) {
    const int level = static_cast<int>(options.Level);
    if (level < 0 || level > 3)
        throw std::invalid_argument("the QR Code error correction level is L, M, Q or H");
    if (options.Mask < -1 || options.Mask > 7)
        throw std::invalid_argument("a QR Code mask is 0 to 7, or -1 to choose it");
    TQRWorkspacePtr own;
    if (workspace == nullptr) {
        own = MakeQRWorkspace();
        workspace = own.get();
    }
    TQRWorkspace& ws = *workspace;
    // The caller's matrix and info change only once nothing can fail.
    TQRInfo result;
    result.Level = options.Level;
    const bool gs1 = options.GS1;
    result.Eci26 = IsUtf8BeyondAscii(content);
    const int header = (result.Eci26 ? 12 : 0) + (gs1 ? 4 : 0);

    // The smallest version: the first class whose largest symbol holds the class's best
    // segmentation, and in it the first version that does. A class is tried only when a lower
    // bound of its bits fits: the characters at their cheapest and one segment header with the
    // shortest count. Content that fits no class reports its bits in version 40, or that bound.
    int version = 0, bits = 0;
    TSegmentation segmentation;
    const int characters = BitsAtLeast(content, gs1);
    for (int c = 0; c < 3 && version == 0; ++c) {
        const auto& countBits = kCountBits[static_cast<std::size_t>(c)];
        bits = header + characters + (content.empty() ? 0 : 4 + *std::min_element(countBits.begin(), countBits.end()));
        const int last = kClassLast[static_cast<std::size_t>(c)];
        if (content.size() > static_cast<std::size_t>(QRMaxContentLength) || bits > 8 * DataCodewords(level, last))
            continue;
        segmentation = Segment(content, gs1, c, ws.Back.data());
        bits = header + static_cast<int>(segmentation.Bits);
        if (bits > 8 * DataCodewords(level, last))
            continue;
        version = c == 0 ? 1 : kClassLast[static_cast<std::size_t>(c) - 1] + 1;
        while (bits > 8 * DataCodewords(level, version))
            ++version;
    }
    result.DataBits = bits;
    if (version == 0) {
        result.CapacityBits = 8 * DataCodewords(level, MaxVersion);
        matrix.Resize(0, 0);
        info = result;
        return false;
    }
    const int versionClass = VersionClass(version);
    const int dataCodewords = DataCodewords(level, version);
    result.CapacityBits = 8 * dataCodewords;

    // The data codewords.
    TraceModes(content.size(), ws.Back.data(), segmentation.Last, ws.Modes.data());
    TBitWriter out(ws.Data.data());
    if (result.Eci26) {
        out.Put(kEciIndicator, 4);
        out.Put(kUtf8Eci, 8);
    }
    if (gs1)
        out.Put(kFnc1FirstIndicator, 4);
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = start + 1;
        while (end < content.size() && ws.Modes[end] == ws.Modes[start])
            ++end;
        PutSegment(out, content.substr(start, end - start), static_cast<TMode>(ws.Modes[start]), gs1, versionClass);
        start = end;
    }
    if (out.Bits() != bits)
        throw std::logic_error("the QR Code segments took other bits than planned");
    out.Put(0, std::min(4, result.CapacityBits - bits));  // the terminator, as far as it fits
    out.Flush();
    for (std::uint8_t pad = 0xEC; out.Bytes() < dataCodewords; pad ^= 0xEC ^ 0x11)
        out.Put(pad, 8);

    // The check codewords of each block, after the data; then both interleaved.
    const TLayout& l = Layout(version);
    const int blocks = kBlockCount[static_cast<std::size_t>(level)][static_cast<std::size_t>(version)];
    const int check = kCheckPerBlock[static_cast<std::size_t>(level)][static_cast<std::size_t>(version)];
    const int shortBlocks = blocks - l.Codewords % blocks, shortData = l.Codewords / blocks - check;
    const TReedSolomonGF256& encoder = CheckEncoder(check);
    std::uint8_t* const data = ws.Data.data();
    std::uint8_t* const checks = data + dataCodewords;
    auto blockStart = [&](int b) { return b * shortData + std::max(0, b - shortBlocks); };
    for (int b = 0; b < blocks; ++b) {
        const int length = shortData + (b >= shortBlocks ? 1 : 0);
        encoder.Encode(data + blockStart(b), static_cast<std::size_t>(length), checks + b * check);
    }
    std::uint8_t* sequence = ws.Sequence.data();
    for (int i = 0; i < shortData; ++i)
        for (int b = 0; b < blocks; ++b)
            *sequence++ = data[blockStart(b) + i];
    for (int b = shortBlocks; b < blocks; ++b)
        *sequence++ = data[blockStart(b) + shortData];
    for (int i = 0; i < check; ++i)
        for (int b = 0; b < blocks; ++b)
            *sequence++ = checks[b * check + i];

    // The codewords along the walk.
    const int n = l.Side, words = l.Words;
    kPlaceFunctions[static_cast<std::size_t>(words) - 1](l, ws);

    // The mask of the lowest penalty, the first on equal ones.
    std::memset(ws.Rows, 0, sizeof(TLanes) * static_cast<std::size_t>(Pad * words));
    std::memset(ws.Rows + (Pad + n) * words, 0, sizeof(TLanes) * static_cast<std::size_t>(Pad * words));
    std::memset(ws.Columns, 0, sizeof(TLanes) * static_cast<std::size_t>(Pad * words));
    std::memset(ws.Columns + (Pad + n) * words, 0, sizeof(TLanes) * static_cast<std::size_t>(Pad * words));
    const int chosen = MaskFunction(words)(l, ws, level, options.Mask < 0);
    const int mask = options.Mask < 0 ? chosen : options.Mask;

    matrix.Cells.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));  // may throw; Resize does not
    matrix.Resize(n, n);
    const TLanes* rows = ws.Rows + Pad * words;
    for (int y = 0; y < n; ++y) {
        std::uint8_t* cells = matrix.Cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            const auto byte = static_cast<std::size_t>((rows[y * words + x / 64][mask] >> (x % 64)) & 0xFFU);
            std::memcpy(cells + x, kCells[byte].data(), 8);
        }
        const auto last = static_cast<std::size_t>((rows[y * words + x / 64][mask] >> (x % 64)) & 0xFFU);
        std::memcpy(cells + x, kCells[last].data(), static_cast<std::size_t>(n - x));
    }
    result.Fitted = true;
    result.Version = version;
    result.Mask = mask;
    info = result;
    return true;
}

}  // namespace barcode
