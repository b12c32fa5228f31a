// Data Matrix ECC 200: the symbols read back by ZXing and dmtxread as their exact content, no
// larger and no longer than zint's for the same content, and the encodation choices and the
// end-of-data rules on fixtures counted by hand.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DataMatrix.h"
#include "DataMatrixSymbols.h"
#include "support.h"

using namespace barcode;
using namespace testing_support;
namespace dm = barcode::datamatrix;

namespace {

constexpr char GS = 0x1D;

TDataMatrixOptions Square() { return {}; }
TDataMatrixOptions Rectangle() { return {TDataMatrixShape::Rectangle, false}; }
TDataMatrixOptions GS1() { return {TDataMatrixShape::Square, true}; }

std::string Printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out.size() > 120 ? out.substr(0, 120) + "... (" + std::to_string(s.size()) + " bytes)" : out;
}

std::string SizeName(int rows, int columns) { return std::to_string(rows) + "x" + std::to_string(columns); }

int SizeIndex(int rows, int columns) {
    for (int i = 0; i < dm::SizeCount; ++i)
        if (dm::Sizes[static_cast<std::size_t>(i)].Rows == rows &&
            dm::Sizes[static_cast<std::size_t>(i)].Columns == columns)
            return i;
    return -1;
}

// ---- Pictures and readers ---------------------------------------------------------------------
// The symbol as a grey picture: `scale` pixels a module, a quiet zone of two modules.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
};

TPicture Picture(const TModuleMatrix& m, int scale = 3) {
    const int quiet = 2;
    TPicture p;
    p.Width = (m.Width + 2 * quiet) * scale;
    p.Height = (m.Height + 2 * quiet) * scale;
    p.Pixels.assign(static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height), 255);
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (m.Dark(x, y))
                for (int dy = 0; dy < scale; ++dy) {
                    const std::size_t line =
                        static_cast<std::size_t>((y + quiet) * scale + dy) * static_cast<std::size_t>(p.Width);
                    for (int dx = 0; dx < scale; ++dx)
                        p.Pixels[line + static_cast<std::size_t>((x + quiet) * scale + dx)] = 0;
                }
    return p;
}

struct TRead {
    bool Valid = false;
    std::string Bytes;
    std::string Identifier;  // the symbology identifier, "]d1" or "]d2" (GS1)
};

TRead ReadWithZXing(const TModuleMatrix& m) {
    const TPicture p = Picture(m);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    const ZXing::Result r = ZXing::ReadBarcode({p.Pixels.data(), p.Width, p.Height, ZXing::ImageFormat::Lum}, hints);
    TRead read;
    read.Valid = r.isValid();
    read.Bytes.assign(r.bytes().begin(), r.bytes().end());
    read.Identifier = r.symbologyIdentifier();
    return read;
}

void WritePgm(const std::string& path, const TModuleMatrix& m) {
    const TPicture p = Picture(m, 4);
    std::string file = "P5 " + std::to_string(p.Width) + " " + std::to_string(p.Height) + " 255\n";
    file.append(p.Pixels.begin(), p.Pixels.end());
    WriteFile(path, file);
}

// dmtxread on many pictures, several at a time (it takes tens of milliseconds a picture): what it
// read from each, exactly as it wrote it. `options` go before the file name.
std::vector<std::string> ReadWithDmtx(const std::vector<std::string>& pictures, const std::string& options = "") {
    std::vector<std::string> out(pictures.size());
    const std::size_t parallel = 6;
    for (std::size_t first = 0; first < pictures.size(); first += parallel) {
        std::vector<FILE*> running;
        for (std::size_t i = first; i < pictures.size() && i < first + parallel; ++i)
            running.push_back(::popen(("dmtxread -N1 " + options + " " + Quote(pictures[i])).c_str(), "r"));
        for (std::size_t k = 0; k < running.size(); ++k) {
            if (running[k] == nullptr)
                continue;
            char chunk[4096];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, running[k])) > 0)
                out[first + k].append(chunk, got);
            ::pclose(running[k]);
        }
    }
    return out;
}

// ---- Codewords ----------------------------------------------------------------------------------
// Every codeword of a symbol, read from its modules through the layout of its size.
std::vector<std::uint8_t> CodewordsOf(const TModuleMatrix& m) {
    const int index = SizeIndex(m.Height, m.Width);
    if (index < 0)
        return {};
    const dm::TLayout& layout = dm::Layout(index);
    std::vector<std::uint8_t> codewords(layout.Cells.size() / 8);
    for (std::size_t t = 0; t < codewords.size(); ++t) {
        int v = 0;
        for (std::size_t b = 0; b < 8; ++b)
            v = v << 1 | m.Cells[layout.Cells[t * 8 + b]];
        codewords[t] = static_cast<std::uint8_t>(v);
    }
    return codewords;
}

