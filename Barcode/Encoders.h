// The symbologies, their pattern tables and the encoders: content in, module string out ("B" a
// bar module, "E" a space module). Nothing here needs a control, a canvas or a form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Flavour.h"
#include "host/system.h"

namespace barcode {

using host::String;

enum TBarcodeType : std::uint8_t {
    btInterleaved2of5,
    btCode39,
    btEAN13,
#if TARVIK_HAS_EAN8
    btEAN8,
#endif
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    btCode128,
    btGS1128,
    btUPCA,
    btUPCE,
    btITF14,
    btQRCode,
    btDataMatrix,
    btGS1QRCode,
    btGS1DataMatrix,
#endif
};
inline constexpr int BarcodeTypeCount = flavour::HasLabelSymbologies ? 13 : flavour::HasEAN8 ? 4 : 3;

// The error correction level of QR Code symbols: about 7, 15, 25 and 30 % of the codewords can
// be restored. The shape of Data Matrix symbols.
enum TErrorCorrection : std::uint8_t { ecL, ecM, ecQ, ecH };
enum TMatrixShape : std::uint8_t { msSquare, msRectangle };
extern const char* const ErrorCorrectionNames[4];
extern const char* const MatrixShapeNames[2];

// What a symbology of two dimensions takes besides its content.
struct TMatrixOptions {
    TErrorCorrection ErrorCorrection = ecM;
    TMatrixShape Shape = msSquare;
};
// The value names, in order, as form files store them.
extern const char* const BarcodeTypeNames[BarcodeTypeCount];

// Whether `type` is EAN-8; never in the older build, which has no such symbology.
constexpr bool IsEAN8(TBarcodeType type) {
#if TARVIK_HAS_EAN8
    return type == btEAN8;
#else
    (void)type;
    return false;
#endif
}

// A counted text of capacity N: a length byte followed by the characters.
template <std::size_t N>
struct TShortString {
    std::uint8_t Length;
    char Chars[N];
    constexpr std::string_view View() const { return {Chars, Length}; }
};

// The widths of the parts of an EAN symbol, in modules.
inline constexpr int EANEndGuardWidth = 3;     // "BEB" at each end
inline constexpr int EANCentreGuardWidth = 5;  // "EBEBE" between the halves
inline constexpr int EANDigitWidth = 7;        // every digit pattern
inline constexpr int EAN13DigitsPerHalf = 6;   // the leading digit is carried by the parities
inline constexpr int EAN8DigitsPerHalf = 4;

// The width of an EAN symbol with `digitsPerHalf` digits on each side of the centre guard.
constexpr int EANSymbolWidth(int digitsPerHalf) {
    return 2 * EANEndGuardWidth + EANCentreGuardWidth + 2 * digitsPerHalf * EANDigitWidth;
}
static_assert(EANSymbolWidth(EAN13DigitsPerHalf) == 95 && EANSymbolWidth(EAN8DigitsPerHalf) == 67);

}  // namespace barcode

// The exported pattern tables, with C names.
extern "C" {
extern const barcode::TShortString<5> ITF[10];
extern const barcode::TShortString<15> C39[44];
extern const barcode::TShortString<7> EANA[10];
extern const barcode::TShortString<7> EANB[10];
extern const barcode::TShortString<7> EANC[10];
}

namespace barcode {

// Interleaved 2 of 5 of digit-only content; EConvertError on a non-digit.
String EncodeInterleaved2of5(String content);
// One interleaved pair: the bars carry `a`, the spaces `b`.
String MakePair(int a, int b);
// Code 39; characters without a pattern are skipped.
String EncodeCode39(std::string_view content);
// EAN-13 of 12 digits and EAN-8 of 7, with their check digit.
String EncodeEAN13(const String& content);
String EAN13DV(const String& content);
#if TARVIK_HAS_EAN8
String EncodeEAN8(const String& content);
String EAN8DV(const String& content);
#endif
// The check digit a symbol of `type` adds to `content` (EAN, UPC, ITF-14); empty for the
// symbologies that show none.
String CheckDigitOf(TBarcodeType type, const String& content);
// The encoder of one symbology.
String Encode(TBarcodeType type, const String& content);
// The same into `modules`, replacing what it held and reusing its storage; after an exception
// it holds what it held before.
void Encode(TBarcodeType type, std::string_view content, String& modules);

class TGS1ParseKept;
class TCode128Workspace;

// What the encoders keep from one symbol to the next, for whoever encodes again and again (a
// control keeps one): Code 128's planner tables and the last GS1 element string parsed. Made on
// first use; encoding with it allocates nothing once it has held the longest content. The calls
// without one use what the thread keeps. One thread at a time.
class TEncoderWorkspace {
public:
    TEncoderWorkspace() noexcept;
    ~TEncoderWorkspace();
    TEncoderWorkspace(const TEncoderWorkspace&) = delete;
    TEncoderWorkspace& operator=(const TEncoderWorkspace&) = delete;

#if TARVIK_HAS_LABEL_SYMBOLOGIES
    TGS1ParseKept& GS1();
    TCode128Workspace& Code128();
#endif

private:
    struct TState;
    TState& State();
    std::unique_ptr<TState> FState;
};

// Encode with what `workspace` keeps.
void Encode(TBarcodeType type, std::string_view content, String& modules, TEncoderWorkspace& workspace);

}  // namespace barcode
