// The encoders: content in, module string out. They read the exported pattern tables only.
#include "Encoders.h"

#include <array>
#include <cstdint>
#include <cstring>

#if TARVIK_HAS_LABEL_SYMBOLOGIES
#include "MatrixSymbols.h"
#include "Symbology.h"
#include "Code128.h"
#include "GS1.h"
#include "ITF14.h"
#include "UPC.h"
#endif

namespace barcode {

namespace {

// The value of one digit character. Any other character goes through the host's conversion of a
// one-character decimal text, which raises its EConvertError for it.
int DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : host::StrToInt(std::string_view(&c, 1)); }

void AppendRun(String& s, char c, bool wide) { s.append(wide ? 3 : 1, c); }

}  // namespace

const char* const BarcodeTypeNames[BarcodeTypeCount] = {
    "btInterleaved2of5",
    "btCode39",
    "btEAN13",
#if TARVIK_HAS_EAN8
    "btEAN8",
#endif
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    "btCode128",
    "btGS1128",
    "btUPCA",
    "btUPCE",
    "btITF14",
    "btQRCode",
    "btDataMatrix",
    "btGS1QRCode",
    "btGS1DataMatrix",
#endif
};
const char* const ErrorCorrectionNames[4] = {"ecL", "ecM", "ecQ", "ecH"};
const char* const MatrixShapeNames[2] = {"msSquare", "msRectangle"};

// ---- Interleaved 2 of 5 ----------------------------------------------------------------------
// The encoders append to a module string that the caller owns, so that a control encoding again
// and again reuses the storage of its module string instead of making a new one each time.
namespace {

void AppendPair(String& r, int a, int b) {
    for (int k = 0; k < 5; ++k) {
        AppendRun(r, 'B', ITF[a].Chars[k] != '0');
        AppendRun(r, 'E', ITF[b].Chars[k] != '0');
    }
}

// The modules of every pair of digits, made once from the table: a pair is one copy.
struct TPairPatterns {
    struct TPattern {
        std::array<char, 30> Modules;  // five bars and five spaces, each at most three wide
        std::uint8_t Width;
    };
    std::array<TPattern, 100> Pairs{};
    bool AllOfOneWidth = true;  // the table's digits have two wide elements each: 18 modules a pair

    TPairPatterns() {
        String pair;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b) {
                pair.clear();
                AppendPair(pair, a, b);
                TPattern& p = Pairs[static_cast<std::size_t>(a) * 10 + static_cast<std::size_t>(b)];
                pair.copy(p.Modules.data(), pair.size());
                p.Width = static_cast<std::uint8_t>(pair.size());
                AllOfOneWidth = AllOfOneWidth && pair.size() == 18;
            }
    }
};

const TPairPatterns& PairPatterns() {
    static const TPairPatterns patterns;
    return patterns;
}

void AppendInterleaved2of5(std::string_view content, String& r) {
    // An odd count is made even: a leading zero is dropped, or one is put in front.
    bool zeroInFront = false;
    if (content.size() % 2 != 0) {
        if (content[0] == '0')
            content.remove_prefix(1);
        else
            zeroInFront = true;
    }
    const std::size_t count = content.size() + (zeroInFront ? 1 : 0);
    // The digit characters of the even content, the zero put in front included.
    auto digit = [&](std::size_t i) { return zeroInFront ? (i == 0 ? '0' : content[i - 1]) : content[i]; };
    const TPairPatterns& patterns = PairPatterns();
    if (!patterns.AllOfOneWidth) {
        r.reserve(r.size() + 9 + 9 * count);
        r += "BEBE";
        for (std::size_t i = 0; i + 1 < count; i += 2)
            AppendPair(r, DigitValue(digit(i)), DigitValue(digit(i + 1)));
        r += "BBBEB";
        return;
    }
    // Sized once and written in place, a pair as one copy of a width known here.
    constexpr std::string_view Start = "BEBE", Stop = "BBBEB";
    const std::size_t old = r.size();
    r.resize(old + Start.size() + 9 * (count & ~std::size_t{1}) + Stop.size());
    char* out = r.data() + old;
    std::memcpy(out, Start.data(), Start.size());
    out += Start.size();
    for (std::size_t i = 0; i + 1 < count; i += 2, out += 18) {
        const auto a = static_cast<std::size_t>(DigitValue(digit(i))), b = static_cast<std::size_t>(DigitValue(digit(i + 1)));
        std::memcpy(out, patterns.Pairs[a * 10 + b].Modules.data(), 18);
    }
    std::memcpy(out, Stop.data(), Stop.size());
}

}  // namespace

String MakePair(int a, int b) {
    String r;
    r.reserve(18);
    AppendPair(r, a, b);
    return r;
}

String EncodeInterleaved2of5(String content) {
    String r;
    AppendInterleaved2of5(content, r);
    return r;
}

