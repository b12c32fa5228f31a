// QR Code (ISO/IEC 18004, model 2): content in, module matrix out. Versions 1 to 40 at the four
// error correction levels; numeric, alphanumeric and byte segments chosen for the fewest bits; the
// smallest version that holds them; the mask of the lowest penalty; FNC1 in first position for
// GS1 QR Code. Nothing here draws or needs a control.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Matrix.h"

namespace barcode {

enum class TQRLevel : std::uint8_t { L, M, Q, H };  // about 7, 15, 25 and 30 % of the codewords restorable

struct TQROptions {
    TQRLevel Level = TQRLevel::M;
    // GS1 QR Code: FNC1 in first position. The content's FNC1 separators are the GS byte 0x1D;
    // they become '%' in alphanumeric segments (a literal '%' there is doubled) and stay 0x1D in
    // byte segments.
    bool GS1 = false;
    // -1 chooses the mask by the penalty rules; 0 to 7 forces that mask.
    int Mask = -1;
};

// What EncodeQR made.
struct TQRInfo {
    bool Fitted = false;  // false: the content needs more than version 40 holds at the level
    int Version = 0;      // 1 to 40 (0 when it did not fit)
    TQRLevel Level = TQRLevel::M;
    int Mask = -1;       // 0 to 7 (-1 when it did not fit)
    bool Eci26 = false;  // valid UTF-8 with a byte of 0x80 or more: ECI 26 (UTF-8) leads the data
    // The bits the content's segments take with their headers, and the data bits of the symbol
    // (of version 40 when it did not fit).
    int DataBits = 0;
    int CapacityBits = 0;
};

// What one encoding needs beyond the caller's matrix, kept by a caller that encodes many symbols so
// that none of them allocates. It is large (about 140 KiB): make it once, on the heap.
struct TQRWorkspace;
struct TQRWorkspaceDelete {
    void operator()(TQRWorkspace* workspace) const;
};
using TQRWorkspacePtr = std::unique_ptr<TQRWorkspace, TQRWorkspaceDelete>;
TQRWorkspacePtr MakeQRWorkspace();

// The most bytes, digits or characters any symbol holds: longer content never fits.
inline constexpr int QRMaxContentLength = 7089;

// Encodes `content` (any bytes) into `matrix`, one cell per module and no quiet zone, reusing the
// matrix's storage. Content that is valid UTF-8 and holds a byte of 0x80 or more is marked as
// UTF-8 (ECI 26); other content is taken as ISO 8859-1 bytes. Returns info.Fitted: content
// beyond version 40 at the level leaves the matrix empty. With a workspace nothing is allocated
// once the matrix has held a symbol of this size; without one, a workspace is made for the call.
// std::invalid_argument for a level or mask out of range; on any failure (std::bad_alloc too) the
// matrix and the info are left as they were.
bool EncodeQR(std::string_view content, const TQROptions& options, TModuleMatrix& matrix, TQRInfo& info,
              TQRWorkspace* workspace = nullptr);

// The side of a version's symbol in modules: 21 for version 1, four more for each version after.
constexpr int QRSide(int version) { return 17 + 4 * version; }

}  // namespace barcode
