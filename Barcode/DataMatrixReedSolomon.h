// Reed-Solomon error correction of Data Matrix ECC 200: GF(256) with the prime polynomial
// x^8 + x^5 + x^3 + x^2 + 1 (301), generator polynomials with the roots 2^1 ... 2^n.
#pragma once

#include <cstdint>

namespace barcode::datamatrix {

// The `errorCount` error codewords of one block into `error` (every `stride`-th byte from
// error[0]), from the block's `dataCount` data codewords (every `stride`-th byte from data[0]):
// the symbol's blocks are interleaved codeword by codeword, so block b starts at offset b of the
// data and of the error codewords, and `stride` is the number of blocks. `errorCount` is one of
// the sizes' error codewords per block (5, 7, 10, 11, 12, 14, 18, 20, 24, 28, 36, 42, 48, 56, 62,
// 68); false for any other.
bool ReedSolomonBlock(const std::uint8_t* data, int dataCount, std::uint8_t* error, int errorCount, int stride);

}  // namespace barcode::datamatrix