// Where the data codewords end and the padding starts, found as a reader finds it: by walking
// the modes from the first codeword to the first pad (129) met in ASCII. Shifts and values are
// skipped, not decoded: only the lengths of the parts matter.
int CodewordsBeforePadding(const TModuleMatrix& m) {
    const std::vector<std::uint8_t> all = CodewordsOf(m);
    const int capacity = dm::Sizes[static_cast<std::size_t>(SizeIndex(m.Height, m.Width))].DataCodewords;
    auto at = [&](int p) { return static_cast<int>(all[static_cast<std::size_t>(p)]); };
    int p = 0;
    while (p < capacity) {
        const int c = at(p++);
        if (c == 129)
            return p - 1;
        if (c == 230 || c == 238 || c == 239) {
            // C40, X12, Text: codeword pairs until an unlatch, or until one codeword is left
            // (which is ASCII again).
            while (capacity - p >= 2) {
                if (at(p) == 254) {
                    ++p;
                    break;
                }
                p += 2;
            }
        } else if (c == 240) {
            // EDIFACT: groups of three codewords until the unlatch value, or until fewer than
            // three are left.
            bool unlatched = false;
            while (!unlatched && capacity - p >= 3) {
                const int bits = at(p) << 16 | at(p + 1) << 8 | at(p + 2);
                int k = 0;
                while (k < 4 && ((bits >> (18 - 6 * k)) & 0x3F) != 31)
                    ++k;
                unlatched = k < 4;
                p += unlatched ? (6 * (k + 1) + 7) / 8 : 3;
            }
        } else if (c == 231) {
            // Base 256: the length, randomised like the bytes; 0 is "to the end".
            auto unrandomised = [&](int q) { return (at(q) - (149 * (q + 1)) % 255 - 1 + 256) % 256; };
            int length = unrandomised(p++);
            if (length == 0)
                return capacity;
            if (length >= 250)
                length = 250 * (length - 249) + unrandomised(p++);
            p += length;
        } else if (c == 235) {
            ++p;  // Upper Shift and its codeword
        }
    }
    return capacity;
}

// ---- zint ---------------------------------------------------------------------------------------
struct TZintSymbol {
    bool Made = false;
    std::string Error;
    TModuleMatrix Matrix;
};

// zint's Data Matrix of the content, of the ISO sizes only (no DMRE): its smallest square, or
// with `rectangle` its smallest rectangle (zint's versions 25 to 30, 8x18 to 16x48) and where none
// holds the content its smallest square. In GS1 mode the content is zint's bracketed form,
// "[01]09501101530003[10]AB".
TZintSymbol Zint(std::string_view content, bool rectangle, bool gs1) {
    TZintSymbol z;
    for (int version = rectangle ? 25 : 31; version <= 31; ++version) {
        std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> s(ZBarcode_Create(), ZBarcode_Delete);
        s->symbology = BARCODE_DATAMATRIX;
        s->option_2 = version < 31 ? version : 0;
        s->option_3 = DM_SQUARE;
        s->input_mode = gs1 ? GS1_MODE : DATA_MODE;
        const int result = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                           static_cast<int>(content.size()));
        if (result >= ZINT_ERROR) {
            z.Error = s->errtxt;
            continue;
        }
        z.Made = true;
        z.Matrix.Resize(s->width, s->rows);
        for (int y = 0; y < s->rows; ++y)
            for (int x = 0; x < s->width; ++x)
                z.Matrix.Set(x, y, ((s->encoded_data[y][x >> 3] >> (x & 7)) & 1) != 0);
        break;
    }
    return z;
}

// ---- Contents -----------------------------------------------------------------------------------
struct TKind {
    const char* Name;
    std::string Alphabet;  // empty: every byte
};

std::string Range(int first, int last) {
    std::string s;
    for (int c = first; c <= last; ++c)
        s += static_cast<char>(c);
    return s;
}

const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        {"digits", "0123456789"},
        {"upper", Range('A', 'Z')},
        {"lower", Range('a', 'z')},
        {"x12", "\r*> 0123456789" + Range('A', 'Z')},
        {"edifact", Range(32, 94)},
        {"binary", ""},
        {"mixed", ""},  // runs of the kinds above, 1 to 12 bytes each
    };
    return kinds;
}

