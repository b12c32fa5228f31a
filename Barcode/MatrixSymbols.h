// The two-dimensional symbologies as the control uses them: QR Code and Data Matrix, plain and
// GS1, encoded into a module matrix with what the symbol came to be (its version or size, its
// level and mask), and content past the largest symbol cut at the most it holds.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "Encoders.h"
#include "Matrix.h"

namespace barcode {

// Whether `type` is QR Code or Data Matrix (plain or GS1).
constexpr bool IsMatrixSymbology(TBarcodeType type) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    return type == btQRCode || type == btDataMatrix || type == btGS1QRCode || type == btGS1DataMatrix;
#else
    (void)type;
    return false;
#endif
}

// What an encoding made.
struct TMatrixEncoding {
    bool Fitted = false;    // the whole content is in the symbol
    std::size_t Taken = 0;  // the bytes of the content it holds: all of them when it fitted
    int Version = 0;        // QR Code: 1 to 40
    TErrorCorrection Level = ecM;
    int Mask = -1;          // QR Code: 0 to 7
    bool Eci26 = false;     // QR Code: the content marked as UTF-8
    int Rows = 0, Columns = 0;
};

// Encodes content into a matrix, keeping the workspaces of the encoders from one symbol to the
// next: once warm, an encoding allocates nothing.
class TMatrixEncoder {
public:
    TMatrixEncoder();
    ~TMatrixEncoder();
    TMatrixEncoder(const TMatrixEncoder&) = delete;
    TMatrixEncoder& operator=(const TMatrixEncoder&) = delete;

    // The symbol of `content` under `type` into `matrix`. Content past the largest symbol is cut
    // at the longest beginning that the largest holds (at a character's boundary when it is UTF-8),
    // as Code 39 leaves out what it cannot carry; `info` says how much was taken. GS1 content is
    // the element string's data, FNC1 separators as the GS byte (0x1D). Empty content makes an
    // empty matrix. After an exception (no memory) `matrix` is as it was.
    void Encode(TBarcodeType type, std::string_view content, const TMatrixOptions& options, TModuleMatrix& matrix,
                TMatrixEncoding& info);

private:
    struct TWorkspaces;
    std::unique_ptr<TWorkspaces> FWorkspaces;
};

}  // namespace barcode
