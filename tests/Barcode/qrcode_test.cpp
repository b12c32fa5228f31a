// The QR Code writer, judged by others: ZXing (as a library) and zbar read every symbol back,
// zint's symbols are never smaller and, with the same version and mask, equal ours module for
// module; the mask and the segments are checked against plain evaluations written here.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QRCode.h"
#include "replaced_new.h"
#include "support.h"

using namespace barcode;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

namespace {

constexpr TQRLevel kLevels[] = {TQRLevel::L, TQRLevel::M, TQRLevel::Q, TQRLevel::H};
const char* const kLevelNames[] = {"L", "M", "Q", "H"};

struct TSymbol {
    TModuleMatrix Matrix;
    TQRInfo Info;
};

TSymbol Encode(std::string_view content, TQRLevel level, bool gs1 = false, int mask = -1) {
    TSymbol s;
    TQROptions options;
    options.Level = level;
    options.GS1 = gs1;
    options.Mask = mask;
    EncodeQR(content, options, s.Matrix, s.Info);
    return s;
}

// ---- Readers ---------------------------------------------------------------------------------
// The symbol as a grey picture with its quiet zone of 4 modules, `scale` pixels a module.
std::vector<std::uint8_t> Picture(const TModuleMatrix& m, int scale, int& side) {
    constexpr int kQuiet = 4;
    side = (m.Width + 2 * kQuiet) * scale;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (m.Dark(x, y))
                for (int dy = 0; dy < scale; ++dy)
                    std::fill_n(pixels.begin() + ((y + kQuiet) * scale + dy) * side + (x + kQuiet) * scale, scale, 0);
    return pixels;
}

ZXing::Result ZXingRead(const TModuleMatrix& m) {
    int side = 0;
    const std::vector<std::uint8_t> pixels = Picture(m, 3, side);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    return ZXing::ReadBarcode({pixels.data(), side, side, ZXing::ImageFormat::Lum}, hints);
}

// The content bytes ZXing read, as they were encoded (no character set applied).
std::string ZXingBytes(const TModuleMatrix& m) {
    const ZXing::Result r = ZXingRead(m);
    return r.isValid() ? std::string(r.bytes().begin(), r.bytes().end()) : std::string("<not read>");
}

// What zbarimg reads from a PGM file of the symbol. zbar converts the bytes it reads to UTF-8 by
// a guess of their character set; -Sbinary gives them as they were encoded, without a newline.
std::string ZbarBytes(const TModuleMatrix& m, const TempDir& dir, const std::string& name) {
    int side = 0;
    const std::vector<std::uint8_t> pixels = Picture(m, 3, side);
    const std::string file = dir / (name + ".pgm");
    std::string pgm = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    pgm.append(pixels.begin(), pixels.end());
    testing_support::WriteFile(file, pgm);
    return RunCommand("zbarimg --raw -q -Sdisable -Sqrcode.enable -Sbinary " + Quote(file) + " 2>/dev/null").Out;
}

// zint's symbol for the same content and level as rows of '0' and '1'; empty when it made none.
// UTF-8 content goes with ECI 26, other content with a byte of 0x80 or more as raw bytes.
std::vector<std::string> ZintRows(const std::string& content, TQRLevel level, bool eci26, const TempDir& dir,
                                  const std::string& extra = "") {
    const std::string file = dir / "zint-input";
    testing_support::WriteFile(file, content);
    const bool high = std::any_of(content.begin(), content.end(), [](char c) { return (c & 0x80) != 0; });
    const std::string mode = eci26 ? "--eci=26 " : high ? "--binary " : "";
    const auto r = RunCommand("zint --dump -b 58 --secure=" + std::to_string(static_cast<int>(level) + 1) + " " + mode +
                              extra + " -i " + Quote(file) + " 2>/dev/null");
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < r.Out.size()) {
        std::size_t end = r.Out.find('\n', start);
        if (end == std::string::npos)
            end = r.Out.size();
        std::string bits;
        for (std::size_t i = start; i < end; ++i) {
            const char c = r.Out[i];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v >= 0)
                for (int b = 3; b >= 0; --b)
                    bits += ((v >> b) & 1) != 0 ? '1' : '0';
        }
        if (!bits.empty())
            rows.push_back(bits);
        start = end + 1;
    }
    for (std::string& row : rows)
        row.resize(std::min(row.size(), rows.size()));  // the last hex digit's padding
    return rows;
}

