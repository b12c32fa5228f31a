// The one home of each symbology's facts: its names, the content it takes, its check digit, its
// quiet zone, its caption, whether it keeps lower case; the control's correction of the symbology
// and the report of what an encoding changed on the way. The command line, the Qt layer and the
// tests read these instead of knowing a symbology of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Encoders.h"

namespace barcode {

// The quiet zone a symbology asks for, in modules on each side.
struct TQuietZone {
    int Left = 0, Right = 0;
    int Top = 0, Bottom = 0;  // two-dimensional symbols: above and below as well
};

// How the caption is laid out under the bars (see Render.h).
enum class TCaptionStyle : std::uint8_t {
    Centred,  // the whole text centred under the bars
    EAN13,    // two groups under the halves, the leading digit in the left margin
    EAN8,     // two groups under the halves
    UPCA,     // two groups of five, the first and last digit small outside the bars
    UPCE,     // one group of six, the number system and check digits small outside the bars
    Matrix,   // under a two-dimensional symbol: the content's first line, cut to its width
};

// The kinds of content a symbology takes, as the correction reads them.
enum class TContentRule : std::uint8_t {
    Digits,         // digits only, any count (Interleaved 2 of 5)
    Anything,       // any text; what has no pattern is skipped (Code 39)
    FixedDigits,    // exactly `DataLength` digits, the check digit computed (EAN, UPC, ITF-14)
    Bytes,          // every byte, as it is (Code 128)
    ElementString,  // a GS1 element string whose AIs pass the checks (GS1-128)
};

struct TSymbology {
    TBarcodeType Type;
    const char* Name;       // the value name form files store: btEAN13
    const char* ShortName;  // the command line's short name: ean13
    const char* Title;      // for people: EAN-13
    TContentRule Content;
    // Where content that holds a non-digit goes when the symbology cannot take it: Code 39 from
    // the first four, Code 128 (which loses nothing) from the others.
    TBarcodeType TextGoesTo;
    int DataLength;         // FixedDigits: the digits of the content, the check digit not counted
    bool HasCheckDigit;     // a check digit is computed and shown after the content
    bool KeepsCase;         // lower-case letters are encoded as such (else upper-cased)
    TQuietZone QuietZone;   // ISO/IEC 16388, 16390, 15420
    TCaptionStyle Caption;
    int AddOnGap = 0;       // space modules before an EAN-2/EAN-5 add-on; 0: the symbology takes none
    int Bearer = 0;         // the width of its bearer bars in modules; 0: none
    int BoxQuiet = 0;       // the quiet zone inside the bearer box, on each side
    bool TwoDimensional = false;  // a matrix of square modules (MatrixSymbols.h)
    // The nominal symbol's proportions, in modules: the height of its bars (0: the symbology sets
    // none; see NominalHeight in ModuleWidth.h) and what its human-readable digits add below them.
    double NominalBars = 0;
    double NominalCaption = 0;
};

// Every symbology of this build, in the order of TBarcodeType.
std::span<const TSymbology> Symbologies();
const TSymbology& SymbologyOf(TBarcodeType type);
// The symbology a name stands for: its value name (btEAN13), its short name (ean13), the value
// name without its prefix (EAN13), any case, or one of the aliases itf, i2of5, c39; null for none.
const TSymbology* SymbologyNamed(std::string_view name);
// "btInterleaved2of5, btCode39, ...": every value name, for messages.
String SymbologyNameList();

// Whether Code 39 has a pattern for a character of upper-cased content.
bool Code39Encodes(char c);
// A text as a message quotes it: control characters, backslashes and bytes outside ASCII as
// \xNN, so that nothing of the content can move the cursor or change a terminal's colours.
String QuotedText(std::string_view text);

// ---- Correction --------------------------------------------------------------------------------
// What the control makes of a content assigned under a symbology: the symbology that can encode
// it and the content as it is stored (upper-cased unless that symbology keeps case). Non-digits
// go to TextGoesTo, digits a fixed-length symbology cannot take to Interleaved 2 of 5, and an
// element string that fails GS1's checks to Code 128.
struct TCorrection {
    TBarcodeType Type;
    bool UpperCase;  // the content is stored upper-cased
};
TCorrection Correct(TBarcodeType type, std::string_view content);
// The same, with the element string parsed into `workspace` (the control's).
TCorrection Correct(TBarcodeType type, std::string_view content, TEncoderWorkspace& workspace);

// ---- The report of an encoding -----------------------------------------------------------------
enum class TChangeKind : std::uint8_t {
    Switched,      // another symbology than the one asked for encodes the content
    UpperCased,    // lower-case letters encoded as upper case
    Skipped,       // characters the symbology has no pattern for, left out
    OutsideASCII,  // bytes outside ASCII, which the symbology cannot encode
    ZeroAdded,     // an odd count of digits made even by a zero in front
    ZeroDropped,   // an odd count of digits made even by dropping the leading zero
    Truncated,     // content past what the largest symbol holds, left out
};

struct TChange {
    TChangeKind Kind;
    String Text;  // what a user reads: what was changed and why
    // A normalisation that does not change what a scanner reads as the content's meaning: upper
    // case for Code 39, the leading zero of an odd Interleaved 2 of 5 number.
    bool Harmless() const { return Kind == TChangeKind::UpperCased || Kind == TChangeKind::ZeroAdded || Kind == TChangeKind::ZeroDropped; }
};

// What encoding `content` under `asked` makes: the symbology and the content the control ends
// with, and every change on the way, in the order a user would want to read them.
struct TEncodingReport {
    TBarcodeType Asked = btInterleaved2of5;
    TBarcodeType Made = btInterleaved2of5;
    String Content;  // as the control stores it
    std::vector<TChange> Changes;