std::string RandomContent(const TKind& kind, std::size_t length, std::mt19937& random) {
    std::string s;
    const bool mixed = std::string_view(kind.Name) == "mixed";
    while (s.size() < length) {
        const TKind& k = mixed ? Kinds()[random() % (Kinds().size() - 1)] : kind;
        const std::size_t run = mixed ? 1 + random() % 12 : length;
        for (std::size_t i = 0; i < run && s.size() < length; ++i)
            s += k.Alphabet.empty() ? static_cast<char>(random() % 256) : k.Alphabet[random() % k.Alphabet.size()];
    }
    return s;
}

// Holds the symbol of `content` against zint's of the same shape: its size no larger, its data
// codewords before the padding no more.
void ExpectNoWorseThanZint(const std::string& content, const TDataMatrixOptions& options, const TModuleMatrix& ours,
                           const TDataMatrixInfo& info, const std::string& zintContent) {
    const TZintSymbol z = Zint(zintContent, options.Shape == TDataMatrixShape::Rectangle, options.GS1);
    ASSERT_TRUE(z.Made) << z.Error << " for " << Printable(content);
    const int zintSize = SizeIndex(z.Matrix.Height, z.Matrix.Width);
    ASSERT_GE(zintSize, 0);
    EXPECT_LE(info.Capacity, dm::Sizes[static_cast<std::size_t>(zintSize)].DataCodewords)
        << SizeName(ours.Height, ours.Width) << " where zint's is " << SizeName(z.Matrix.Height, z.Matrix.Width)
        << " for " << Printable(content);
    EXPECT_LE(info.Codewords, CodewordsBeforePadding(z.Matrix)) << Printable(content);
    EXPECT_EQ(info.Codewords, CodewordsBeforePadding(ours)) << Printable(content);
}

}  // namespace

// Random contents of each kind, made to fill each size of each shape (the longest that fits) and
// to spill just into it (one byte past the longest of the size before): ZXing reads each back
// exactly, dmtxread a sample of them, and none is larger or longer than zint's.
TEST(DataMatrix, ReadersReadEveryKindInEverySize) {
    std::mt19937 random(16022);
    TDataMatrixWorkspace workspace;
    TempDir dir;
    std::vector<std::string> pictures, expected;
    int made = 0;
    for (const TDataMatrixOptions& options : {Square(), Rectangle()}) {
        const bool rectangle = options.Shape == TDataMatrixShape::Rectangle;
        // The rectangles, then the first squares a rectangle falls back to.
        std::vector<int> sizes;
        for (int i = rectangle ? dm::SquareSizeCount : 0; i < (rectangle ? dm::SizeCount : dm::SquareSizeCount); ++i)
            sizes.push_back(i);
        if (rectangle)
            sizes.insert(sizes.end(), {9, 10});
        for (const TKind& kind : Kinds()) {
            const std::string all = RandomContent(kind, 3200, random);
            TModuleMatrix m;
            auto capacityOf = [&](std::size_t length) {
                const TDataMatrixInfo info =
                    EncodeDataMatrix(std::string_view(all).substr(0, length), options, m, &workspace);
                return info.Fitted ? info.Capacity : 100000;
            };
            std::size_t previousLongest = 0;
            for (int size : sizes) {
                const int capacity = dm::Sizes[static_cast<std::size_t>(size)].DataCodewords;
                // The longest prefix that fits the size (the counts grow with the length).
                std::size_t low = previousLongest, high = all.size();
                while (low < high) {
                    const std::size_t mid = (low + high + 1) / 2;
                    if (capacityOf(mid) <= capacity)
                        low = mid;
                    else
                        high = mid - 1;
                }
                for (std::size_t length : {low, previousLongest + 1}) {
                    if (length > low)
                        continue;
                    const std::string content = all.substr(0, length);
                    const TDataMatrixInfo info = EncodeDataMatrix(content, options, m, &workspace);
                    ASSERT_TRUE(info.Fitted) << kind.Name << " " << length;
                    const std::string where =
                        std::string(kind.Name) + " in " + SizeName(m.Height, m.Width) + ": " + Printable(content);
                    EXPECT_EQ(info.Rows, m.Height);
                    EXPECT_EQ(info.Columns, m.Width);
                    if (length == low) {
                        EXPECT_EQ(SizeIndex(m.Height, m.Width), size) << where;
                    }
                    const TRead read = ReadWithZXing(m);
                    EXPECT_TRUE(read.Valid) << where;
                    EXPECT_TRUE(read.Bytes == content) << where << "\nread " << Printable(read.Bytes);
                    ExpectNoWorseThanZint(content, options, m, info, content);
                    // libdmtx deals the codewords of 144x144 to its blocks its own way: dmtxread
                    // reads zint's 144x144 symbols no more than ours (ZXing reads both).
                    if (made++ % 5 == 0 && size != dm::SquareSizeCount - 1) {
                        pictures.push_back(dir / ("s" + std::to_string(made) + ".pgm"));
                        WritePgm(pictures.back(), m);
                        expected.push_back(content);
                    }
                }
                previousLongest = low;
            }
        }
    }
    const std::vector<std::string> read = ReadWithDmtx(pictures);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(read[i] == expected[i])
            << "dmtxread of " << Printable(expected[i]) << "\nread " << Printable(read[i]);
}

