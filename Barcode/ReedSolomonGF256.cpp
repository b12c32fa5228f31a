#include "ReedSolomonGF256.h"

#include <stdexcept>

namespace barcode {

TReedSolomonGF256::TReedSolomonGF256(const TGF256& field, int count, int first) {
    if (count < 1 || count > MaxCheckCount || first < 0 || first + count > 255)
        throw std::invalid_argument("a Reed-Solomon encoder takes 1 to 72 check codewords");
    FCount = count;
    FWords = (count + 7) / 8;
    // The generator's coefficients, coefficient[k] that of x^k, built one root at a time.
    std::array<std::uint8_t, MaxCheckCount + 1> coefficient{};
    coefficient[0] = 1;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t root = field.Exp(first + i);
        for (int k = i + 1; k > 0; --k)
            coefficient[static_cast<std::size_t>(k)] = coefficient[static_cast<std::size_t>(k) - 1] ^
                                                       field.Mul(root, coefficient[static_cast<std::size_t>(k)]);
        coefficient[0] = field.Mul(root, coefficient[0]);
    }
    FRows.assign(static_cast<std::size_t>(256) * static_cast<std::size_t>(FWords), 0);
    for (unsigned f = 0; f < 256; ++f)
        for (int j = 0; j < count; ++j) {
            const std::uint64_t product =
                field.Mul(static_cast<std::uint8_t>(f), coefficient[static_cast<std::size_t>(count - 1 - j)]);
            FRows[f * static_cast<std::size_t>(FWords) + static_cast<std::size_t>(j / 8)] |= product
                                                                                             << (56 - 8 * (j % 8));
        }
}

// The remainder lives in Words words, its first byte at the top of the first word: a data
// codeword shifts it up by one byte and XORs in the row of the byte that fell out.
template <int Words>
void TReedSolomonGF256::EncodeWords(const std::uint8_t* data, std::size_t size, std::uint8_t* check) const {
    std::array<std::uint64_t, Words> r{};
    const std::uint64_t* rows = FRows.data();
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t f = (data[i] ^ (r[0] >> 56)) & 0xFFU;
        const std::uint64_t* row = rows + f * Words;
        for (int w = 0; w + 1 < Words; ++w)
            r[w] = ((r[w] << 8) | (r[w + 1] >> 56)) ^ row[w];
        r[Words - 1] = (r[Words - 1] << 8) ^ row[Words - 1];
    }
    for (int j = 0; j < FCount; ++j)
        check[j] = static_cast<std::uint8_t>(r[static_cast<std::size_t>(j / 8)] >> (56 - 8 * (j % 8)));
}

void TReedSolomonGF256::Encode(const std::uint8_t* data, std::size_t size, std::uint8_t* check) const {
    switch (FWords) {
    case 1:
        return EncodeWords<1>(data, size, check);
    case 2:
        return EncodeWords<2>(data, size, check);
    case 3:
        return EncodeWords<3>(data, size, check);
    case 4:
        return EncodeWords<4>(data, size, check);
    case 5:
        return EncodeWords<5>(data, size, check);
    case 6:
        return EncodeWords<6>(data, size, check);
    case 7:
        return EncodeWords<7>(data, size, check);
    case 8:
        return EncodeWords<8>(data, size, check);
    default:
        return EncodeWords<9>(data, size, check);
    }
}

}  // namespace barcode