    bool Switched() const { return Asked != Made; }
    // Nothing changed but harmless normalisations: the symbol carries what was asked, as asked.
    bool Faithful() const;
    // Every change's text, joined by "; ".
    String Text() const;
};
TEncodingReport ReportEncoding(TBarcodeType asked, std::string_view content, const TMatrixOptions& options = {});

// Why the symbology cannot take the content as it is, in a user's words ("UPC-E takes ...",
// "AI (17): 271304 is not a valid date"); empty when it can.
String ContentRefusal(TBarcodeType type, std::string_view content);

// ---- Reading back ------------------------------------------------------------------------------
// What a scanner reads from the symbol of `content` as the control stores it under `type` (the
// report's Made and Content): the full number with its check digit for EAN, UPC and ITF-14;
// Interleaved 2 of 5's digits made even as the encoder makes them; Code 39's characters that have
// a pattern ('#' as the space it is written as); a GS1 element string's data with the GS byte (0x1D) after each variable-length field
// that is not the last; the content itself for the others. A matrix symbol whose content was cut
// carries only the first bytes of that (TMatrixEncoding::Taken).
String ScannedText(TBarcodeType type, std::string_view content);

// ---- Captions ----------------------------------------------------------------------------------
// The text a caption shows: the content with its check digit where the symbology shows one, a
// GS1 element string with its AIs in parentheses, the first line of a two-dimensional symbol's.
String CaptionText(TBarcodeType type, const String& digits);

// ---- Two-dimensional symbols -------------------------------------------------------------------
// The data a symbol of `type` carries for `content`: a GS1 element string's data with FNC1
// separators as the GS byte (0x1D), the content itself for the others. A view of `content`, or
// of the thread's parsed data, valid until the thread asks again.
std::string_view SymbolDataView(TBarcodeType type, std::string_view content);
// The same, a view of `content` or of the data parsed into `workspace`.
std::string_view SymbolDataView(TBarcodeType type, std::string_view content, TEncoderWorkspace& workspace);

// ---- Add-ons -----------------------------------------------------------------------------------
// Whether `type` carries an EAN-2 or EAN-5 add-on.
bool TakesAddOn(TBarcodeType type);
// The add-on's modules for `digits` (2 or 5 of them) into `modules`; false, with `modules` empty,
// for anything else or under a symbology that takes none.
bool EncodeAddOnOf(TBarcodeType type, std::string_view digits, String& modules);
// Why `digits` is no add-on: "an add-on is 2 or 5 digits, not 3"; empty when it is one.
String AddOnRefusal(std::string_view digits);

// ---- Full numbers ------------------------------------------------------------------------------
// A number given with its check digit (13 digits for EAN-13, 8 for EAN-8): the control's content
// is the number without it, once the check digit is found right.
struct TFullNumber {
    enum TState : std::uint8_t { NotFull, Right, Wrong } State = NotFull;
    String Data;      // the number without its check digit (Right and Wrong)
    String Given;     // the check digit given (Wrong)
    String Expected;  // the check digit it should have (Wrong)
    // "the check digit of 400638133393 is 1, not 2 (give 4006381333931, or the 12 digits without it)"
    String Message() const;
};
TFullNumber TakeFullNumber(TBarcodeType type, std::string_view content);

}  // namespace barcode