// Contents of random kinds and lengths, short ones most, in both shapes: every one read back by
// ZXing, and none larger or longer than zint's. The mixed kind changes its characters every few
// bytes, where the choice of modes matters most.
TEST(DataMatrix, NoLargerOrLongerThanZintOnRandomContents) {
    std::mt19937 random(200);
    TDataMatrixWorkspace workspace;
    TModuleMatrix m;
    for (int n = 0; n < 1600; ++n) {
        const TKind& kind = Kinds()[random() % Kinds().size()];
        const std::size_t length = n % 10 == 9 ? 150 + random() % 500 : 1 + random() % 60;
        const std::string content = RandomContent(kind, length, random);
        const TDataMatrixOptions options = n % 3 == 2 ? Rectangle() : Square();
        const TDataMatrixInfo info = EncodeDataMatrix(content, options, m, &workspace);
        ASSERT_TRUE(info.Fitted);
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid && read.Bytes == content) << kind.Name << " in " << SizeName(m.Height, m.Width) << ": "
                                                         << Printable(content) << "\nread " << Printable(read.Bytes);
        ExpectNoWorseThanZint(content, options, m, info, content);
        if (HasFailure())
            break;
    }
}

namespace {

// A GS1 element string: its application identifier and data, and whether the data has a fixed
// length (a variable one is followed by a separator unless it ends the content).
struct TElement {
    std::string AI, Data;
    bool Fixed;
};

// The content as the encoder takes it (GS separators) and as zint takes it ("[AI]data").
std::string GS1Content(const std::vector<TElement>& elements) {
    std::string s;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        s += elements[i].AI + elements[i].Data;
        if (!elements[i].Fixed && i + 1 < elements.size())
            s += GS;
    }
    return s;
}

std::string ZintGS1Content(const std::vector<TElement>& elements) {
    std::string s;
    for (const TElement& e : elements)
        s += "[" + e.AI + "]" + e.Data;
    return s;
}

