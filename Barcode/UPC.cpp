// UPC-A, UPC-E and the add-ons: the parity tables, the zero suppression of UPC-E and the encoders.
#include "UPC.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "CheckDigit.h"

namespace barcode {

namespace {

// Which number set each digit takes, 'A' (odd parity) or 'B' (even parity).
using TParities = std::string_view;

// UPC-E of number system 0: the parities of the six digits, chosen by the check digit
// (ISO/IEC 15420, the UPC-E table). Number system 1 takes each the other way round.
constexpr std::array<TParities, 10> UPCEParities = {
    "BBBAAA",  // 0
    "BBABAA",  // 1
    "BBAABA",  // 2
    "BBAAAB",  // 3
    "BABBAA",  // 4
    "BAABBA",  // 5
    "BAAABB",  // 6
    "BABABA",  // 7
    "BABAAB",  // 8
    "BAABAB",  // 9
};

// EAN-5: the parities of the five digits, chosen by the check value (ISO/IEC 15420, the add-on
// table). EAN-2: by the value of the two digits modulo 4.
constexpr std::array<TParities, 10> EAN5Parities = {
    "BBAAA",  // 0
    "BABAA",  // 1
    "BAABA",  // 2
    "BAAAB",  // 3
    "ABBAA",  // 4
    "AABBA",  // 5
    "AAABB",  // 6
    "ABABA",  // 7
    "ABAAB",  // 8
    "AABAB",  // 9
};
constexpr std::array<TParities, 4> EAN2Parities = {"AA", "AB", "BA", "BB"};

// Every parity set is distinct and balanced as published: UPC-E three of each, EAN-5 two 'B'
// and three 'A'; the EAN-5 sets are the UPC-E ones without their first digit.
constexpr bool ParityTablesAgree() {
    for (std::size_t i = 0; i < 10; ++i) {
        int upceB = 0, ean5B = 0;
        for (char c : UPCEParities[i])
            upceB += c == 'B';
        for (char c : EAN5Parities[i])
            ean5B += c == 'B';
        if (upceB != 3 || ean5B != 2 || UPCEParities[i].substr(1) != EAN5Parities[i])
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (UPCEParities[i] == UPCEParities[j])
                return false;
    }
    return true;
}
static_assert(ParityTablesAgree());

constexpr std::string_view EndGuard = "BEB", CentreGuard = "EBEBE", UPCEEndGuard = "EBEBEB";
constexpr std::string_view AddOnStart = "BEBB", AddOnSeparator = "EB";
static_assert(UPCEEndGuard.size() == UPCEEndGuardWidth && AddOnStart.size() == AddOnStartWidth &&
              AddOnSeparator.size() == AddOnSeparatorWidth);

int Digit(char c) { return c - '0'; }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

void RequireDigits(std::string_view digits, std::size_t count, const char* what) {
    bool ok = digits.size() == count;
    for (char c : digits)
        ok = ok && IsDigitChar(c);
    if (!ok)
        throw host::EConvertError("'" + String(digits) + "' is not " + what);
}

// A symbol of fixed width written into a buffer of its own, then put in place at once.
template <std::size_t N>
class TFixedSymbol {
public:
    void Put(std::string_view pattern) {
        std::memcpy(FModules.data() + FUsed, pattern.data(), pattern.size());
        FUsed += pattern.size();
    }
    void Put(const TShortString<7>& digit) { Put(digit.View()); }
    void Put(char set, char digit) { Put((set == 'A' ? EANA : EANB)[Digit(digit)]); }
    // Replaces `modules`; std::string's assignment leaves it as it was when it throws.
    void MoveTo(String& modules) const { modules.assign(FModules.data(), FUsed); }

private:
    std::array<char, N> FModules{};
    std::size_t FUsed = 0;
};

}  // namespace

// ---- UPC-A -------------------------------------------------------------------------------------
char UPCACheckDigit(std::string_view digits) {
    RequireDigits(digits, UPCADigits - 1, "the 11 digits of a UPC-A number");
    return GS1CheckDigit(digits);
}

TEncodeReport UPCANumber(std::string_view content, String& number) {
    return TakeFullNumber("UPC-A", content, UPCADigits - 1, "", UPCACheckDigit, number);
}

namespace {

// The EAN-13 symbol of the 12 digits with a leading zero: the left digits in number set A.
void PutUPCA(const char* number, String& modules) {
    TFixedSymbol<UPCAWidth> s;
    s.Put(EndGuard);
    for (std::size_t i = 0; i < 6; ++i)
        s.Put('A', number[i]);
    s.Put(CentreGuard);
    for (std::size_t i = 6; i < 12; ++i)
        s.Put(EANC[Digit(number[i])]);
    s.Put(EndGuard);
    s.MoveTo(modules);
}

bool FullNumber(TFullNumberFound found) { return found == TFullNumberFound::Added || found == TFullNumberFound::Verified; }

}  // namespace

TEncodeReport EncodeUPCA(std::string_view content, String& modules) {
    String number;
    TEncodeReport report = UPCANumber(content, number);
    if (!report.Refused())
        PutUPCA(number.data(), modules);
    return report;
}

bool EncodeUPCAModules(std::string_view content, String& modules) {
    char number[UPCADigits];
    // FindFullNumber hands the check digit 11 digits it has checked already: GS1CheckDigit is
    // UPCACheckDigit without checking them again.
    if (!FullNumber(FindFullNumber(content, UPCADigits - 1, GS1CheckDigit, number)))
        return false;
    PutUPCA(number, modules);
    return true;
}

// ---- UPC-E -------------------------------------------------------------------------------------
// The zero suppression, by the last of the six digits d1..d6 (ISO/IEC 15420):
//   d6 0 to 2:  manufacturer d1 d2 d6 0 0, item 0 0 d3 d4 d5
//   d6 3:       manufacturer d1 d2 d3 0 0, item 0 0 0 d4 d5
//   d6 4:       manufacturer d1 d2 d3 d4 0, item 0 0 0 0 d5
//   d6 5 to 9:  manufacturer d1 d2 d3 d4 d5, item 0 0 0 0 d6
String ExpandUPCE(std::string_view digits) {
    RequireDigits(digits, UPCEDigits - 1, "the 7 digits of a UPC-E number");
    if (digits[0] != '0' && digits[0] != '1')
        throw host::EConvertError("'" + String(digits) + "' is not a UPC-E number: its number system is 0 or 1");
    const std::string_view d = digits.substr(1);
    String r(1, digits[0]);
    switch (d[5]) {
    case '0':
    case '1':
    case '2':
        r += String(d.substr(0, 2)) + d[5] + "0000" + String(d.substr(2, 3));
        break;
    case '3':
        r += String(d.substr(0, 3)) + "00000" + String(d.substr(3, 2));
        break;
    case '4':
        r += String(d.substr(0, 4)) + "00000" + d[4];
        break;
    default:
        r += String(d.substr(0, 5)) + "0000" + d[5];
        break;
    }
    return r;
}

String SuppressUPCA(std::string_view digits) {
    RequireDigits(digits, UPCADigits - 1, "the 11 digits of a UPC-A number");
    if (digits[0] != '0' && digits[0] != '1')
        return String();
    const std::string_view maker = digits.substr(1, 5), item = digits.substr(6, 5);
    const String ns(1, digits[0]);
    if (maker.substr(3) == "00" && maker[2] <= '2' && item.substr(0, 2) == "00")
        return ns + String(maker.substr(0, 2)) + String(item.substr(2)) + maker[2];
    if (maker.substr(3) == "00" && item.substr(0, 3) == "000")
        return ns + String(maker.substr(0, 3)) + String(item.substr(3)) + "3";
    if (maker[4] == '0' && item.substr(0, 4) == "0000")
        return ns + String(maker.substr(0, 4)) + item[4] + "4";
    if (item.substr(0, 4) == "0000" && item[4] >= '5')
        return ns + String(maker) + item[4];
    return String();
}

char UPCECheckDigit(std::string_view digits) { return UPCACheckDigit(ExpandUPCE(digits)); }

namespace {

// Why six digits of UPC-E content are not the canonical zero-suppressed form, or empty; content
// of other lengths or with other characters is left to the full number's checks.
String UPCEFormRefusal(std::string_view content) {
    const bool digitsOnly = std::all_of(content.begin(), content.end(), IsDigitChar);
    if (digitsOnly && (content.size() == UPCEDigits - 1 || content.size() == UPCEDigits)) {
        if (content[0] != '0' && content[0] != '1')
            return String("UPC-E has number systems 0 and 1 only, not ") + content[0];
        const std::string_view seven = content.substr(0, UPCEDigits - 1);
        const String upca = ExpandUPCE(seven);
        const String canonical = SuppressUPCA(upca);
        if (canonical != seven)
            return "UPC-E " + String(seven) + " is not zero-suppressed as the standard writes it: the UPC-A " + upca +
                   UPCACheckDigit(upca) + " it stands for is UPC-E " + canonical + UPCACheckDigit(upca);
    }
    return String();
}

void PutUPCE(const char* number, String& modules) {
    const TParities parities = UPCEParities[static_cast<std::size_t>(Digit(number[7]))];
    const bool flip = number[0] == '1';
    TFixedSymbol<UPCEWidth> s;
    s.Put(EndGuard);
    for (std::size_t i = 0; i < 6; ++i)
        s.Put((parities[i] == 'A') != flip ? 'A' : 'B', number[i + 1]);
    s.Put(UPCEEndGuard);
    s.MoveTo(modules);
}

}  // namespace

TEncodeReport UPCENumber(std::string_view content, String& number) {
    if (String why = UPCEFormRefusal(content); !why.empty())
        return TEncodeReport::Refuse(std::move(why));
    return TakeFullNumber("UPC-E", content, UPCEDigits - 1, " (the number system, 0 or 1, and six)", UPCECheckDigit,
                          number);
}

TEncodeReport EncodeUPCE(std::string_view content, String& modules) {
    String number;
    TEncodeReport report = UPCENumber(content, number);
    if (!report.Refused())
        PutUPCE(number.data(), modules);
    return report;
}

bool EncodeUPCEModules(std::string_view content, String& modules) {
    char number[UPCEDigits];
    if (!UPCEFormRefusal(content).empty() ||
        !FullNumber(FindFullNumber(content, UPCEDigits - 1, UPCECheckDigit, number)))
        return false;
    PutUPCE(number, modules);
    return true;
}

// ---- Add-ons -----------------------------------------------------------------------------------
char EAN5CheckDigit(std::string_view digits) {
    RequireDigits(digits, 5, "the 5 digits of an EAN-5 add-on");
    // Weights 3 and 9 alternate from the first digit.
    const int sum =
        3 * (Digit(digits[0]) + Digit(digits[2]) + Digit(digits[4])) + 9 * (Digit(digits[1]) + Digit(digits[3]));
    return static_cast<char>('0' + sum % 10);
}

TEncodeReport EncodeAddOn(std::string_view digits, String& modules) {
    for (char c : digits)
        if (!IsDigitChar(c))
            return TEncodeReport::Refuse("an add-on takes digits only, not " + ShownCharacter(c));
    if (digits.size() != 2 && digits.size() != 5)
        return TEncodeReport::Refuse("an add-on takes 2 digits (EAN-2) or 5 (EAN-5), not " +
                                     std::to_string(digits.size()));
    const TParities parities =
        digits.size() == 2 ? EAN2Parities[static_cast<std::size_t>((Digit(digits[0]) * 10 + Digit(digits[1])) % 4)]
                           : EAN5Parities[static_cast<std::size_t>(Digit(EAN5CheckDigit(digits)))];
    TFixedSymbol<AddOnWidth(5)> s;
    s.Put(AddOnStart);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0)
            s.Put(AddOnSeparator);
        s.Put(parities[i], digits[i]);
    }
    s.MoveTo(modules);
    return {};
}

}  // namespace barcode
