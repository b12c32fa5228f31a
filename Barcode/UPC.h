// UPC-A and UPC-E (ISO/IEC 15420), and the EAN-2 and EAN-5 add-ons that EAN-13, EAN-8 and both
// UPCs carry. The digit patterns are the EAN number sets of Encoders.h.
#pragma once

#include <string_view>

#include "EncodeReport.h"
#include "Encoders.h"
#include "host/system.h"

namespace barcode {

using host::String;

// ---- Widths, in modules ------------------------------------------------------------------------
inline constexpr int UPCADigits = 12;  // the check digit included
inline constexpr int UPCAWidth = EANSymbolWidth(EAN13DigitsPerHalf);
inline constexpr int UPCEDigits = 8;         // the number system and the check digit included
inline constexpr int UPCEEndGuardWidth = 6;  // "EBEBEB"
inline constexpr int UPCEWidth = EANEndGuardWidth + 6 * EANDigitWidth + UPCEEndGuardWidth;
static_assert(UPCAWidth == 95 && UPCEWidth == 51);

// The least quiet zones: UPC-A nine modules on each side, UPC-E nine on the left and seven on
// the right, an add-on five on its right.
inline constexpr int UPCAQuietZone = 9;
inline constexpr int UPCELeftQuietZone = 9;
inline constexpr int UPCERightQuietZone = 7;
inline constexpr int AddOnRightQuietZone = 5;

// An add-on: a start pattern, then the digits with a two-module separator between each two.
inline constexpr int AddOnStartWidth = 4;      // "BEBB"
inline constexpr int AddOnSeparatorWidth = 2;  // "EB"
constexpr int AddOnWidth(int digits) {
    return AddOnStartWidth + digits * EANDigitWidth + (digits - 1) * AddOnSeparatorWidth;
}
static_assert(AddOnWidth(2) == 20 && AddOnWidth(5) == 47);
// The space between the main symbol and its add-on, in modules: the renderer picks one in this
// range and puts the add-on's caption above it. Readers look for the add-on close by (ZXing no
// further than 10 modules), so AddOnGap is the one to draw.
inline constexpr int AddOnGapMin = 7;
inline constexpr int AddOnGapMax = 12;
inline constexpr int AddOnGap = 9;
static_assert(AddOnGap >= AddOnGapMin && AddOnGap <= AddOnGapMax);

// ---- UPC-A -------------------------------------------------------------------------------------
// The check digit of 11 digits; EConvertError for anything else.
char UPCACheckDigit(std::string_view digits);
// The 12 digits of UPC-A content: 11 digits get their check digit, 12 are taken when the last is
// the right one; anything else is refused with the reason, `number` left as it was.
TEncodeReport UPCANumber(std::string_view content, String& number);
// Replaces `modules` with the 95 modules of UPC-A content; content it refuses leaves `modules`
// as it was, with the reason in the report.
TEncodeReport EncodeUPCA(std::string_view content, String& modules);
// The same without the report, which the control's encoding does not read: true when `modules`
// holds the symbol, false (`modules` as it was) when the content is refused. Allocates nothing
// once `modules` has held a symbol.
bool EncodeUPCAModules(std::string_view content, String& modules);

// ---- UPC-E -------------------------------------------------------------------------------------
// A UPC-E number is the number system (0 or 1) and six digits: a UPC-A number with its zeros
// suppressed. Its check digit is the one of that UPC-A number.

// The 11 digits of the UPC-A number that the 7 digits of a UPC-E number stand for; EConvertError
// for anything else, a number system other than 0 or 1 included.
String ExpandUPCE(std::string_view digits);
// The 7 digits of the UPC-E number that writes 11 digits of UPC-A (number system 0 or 1) in
// zero-suppressed form, or empty when it has none.
String SuppressUPCA(std::string_view digits);
// The check digit of the 7 digits of a UPC-E number; EConvertError as for ExpandUPCE.
char UPCECheckDigit(std::string_view digits);
// The 8 digits of UPC-E content: 7 digits get their check digit, 8 are taken when the last is
// the right one. Refused: another number system than 0 or 1, and six digits that are not the
// zero-suppressed form of the UPC-A they stand for (the reason gives that form).
TEncodeReport UPCENumber(std::string_view content, String& number);
// Replaces `modules` with the 51 modules of UPC-E content, as EncodeUPCA does.
TEncodeReport EncodeUPCE(std::string_view content, String& modules);
// The same without the report, as EncodeUPCAModules.
bool EncodeUPCEModules(std::string_view content, String& modules);

// ---- EAN-2 and EAN-5 add-ons -------------------------------------------------------------------
// The check value of the 5 digits of an EAN-5 add-on, which the add-on carries in the parities
// of its digits; EConvertError for anything else.
char EAN5CheckDigit(std::string_view digits);
// Replaces `modules` with the add-on of 2 digits (EAN-2, 20 modules) or 5 (EAN-5, 47 modules),
// a symbol of its own beside the main one; other content is refused as EncodeUPCA does.
TEncodeReport EncodeAddOn(std::string_view digits, String& modules);

}  // namespace barcode