std::string WithCheckDigit(std::string digits) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i)
        sum += (digits[digits.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Element strings as labels carry them: GTINs and SSCCs with their check digits, dates, weights,
// and batches, serials and orders of the 82 characters GS1 allows in them.
std::vector<TElement> RandomElements(std::mt19937& random) {
    const std::string cset82 = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    const std::string upperDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto digits = [&](std::size_t n) {
        std::string d;
        for (std::size_t i = 0; i < n; ++i)
            d += static_cast<char>('0' + random() % 10);
        return d;
    };
    auto text = [&](std::size_t n) {
        // Upper case and digits most of the time, as batches and serials mostly are.
        const std::string& alphabet = random() % 3 == 0 ? cset82 : upperDigits;
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += alphabet[random() % alphabet.size()];
        return t;
    };
    std::vector<TElement> e;
    if (random() % 4 == 0)
        e.push_back({"00", WithCheckDigit(digits(17)), true});
    else
        e.push_back({"01", WithCheckDigit(digits(13)), true});
    if (random() % 2 == 0)
        e.push_back({"17",
                     "2" + std::to_string(random() % 10) + "0" + std::to_string(1 + random() % 9) + "1" +
                         std::to_string(random() % 9),
                     true});
    if (random() % 3 == 0)
        e.push_back({"3103", digits(6), true});
    if (random() % 2 == 0)
        e.push_back({"10", text(1 + random() % 20), false});
    if (random() % 2 == 0)
        e.push_back({"21", text(1 + random() % 20), false});
    if (random() % 4 == 0)
        e.push_back({"400", text(1 + random() % 30), false});
    return e;
}

}  // namespace

// GS1 contents: ZXing reads each with the GS1 identifier ]d2 and its separators back as GS bytes,
// every symbol starts with FNC1 (232), none is larger or longer than zint's GS1 DataMatrix, and
// dmtxread in its GS1 mode reads a sample with a GS for every FNC1.
TEST(DataMatrix, GS1ContentIsReadWithItsIdentifier) {
    std::mt19937 random(1);
    std::vector<std::vector<TElement>> cases = {
        {{"01", "09501101530003", true}, {"17", "270704", true}, {"10", "AB-123", false}},
        {{"01", "09501101530003", true}, {"10", "AB-123", false}, {"17", "270704", true}},
        {{"01", "04012345678901", true}, {"21", "ABCDEFGHIJKLMNOPQRST", false}, {"10", "LOT42", false}},
        {{"00", "340123450000000000", true}},
        {{"01", "09501101530003", true}, {"3103", "000525", true}, {"10", "abc%def", false}},
    };
    for (int n = 0; n < 200; ++n)
        cases.push_back(RandomElements(random));
    TempDir dir;
    std::vector<std::string> pictures, expected;
    TDataMatrixWorkspace workspace;
    TModuleMatrix m;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const std::string content = GS1Content(cases[n]);
        const TDataMatrixInfo info = EncodeDataMatrix(content, GS1(), m, &workspace);
        ASSERT_TRUE(info.Fitted);
        EXPECT_EQ(CodewordsOf(m)[0], 232) << Printable(content);
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid) << Printable(content);
        EXPECT_EQ(read.Identifier, "]d2") << Printable(content);
        EXPECT_TRUE(read.Bytes == content) << Printable(content) << "\nread " << Printable(read.Bytes);
        ExpectNoWorseThanZint(content, GS1(), m, info, ZintGS1Content(cases[n]));
        if (n % 20 == 0) {
            pictures.push_back(dir / ("g" + std::to_string(n) + ".pgm"));
            WritePgm(pictures.back(), m);
            expected.push_back(GS + content);
        }
    }
    const std::vector<std::string> read = ReadWithDmtx(pictures, "--gs1=29");
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(read[i] == expected[i])
            << "dmtxread of " << Printable(expected[i]) << "\nread " << Printable(read[i]);

    // Any bytes in GS1 mode, separators among them (where Base 256 must stop for the FNC1, and X12
    // and EDIFACT leave for it): read back as they were.
    for (int n = 0; n < 60; ++n) {
        std::string any = "10" + RandomContent(Kinds()[n % Kinds().size()], 1 + random() % 80, random);
        for (int k = 0; k < 3; ++k)
            any.insert(1 + random() % (any.size() - 1), 1, GS);
        EncodeDataMatrix(any, GS1(), m, &workspace);
        const TRead back = ReadWithZXing(m);
        EXPECT_EQ(back.Identifier, "]d2") << Printable(any);
        EXPECT_TRUE(back.Bytes == any) << Printable(any) << "\nread " << Printable(back.Bytes);
    }

    // A leading GS is the leading FNC1, not a second one.
    const std::string content = GS1Content(cases[0]);
    TModuleMatrix withGS;
    EncodeDataMatrix(GS + content, GS1(), withGS);
    EncodeDataMatrix(content, GS1(), m);
    EXPECT_EQ(withGS.Cells, m.Cells);
    // A separator inside a C40 run is the run's own FNC1 (Shift 2, 27): one latch for the whole.
    const std::string letters = std::string("ABCDEFGHIJKL") + GS + "MNOPQRSTUVWX";
    const TDataMatrixInfo info = EncodeDataMatrix(letters, GS1(), m);
    const std::vector<std::uint8_t> codewords = CodewordsOf(m);
    EXPECT_EQ(info.Codewords, 21);  // FNC1, latch, 26 values and a Shift 1 in 18, unlatch
    EXPECT_EQ(codewords[0], 232);
    EXPECT_EQ(codewords[1], 230);
    EXPECT_EQ(std::count(codewords.begin(), codewords.begin() + info.Codewords, 232), 1);
    const TRead lettersRead = ReadWithZXing(m);
    EXPECT_EQ(lettersRead.Identifier, "]d2");
    EXPECT_TRUE(lettersRead.Bytes == letters);
}

namespace {

struct TChoice {
    const char* Content;
    const char* Size;
    int Codewords;  // before the padding
    const char* Why;
};

std::string SizeOf(const TModuleMatrix& m) { return SizeName(m.Height, m.Width); }

}  // namespace

