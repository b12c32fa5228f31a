// The symbologies' facts, the control's correction and the report of an encoding.
#include "Symbology.h"

#include <algorithm>

#include "host/system.h"

#if TARVIK_HAS_LABEL_SYMBOLOGIES
#include "GS1.h"
#include "MatrixSymbols.h"
#include "UPC.h"
#endif

namespace barcode {

namespace {

// Quiet zones: Interleaved 2 of 5 (ISO/IEC 16390) and Code 39 (ISO/IEC 16388) ten modules on
// each side; EAN-13 eleven on the left and seven on the right, EAN-8 seven on each side
// (ISO/IEC 15420, 5.2.3). An add-on follows its symbol after 7 to 12 space modules (ISO/IEC
// 15420, annex); the gaps here are those other writers use by default.
constexpr TBarcodeType Code39 = btCode39;
// The nominal EAN-13 and UPC-A at X = 0.33 mm: bars 22.85 mm high, 25.93 mm with the digits
// below them; EAN-8's bars 18.23 mm, 21.31 mm with its digits (ISO/IEC 15420). UPC-E's bars are
// UPC-A's. ITF-14: bars 32 mm high at its X of 1.016 mm, as GS1 sets them.
// (The older build has neither EAN-8 nor ITF-14.)
constexpr double EAN13Bars = 22.85 / 0.33, EANDigits = (25.93 - 22.85) / 0.33;
[[maybe_unused]] constexpr double EAN8Bars = 18.23 / 0.33, ITF14Bars = 32 / 1.016;
#if TARVIK_HAS_LABEL_SYMBOLOGIES
constexpr TBarcodeType Code128 = btCode128;
#endif
constexpr std::array<TSymbology, BarcodeTypeCount> Table = {{
    {btInterleaved2of5, "btInterleaved2of5", "itf", "Interleaved 2 of 5", TContentRule::Digits, Code39, 0, false, false, {10, 10},
     TCaptionStyle::Centred},
    {btCode39, "btCode39", "code39", "Code 39", TContentRule::Anything, Code39, 0, false, false, {10, 10}, TCaptionStyle::Centred},
    {btEAN13, "btEAN13", "ean13", "EAN-13", TContentRule::FixedDigits, Code39, 12, true, false, {11, 7}, TCaptionStyle::EAN13,
     flavour::HasLabelSymbologies ? 7 : 0, 0, 0, false, EAN13Bars, EANDigits},
#if TARVIK_HAS_EAN8
    {btEAN8, "btEAN8", "ean8", "EAN-8", TContentRule::FixedDigits, Code39, 7, true, false, {7, 7}, TCaptionStyle::EAN8,
     flavour::HasLabelSymbologies ? 7 : 0, 0, 0, false, EAN8Bars, EANDigits},
#endif
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    // Code 128 and GS1-128: ten modules on each side (ISO/IEC 15417, 4.4.3). UPC-A nine on each
    // side, UPC-E nine and seven (ISO/IEC 15420, 5.2.3). ITF-14: its bearer box of five modules
    // encloses quiet zones of ten (GS1 General Specifications, 5.3.2.2), so none is needed outside.
    {btCode128, "btCode128", "code128", "Code 128", TContentRule::Bytes, Code128, 0, false, true, {10, 10}, TCaptionStyle::Centred},
    {btGS1128, "btGS1128", "gs1-128", "GS1-128", TContentRule::ElementString, Code128, 0, false, true, {10, 10},
     TCaptionStyle::Centred},
    {btUPCA, "btUPCA", "upca", "UPC-A", TContentRule::FixedDigits, Code128, 11, true, false, {9, 9}, TCaptionStyle::UPCA, 9, 0, 0, false,
     EAN13Bars, EANDigits},
    {btUPCE, "btUPCE", "upce", "UPC-E", TContentRule::FixedDigits, Code128, 7, true, false, {9, 7}, TCaptionStyle::UPCE, 7, 0, 0, false,
     EAN13Bars, EANDigits},
    {btITF14, "btITF14", "itf14", "ITF-14", TContentRule::FixedDigits, Code128, 13, true, false, {0, 0}, TCaptionStyle::Centred, 0,
     5, 10, false, ITF14Bars},
    // QR Code: four modules on every side (ISO/IEC 18004, 6.3.8); Data Matrix one (ISO/IEC 16022,
    // 5.2.7). Both take every byte; GS1 content that fails the checks goes to the plain one.
    {btQRCode, "btQRCode", "qr", "QR Code", TContentRule::Bytes, btQRCode, 0, false, true, {4, 4, 4, 4}, TCaptionStyle::Matrix, 0, 0,
     0, true},
    {btDataMatrix, "btDataMatrix", "datamatrix", "Data Matrix", TContentRule::Bytes, btDataMatrix, 0, false, true, {1, 1, 1, 1},
     TCaptionStyle::Matrix, 0, 0, 0, true},
    {btGS1QRCode, "btGS1QRCode", "gs1-qr", "GS1 QR Code", TContentRule::ElementString, btQRCode, 0, false, true, {4, 4, 4, 4},
     TCaptionStyle::Matrix, 0, 0, 0, true},
    {btGS1DataMatrix, "btGS1DataMatrix", "gs1-datamatrix", "GS1 DataMatrix", TContentRule::ElementString, btDataMatrix, 0, false,
     true, {1, 1, 1, 1}, TCaptionStyle::Matrix, 0, 0, 0, true},
#endif
}};

constexpr bool InTypeOrder() {
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (static_cast<std::size_t>(Table[i].Type) != i)
            return false;
    return true;
}
static_assert(InTypeOrder(), "the table is indexed by TBarcodeType");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if TARVIK_HAS_LABEL_SYMBOLOGIES
// An element string parsed into storage kept by the thread (GS1.h). Valid until the thread
// parses again.
const TGS1Parse& ParsedScratch(std::string_view content) { return ParseGS1Kept(content); }
// The same into the workspace's storage, or the thread's without one.
const TGS1Parse& ParsedBy(TEncoderWorkspace* workspace, std::string_view content) {
    return workspace != nullptr ? workspace->GS1().Parse(content) : ParseGS1Kept(content);
}
#endif
bool AllDigits(std::string_view s) {
    // One pass without a call per character: the control asks at every change of content.
    unsigned others = 0;
    for (char c : s)
        others |= static_cast<unsigned>(!IsDigit(c));
    return others == 0;
}
bool ChecksItsForm([[maybe_unused]] TBarcodeType type) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    return type == btUPCE;
#else
    return false;
#endif
}
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// A byte as a message names it: 'A', space, \x7F.
String Shown(unsigned char c) {
    if (c == ' ')
        return "space";
    if (c < 32 || c >= 127)
        return host::Format("\\x%02X", c);
    return String("'") + static_cast<char>(c) + "'";
}


// Each distinct byte of `s` that `pick` selects, as Shown names it, in order of first appearance.
template <class Pick>
String ShownBytes(std::string_view s, Pick pick) {
    String r;
    bool seen[256] = {};
    for (unsigned char c : s) {
        if (!pick(c) || seen[c])
            continue;
        seen[c] = true;
        r += (r.empty() ? "" : " ") + Shown(c);
    }
    return r;
}

}  // namespace

