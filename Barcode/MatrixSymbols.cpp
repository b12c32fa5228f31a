// QR Code and Data Matrix for the control.
#include "MatrixSymbols.h"

#if TARVIK_HAS_LABEL_SYMBOLOGIES
#include "DataMatrix.h"
#include "QRCode.h"
#endif

namespace barcode {

#if TARVIK_HAS_LABEL_SYMBOLOGIES
namespace {

// Whether `s` is valid UTF-8.
bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The longest length at most `n` that does not cut a UTF-8 sequence of `s`.
std::size_t Utf8Boundary(std::string_view s, std::size_t n) {
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

}  // namespace

struct TMatrixEncoder::TWorkspaces {
    TQRWorkspacePtr QR;
    TDataMatrixWorkspace DataMatrix;
};
#else
// The older build has no two-dimensional symbology: nothing is ever encoded here.
struct TMatrixEncoder::TWorkspaces {};
#endif

TMatrixEncoder::TMatrixEncoder() = default;
TMatrixEncoder::~TMatrixEncoder() = default;

#if !TARVIK_HAS_LABEL_SYMBOLOGIES
void TMatrixEncoder::Encode(TBarcodeType, std::string_view, const TMatrixOptions&, TModuleMatrix& matrix, TMatrixEncoding& info) {
    info = TMatrixEncoding{};
    matrix.Resize(0, 0);
}
#else
void TMatrixEncoder::Encode(TBarcodeType type, std::string_view content, const TMatrixOptions& options, TModuleMatrix& matrix,
                            TMatrixEncoding& info) {
    if (!FWorkspaces)
        FWorkspaces = std::make_unique<TWorkspaces>();
    TWorkspaces& w = *FWorkspaces;
    info = TMatrixEncoding{};
    info.Level = options.ErrorCorrection;
    if (content.empty()) {
        matrix.Resize(0, 0);
        info.Fitted = true;
        return;
    }
    const bool qr = type == btQRCode || type == btGS1QRCode;
    const bool gs1 = type == btGS1QRCode || type == btGS1DataMatrix;
    // One try of a length: true when it fitted, the matrix and info then filled.
    auto attempt = [&](std::string_view data) {
        if (qr) {
            if (!w.QR)
                w.QR = MakeQRWorkspace();
            TQROptions o;
            o.Level = static_cast<TQRLevel>(options.ErrorCorrection);
            o.GS1 = gs1;
            TQRInfo q;
            if (!EncodeQR(data, o, matrix, q, w.QR.get()))
                return false;
            info.Version = q.Version;
            info.Mask = q.Mask;
            info.Eci26 = q.Eci26;
        } else {
            TDataMatrixOptions o;
            o.Shape = options.Shape == msRectangle ? TDataMatrixShape::Rectangle : TDataMatrixShape::Square;
            o.GS1 = gs1;
            if (!EncodeDataMatrix(data, o, matrix, &w.DataMatrix).Fitted)
                return false;
        }
        info.Rows = matrix.Height;
        info.Columns = matrix.Width;
        return true;
    };
    if (attempt(content)) {
        info.Fitted = true;
        info.Taken = content.size();
        return;
    }
    // Past the largest symbol: the longest beginning that fits, found by halving.
    const bool utf8 = ValidUtf8(content);
    std::size_t low = 0, high = content.size();  // `low` fits (or is 0), `high` does not
    while (high - low > 1) {
        std::size_t mid = low + (high - low) / 2;
        if (utf8)
            mid = Utf8Boundary(content, mid);
        if (mid <= low)
            break;  // no character boundary between the two: `low` is the longest
        if (attempt(content.substr(0, mid)))
            low = mid;
        else
            high = mid;
    }
    info.Taken = low;
    if (low == 0 || !attempt(content.substr(0, low))) {
        matrix.Resize(0, 0);
        info.Taken = 0;
    }
}

#endif

}  // namespace barcode