// Contents where choosing the mode for the characters at hand, run by run, takes more codewords
// than the fewest, counted by hand; each is read back.
TEST(DataMatrix, EncodationChoiceWhereAGreedyChoiceLoses) {
    const TChoice cases[] = {
        {"ABCDE123456", "14x14", 8,
         "ASCII throughout: A B C D E 12 34 56. Latching C40 for the letters costs the latch, an unlatch and the "
         "digit pairs out of step: 230 ABC DE1 254 23 45 6, 9"},
        {"ABCDEFGHIJK12345678901", "18x18", 15,
         "C40 takes the 11 letters and one digit to end on a whole triplet (1 + 8), then 254 and five digit pairs. "
         "C40 for the letters alone must stop at 9 of them: 230 ABC DEF GHI 254 J K 12 34 56 78 90 1, 16"},
        {"ABCDEF12GHIJKLM", "16x16", 12,
         "C40 straight through the digits: 230, five triplets, 254. Leaving C40 for the digit pair and coming back "
         "costs an unlatch and a latch for one codeword saved, 14 or more in 18x18"},
        {"\xE9"
         "1\xE9"
         "2\xE9"
         "3",
         "14x14", 8,
         "one Base 256 segment over the ASCII digits between the accented bytes: 231, length, 6 bytes. ASCII gives "
         "each accented byte an Upper Shift: 9, in 16x16"},
        {"abcdefghijklMnopqrstuvwxyz", "20x20", 20,
         "Text straight through the capital (Shift 3, M): 239, 27 values in 18, 254. Leaving Text for it costs an "
         "unlatch and a latch: 21 or more"},
        {"A*B>C*D>E*F>", "16x16", 10,
         "X12, where '*' and '>' are basic values: 238, four triplets, 254. In C40 each takes a shift (18 values, 13 "
         "codewords); ASCII takes 12"},
        {"!#$%&'()*+,-", "16x16", 10,
         "EDIFACT: 240 and twelve values in nine codewords, and the pads follow without an unlatch. ASCII takes 12"},
    };
    TModuleMatrix m;
    for (const TChoice& c : cases) {
        const TDataMatrixInfo info = EncodeDataMatrix(c.Content, Square(), m);
        EXPECT_EQ(SizeOf(m), c.Size) << Printable(c.Content) << ": " << c.Why;
        EXPECT_EQ(info.Codewords, c.Codewords) << Printable(c.Content) << ": " << c.Why;
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid && read.Bytes == c.Content) << Printable(c.Content);
    }
}

namespace {

struct TEnd {
    const char* Name;
    std::string Content;
    TDataMatrixOptions Options;
    const char* Size;
    std::vector<int> DataCodewords;  // all of them, the padding included
};

std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>(128 + i % 128);
    return s;
}

}  // namespace