// ---- Code 39 ---------------------------------------------------------------------------------
namespace {

constexpr int Code39Start = 39;

// The table row of a content character, or -1 when Code 39 has none for it.
int Code39Row(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 55;
    if (c >= '0' && c <= '9')
        return c - 48;
    switch (c) {
    case '-': return 36;
    case '.': return 37;
    case '#': return 38;  // written as the Code 39 space character
    case '$': return 40;
    case '/': return 41;
    case '+': return 42;
    case '%': return 43;
    default: return -1;
    }
}

void AppendCode39(std::string_view content, String& r) {
    r.reserve(r.size() + 31 + 16 * content.size());
    r.append(C39[Code39Start].View());
    r += 'E';
    for (char c : content) {
        int row = Code39Row(c);
        if (row < 0)
            continue;
        r.append(C39[row].View());
        r += 'E';
    }
    r.append(C39[Code39Start].View());
}

}  // namespace

String EncodeCode39(std::string_view content) {
    String r;
    AppendCode39(content, r);
    return r;
}

// ---- EAN -------------------------------------------------------------------------------------
namespace {

// The modulo-10 check digit over `count` digits: weight 3 on the rightmost, alternating leftwards.
int CheckValue(std::string_view content, std::size_t count) {
    if (content.size() < count)
        throw host::EConvertError("'" + String(content) + "' is too short for a check digit of " +
                                  std::to_string(count) + " digits");
    int odd = 0, even = 0;
    for (std::size_t place = 1; place <= count; ++place) {
        int d = DigitValue(content[count - place]);
        (place % 2 != 0 ? odd : even) += d;
    }
    return (10 - (3 * odd + even) % 10) % 10;
}

String CheckDigit(std::string_view content, std::size_t count) {
    return String(1, static_cast<char>('0' + CheckValue(content, count)));
}

constexpr std::string_view EndGuard = "BEB", CentreGuard = "EBEBE";
static_assert(EndGuard.size() == EANEndGuardWidth && CentreGuard.size() == EANCentreGuardWidth);

// Sets of the six left digits of EAN-13, chosen by the leading digit (ISO/IEC 15420, table 7).
constexpr const char* LeadingParity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                           "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

// The digits of an EAN symbol: the content followed by its check digit. The content is one digit
// shorter than the symbol, as the symbology correction leaves it; where it is longer, its own
// characters take the place of the check digit.
class TEANDigits {
public:
    TEANDigits(std::string_view content, std::size_t count)
        : FContent(content), FCheck(static_cast<char>('0' + CheckValue(content, count))) {}
    int operator[](std::size_t i) const { return DigitValue(i < FContent.size() ? FContent[i] : FCheck); }

private:
    std::string_view FContent;
    char FCheck;
};

// Writes the modules of a symbol of known width in place, behind what the string holds: EAN
// symbols have a fixed width, so the string is sized once instead of at every pattern.
class TModuleWriter {
public:
    TModuleWriter(String& r, int width) : TModuleWriter(r, static_cast<std::size_t>(width)) {}
    TModuleWriter(String& r, std::size_t width) : FOut(Grow(r, width)) {}
    void Put(std::string_view pattern) {
        std::memcpy(FOut, pattern.data(), pattern.size());
        FOut += pattern.size();
    }
    // A digit's pattern: all of them are 7 modules, and a copy of a length known here is a
    // couple of moves instead of a call.
    void Put(const TShortString<7>& pattern) {
        if (pattern.Length == 7)
            std::memcpy(FOut, pattern.Chars, 7);
        else
            std::memcpy(FOut, pattern.Chars, pattern.Length);
        FOut += pattern.Length;
    }

private:
    static char* Grow(String& r, std::size_t width) {
        r.resize(r.size() + width);
        return r.data() + r.size() - width;
    }
    char* FOut;
};

void AppendEAN13(std::string_view content, String& r) {
    const TEANDigits w(content, 12);
    const char* parity = LeadingParity[w[0]];
    TModuleWriter out(r, EANSymbolWidth(EAN13DigitsPerHalf));
    out.Put(EndGuard);
    for (std::size_t k = 0; k < std::size_t{EAN13DigitsPerHalf}; ++k)
        out.Put((parity[k] == 'A' ? EANA : EANB)[w[k + 1]]);
    out.Put(CentreGuard);
    for (std::size_t i = 7; i < 13; ++i)
        out.Put(EANC[w[i]]);
    out.Put(EndGuard);
}

#if TARVIK_HAS_EAN8
void AppendEAN8(std::string_view content, String& r) {
    const TEANDigits w(content, 7);
    TModuleWriter out(r, EANSymbolWidth(EAN8DigitsPerHalf));
    out.Put(EndGuard);
    for (std::size_t i = 0; i < std::size_t{EAN8DigitsPerHalf}; ++i)
        out.Put(EANA[w[i]]);
    out.Put(CentreGuard);
    for (std::size_t i = 4; i < 8; ++i)
        out.Put(EANC[w[i]]);
    out.Put(EndGuard);
}
#endif

}  // namespace

String EAN13DV(const String& content) { return CheckDigit(content, 12); }

String EncodeEAN13(const String& content) {
    String r;
    AppendEAN13(content, r);
    return r;
}

#if TARVIK_HAS_EAN8
String EAN8DV(const String& content) { return CheckDigit(content, 7); }