std::span<const TSymbology> Symbologies() { return Table; }

const TSymbology& SymbologyOf(TBarcodeType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < Table.size() ? Table[i] : Table[0];
}

const TSymbology* SymbologyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, TBarcodeType> Aliases[] = {
        {"i2of5", btInterleaved2of5}, {"interleaved2of5", btInterleaved2of5}, {"c39", btCode39},
#if TARVIK_HAS_LABEL_SYMBOLOGIES
        {"gs1128", btGS1128}, {"qrcode", btQRCode}, {"dm", btDataMatrix}, {"gs1qr", btGS1QRCode}, {"gs1datamatrix", btGS1DataMatrix},
#endif
    };
    for (const TSymbology& s : Table) {
        std::string_view bare(s.Name);
        bare.remove_prefix(2);  // "bt"
        if (host::SameText(name, s.Name) || host::SameText(name, s.ShortName) || host::SameText(name, bare))
            return &s;
    }
    for (auto [alias, type] : Aliases)
        if (host::SameText(name, alias))
            return &SymbologyOf(type);
    return nullptr;
}

String SymbologyNameList() {
    String r;
    for (const TSymbology& s : Table)
        r += String(r.empty() ? "" : ", ") + s.Name;
    return r;
}

bool Code39Encodes(char c) {
    return (c >= 'A' && c <= 'Z') || IsDigit(c) || std::string_view("-.#$/+%").find(c) != std::string_view::npos;
}