// The end-of-data rules, each in a symbol that ZXing and dmtxread read back, with every data
// codeword counted by hand. C40 triplets are 1600 a + 40 b + c + 1 in two codewords (A is 14,
// Shift 1 is 0); EDIFACT values are six bits, four in three codewords; pads after the first are
// 129 + (149 p mod 253) + 1 (less 254 past 254) at position p; Base 256 bytes are randomised with
// (149 p mod 255) + 1.
TEST(DataMatrix, EndOfDataRules) {
    const std::vector<TEnd> cases = {
        {"a whole triplet fills the symbol: no unlatch", "ABCDEF", Square(), "12x12", {230, 89, 233, 109, 36}},
        {"a whole triplet and room: unlatch, then 129 and the randomised pads",
         "ABCDEFGHIJKLMNOPQR",
         Square(),
         "18x18",
         {230, 89, 233, 109, 36, 128, 95, 147, 154, 166, 213, 186, 16, 254, 129, 237, 133, 28}},
        {"two C40 values left and two codewords: Shift 1 completes the triplet, no unlatch",
         "aABCDEFGH",
         Square(),
         "14x14",
         {98, 230, 89, 233, 109, 36, 128, 73}},
        {"one character left and one codeword: ASCII without an unlatch",
         "ABCDEFGHIJ",
         Square(),
         "14x14",
         {230, 89, 233, 109, 36, 128, 95, 75}},
        {"one character left and room: unlatch, ASCII, pad",
         "ABCDEFGHIJ",
         Rectangle(),
         "8x32",
         {230, 89, 233, 109, 36, 128, 95, 254, 75, 129}},
        {"a digit pair left and one codeword: its ASCII codeword without an unlatch, 8 where any other way takes 9",
         "ABCDEFGHI12",
         Square(),
         "14x14",
         {230, 89, 233, 109, 36, 128, 95, 142}},
        {"X12 with one character left: unlatch and ASCII",
         "A*B>C*D>E*F>G",
         Square(),
         "16x16",
         {238, 87, 184, 15, 2, 106, 163, 9, 59, 254, 72, 129}},
        {"EDIFACT, then one or two codewords of room: pads in ASCII without an unlatch",
         "!#$%&'()*+,-",
         Square(),
         "16x16",
         {240, 134, 57, 37, 154, 122, 41, 170, 187, 45, 129, 147}},
        {"EDIFACT, then two ASCII codewords that fill the symbol: no unlatch",
         "!#$%&'()*+,-ab",
         Square(),
         "16x16",
         {240, 134, 57, 37, 154, 122, 41, 170, 187, 45, 98, 99}},
        {"EDIFACT with three or more codewords of room: the unlatch value, then the pads",
         "!#$%&'()*+,-./:;",
         Square(),
         "18x18",
         {240, 134, 57, 37, 154, 122, 41, 170, 187, 45, 186, 254, 187, 124, 129, 237, 133, 28}},
        {"EDIFACT with three values of a quadruplet: the unlatch is the fourth",
         "!#$%&'()*+,-./:",
         Square(),
         "18x18",
         {240, 134, 57, 37, 154, 122, 41, 170, 187, 45, 186, 254, 159, 129, 87, 237, 133, 28}},
    };
    TempDir dir;
    std::vector<std::string> pictures;
    TModuleMatrix m;
    for (const TEnd& c : cases) {
        const TDataMatrixInfo info = EncodeDataMatrix(c.Content, c.Options, m);
        EXPECT_EQ(SizeOf(m), c.Size) << c.Name;
        const std::vector<std::uint8_t> all = CodewordsOf(m);
        const std::vector<int> data(all.begin(), all.begin() + info.Capacity);
        EXPECT_EQ(data, c.DataCodewords) << c.Name;
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid && read.Bytes == c.Content) << c.Name;
        pictures.push_back(dir / ("e" + std::to_string(pictures.size()) + ".pgm"));
        WritePgm(pictures.back(), m);
    }
    const std::vector<std::string> dmtx = ReadWithDmtx(pictures);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(dmtx[i] == cases[i].Content) << "dmtxread: " << cases[i].Name << "\nread " << Printable(dmtx[i]);

    // Base 256: past 249 bytes the length takes two bytes (300: 250 and 50), and a segment that
    // fills the largest symbol to its end says so with a length of 0.
    struct TBase256 {
        std::size_t Length;
        const char* Size;
        std::vector<int> First;
    };
    for (const TBase256& b :
         {TBase256{300, "72x72", {231, (250 + 44) % 256, (50 + 193) % 256}}, TBase256{1556, "144x144", {231, 44}}}) {
        const std::string content = Bytes(b.Length);
        const TDataMatrixInfo info = EncodeDataMatrix(content, Square(), m);
        EXPECT_EQ(SizeOf(m), b.Size);
        const std::vector<std::uint8_t> all = CodewordsOf(m);
        EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(b.First.size())), b.First);
        EXPECT_EQ(info.Codewords, static_cast<int>(b.Length + b.First.size()));
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid && read.Bytes == content) << b.Length << " bytes";
        if (b.Length < 1000) {  // not 144x144, which dmtxread reads its own way
            const std::string picture = dir / ("b" + std::to_string(b.Length) + ".pgm");
            WritePgm(picture, m);
            EXPECT_TRUE(ReadWithDmtx({picture})[0] == content) << "dmtxread of " << b.Length << " bytes";
        }
    }
}

// A message in the envelope of format 05 or 06 takes one codeword for the envelope (Macro 05 or
// 06) where it is whole, and readers give the envelope back; anything else, or in GS1 mode, is
// encoded as it is.
TEST(DataMatrix, MacroEnvelopes) {
    struct TMacro {
        std::string Content;
        TDataMatrixOptions Options;
        int First;         // the first codeword
        bool AgainstZint;  // zint 2.11 stops on a failed assertion for an empty envelope
    };
    const std::string rs = "\x1E", header05 = "[)>" + rs + "05" + GS, header06 = "[)>" + rs + "06" + GS;
    const std::string trailer = rs + "\x04";
    const std::vector<TMacro> cases = {
        {header05 + "HELLO123" + trailer, Square(), 236, true},
        {header06 + "1JUN043170000004" + GS + "P1234" + trailer, Square(), 237, true},
        {header05 + trailer, Rectangle(), 236, false},
        {header05 + "HELLO123", Square(), '[' + 1, true},                  // no trailer
        {header05 + "HELLO123" + trailer + "X", Square(), '[' + 1, true},  // not at the end
        {header05 + "01" + trailer, GS1(), 232, false},
    };
    TempDir dir;
    std::vector<std::string> pictures;
    TModuleMatrix m;
    for (const TMacro& c : cases) {
        const TDataMatrixInfo info = EncodeDataMatrix(c.Content, c.Options, m);
        EXPECT_EQ(CodewordsOf(m)[0], c.First) << Printable(c.Content);
        const TRead read = ReadWithZXing(m);
        EXPECT_TRUE(read.Valid && read.Bytes == c.Content)
            << Printable(c.Content) << "\nread " << Printable(read.Bytes);
        if (c.AgainstZint)
            ExpectNoWorseThanZint(c.Content, c.Options, m, info, c.Content);
        pictures.push_back(dir / ("m" + std::to_string(pictures.size()) + ".pgm"));
        WritePgm(pictures.back(), m);
    }
    const std::vector<std::string> dmtx = ReadWithDmtx(pictures, "");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].Options.GS1) {
            EXPECT_TRUE(dmtx[i] == cases[i].Content)
                << "dmtxread of " << Printable(cases[i].Content) << "\nread " << Printable(dmtx[i]);
        }
    }
}

