// Code 128 (ISO/IEC 15417): every byte, in the shortest symbol the code sets allow.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "EncodeReport.h"
#include "host/system.h"

namespace barcode {

using host::String;

// The widths of a symbol's parts, in modules.
inline constexpr int Code128CharacterWidth = 11;  // start, data, shift, function and check characters
inline constexpr int Code128StopWidth = 13;       // the stop character with its final bar
inline constexpr int Code128QuietZone = 10;       // on each side, at the least

// The width of a symbol of `characters` symbol characters from the start through the check
// character, the stop after them.
constexpr int Code128SymbolWidth(int characters) { return characters * Code128CharacterWidth + Code128StopWidth; }

// Replaces `modules` with the Code 128 symbol of `content`, its bytes as they are (case, control
// characters; bytes 128 to 255 through FNC4), in the fewest symbol characters that code sets A,
// B and C, their shifts and FNC4 can carry it in. Empty content is refused and leaves `modules`
// as it was, as does an exception (no memory).
TEncodeReport EncodeCode128(std::string_view content, String& modules);
// The same without the report: false for empty content, `modules` left as it was.
bool EncodeCode128Modules(std::string_view content, String& modules);

// The planner's tables, kept from one symbol to the next by whoever encodes again and again (a
// control keeps one): encoding with them allocates nothing once they have held the longest
// content. The calls without one use tables the thread keeps. One thread at a time.
class TCode128Workspace {
public:
    TCode128Workspace();
    ~TCode128Workspace();
    TCode128Workspace(const TCode128Workspace&) = delete;
    TCode128Workspace& operator=(const TCode128Workspace&) = delete;

    struct TStorage;
    TStorage& Storage() noexcept { return *FStorage; }

private:
    std::unique_ptr<TStorage> FStorage;
};

// EncodeCode128Modules and EncodeCode128FNC1 with the tables of `workspace`.
bool EncodeCode128Modules(std::string_view content, String& modules, TCode128Workspace& workspace);
void EncodeCode128FNC1(std::string_view data, String& modules, TCode128Workspace& workspace);

// The same for the data of a GS1-128 symbol: FNC1 after the start character, and each GS byte
// (0x1D) of `data` as an FNC1 separator. The data is the parsed element string (GS1.h), ASCII.
void EncodeCode128FNC1(std::string_view data, String& modules);

// The symbol characters of the symbol of `data` as their values, the start character through the
// stop character (106): what the two above draw. `gs1` as for EncodeCode128FNC1.
void Code128Characters(std::string_view data, bool gs1, std::vector<std::uint8_t>& values);

}  // namespace barcode
