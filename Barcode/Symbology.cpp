// The symbologies' facts, the control's correction and the report of an encoding.
#include "Symbology.h"

#include <algorithm>

#include "host/system.h"

namespace barcode {

namespace {

// Quiet zones: Interleaved 2 of 5 (ISO/IEC 16390) and Code 39 (ISO/IEC 16388) ten modules on
// each side; EAN-13 eleven on the left and seven on the right, EAN-8 seven on each side
// (ISO/IEC 15420, 5.2.3). An add-on follows its symbol after 7 to 12 space modules (ISO/IEC
// 15420, annex); the gaps here are those other writers use by default.
constexpr std::array<TSymbology, BarcodeTypeCount> Table = {{
    {btInterleaved2of5, "btInterleaved2of5", "itf", "Interleaved 2 of 5", TContentRule::Digits, 0, false, false, {10, 10},
     TCaptionStyle::Centred},
    {btCode39, "btCode39", "code39", "Code 39", TContentRule::Anything, 0, false, false, {10, 10}, TCaptionStyle::Centred},
    {btEAN13, "btEAN13", "ean13", "EAN-13", TContentRule::FixedDigits, 12, true, false, {11, 7}, TCaptionStyle::EAN13,
     flavour::HasLabelSymbologies ? 7 : 0},
#if TARVIK_HAS_EAN8
    {btEAN8, "btEAN8", "ean8", "EAN-8", TContentRule::FixedDigits, 7, true, false, {7, 7}, TCaptionStyle::EAN8,
     flavour::HasLabelSymbologies ? 7 : 0},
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
bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// A byte as a message names it: 'A', space, \x7F.
String Shown(unsigned char c) {
    if (c == ' ')
        return "space";
    if (c < 32 || c >= 127)
        return host::Format("\\x%02X", c);
    return String("'") + static_cast<char>(c) + "'";
}

// A text as a message quotes it: control characters, backslashes and bytes outside ASCII as \xNN,
// so that nothing of the content can move the cursor or change the colours of a terminal.
String Quoted(std::string_view text) {
    String out;
    for (unsigned char c : text)
        out += c < 32 || c >= 127 || c == '\\' ? host::Format("\\x%02X", c) : String(1, static_cast<char>(c));
    return out;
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
        {"i2of5", btInterleaved2of5}, {"interleaved2of5", btInterleaved2of5}, {"c39", btCode39}};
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

// ---- Correction --------------------------------------------------------------------------------
// Non-digits give Code 39; an EAN symbology whose content is not its length gives Interleaved 2
// of 5. Content is upper-cased (ASCII only) before it is looked at: the result does not depend
// on the case of the letters.
TCorrection Correct(TBarcodeType type, std::string_view content) {
    if (!AllDigits(content))
        type = btCode39;
    const TSymbology& s = SymbologyOf(type);
    if (s.Content == TContentRule::FixedDigits && content.size() != static_cast<std::size_t>(s.DataLength))
        type = btInterleaved2of5;
    return {type, !SymbologyOf(type).KeepsCase};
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

TEncodingReport ReportEncoding(TBarcodeType asked, std::string_view content) {
    TEncodingReport r;
    r.Asked = asked;
    const TCorrection c = Correct(asked, content);
    r.Made = c.Type;
    r.Content = c.UpperCase ? host::UpperCase(String(content)) : String(content);
    const TSymbology& made = SymbologyOf(r.Made);
    auto add = [&r](TChangeKind kind, String text) { r.Changes.push_back({kind, std::move(text)}); };

    if (r.Switched())
        add(TChangeKind::Switched, "the content '" + Quoted(r.Content) + "' cannot be encoded as " + SymbologyOf(asked).Name +
                                       "; encoded as " + made.Name);
    const String outside = ShownBytes(content, [](unsigned char b) { return b >= 128; });
    if (!outside.empty())
        add(TChangeKind::OutsideASCII, "the content has bytes outside ASCII (" + outside + "); " + made.Title +
                                           " cannot encode them");
    if (c.UpperCase && std::any_of(content.begin(), content.end(), IsLower))
        add(TChangeKind::UpperCased, String(made.Title) + " has no lower-case letters: '" + Quoted(content) + "' is encoded as '" +
                                         Quoted(r.Content) + "'");
    if (r.Made == btCode39) {
        const String skipped = ShownBytes(r.Content, [](unsigned char b) { return b < 128 && !Code39Encodes(static_cast<char>(b)); });
        if (!skipped.empty())
            add(TChangeKind::Skipped, String(made.Title) + " has no pattern for " + skipped + "; skipped");
    }
    if (made.Content == TContentRule::Digits && r.Content.size() % 2 != 0) {
        if (r.Content[0] == '0')
            add(TChangeKind::ZeroDropped, String(made.Title) + " encodes digits in pairs: the leading zero of '" + r.Content + "' is dropped");
        else
            add(TChangeKind::ZeroAdded, String(made.Title) + " encodes digits in pairs: a zero is put in front of '" + r.Content + "'");
    }
    return r;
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
    r.Data = String(content.substr(0, content.size() - 1));
    r.Given = String(content.substr(content.size() - 1));
    r.Expected = CheckDigitOf(type, r.Data);
    r.State = r.Given == r.Expected ? TFullNumber::Right : TFullNumber::Wrong;
    return r;
}

}  // namespace barcode
