// The GS1 check digit and full numbers.
#include "CheckDigit.h"

#include <algorithm>

namespace barcode {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char GS1CheckDigit(std::string_view digits) {
    // The digits at odd places from the right weigh 3, the others 1: two sums, a pair of places
    // at a time from the right, and the digits checked together at the end.
    const std::size_t n = digits.size();
    unsigned odd = 0, even = 0, bad = 0;
    std::size_t i = n;
    for (; i >= 2; i -= 2) {
        const unsigned a = static_cast<unsigned char>(digits[i - 1]) - '0', b = static_cast<unsigned char>(digits[i - 2]) - '0';
        bad |= (a > 9 ? 1U : 0U) | (b > 9 ? 1U : 0U);
        odd += a;
        even += b;
    }
    if (i == 1) {
        const unsigned a = static_cast<unsigned char>(digits[0]) - '0';
        bad |= a > 9 ? 1U : 0U;
        odd += a;
    }
    if (bad != 0)
        throw host::EConvertError("'" + String(digits) + "' is not a number: a check digit needs digits only");
    return static_cast<char>('0' + (10 - (3 * odd + even) % 10) % 10);
}

String ShownCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ')
        return "the space";
    if (u > 32 && u < 127)
        return String("'") + c + "'";
    return host::Format("the byte 0x%02X", u);
}

TFullNumberFound FindFullNumber(std::string_view content, std::size_t digits, char (*checkDigit)(std::string_view),
                                char* number) {
    for (char c : content)
        if (!IsDigitChar(c))
            return TFullNumberFound::NotDigits;
    if (content.size() != digits && content.size() != digits + 1)
        return TFullNumberFound::WrongLength;
    const char check = checkDigit(content.substr(0, digits));
    if (content.size() == digits + 1 && content.back() != check)
        return TFullNumberFound::WrongCheckDigit;
    content.copy(number, digits);
    number[digits] = check;
    return content.size() == digits ? TFullNumberFound::Added : TFullNumberFound::Verified;
}

TEncodeReport TakeFullNumber(std::string_view symbology, std::string_view content, std::size_t digits,
                             std::string_view digitsNote, char (*checkDigit)(std::string_view), String& number) {
    String full(digits + 1, '0');
    switch (FindFullNumber(content, digits, checkDigit, full.data())) {
    case TFullNumberFound::NotDigits: {
        const char c = *std::find_if(content.begin(), content.end(), [](char d) { return !IsDigitChar(d); });
        return TEncodeReport::Refuse(String(symbology) + " takes digits only, not " + ShownCharacter(c));
    }
    case TFullNumberFound::WrongLength:
        return TEncodeReport::Refuse(String(symbology) + " takes " + std::to_string(digits) + " digits" +
                                     String(digitsNote) + ", or " + std::to_string(digits + 1) +
                                     " with the check digit, not " + std::to_string(content.size()));
    case TFullNumberFound::WrongCheckDigit:
        return TEncodeReport::Refuse(String(symbology) + " " + String(content) + ": check digit " + content.back() +
                                     ", expected " + checkDigit(content.substr(0, digits)));
    case TFullNumberFound::Added:
    case TFullNumberFound::Verified:
        break;
    }
    TEncodeReport report;
    report.Notes.push_back(String("check digit ") + full.back() + (content.size() == digits ? " added" : " verified"));
    number = std::move(full);
    return report;
}

}  // namespace barcode