// A text as a message quotes it: control characters, backslashes and bytes outside ASCII as \xNN,
// so that nothing of the content can move the cursor or change the colours of a terminal.
String QuotedText(std::string_view text) {
    String out;
    for (unsigned char c : text)
        out += c < 32 || c >= 127 || c == '\\' ? host::Format("\\x%02X", c) : String(1, static_cast<char>(c));
    return out;
}

// ---- Correction --------------------------------------------------------------------------------
// Non-digits give Code 39; an EAN symbology whose content is not its length gives Interleaved 2
// of 5. Content is upper-cased (ASCII only) before it is looked at: the result does not depend
// on the case of the letters.
namespace {

TCorrection CorrectWith(TBarcodeType type, std::string_view content, [[maybe_unused]] TEncoderWorkspace* workspace) {
    const TSymbology& s = SymbologyOf(type);
    switch (s.Content) {
    case TContentRule::Bytes:
        break;
    case TContentRule::ElementString:
#if TARVIK_HAS_LABEL_SYMBOLOGIES
        if (!ParsedBy(workspace, content).Ok())
            type = s.TextGoesTo;
#else
        if (!ContentRefusal(type, content).empty())
            type = s.TextGoesTo;
#endif
        break;
    case TContentRule::Digits:
    case TContentRule::Anything:
    case TContentRule::FixedDigits:
        if (!AllDigits(content))
            type = s.TextGoesTo;
        // Digits of the symbology's length are taken without asking for the words of a refusal,
        // but for UPC-E, whose six digits must also be in their zero-suppressed form.
        else if (s.Content == TContentRule::FixedDigits &&
                 (content.size() != static_cast<std::size_t>(s.DataLength) || ChecksItsForm(type)) &&
                 !ContentRefusal(type, content).empty())
            type = btInterleaved2of5;
        break;
    }
    return {type, !SymbologyOf(type).KeepsCase};
}

}  // namespace

TCorrection Correct(TBarcodeType type, std::string_view content) { return CorrectWith(type, content, nullptr); }

TCorrection Correct(TBarcodeType type, std::string_view content, TEncoderWorkspace& workspace) {
    return CorrectWith(type, content, &workspace);
}

String ContentRefusal(TBarcodeType type, std::string_view content) {
    const TSymbology& s = SymbologyOf(type);
    switch (s.Content) {
    case TContentRule::Bytes:
    case TContentRule::Anything:
        return String();
    case TContentRule::Digits:
        if (AllDigits(content))
            return String();
        break;
    case TContentRule::FixedDigits:
        if (AllDigits(content) && content.size() == static_cast<std::size_t>(s.DataLength)) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
            // UPC-E's six digits must be the zero-suppressed form of the UPC-A they stand for.
            if (type == btUPCE) {
                String number;
                return UPCENumber(content, number).Refusal;
            }
#endif
            return String();
        }
        return host::Format("%s takes %d digits", s.Title, s.DataLength);
    case TContentRule::ElementString:
#if TARVIK_HAS_LABEL_SYMBOLOGIES
        return ParsedScratch(content).Refusal;
#else
        break;
#endif
    }
    return String(s.Title) + " takes digits only";
}