std::vector<std::string> Rows(const TModuleMatrix& m) {
    std::vector<std::string> rows;
    for (int y = 0; y < m.Height; ++y) {
        std::string row;
        for (int x = 0; x < m.Width; ++x)
            row += m.Dark(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// ---- Contents --------------------------------------------------------------------------------
// A fixed sequence of pseudo-random numbers.
class TRandom {
public:
    explicit TRandom(unsigned seed) : FEngine(seed) {}
    unsigned operator()() { return static_cast<unsigned>(FEngine()); }

private:
    std::mt19937 FEngine;
};

enum class TKind { Digits, Alnum, Text, Bytes, Utf8, Mixed };
const char* const kKindNames[] = {"digits", "alnum", "text", "bytes", "utf8", "mixed"};

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Random content of a kind as characters (a UTF-8 character is one piece), enough for any symbol.
std::vector<std::string> Pieces(TKind kind, TRandom& random, std::size_t count = 7200) {
    auto pick = [&](std::string_view set) { return std::string(1, set[random() % set.size()]); };
    std::vector<std::string> pieces;
    while (pieces.size() < count) {
        switch (kind) {
        case TKind::Digits:
            pieces.push_back(pick("0123456789"));
            break;
        case TKind::Alnum:
            pieces.push_back(pick("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"));
            break;
        case TKind::Text:
            pieces.push_back(pick("abcdefghijklmnopqrstuvwxyz ,.;!?'\n"));
            break;
        case TKind::Bytes:
            // Starting with 0xFF, never UTF-8: taken as ISO 8859-1.
            pieces.push_back(pieces.empty() ? std::string("\xFF") : std::string(1, static_cast<char>(random() & 0xFF)));
            break;
        case TKind::Utf8: {
            const unsigned r = random() % 10;
            const char32_t c = r < 4   ? U'a' + random() % 26
                               : r < 7 ? 0xA0 + random() % (0x800 - 0xA0)
                               : r < 9 ? 0x800 + random() % (0xD800 - 0x800)
                                       : 0x10000 + random() % 0x100000;
            pieces.push_back(pieces.empty() ? Utf8(0xE9) : Utf8(c));
            break;
        }
        case TKind::Mixed: {
            // Runs of lower case, digits and upper case of various lengths.
            const std::string_view sets[] = {"abcdefghijklmnopqrstuvwxyz/?=&", "0123456789",
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ:/."};
            const std::string_view set = sets[random() % 3];
            for (unsigned n = 1 + random() % 24; n > 0; --n)
                pieces.push_back(pick(set));
            break;
        }
        }
    }
    pieces.resize(count);
    return pieces;
}

std::string Join(const std::vector<std::string>& pieces, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += pieces[i];
    return s;
}

// The most pieces whose symbol at the level is of `version` at most.
std::size_t FillCount(const std::vector<std::string>& pieces, int version, TQRLevel level) {
    std::size_t low = 0, high = pieces.size();  // low fits, high does not
    while (high - low > 1) {
        const std::size_t mid = (low + high) / 2;
        const TSymbol s = Encode(Join(pieces, mid), level);
        (s.Info.Fitted && s.Info.Version <= version ? low : high) = mid;
    }
    return low;
}

std::string FillVersion(const std::vector<std::string>& pieces, int version, TQRLevel level) {
    return Join(pieces, FillCount(pieces, version, level));
}

// ---- A plain evaluation of the penalty, module by module -------------------------------------
// Variants of the rules that a wrong evaluation might use; the encoder's choice must tell each
// one from the right rules on the fixtures.
enum TPenaltyVariant {
    Right,
    NoRuns,             // adjacent modules of one colour not counted
    NoBlocks,           // 2 x 2 blocks not counted
    NoFinders,          // 1:1:3:1:1 patterns not counted
    FindersInsideOnly,  // the light modules beside the pattern must be inside the symbol
    FindersOnce,        // a pattern with light on both sides counted once
    NoBalance,          // the dark modules' share not counted
    VariantCount
};

int ReferencePenalty(const TModuleMatrix& m, TPenaltyVariant variant) {
    const int n = m.Width;
    // Module (x, y) in a row (transposed false) or column scan; outside the symbol is light, or
    // nothing at all (-1) for FindersInsideOnly.
    auto module = [&](bool transposed, int line, int i) {
        if (i < 0 || i >= n)
            return variant == FindersInsideOnly ? -1 : 0;
        return (transposed ? m.Dark(line, i) : m.Dark(i, line)) ? 1 : 0;
    };
    int penalty = 0;
    for (const bool transposed : {false, true})
        for (int line = 0; line < n; ++line) {
            // Runs of one colour.
            for (int i = 0; i < n;) {
                int j = i;
                while (j < n && module(transposed, line, j) == module(transposed, line, i))
                    ++j;
                if (variant != NoRuns && j - i >= 5)
                    penalty += 3 + (j - i - 5);
                i = j;
            }
            // Dark, light, dark, dark, dark, light, dark, with four light modules before or after.
            for (int i = 0; i + 7 <= n; ++i) {
                static constexpr int kPattern[] = {1, 0, 1, 1, 1, 0, 1};
                bool found = true;
                for (int k = 0; k < 7; ++k)
                    found = found && module(transposed, line, i + k) == kPattern[k];
                if (!found || variant == NoFinders)
                    continue;
                bool before = true, after = true;
                for (int k = 1; k <= 4; ++k) {
                    before = before && module(transposed, line, i - k) == 0;
                    after = after && module(transposed, line, i + 6 + k) == 0;
                }
                penalty += variant == FindersOnce ? (before || after ? 40 : 0) : 40 * (before + after);
            }
        }
    int dark = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            dark += m.Dark(x, y) ? 1 : 0;
            if (variant != NoBlocks && x + 1 < n && y + 1 < n && m.Dark(x, y) == m.Dark(x + 1, y) &&
                m.Dark(x, y) == m.Dark(x, y + 1) && m.Dark(x, y) == m.Dark(x + 1, y + 1))
                penalty += 3;
        }
    // k whole steps of 5 % between the dark share and 50 %.
    int k = 0;
    while (std::abs(100 * dark - 50 * n * n) >= 5 * (k + 1) * n * n)
        ++k;
    if (variant != NoBalance)
        penalty += 10 * k;
    return penalty;
}

// ---- Segmentation by brute force -------------------------------------------------------------
// The fewest bits of any assignment of modes to the characters (versions 1 to 9), trying them all.
int BruteForceBits(const std::string& s, bool gs1) {
    const int n = static_cast<int>(s.size());
    const std::string_view alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    static constexpr int kRest[] = {0, 4, 7};             // the bits of 0, 1, 2 digits past the groups of three
    std::vector<int> modes(static_cast<std::size_t>(n));  // 0 byte, 1 alphanumeric, 2 numeric
    int best = 1 << 30;
    std::function<void(int)> assign = [&](int i) {
        if (i == n) {
            int bits = gs1 ? 4 : 0;
            for (int a = 0; a < n;) {
                int b = a, units = 0;
                while (b < n && modes[static_cast<std::size_t>(b)] == modes[static_cast<std::size_t>(a)]) {
                    units += gs1 && s[static_cast<std::size_t>(b)] == '%' ? 2 : 1;
                    ++b;
                }
                const int mode = modes[static_cast<std::size_t>(a)];
                if (mode == 0)
                    bits += 4 + 8 + 8 * (b - a);
                else if (mode == 1)
                    bits += 4 + 9 + 11 * (units / 2) + 6 * (units % 2);
                else
                    bits += 4 + 10 + 10 * ((b - a) / 3) + kRest[(b - a) % 3];
                a = b;
            }
            best = std::min(best, bits);
            return;
        }
        const char c = s[static_cast<std::size_t>(i)];
        for (int mode = 0; mode < 3; ++mode) {
            if (mode == 1 && alnum.find(c) == std::string_view::npos && !(gs1 && c == '\x1D'))
                continue;
            if (mode == 2 && (c < '0' || c > '9'))
                continue;
            modes[static_cast<std::size_t>(i)] = mode;
            assign(i + 1);
        }
    };
    assign(0);
    return best;
}

}  // namespace

// Every version at every level, filled to the last character it takes with a kind of content in
// turn: ZXing reads the exact bytes at the right level, zint needs at least the same version,
// and zbar reads every fifth.
TEST(QRCode, EveryVersionAndLevelReadsBack) {
    TempDir dir;
    TRandom random(18004);
    for (int version = 1; version <= 40; ++version)
        for (int l = 0; l < 4; ++l) {
            const auto kind = static_cast<TKind>((version + l) % 6);
            const std::string content = FillVersion(Pieces(kind, random), version, kLevels[l]);
            const TSymbol s = Encode(content, kLevels[l]);
            const std::string what = "version " + std::to_string(version) + "-" + kLevelNames[l] + ", " +
                                     kKindNames[static_cast<int>(kind)] + ", " + std::to_string(content.size()) +
                                     " bytes";
            ASSERT_TRUE(s.Info.Fitted) << what;
            ASSERT_EQ(s.Info.Version, version) << what;
            EXPECT_EQ(s.Matrix.Width, QRSide(version)) << what;
            EXPECT_EQ(s.Matrix.Height, QRSide(version)) << what;
            EXPECT_EQ(s.Info.Eci26, kind == TKind::Utf8) << what;
            EXPECT_LE(s.Info.DataBits, s.Info.CapacityBits) << what;
            const ZXing::Result r = ZXingRead(s.Matrix);
            ASSERT_TRUE(r.isValid()) << what;
            EXPECT_EQ(std::string(r.bytes().begin(), r.bytes().end()), content) << what;
            EXPECT_EQ(r.ecLevel(), kLevelNames[l]) << what;
            if (kind == TKind::Utf8) {
                EXPECT_EQ(r.text(), content) << what;
            }
            const std::vector<std::string> zint = ZintRows(content, kLevels[l], s.Info.Eci26, dir);
            ASSERT_FALSE(zint.empty()) << what;
            EXPECT_GE(static_cast<int>(zint.size()), QRSide(version)) << what << ": zint made a smaller symbol";
            if ((version * 4 + l) % 5 == 0) {
                EXPECT_EQ(ZbarBytes(s.Matrix, dir, "v" + std::to_string(version)), content) << what;
            }
        }
}

// Where the segmentation leaves no choice (bytes only, or digits only), zint given our version and
// mask makes the same symbol module for module: codewords, blocks, walk, format and version bits.
TEST(QRCode, EqualsZintModuleForModule) {
    TempDir dir;
    TRandom random(7);
    struct TCase {
        int Version;
        TQRLevel Level;
        TKind Kind;
    };
    const TCase cases[] = {
        {1, TQRLevel::L, TKind::Text},  {2, TQRLevel::H, TKind::Digits},  {5, TQRLevel::Q, TKind::Text},
        {7, TQRLevel::M, TKind::Text},  {9, TQRLevel::L, TKind::Digits},  {10, TQRLevel::H, TKind::Text},
        {14, TQRLevel::Q, TKind::Text}, {21, TQRLevel::M, TKind::Digits}, {27, TQRLevel::L, TKind::Text},
        {32, TQRLevel::H, TKind::Text}, {36, TQRLevel::Q, TKind::Digits}, {40, TQRLevel::M, TKind::Text},
    };
    for (const TCase& c : cases) {
        // Text without the characters of alphanumeric mode (space, '.'), so that it is all bytes.
        std::vector<std::string> pieces = Pieces(c.Kind, random);
        for (std::string& p : pieces)
            if (p == " " || p == ".")
                p = "x";
        const std::string content = FillVersion(pieces, c.Version, c.Level);
        for (int mask = (c.Version * 3) % 8, k = 0; k < 2; ++k, mask = (mask + 5) % 8) {
            const TSymbol s = Encode(content, c.Level, false, mask);
            ASSERT_EQ(s.Info.Version, c.Version);
            ASSERT_EQ(s.Info.Mask, mask);
            const auto zint = ZintRows(content, c.Level, false, dir,
                                       "--vers=" + std::to_string(c.Version) + " --mask=" + std::to_string(mask));
            EXPECT_EQ(Rows(s.Matrix), zint) << "version " << c.Version << " mask " << mask;
            EXPECT_EQ(ZXingBytes(s.Matrix), content) << "version " << c.Version << " mask " << mask;
        }
    }
}

// The mask of the lowest penalty by a plain evaluation of the rules, module by module.
int ReferenceMask(std::string_view content, TQRLevel level, TPenaltyVariant variant = Right) {
    std::array<int, 8> penalties{};
    for (int mask = 0; mask < 8; ++mask)
        penalties[static_cast<std::size_t>(mask)] =
            ReferencePenalty(Encode(content, level, false, mask).Matrix, variant);
    return static_cast<int>(std::min_element(penalties.begin(), penalties.end()) - penalties.begin());
}

// Small symbols on which a rule left out, or read another way, chooses another mask.
TEST(QRCode, MaskRulesOnFixtures) {
    struct TCase {
        const char* Content;
        TQRLevel Level;
        TPenaltyVariant Wrong;
    };
    const TCase cases[] = {
        {"80", TQRLevel::M, NoRuns},           {"111", TQRLevel::H, NoBlocks},    {"CL", TQRLevel::H, NoFinders},
        {"Z", TQRLevel::H, FindersInsideOnly}, {"0JI", TQRLevel::H, FindersOnce}, {"264301", TQRLevel::Q, NoBalance},
    };
    for (const TCase& c : cases) {
        const int chosen = Encode(c.Content, c.Level).Info.Mask;
        EXPECT_EQ(chosen, ReferenceMask(c.Content, c.Level)) << c.Content;
        EXPECT_NE(chosen, ReferenceMask(c.Content, c.Level, c.Wrong)) << c.Content << ": the fixture shows nothing";
    }
}

// The mask chosen is the one of the lowest penalty, the first of equal ones, on many symbols.
TEST(QRCode, MaskHasTheLowestPenalty) {
    TRandom random(2015);
    for (int i = 0; i < 300; ++i) {
        const auto kind = static_cast<TKind>(i % 6);
        const int version = 1 + i % 7 + (i % 50 == 0 ? 20 : 0);
        const TQRLevel level = kLevels[(i / 6) % 4];
        const std::vector<std::string> pieces = Pieces(kind, random, 2000);
        const std::string content = Join(pieces, 1 + random() % FillCount(pieces, version, level));
        EXPECT_EQ(Encode(content, level).Info.Mask, ReferenceMask(content, level))
            << "content " << Quote(content) << " at " << kLevelNames[static_cast<int>(level)];
    }
}

// The segmentation takes the fewest bits of all: against every assignment of modes to the
// characters of short contents, GS1 ones included (FNC1, '%' doubled in alphanumeric mode).
TEST(QRCode, SegmentsTakeTheFewestBits) {
    TRandom random(45);
    for (int i = 0; i < 300; ++i) {
        const bool gs1 = i % 3 == 0;
        const std::string_view set = gs1 ? "0123456789AZ %a\x1D" : "0123456789AZ %a.";
        std::string content;
        for (int k = 1 + i % 10; k > 0; --k)
            content += set[random() % (random() % 2 == 0 ? 10 : set.size())];
        const TSymbol s = Encode(content, TQRLevel::L, gs1);
        ASSERT_TRUE(s.Info.Fitted);
        EXPECT_EQ(s.Info.DataBits, BruteForceBits(content, gs1)) << Quote(content) << (gs1 ? " GS1" : "");
        if (!gs1) {
            EXPECT_EQ(ZXingBytes(s.Matrix), content);
        }
    }
}

// Never more bits than all bytes, nor than all alphanumeric where the content allows it; and cases
// counted by hand.
TEST(QRCode, SegmentsByHand) {
    struct TCase {
        const char* Content;
        int Bits;
    };
    const TCase cases[] = {
        // bytes "https://example.com/id/" 4+8+23*8, digits 4+10+6*10+7
        {"https://example.com/id/12345678901234567890", 196 + 81},
        // alphanumeric 4+9+11*11+6, digits as above; all alphanumeric would be 250
        {"HTTPS://EXAMPLE.COM/ID/12345678901234567890", 140 + 81},
        // "0123" alone: numeric 4+10+10+4; as alphanumeric 4+9+22 would be more
        {"0123", 28},
        // lower case around a short digit run: one byte segment, 4+8+10*8
        {"abc1234def", 92},
        // 9 digits among bytes are worth a segment: 4+8+3*8 + 4+10+30 + 4+8+3*8; all bytes 132
        {"abc123456789def", 116},
        // upper case around digits: alphanumeric 4+9+5*11+6 beats splitting the digits out
        {"AB1234567CD", 74},
    };
    for (const TCase& c : cases) {
        const TSymbol s = Encode(c.Content, TQRLevel::M);
        EXPECT_EQ(s.Info.DataBits, c.Bits) << c.Content;
        EXPECT_EQ(ZXingBytes(s.Matrix), c.Content);
    }
    // Random content of every kind, in versions 1 to 9 (8-bit byte counts, 9-bit alphanumeric).
    TRandom random(99);
    for (int i = 0; i < 200; ++i) {
        const auto kind = static_cast<TKind>(i % 6);
        const std::vector<std::string> pieces = Pieces(kind, random, 200);
        const std::string content = Join(pieces, 1 + random() % FillCount(pieces, 9, TQRLevel::L));
        const TSymbol s = Encode(content, TQRLevel::L);
        ASSERT_LE(s.Info.Version, 9);
        const int header = s.Info.Eci26 ? 12 : 0, n = static_cast<int>(content.size());
        EXPECT_LE(s.Info.DataBits, header + 4 + 8 + 8 * n) << Quote(content);
        if (kind == TKind::Alnum || kind == TKind::Digits) {
            EXPECT_LE(s.Info.DataBits, 4 + 9 + 11 * (n / 2) + 6 * (n % 2)) << Quote(content);
        }
    }
}

// The most each level takes of each kind in versions 1, 10 and 40: that many fit the version, one
// more needs the next one or, past version 40, does not fit (and the matrix is left empty).
TEST(QRCode, CapacitiesOfTheStandard) {
    struct TCase {
        int Version;
        TQRLevel Level;
        int Digits, Alnum, Bytes;
    };
    const TCase cases[] = {
        {1, TQRLevel::L, 41, 25, 17},        {1, TQRLevel::M, 34, 20, 14},        {1, TQRLevel::Q, 27, 16, 11},
        {1, TQRLevel::H, 17, 10, 7},         {10, TQRLevel::L, 652, 395, 271},    {10, TQRLevel::M, 513, 311, 213},
        {10, TQRLevel::Q, 364, 221, 151},    {10, TQRLevel::H, 288, 174, 119},    {40, TQRLevel::L, 7089, 4296, 2953},
        {40, TQRLevel::M, 5596, 3391, 2331}, {40, TQRLevel::Q, 3993, 2420, 1663}, {40, TQRLevel::H, 3057, 1852, 1273},
    };
    for (const TCase& c : cases)
        for (const auto& [fill, count] : {std::pair{'7', c.Digits}, std::pair{'Q', c.Alnum}, std::pair{'q', c.Bytes}}) {
            const std::string what = std::to_string(count) + " of '" + fill + "' at version " +
                                     std::to_string(c.Version) + kLevelNames[static_cast<int>(c.Level)];
            const TSymbol full = Encode(std::string(static_cast<std::size_t>(count), fill), c.Level);
            EXPECT_TRUE(full.Info.Fitted) << what;
            EXPECT_EQ(full.Info.Version, c.Version) << what;
            TSymbol over = Encode(std::string(static_cast<std::size_t>(count) + 1, fill), c.Level);
            if (c.Version < 40) {
                EXPECT_EQ(over.Info.Version, c.Version + 1) << what;
            } else {
                EXPECT_FALSE(over.Info.Fitted) << what;
                EXPECT_EQ(over.Info.Version, 0);
                EXPECT_EQ(over.Info.Mask, -1);
                EXPECT_TRUE(over.Matrix.Empty());
                EXPECT_GT(over.Info.DataBits, over.Info.CapacityBits);
            }
            if (c.Version == 40) {
                EXPECT_EQ(ZXingBytes(full.Matrix), std::string(static_cast<std::size_t>(count), fill)) << what;
            }
        }
    // A matrix that held a symbol is emptied by content that does not fit; a megabyte says so at once.
    TModuleMatrix matrix;
    TQRInfo info;
    EXPECT_TRUE(EncodeQR("x", {}, matrix, info));
    EXPECT_FALSE(EncodeQR(std::string(1 << 20, 'x'), {}, matrix, info));
    EXPECT_TRUE(matrix.Empty());
    EXPECT_FALSE(info.Fitted);
    EXPECT_GT(info.DataBits, info.CapacityBits);
}

// ECI 26 exactly for valid UTF-8 beyond ASCII: malformed sequences are bytes of ISO 8859-1.
TEST(QRCode, Utf8ContentIsMarkedWithEci26) {
    struct TCase {
        const char* Content;
        bool Eci;
    };
    const TCase cases[] = {
        {"plain ASCII", false},
        {"caf\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x98\x80", true},  // café € 5 😀
        {"\xEF\xBF\xBF", true},                                 // U+FFFF
        {"\xF4\x8F\xBF\xBF", true},                             // U+10FFFF
        {"caf\xE9", false},                                     // Latin-1 é
        {"\xC3\x28", false},                                    // a lead byte without its continuation
        {"\xC0\xAF", false},                                    // an overlong '/'
        {"\xE0\x80\xAF", false},                                // an overlong '/' in three bytes
        {"\xED\xA0\x80", false},                                // a surrogate
        {"\xF4\x90\x80\x80", false},                            // past U+10FFFF
        {"\xE2\x82", false},                                    // cut short
        {"\x80", false},                                        // a continuation byte alone
    };
    TempDir dir;
    for (const TCase& c : cases) {
        const TSymbol s = Encode(c.Content, TQRLevel::Q);
        EXPECT_EQ(s.Info.Eci26, c.Eci) << Quote(c.Content);
        const ZXing::Result r = ZXingRead(s.Matrix);
        EXPECT_EQ(std::string(r.bytes().begin(), r.bytes().end()), c.Content) << Quote(c.Content);
        if (c.Eci) {
            EXPECT_EQ(r.text(), c.Content);
        }
        EXPECT_EQ(ZbarBytes(s.Matrix, dir, "eci"), c.Content) << Quote(c.Content);
    }
}

// GS1 QR Code: FNC1 in first position, its separators as '%' in alphanumeric segments and GS in
// byte segments. ZXing names the symbology ]Q3, GS1 content; zbar reads the separators as GS.
TEST(QRCode, GS1) {
    struct TCase {
        const char* Content;
        bool ZXingReadsIt;  // ZXing 1.4 cuts an alphanumeric GS1 segment at a doubled '%'
    };
    const TCase cases[] = {
        {"0104912345123459\x1D"
         "10ABC123\x1D"
         "2112345",
         true},
        {"01095011010209171719050810ABCD1234\x1D"
         "2110",
         true},
        {"10abc\x1D"
         "21xyz\x1D"
         "240lower case",
         true},
        {"10AB%CD\x1D"
         "21EF",
         false},
    };
    TempDir dir;
    for (const TCase& c : cases) {
        const TSymbol s = Encode(c.Content, TQRLevel::M, true);
        ASSERT_TRUE(s.Info.Fitted);
        const ZXing::Result r = ZXingRead(s.Matrix);
        ASSERT_TRUE(r.isValid()) << Quote(c.Content);
        EXPECT_EQ(r.symbologyIdentifier(), "]Q3");
        EXPECT_EQ(r.contentType(), ZXing::ContentType::GS1);
        if (c.ZXingReadsIt) {
            EXPECT_EQ(std::string(r.bytes().begin(), r.bytes().end()), c.Content);
        }
        EXPECT_EQ(ZbarBytes(s.Matrix, dir, "gs1"), c.Content) << Quote(c.Content);
    }
    // FNC1 costs 4 bits; in alphanumeric mode a separator is one character and a '%' two:
    // "AB%C" is 4 + 4 + 9 + 11 * 2 + 6 bits as GS1, 4 + 9 + 11 * 2 as plain content.
    EXPECT_EQ(Encode("AB%C", TQRLevel::M, true).Info.DataBits, 45);
    EXPECT_EQ(Encode("AB%C", TQRLevel::M).Info.DataBits, 35);
    EXPECT_EQ(Encode("AB\x1D"
                     "C",
                     TQRLevel::M, true)
                  .Info.DataBits,
              4 + 4 + 9 + 22);
}

TEST(QRCode, EmptyContentAndForcedMasks) {
    const TSymbol empty = Encode("", TQRLevel::M);
    EXPECT_TRUE(empty.Info.Fitted);
    EXPECT_EQ(empty.Info.Version, 1);
    EXPECT_EQ(empty.Info.DataBits, 0);
    EXPECT_TRUE(ZXingRead(empty.Matrix).isValid());
    for (int mask = 0; mask < 8; ++mask) {
        const TSymbol s = Encode("MASK " + std::to_string(mask), TQRLevel::H, false, mask);
        EXPECT_EQ(s.Info.Mask, mask);
        EXPECT_EQ(ZXingBytes(s.Matrix), "MASK " + std::to_string(mask));
    }
    TModuleMatrix matrix;
    TQRInfo info;
    TQROptions bad;
    bad.Mask = 8;
    EXPECT_THROW(EncodeQR("x", bad, matrix, info), std::invalid_argument);
    bad.Mask = -1;
    bad.Level = static_cast<TQRLevel>(4);
    EXPECT_THROW(EncodeQR("x", bad, matrix, info), std::invalid_argument);
}

// With a workspace and a matrix that held a symbol as large, encoding allocates nothing.
TEST(QRCode, AllocatesNothingOnceWarm) {
    const TQRWorkspacePtr workspace = MakeQRWorkspace();
    TModuleMatrix matrix;
    TQRInfo info;
    std::vector<std::string> contents;
    for (int i = 0; i < 64; ++i)
        contents.push_back("https://example.com/item/" + std::to_string(1000000 + i * 7919) +
                           "?q=" + std::string(static_cast<std::size_t>(i % 9), 'z'));
    contents.push_back(std::string(2900, 'k'));  // version 40-L
    for (const std::string& c : contents)
        ASSERT_TRUE(EncodeQR(c, {TQRLevel::L}, matrix, info, workspace.get()));
    const std::int64_t before = tarvik_testing::AllocationCount();
    for (const std::string& c : contents)
        EncodeQR(c, {TQRLevel::L}, matrix, info, workspace.get());
    EXPECT_EQ(tarvik_testing::AllocationCount() - before, 0);
}

// Memory that runs out leaves the caller's matrix and info as they were: for the workspace made
// for the call, and for a matrix that must grow.
TEST(QRCode, AFailedAllocationChangesNothing) {
    // Under a tool that puts its own operator new in place (memcheck), no allocation can be failed.
    tarvik_testing::ArmAllocationFault(1, false);
    try {
        static int* volatile probe = nullptr;  // volatile: the allocation is not left out
        probe = new int(0);
        delete probe;
    } catch (const std::bad_alloc&) {
    }
    const bool faultsWork = tarvik_testing::AllocationFaultHit();
    tarvik_testing::DisarmAllocationFault();
    if (!faultsWork)
        GTEST_SKIP() << "allocations cannot be made to fail here";
    TModuleMatrix matrix;
    TQRInfo info;
    ASSERT_TRUE(EncodeQR("small", {}, matrix, info));
    const std::vector<std::uint8_t> cells = matrix.Cells;
    const std::string large(2000, 'k');
    const TQRWorkspacePtr workspace = MakeQRWorkspace();
    TModuleMatrix warm;
    ASSERT_TRUE(EncodeQR(large, {}, warm, info, workspace.get()));  // the layout of its version is made
    ASSERT_TRUE(EncodeQR("small", {}, matrix, info));
    for (TQRWorkspace* w : {static_cast<TQRWorkspace*>(nullptr), workspace.get()}) {
        tarvik_testing::ArmAllocationFault(1, true);
        EXPECT_THROW(EncodeQR(large, {}, matrix, info, w), std::bad_alloc);
        tarvik_testing::DisarmAllocationFault();
        EXPECT_EQ(info.Version, 1);
        EXPECT_EQ(matrix.Width, 21);
        EXPECT_EQ(matrix.Cells, cells);
    }
}
