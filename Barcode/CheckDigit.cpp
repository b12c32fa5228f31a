// The GS1 check digit and full numbers.
#include "CheckDigit.h"

namespace barcode {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char GS1CheckDigit(std::string_view digits) {
    int sum = 0;
    for (std::size_t place = 1; place <= digits.size(); ++place) {
        const char c = digits[digits.size() - place];
        if (!IsDigitChar(c))
            throw host::EConvertError("'" + String(digits) + "' is not a number: a check digit needs digits only");
        sum += (c - '0') * (place % 2 != 0 ? 3 : 1);
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

String ShownCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ')
        return "the space";
    if (u > 32 && u < 127)
        return String("'") + c + "'";
    return host::Format("the byte 0x%02X", u);
}

TEncodeReport TakeFullNumber(std::string_view symbology, std::string_view content, std::size_t digits,
                             std::string_view digitsNote, char (*checkDigit)(std::string_view), String& number) {
    for (char c : content)
        if (!IsDigitChar(c))
            return TEncodeReport::Refuse(String(symbology) + " takes digits only, not " + ShownCharacter(c));
    if (content.size() != digits && content.size() != digits + 1)
        return TEncodeReport::Refuse(String(symbology) + " takes " + std::to_string(digits) + " digits" +
                                     String(digitsNote) + ", or " + std::to_string(digits + 1) +
                                     " with the check digit, not " + std::to_string(content.size()));
    const char check = checkDigit(content.substr(0, digits));
    if (content.size() == digits + 1 && content.back() != check)
        return TEncodeReport::Refuse(String(symbology) + " " + String(content) + ": check digit " + content.back() +
                                     ", expected " + check);
    TEncodeReport report;
    report.Notes.push_back(String("check digit ") + check + (content.size() == digits ? " added" : " verified"));
    String full(content.substr(0, digits));
    full += check;
    number = std::move(full);
    return report;
}

}  // namespace barcode