// ---- Report ------------------------------------------------------------------------------------
bool TEncodingReport::Faithful() const {
    return std::all_of(Changes.begin(), Changes.end(), [](const TChange& c) { return c.Harmless(); });
}

String TEncodingReport::Text() const {
    String r;
    for (const TChange& c : Changes)
        r += (r.empty() ? "" : "; ") + c.Text;
    return r;
}

TEncodingReport ReportEncoding(TBarcodeType asked, std::string_view content, const TMatrixOptions& options) {
    TEncodingReport r;
    r.Asked = asked;
    const TCorrection c = Correct(asked, content);
    r.Made = c.Type;
    r.Content = c.UpperCase ? host::UpperCase(String(content)) : String(content);
    const TSymbology& made = SymbologyOf(r.Made);
    auto add = [&r](TChangeKind kind, String text) { r.Changes.push_back({kind, std::move(text)}); };

    if (r.Switched()) {
        // The four say no more than that; the others say why, in their own words.
        const String why = static_cast<int>(asked) >= 4 ? ContentRefusal(asked, content) : String();
        add(TChangeKind::Switched, "the content '" + QuotedText(r.Content) + "' cannot be encoded as " + SymbologyOf(asked).Name +
                                       (why.empty() ? String() : " (" + QuotedText(why) + ")") + "; encoded as " + made.Name);
    }
    const String outside = made.Content == TContentRule::Bytes ? String() : ShownBytes(content, [](unsigned char b) { return b >= 128; });
    if (!outside.empty())
        add(TChangeKind::OutsideASCII, "the content has bytes outside ASCII (" + outside + "); " + made.Title +
                                           " cannot encode them");
    if (c.UpperCase && std::any_of(content.begin(), content.end(), IsLower))
        add(TChangeKind::UpperCased, String(made.Title) + " has no lower-case letters: '" + QuotedText(content) + "' is encoded as '" +
                                         QuotedText(r.Content) + "'");
    if (r.Made == btCode39) {
        const String skipped = ShownBytes(r.Content, [](unsigned char b) { return b < 128 && !Code39Encodes(static_cast<char>(b)); });
        if (!skipped.empty())
            add(TChangeKind::Skipped, String(made.Title) + " has no pattern for " + skipped + "; skipped");
    }
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (made.TwoDimensional && !r.Content.empty()) {
        const std::string_view data = SymbolDataView(r.Made, r.Content);
        TMatrixEncoder encoder;
        TModuleMatrix matrix;
        TMatrixEncoding info;
        encoder.Encode(r.Made, data, options, matrix, info);
        if (!info.Fitted)
            add(TChangeKind::Truncated, host::Format("the content is %zu bytes, more than the largest %s holds%s: the last %zu are left out",
                                                     data.size(), made.Title,
                                                     r.Made == btQRCode || r.Made == btGS1QRCode
                                                         ? (" at level " + String(1, "LMQH"[options.ErrorCorrection])).c_str()
                                                         : "",
                                                     data.size() - info.Taken));
    }
#else
    (void)options;
#endif
    if (made.Content == TContentRule::Digits && r.Content.size() % 2 != 0) {
        if (r.Content[0] == '0')
            add(TChangeKind::ZeroDropped, String(made.Title) + " encodes digits in pairs: the leading zero of '" + r.Content + "' is dropped");
        else
            add(TChangeKind::ZeroAdded, String(made.Title) + " encodes digits in pairs: a zero is put in front of '" + r.Content + "'");
    }
    return r;
}

// ---- Reading back ------------------------------------------------------------------------------
String ScannedText(TBarcodeType type, std::string_view content) {
    const TSymbology& s = SymbologyOf(type);
    switch (s.Content) {
    case TContentRule::Digits:
        if (content.size() % 2 == 0)
            return String(content);
        return content[0] == '0' ? String(content.substr(1)) : "0" + String(content);
    case TContentRule::Anything: {
        // '#' is written as Code 39's space character, which a scanner reads as a space.
        String r;
        for (char c : content)
            if (Code39Encodes(c))
                r += c == '#' ? ' ' : c;
        return r;
    }
    case TContentRule::FixedDigits:
        return String(content) + CheckDigitOf(type, String(content));
    case TContentRule::ElementString:
        return String(SymbolDataView(type, content));
    case TContentRule::Bytes:
        break;
    }
    return String(content);
}

