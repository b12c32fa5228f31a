// The encoders: content in, module string out. They read the exported pattern tables only.
#include "Barcode.h"

namespace barcode {

namespace {

// The value of one digit character, converted as a one-character decimal text.
int DigitValue(char c) { return host::StrToInt(std::string_view(&c, 1)); }

void AppendRun(String& s, char c, bool wide) { s.append(wide ? 3 : 1, c); }

}  // namespace

const char* const BarcodeTypeNames[BarcodeTypeCount] = {
    "btInterleaved2of5",
    "btCode39",
    "btEAN13",
#if TARVIK_HAS_EAN8
    "btEAN8",
#endif
};

// ---- Interleaved 2 of 5 ----------------------------------------------------------------------
String MakePair(int a, int b) {
    String r;
    r.reserve(18);
    for (int k = 0; k < 5; ++k) {
        AppendRun(r, 'B', ITF[a].Chars[k] != '0');
        AppendRun(r, 'E', ITF[b].Chars[k] != '0');
    }
    return r;
}

String EncodeInterleaved2of5(String content) {
    // An odd count is made even: a leading zero is dropped, or one is put in front.
    if (content.size() % 2 != 0) {
        if (content[0] == '0')
            content.erase(0, 1);
        else
            content.insert(content.begin(), '0');
    }
    String r = "BEBE";
    r.reserve(9 + 9 * content.size());
    for (std::size_t i = 0; i + 1 < content.size(); i += 2)
        r += MakePair(DigitValue(content[i]), DigitValue(content[i + 1]));
    r += "BBBEB";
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

}  // namespace

String EncodeCode39(std::string_view content) {
    String r;
    r.reserve(31 + 16 * content.size());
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
    return r;
}

// ---- EAN -------------------------------------------------------------------------------------
namespace {

// The modulo-10 check digit over `count` digits: weight 3 on the rightmost, alternating leftwards.
String CheckDigit(const String& content, std::size_t count) {
    if (content.size() < count)
        throw host::EConvertError("'" + content + "' is too short for a check digit of " +
                                  std::to_string(count) + " digits");
    int odd = 0, even = 0;
    for (std::size_t place = 1; place <= count; ++place) {
        int d = DigitValue(content[count - place]);
        (place % 2 != 0 ? odd : even) += d;
    }
    int v = 10 - (3 * odd + even) % 10;
    String text = std::to_string(v);
    return text.size() == 2 ? String("0") : text;
}

// Sets of the six left digits of EAN-13, chosen by the leading digit (ISO/IEC 15420, table 7).
constexpr const char* LeadingParity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                           "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

}  // namespace

String EAN13DV(const String& content) { return CheckDigit(content, 12); }

String EncodeEAN13(const String& content) {
    const String w = content + EAN13DV(content);
    const char* parity = LeadingParity[DigitValue(w[0])];
    String r;
    r.reserve(95);
    r += "BEB";
    for (int k = 0; k < 6; ++k) {
        int d = DigitValue(w[static_cast<std::size_t>(k) + 1]);
        r.append((parity[k] == 'A' ? EANA : EANB)[d].View());
    }
    r += "EBEBE";
    for (std::size_t i = 7; i < 13; ++i)
        r.append(EANC[DigitValue(w[i])].View());
    r += "BEB";
    return r;
}

#if TARVIK_HAS_EAN8
String EAN8DV(const String& content) { return CheckDigit(content, 7); }

String EncodeEAN8(const String& content) {
    const String w = content + EAN8DV(content);
    String r;
    r.reserve(67);
    r += "BEB";
    for (std::size_t i = 0; i < 4; ++i)
        r.append(EANA[DigitValue(w[i])].View());
    r += "EBEBE";
    for (std::size_t i = 4; i < 8; ++i)
        r.append(EANC[DigitValue(w[i])].View());
    r += "BEB";
    return r;
}
#endif

// ---- Dispatch and correction -----------------------------------------------------------------
String Encode(TBarcodeType type, const String& content) {
    switch (type) {
    case btInterleaved2of5: return EncodeInterleaved2of5(content);
    case btCode39: return EncodeCode39(content);
    case btEAN13: return EncodeEAN13(content);
#if TARVIK_HAS_EAN8
    case btEAN8: return EncodeEAN8(content);
#endif
    }
    return EncodeInterleaved2of5(content);
}

TBarcodeType CorrectType(TBarcodeType type, std::string_view content) {
    bool nonDigit = false;
    for (char c : content)
        if (c < '0' || c > '9') {
            nonDigit = true;
            break;
        }
    if (nonDigit)
        type = btCode39;
    if (type == btEAN13 && content.size() != 12)
        type = btInterleaved2of5;
#if TARVIK_HAS_EAN8
    if (type == btEAN8 && content.size() != 7)
        type = btInterleaved2of5;
#endif
    return type;
}

}  // namespace barcode
