// Reed-Solomon check codewords over GF(256), the field given by its primitive polynomial: QR Code
// uses x^8 + x^4 + x^3 + x^2 + 1 (0x11D) with the generator's roots from alpha^0, Data Matrix
// x^8 + x^5 + x^3 + x^2 + 1 (0x12D) with roots from alpha^1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace barcode {

// The field's arithmetic through its antilog and log tables; alpha is the element 2.
class TGF256 {
public:
    explicit constexpr TGF256(unsigned polynomial) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            FExp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
            FExp[static_cast<std::size_t>(i) + 255] = static_cast<std::uint8_t>(x);
            FLog[x] = static_cast<std::uint8_t>(i);
            x <<= 1;
            if ((x & 0x100U) != 0)
                x ^= polynomial;
        }
    }
    // alpha^e for 0 <= e < 510.
    constexpr std::uint8_t Exp(int e) const { return FExp[static_cast<std::size_t>(e)]; }
    // The product of two elements.
    constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const {
        return a == 0 || b == 0 ? 0 : FExp[static_cast<std::size_t>(FLog[a]) + FLog[b]];
    }

private:
    std::array<std::uint8_t, 510> FExp{};
    std::array<std::uint8_t, 256> FLog{};
};

// An encoder of `count` check codewords (1 to 72): the remainder of the data, times x^count, by
// the generator (x - alpha^first)(x - alpha^(first+1))...(x - alpha^(first+count-1)). It keeps the
// generator times each of the 256 elements, so that one data codeword costs one table row XORed
// into the shifted remainder; made once and shared, encoding allocates nothing.
class TReedSolomonGF256 {
public:
    static constexpr int MaxCheckCount = 72;

    TReedSolomonGF256(const TGF256& field, int count, int first);
    int CheckCount() const { return FCount; }
    // Writes the CheckCount() check codewords of data[0..size) to check, highest power first.
    void Encode(const std::uint8_t* data, std::size_t size, std::uint8_t* check) const;

private:
    template <int Words>
    void EncodeWords(const std::uint8_t* data, std::size_t size, std::uint8_t* check) const;

    int FCount = 0;
    int FWords = 0;  // 64-bit words that hold the remainder
    // 256 rows of FWords words: row f holds f times the generator's coefficients below its leading
    // one, the coefficient of x^(count-1) in the top byte of the first word.
    std::vector<std::uint64_t> FRows;
};

}  // namespace barcode