// ---- Captions ----------------------------------------------------------------------------------
namespace {

std::string_view SymbolDataWith(TBarcodeType type, std::string_view content, [[maybe_unused]] TEncoderWorkspace* workspace) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (SymbologyOf(type).Content == TContentRule::ElementString) {
        const TGS1Parse& parsed = ParsedBy(workspace, content);
        if (parsed.Ok())
            return parsed.Value.Data;
    }
#else
    (void)type;
#endif
    return content;
}

}  // namespace

std::string_view SymbolDataView(TBarcodeType type, std::string_view content) { return SymbolDataWith(type, content, nullptr); }

std::string_view SymbolDataView(TBarcodeType type, std::string_view content, TEncoderWorkspace& workspace) {
    return SymbolDataWith(type, content, &workspace);
}

String CaptionText(TBarcodeType type, const String& digits) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (SymbologyOf(type).Caption == TCaptionStyle::Matrix && SymbologyOf(type).Content != TContentRule::ElementString)
        return digits.substr(0, digits.find_first_of("\r\n"));
    if (SymbologyOf(type).Content == TContentRule::ElementString) {
        const TGS1Parse& parsed = ParsedScratch(digits);
        if (parsed.Ok())
            return parsed.Value.Caption;
    }
    // A check digit is shown only behind content of its length.
    const TSymbology& s = SymbologyOf(type);
    if (s.HasCheckDigit && (digits.size() != static_cast<std::size_t>(s.DataLength) || !AllDigits(digits)))
        return digits;
#endif
    return digits + CheckDigitOf(type, digits);
}

// ---- Add-ons -----------------------------------------------------------------------------------
bool TakesAddOn(TBarcodeType type) { return SymbologyOf(type).AddOnGap > 0; }

String AddOnRefusal(std::string_view digits) {
    if ((digits.size() == 2 || digits.size() == 5) && AllDigits(digits))
        return String();
    if (!AllDigits(digits))
        return "an add-on is 2 or 5 digits: '" + QuotedText(digits) + "' holds other characters";
    return host::Format("an add-on is 2 or 5 digits, not %zu", digits.size());
}

bool EncodeAddOnOf(TBarcodeType type, std::string_view digits, String& modules) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (TakesAddOn(type) && AddOnRefusal(digits).empty() && !EncodeAddOn(digits, modules).Refused())
        return true;
#else
    (void)type;
    (void)digits;
#endif
    modules.clear();
    return false;
}

// ---- Full numbers ------------------------------------------------------------------------------
String TFullNumber::Message() const {
    if (State != Wrong)
        return String();
    return "the check digit of " + Data + " is " + Expected + ", not " + Given + " (give " + Data + Expected + ", or the " +
           std::to_string(Data.size()) + " digits without it)";
}

TFullNumber TakeFullNumber(TBarcodeType type, std::string_view content) {
    TFullNumber r;
    const TSymbology& s = SymbologyOf(type);
    if (s.Content != TContentRule::FixedDigits || !s.HasCheckDigit || !AllDigits(content) ||
        content.size() != static_cast<std::size_t>(s.DataLength) + 1)
        return r;
    const std::string_view data = content.substr(0, content.size() - 1);
    // A number whose digits the symbology cannot take (a UPC-E number system other than 0 or 1)
    // has no check digit to compare: the correction deals with it as with any other content.
    if (!ContentRefusal(type, data).empty())
        return r;
    r.Data = String(data);
    r.Given = String(content.substr(content.size() - 1));
    r.Expected = CheckDigitOf(type, r.Data);
    r.State = r.Given == r.Expected ? TFullNumber::Right : TFullNumber::Wrong;
    return r;
}

}  // namespace barcode
