// ITF-14: the 14 digits of a GTIN-14 as Interleaved 2 of 5 (the GS1 General Specifications,
// section 5.3). The bearer bars around it are the renderer's, not modules of the symbol.
#pragma once

#include <string_view>

#include "EncodeReport.h"
#include "host/system.h"

namespace barcode {

using host::String;

inline constexpr int ITF14Digits = 14;     // the check digit included
inline constexpr int ITF14QuietZone = 10;  // modules on each side, at the least
// The bearer bars the renderer draws around the symbol, or above and below it: at least twice a
// narrow bar thick.
inline constexpr int ITF14MinBearerWidth = 2;

// The check digit of 13 digits; EConvertError for anything else.
char ITF14CheckDigit(std::string_view digits);
// The 14 digits of ITF-14 content: 13 digits get their check digit, 14 are taken when the last
// is the right one; anything else is refused with the reason, `number` left as it was.
TEncodeReport ITF14Number(std::string_view content, String& number);
// Replaces `modules` with the Interleaved 2 of 5 symbol of the 14 digits; content it refuses
// leaves `modules` as it was, with the reason in the report.
TEncodeReport EncodeITF14(std::string_view content, String& modules);
// The same without the report, which the control's encoding does not read: true when `modules`
// holds the symbol, false (`modules` as it was) when the content is refused.
bool EncodeITF14Modules(std::string_view content, String& modules);

}  // namespace barcode
