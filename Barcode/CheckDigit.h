// The GS1 check digit, and the full numbers that end with it: UPC-A and UPC-E, ITF-14 and the
// keys of GS1 element strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "EncodeReport.h"
#include "host/system.h"

namespace barcode {

using host::String;

// The GS1 check digit of `digits` (the GS1 General Specifications, section 7.9): the digit that,
// appended, completes the number. Weights 3 and 1 alternate from the rightmost digit given.
// EConvertError on a non-digit.
char GS1CheckDigit(std::string_view digits);

// The full number of `content` for a symbology of `digits` digits and a check digit: content of
// `digits` digits gets its check digit from `checkDigit`; content of one digit more is taken
// when its last digit is that check digit. Anything else is refused, worded with `symbology`
// and `digitsNote`: "UPC-A takes 11 digits, or 12 with the check digit, not 10". On a refusal
// `number` is left as it was.
TEncodeReport TakeFullNumber(std::string_view symbology, std::string_view content, std::size_t digits,
                             std::string_view digitsNote, char (*checkDigit)(std::string_view), String& number);

// What TakeFullNumber finds, before anything is put in words: whether the content is a full
// number and how. `number` receives the `digits` + 1 digits when it is (Added, Verified) and is
// left as it was otherwise. The control encodes through this at every change of content, where
// a report would be built only to be dropped.
enum class TFullNumberFound : std::uint8_t { Added, Verified, NotDigits, WrongLength, WrongCheckDigit };
TFullNumberFound FindFullNumber(std::string_view content, std::size_t digits, char (*checkDigit)(std::string_view),
                                char* number);

// A character of content for a message: 'A' when printable, else "the space", "the byte 0x1D".
String ShownCharacter(char c);

}  // namespace barcode