String EncodeEAN8(const String& content) {
    String r;
    AppendEAN8(content, r);
    return r;
}
#endif

String CheckDigitOf(TBarcodeType type, const String& content) {
    if (type == btEAN13)
        return EAN13DV(content);
#if TARVIK_HAS_EAN8
    if (type == btEAN8)
        return EAN8DV(content);
#endif
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (type == btUPCA)
        return String(1, UPCACheckDigit(content));
    if (type == btUPCE)
        return String(1, UPCECheckDigit(content));
    if (type == btITF14)
        return String(1, ITF14CheckDigit(content));
#endif
    return String();
}

// ---- Dispatch and correction -----------------------------------------------------------------
namespace {

void Append(TBarcodeType type, std::string_view content, String& r) {
    switch (type) {
    case btInterleaved2of5: AppendInterleaved2of5(content, r); return;
    case btCode39: AppendCode39(content, r); return;
    case btEAN13: AppendEAN13(content, r); return;
#if TARVIK_HAS_EAN8
    case btEAN8: AppendEAN8(content, r); return;
#endif
    default: break;  // the other symbologies are encoded by EncodeLabelSymbology
    }
    AppendInterleaved2of5(content, r);
}

}  // namespace

namespace {

#if TARVIK_HAS_LABEL_SYMBOLOGIES
// The encoders of the symbologies that labels carry replace the modules themselves, and leave
// them as they were when they fail. The correction lets through only content they take, but for
// empty content, which has no symbol.
// They are called without their reports, which nothing here reads: building the words of a
// report at every change of content cost the control allocations.
bool EncodeLabelSymbology(TBarcodeType type, std::string_view content, String& modules, TEncoderWorkspace* workspace) {
    bool encoded = false;
    switch (type) {
    case btCode128:
        encoded = workspace != nullptr ? EncodeCode128Modules(content, modules, workspace->Code128())
                                       : EncodeCode128Modules(content, modules);
        break;
    case btGS1128:
        encoded = workspace != nullptr ? EncodeGS1128Modules(content, modules, workspace->GS1(), workspace->Code128())
                                       : EncodeGS1128Modules(content, modules);
        break;
    case btUPCA: encoded = EncodeUPCAModules(content, modules); break;
    case btUPCE: encoded = EncodeUPCEModules(content, modules); break;
    case btITF14: encoded = EncodeITF14Modules(content, modules); break;
    case btQRCode:
    case btDataMatrix:
    case btGS1QRCode:
    case btGS1DataMatrix: {
        // A matrix symbol as a module string: its rows one after the other, at the default level
        // and shape (the control keeps its own options and encoder).
        TMatrixEncoder encoder;
        TModuleMatrix matrix;
        TMatrixEncoding info;
        encoder.Encode(type, SymbolDataView(type, content), TMatrixOptions{}, matrix, info);
        modules.resize(matrix.Cells.size());
        for (std::size_t i = 0; i < matrix.Cells.size(); ++i)
            modules[i] = matrix.Cells[i] != 0 ? 'B' : 'E';
        return true;
    }
    default: return false;
    }
    if (!encoded)
        modules.clear();
    return true;
}
#else
bool EncodeLabelSymbology(TBarcodeType, std::string_view, String&, TEncoderWorkspace*) { return false; }
#endif

void EncodeWith(TBarcodeType type, std::string_view content, String& modules, TEncoderWorkspace* workspace) {
    if (EncodeLabelSymbology(type, content, modules, workspace))
        return;
    // The new modules go behind the old ones, which are dropped only once the encoding is done:
    // an error on the way (no memory, a character that is not a digit) leaves `modules` as it
    // was. Once the string has room for both, encoding again allocates nothing.
    const std::size_t old = modules.size();
    try {
        Append(type, content, modules);
    } catch (...) {
        modules.resize(old);
        throw;
    }
    modules.erase(0, old);
}

}  // namespace

// ---- The encoders' workspace -------------------------------------------------------------------
#if TARVIK_HAS_LABEL_SYMBOLOGIES
struct TEncoderWorkspace::TState {
    TGS1ParseKept GS1;
    TCode128Workspace Code128;
};

TGS1ParseKept& TEncoderWorkspace::GS1() { return State().GS1; }
TCode128Workspace& TEncoderWorkspace::Code128() { return State().Code128; }
#else
struct TEncoderWorkspace::TState {};
#endif

TEncoderWorkspace::TEncoderWorkspace() noexcept = default;
TEncoderWorkspace::~TEncoderWorkspace() = default;

TEncoderWorkspace::TState& TEncoderWorkspace::State() {
    if (!FState)
        FState = std::make_unique<TState>();
    return *FState;
}

void Encode(TBarcodeType type, std::string_view content, String& modules) { EncodeWith(type, content, modules, nullptr); }

void Encode(TBarcodeType type, std::string_view content, String& modules, TEncoderWorkspace& workspace) {
    EncodeWith(type, content, modules, &workspace);
}

String Encode(TBarcodeType type, const String& content) {
    String modules;
    Encode(type, content, modules);
    return modules;
}


}  // namespace barcode
