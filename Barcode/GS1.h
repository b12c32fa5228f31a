// GS1 element strings: the AI table, the parser of an element string as people write it, and
// GS1-128, the Code 128 symbol that carries an element string.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "CheckDigit.h"
#include "Code128.h"
#include "EncodeReport.h"
#include "host/system.h"

namespace barcode {

using host::String;

// ---- The AI table ------------------------------------------------------------------------------
// What a part of an AI's data field must also satisfy beyond its characters and length.
enum class TAICheckKind : std::uint8_t {
    None,
    CheckDigit,   // the GS1 check digit: its last digit, over the digits before it
    Date,         // YYMMDD
    DateOrNoDay,  // YYMMDD, or YYMM00 when the day is not given
    Time,         // HHMM
    DateAndHour,  // YYMMDDHH
};

// A check of the characters [Offset, Offset + Length) of the data field, made when the field
// holds them (an optional part that is absent is not checked).
struct TAICheck {
    TAICheckKind Kind = TAICheckKind::None;
    std::uint8_t Offset = 0;
    std::uint8_t Length = 0;
};

// An AI or a range of AIs of one format, as the AI table of the GS1 General Specifications
// (section 3.2) gives it.
struct TAIRow {
    std::string_view First, Last;  // "3100" and "3105"; the same AI twice for one AI
    // The format: the AI's digits, then the parts of the data field. N digits, X GS1 character
    // set 82, Y character set 39; "N14" fixed, "X..20" up to 20 (at least one); a part in
    // brackets may be absent, as the table's notes say.
    std::string_view Format;
    std::string_view Title;
    std::array<TAICheck, 2> Checks{};
};

// The row of an AI (its digits), or nullptr when the table has none.
const TAIRow* FindAI(std::string_view ai);
// Every row, in the order of the AIs.
std::span<const TAIRow> AITable();

// Whether an element string of `ai` has a length predefined by its first two digits (the
// General Specifications, figure 7.8.4-2): no FNC1 separator follows it.
bool HasPredefinedLength(std::string_view ai);

// ---- Element strings ---------------------------------------------------------------------------
struct TGS1Element {
    String AI;    // "01"
    String Data;  // "09501101530003"
};

struct TGS1ElementString {
    std::vector<TGS1Element> Elements;
    // The AIs and their data as the symbol carries them, with the GS byte (0x1D) where an FNC1
    // separator goes: after each element string that is not last and whose length is not
    // predefined. No leading FNC1: each symbology marks GS1 content its own way.
    String Data;
    // The text under the symbol: the AIs in parentheses, "(01)09501101530003(17)270704".
    String Caption;
};

// The element string in `content`, or why there is none.
struct TGS1Parse {
    TGS1ElementString Value;
    // "AI (17): 271304 is not a valid date", "unknown AI (04)"...; empty when parsed.
    String Refusal;
    bool Ok() const noexcept { return Refusal.empty(); }
};

// Parses an element string with its AIs in parentheses, "(01)09501101530003(17)270704", or in
// brackets, "[01]09501101530003[10]AB(1)", the form for data that holds parentheses. Each AI is
// checked against the table: known, its data's length and characters, its check digit, its dates.
TGS1Parse ParseGS1(std::string_view content);
// The same into `parsed`, reusing its storage.
void ParseGS1(std::string_view content, TGS1Parse& parsed);
// The same into storage the thread keeps, valid until the thread's next call: content equal to
// the last call's is not parsed again. The control checks, encodes and captions GS1 content at
// every change, from one parse and without allocating once warm.
const TGS1Parse& ParseGS1Kept(std::string_view content);

// A parse kept from one call to the next, as ParseGS1Kept keeps the thread's, by whoever checks
// and encodes again and again (a control keeps one).
class TGS1ParseKept {
public:
    // The parse of `content`, valid until the next call: content equal to the last call's is
    // not parsed again.
    const TGS1Parse& Parse(std::string_view content);

private:
    TGS1Parse FParsed;
    String FContent;
    bool FValid = false;
};

// ---- GS1-128 -----------------------------------------------------------------------------------
// The most data characters a GS1-128 symbol holds, the AIs and FNC1 separators counted (the
// General Specifications, section 5.4.4.3).
inline constexpr std::size_t GS1128MaxData = 48;

// Replaces `modules` with the GS1-128 symbol of an element string as ParseGS1 takes it; content
// it refuses leaves `modules` as it was, with the reason in the report.
TEncodeReport EncodeGS1128(std::string_view content, String& modules);
// The same for an element string already parsed.
TEncodeReport EncodeGS1128(const TGS1ElementString& elements, String& modules);
// The same without the report: false, `modules` left as it was, for content it refuses.
bool EncodeGS1128Modules(std::string_view content, String& modules);
// The same with the parse and the planner's tables of the caller.
bool EncodeGS1128Modules(std::string_view content, String& modules, TGS1ParseKept& parse, TCode128Workspace& code128);

}  // namespace barcode
