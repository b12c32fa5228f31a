#include "DataMatrixReedSolomon.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace barcode::datamatrix {

namespace {

constexpr int kPrimitive = 301;

// Powers of 2 (twice over, so that the sum of two logarithms indexes it without a modulo) and
// their logarithms.
struct TField {
    std::array<std::uint8_t, 512> Exp{};
    std::array<std::uint8_t, 256> Log{};
};

constexpr TField MakeField() {
    TField f;
    int x = 1;
    for (std::size_t i = 0; i < 255; ++i) {
        f.Exp[i] = static_cast<std::uint8_t>(x);
        f.Exp[i + 255] = static_cast<std::uint8_t>(x);
        f.Log[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(i);
        x <<= 1;
        if (x >= 256)
            x ^= kPrimitive;
    }
    return f;
}
constexpr TField kField = MakeField();
static_assert(kField.Exp[255] == 1 && kField.Exp[8] == (256 ^ kPrimitive), "2 generates the field");

constexpr int Multiply(int a, int b) {
    if (a == 0 || b == 0)
        return 0;
    return kField.Exp[static_cast<std::size_t>(kField.Log[static_cast<std::size_t>(a)] +
                                               kField.Log[static_cast<std::size_t>(b)])];
}

constexpr std::array<int, 16> kErrorCounts = {5, 7, 10, 11, 12, 14, 18, 20, 24, 28, 36, 42, 48, 56, 62, 68};
constexpr int kLongest = 68;
static_assert((kLongest + 7) / 8 <= 9, "Divide is instantiated up to 9 words");

// The generator polynomial of n error codewords, (x - 2^1)(x - 2^2)...(x - 2^n), without its
// leading 1, highest power first, each coefficient as its logarithm (none is 0).
struct TGenerator {
    int Count = 0;
    std::array<std::uint8_t, kLongest> Log{};
};

constexpr TGenerator MakeGenerator(int n) {
    // poly[i] is the coefficient of x^i.
    std::array<int, kLongest + 1> poly{};
    poly[0] = 1;
    for (int root = 1; root <= n; ++root) {
        const int r = kField.Exp[static_cast<std::size_t>(root)];
        for (int i = root; i >= 1; --i)
            poly[static_cast<std::size_t>(i)] =
                poly[static_cast<std::size_t>(i - 1)] ^ Multiply(poly[static_cast<std::size_t>(i)], r);
        poly[0] = Multiply(poly[0], r);
    }
    TGenerator g;
    g.Count = n;
    for (int i = 0; i < n; ++i)
        g.Log[static_cast<std::size_t>(i)] =
            kField.Log[static_cast<std::size_t>(poly[static_cast<std::size_t>(n - 1 - i)])];
    return g;
}

constexpr std::array<TGenerator, kErrorCounts.size()> MakeGenerators() {
    std::array<TGenerator, kErrorCounts.size()> all{};
    for (std::size_t i = 0; i < kErrorCounts.size(); ++i)
        all[i] = MakeGenerator(kErrorCounts[i]);
    return all;
}
constexpr std::array<TGenerator, kErrorCounts.size()> kGenerators = MakeGenerators();
// The generator of 5, as the standard's annex gives it: x^5 + 62x^4 + 111x^3 + 15x^2 + 48x + 228.
static_assert(kField.Exp[kGenerators[0].Log[0]] == 62 && kField.Exp[kGenerators[0].Log[1]] == 111 &&
              kField.Exp[kGenerators[0].Log[2]] == 15 && kField.Exp[kGenerators[0].Log[3]] == 48 &&
              kField.Exp[kGenerators[0].Log[4]] == 228);

// The products of a generator's coefficients with every byte, 8 to a 64-bit word: word w of row f
// holds f * g(8w + b) in its bits 8b .. 8b + 7, zero past the generator's end. With it, one step of
// the division is a table row XORed into the remainder shifted by a byte, a word at a time.
struct TProducts {
    int Words = 0;
    std::vector<std::uint64_t> Rows;  // 256 rows of Words words
};

TProducts MakeProducts(std::size_t generator) {
    const TGenerator& g = kGenerators[generator];
    TProducts p;
    p.Words = (g.Count + 7) / 8;
    p.Rows.assign(256 * static_cast<std::size_t>(p.Words), 0);
    for (int f = 1; f < 256; ++f)
        for (int j = 0; j < g.Count; ++j) {
            const std::uint64_t product = static_cast<std::uint64_t>(kField.Exp[static_cast<std::size_t>(
                kField.Log[static_cast<std::size_t>(f)] + g.Log[static_cast<std::size_t>(j)])]);
            p.Rows[static_cast<std::size_t>(f) * static_cast<std::size_t>(p.Words) + static_cast<std::size_t>(j / 8)] |=
                product << (8 * (j % 8));
        }
    return p;
}

// Each generator's products in a static of its own, made on its first use (the check is one
// load).
template <std::size_t I>
const TProducts& ProductsOf() {
    static const TProducts products = MakeProducts(I);
    return products;
}

template <std::size_t... I>
constexpr std::array<const TProducts& (*)(), sizeof...(I)> MakeProductGetters(std::index_sequence<I...>) {
    return {&ProductsOf<I>...};
}
constexpr auto kProductGetters = MakeProductGetters(std::make_index_sequence<kErrorCounts.size()>());

// The remainder, byte j in bits 8 (j % 8) of word j / 8, kept in registers: each step shifts it
// down a byte, the next word's lowest byte coming in at the top.
// Up to three words (24 error codewords, every symbol to 24x24) in named locals, kept in
// registers (see CMakeLists.txt for GCC's vectorizer, which would put them in memory).
template <std::size_t W>
void DivideSmall(const std::uint8_t* data, int dataCount, int stride, const std::uint64_t* rows, std::uint8_t* error,
                 int errorCount) {
    static_assert(W >= 1 && W <= 3);
    std::uint64_t r0 = 0, r1 = 0, r2 = 0;
    const std::size_t step = static_cast<std::size_t>(stride);
    for (int i = 0; i < dataCount; ++i) {
        const std::size_t feedback = (data[static_cast<std::size_t>(i) * step] ^ r0) & 0xFF;
        const std::uint64_t* row = rows + feedback * W;
        if constexpr (W == 1) {
            r0 = (r0 >> 8) ^ row[0];
        } else if constexpr (W == 2) {
            r0 = ((r0 >> 8) | (r1 << 56)) ^ row[0];
            r1 = (r1 >> 8) ^ row[1];
        } else {
            r0 = ((r0 >> 8) | (r1 << 56)) ^ row[0];
            r1 = ((r1 >> 8) | (r2 << 56)) ^ row[1];
            r2 = (r2 >> 8) ^ row[2];
        }
    }
    const std::array<std::uint64_t, 3> r = {r0, r1, r2};
    for (std::size_t j = 0; j < static_cast<std::size_t>(errorCount); ++j)
        error[j * step] = static_cast<std::uint8_t>(r[j / 8] >> (8 * (j % 8)));
}

template <std::size_t W>
void Divide(const std::uint8_t* data, int dataCount, int stride, const std::uint64_t* rows, std::uint8_t* error,
            int errorCount) {
    std::array<std::uint64_t, W> r{};
    for (int i = 0; i < dataCount; ++i) {
        const std::size_t feedback =
            (data[static_cast<std::size_t>(i) * static_cast<std::size_t>(stride)] ^ r[0]) & 0xFF;
        const std::uint64_t* row = rows + feedback * W;
        for (std::size_t w = 0; w < W; ++w)
            r[w] = ((r[w] >> 8) | (w + 1 < W ? r[w + 1] << 56 : 0)) ^ row[w];
    }
    // Word by word, so that the remainder's words are never indexed at run time (and stay in
    // registers).
    const std::size_t count = static_cast<std::size_t>(errorCount), step = static_cast<std::size_t>(stride);
    for (std::size_t w = 0; w < W; ++w)
        for (std::size_t b = 0; b < 8 && 8 * w + b < count; ++b)
            error[(8 * w + b) * step] = static_cast<std::uint8_t>(r[w] >> (8 * b));
}

}  // namespace

bool ReedSolomonBlock(const std::uint8_t* data, int dataCount, std::uint8_t* error, int errorCount, int stride) {
    std::size_t generator = 0;
    while (generator < kErrorCounts.size() && kErrorCounts[generator] != errorCount)
        ++generator;
    if (generator == kErrorCounts.size())
        return false;
    const TProducts& p = kProductGetters[generator]();
    const std::uint64_t* rows = p.Rows.data();
    switch (p.Words) {
    case 1:
        Divide<1>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 2:
        Divide<2>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 3:
        Divide<3>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 4:
        Divide<4>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 5:
        Divide<5>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 6:
        Divide<6>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 7:
        Divide<7>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 8:
        Divide<8>(data, dataCount, stride, rows, error, errorCount);
        break;
    case 9:
        Divide<9>(data, dataCount, stride, rows, error, errorCount);
        break;
    default:
        return false;
    }
    return true;
}

}  // namespace barcode::datamatrix