// Past the largest symbol nothing is made, the matrix is emptied and the codewords needed are
// told; at the largest, the symbol is made.
TEST(DataMatrix, ContentBeyondTheLargestSymbol) {
    struct TLimit {
        std::string Content;
        TDataMatrixOptions Options;
        bool Fits;
        int Codewords;
    };
    const std::vector<TLimit> cases = {
        {std::string(3116, '7'), Square(), true, 1558},
        {std::string(3117, '7'), Square(), false, 1559},
        {std::string(3117, '7'), Rectangle(), false, 1559},
        {std::string(3116, '7'), GS1(), false, 1559},
        {Bytes(1556), Square(), true, 1558},
        {Bytes(1557), Square(), false, 1559},
        {std::string(1500, 'a') + std::string(1112, '1'), Square(), true, 1558},  // 239, 1000, 254, 556
        {std::string(1500, 'a') + std::string(1114, '1'), Square(), false, 1559},
    };
    TModuleMatrix m;
    for (const TLimit& c : cases) {
        EncodeDataMatrix("held before", Square(), m);
        const TDataMatrixInfo info = EncodeDataMatrix(c.Content, c.Options, m);
        EXPECT_EQ(info.Fitted, c.Fits) << c.Content.size();
        EXPECT_EQ(info.Codewords, c.Codewords) << c.Content.size();
        if (c.Fits) {
            EXPECT_EQ(SizeOf(m), "144x144");
            EXPECT_TRUE(ReadWithZXing(m).Bytes == c.Content);
        } else {
            EXPECT_TRUE(m.Empty() && m.Cells.empty());
            EXPECT_EQ(info.Rows, 0);
            EXPECT_EQ(info.Capacity, 0);
        }
    }
    // Far past it, with what it needs at least: 3000 bytes that take a codeword each whatever
    // the mode, and a content too long to plan at all.
    std::mt19937 random(3);
    std::string incompressible;
    for (int i = 0; i < 3000; ++i)
        incompressible += "a!B%c&D("[random() % 8];
    TDataMatrixInfo info = EncodeDataMatrix(incompressible, Square(), m);
    EXPECT_FALSE(info.Fitted);
    EXPECT_GT(info.Codewords, 1558);
    EXPECT_LE(info.Codewords, 3000);
    std::string huge;
    huge.resize(50'000'000, 'x');
    info = EncodeDataMatrix(huge, Square(), m);
    EXPECT_FALSE(info.Fitted);
    EXPECT_GE(info.Codewords, 25'000'000);
}

// A workspace carries nothing from one content to the next: contents of every kind and length,
// in turn, come out as they do with a fresh one.
TEST(DataMatrix, AWorkspaceCarriesNothingOver) {
    std::mt19937 random(7);
    TDataMatrixWorkspace workspace;
    TModuleMatrix kept, fresh;
    for (int n = 0; n < 300; ++n) {
        const TKind& kind = Kinds()[random() % Kinds().size()];
        const std::string content = RandomContent(kind, random() % (n % 7 == 0 ? 1500 : 40), random);
        const TDataMatrixOptions options{n % 2 == 0 ? TDataMatrixShape::Square : TDataMatrixShape::Rectangle,
                                         n % 5 == 0};
        const TDataMatrixInfo a = EncodeDataMatrix(content, options, kept, &workspace);
        const TDataMatrixInfo b = EncodeDataMatrix(content, options, fresh);
        EXPECT_EQ(a.Codewords, b.Codewords);
        EXPECT_EQ(kept.Width, fresh.Width);
        EXPECT_EQ(kept.Height, fresh.Height);
        EXPECT_TRUE(kept.Cells == fresh.Cells) << kind.Name << ": " << Printable(content);
    }
}
