#include "DataMatrixReedSolomon.h"

#include <array>
#include <cstddef>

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
    for (int i = 0; i < 255; ++i) {
        f.Exp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
        f.Exp[static_cast<std::size_t>(i + 255)] = static_cast<std::uint8_t>(x);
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
    return kField.Exp[static_cast<std::size_t>(kField.Log[static_cast<std::size_t>(a)] + kField.Log[static_cast<std::size_t>(b)])];
}

constexpr std::array<int, 16> kErrorCounts = {5, 7, 10, 11, 12, 14, 18, 20, 24, 28, 36, 42, 48, 56, 62, 68};
constexpr int kLongest = 68;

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
            poly[static_cast<std::size_t>(i)] = poly[static_cast<std::size_t>(i - 1)] ^ Multiply(poly[static_cast<std::size_t>(i)], r);
        poly[0] = Multiply(poly[0], r);
    }
    TGenerator g;
    g.Count = n;
    for (int i = 0; i < n; ++i)
        g.Log[static_cast<std::size_t>(i)] = kField.Log[static_cast<std::size_t>(poly[static_cast<std::size_t>(n - 1 - i)])];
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

}  // namespace

bool ReedSolomonBlock(const std::uint8_t* data, int dataCount, std::uint8_t* error, int errorCount, int stride) {
    const TGenerator* generator = nullptr;
    for (const TGenerator& g : kGenerators)
        if (g.Count == errorCount)
            generator = &g;
    if (generator == nullptr)
        return false;
    // The remainder of the data times x^n divided by the generator, in a shift register.
    std::array<std::uint8_t, kLongest + 1> remainder{};
    const std::size_t n = static_cast<std::size_t>(errorCount);
    const std::uint8_t* g = generator->Log.data();
    for (int i = 0; i < dataCount; ++i) {
        const int feedback = data[static_cast<std::size_t>(i) * static_cast<std::size_t>(stride)] ^ remainder[0];
        if (feedback == 0) {
            for (std::size_t j = 0; j < n; ++j)
                remainder[j] = remainder[j + 1];
            continue;
        }
        const std::uint8_t* exp = kField.Exp.data() + kField.Log[static_cast<std::size_t>(feedback)];
        for (std::size_t j = 0; j < n; ++j)
            remainder[j] = static_cast<std::uint8_t>(remainder[j + 1] ^ exp[g[j]]);
    }
    for (std::size_t j = 0; j < n; ++j)
        error[j * static_cast<std::size_t>(stride)] = remainder[j];
    return true;
}

}  // namespace barcode::datamatrix
