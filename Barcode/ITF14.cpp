// ITF-14: the full number, then the Interleaved 2 of 5 encoder of Encoders.h.
#include "ITF14.h"

#include "CheckDigit.h"
#include "Encoders.h"

namespace barcode {

char ITF14CheckDigit(std::string_view digits) {
    bool ok = digits.size() == ITF14Digits - 1;
    for (char c : digits)
        ok = ok && c >= '0' && c <= '9';
    if (!ok)
        throw host::EConvertError("'" + String(digits) + "' is not the 13 digits of an ITF-14 number");
    return GS1CheckDigit(digits);
}

TEncodeReport ITF14Number(std::string_view content, String& number) {
    return TakeFullNumber("ITF-14", content, ITF14Digits - 1, "", ITF14CheckDigit, number);
}

bool EncodeITF14Modules(std::string_view content, String& modules) {
    char number[ITF14Digits];
    // FindFullNumber hands the check digit 13 digits it has checked already: GS1CheckDigit is
    // ITF14CheckDigit without checking them again.
    const TFullNumberFound found = FindFullNumber(content, ITF14Digits - 1, GS1CheckDigit, number);
    if (found != TFullNumberFound::Added && found != TFullNumberFound::Verified)
        return false;
    Encode(btInterleaved2of5, std::string_view(number, ITF14Digits), modules);
    return true;
}

TEncodeReport EncodeITF14(std::string_view content, String& modules) {
    String number;
    TEncodeReport report = ITF14Number(content, number);
    if (!report.Refused())
        Encode(btInterleaved2of5, number, modules);
    return report;
}

}  // namespace barcode
