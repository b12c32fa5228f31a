// The data codewords of a Data Matrix ECC 200 symbol: the encodation modes (ASCII, C40, Text,
// X12, EDIFACT, Base 256) chosen for the fewest codewords over the whole content, the end-of-data
// rules and the padding.
//
// The choice is a shortest path over (position in the content, mode, values waiting in the
// current C40/Text/X12 triplet or EDIFACT quadruplet), with integer costs in twelfths of a
// codeword: an ASCII codeword 12, a C40, Text or X12 value 8 (three values make two codewords),
// an EDIFACT value 9 (four make three). A latch, an unlatch and the Base 256 length field are whole
// codewords. The path is exact, not a heuristic: no other sequence of modes takes fewer codewords.
// Each position costs a fixed few steps, with no branch on the content's bytes: PlanTurning
// takes a whole row of states in two SSE2 registers; PlanScalar, the same search in scalar
// registers, also looks for Base 256 segments and serves where SSE2 is not there. Only the costs
// are kept; Write follows them back from the best way to end, then writes the codewords.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace barcode::datamatrix {

// What the planner keeps between contents, so that a warm one allocates nothing.
class TEncodationPlanner {
public:
    // Chooses the encodation of `content`, after `leading` (a codeword that starts the symbol:
    // FNC1 in GS1 mode, a Macro 05 or 06; 0 for none), in GS1 mode every GS byte an FNC1.
    // Returns the fewest data codewords a symbol must hold for it, or -1 when that is more than
    // `limit`; past 2 * limit bytes nothing is planned and the result is -1 at once.
    int Plan(std::string_view content, bool gs1, int leading, int limit);
    // The codewords the last plan needs at least (what Plan returned, or, past the limit, the
    // fewest found or a lower bound).
    int Needed() const { return FNeeded; }
    // Writes the data codewords of the last plan for a symbol of `capacity` data codewords (at
    // least what Plan returned) into out[0..capacity), padding included; `out` has room for 8
    // bytes more, which it may write over. Returns how many came before the padding.
    int Write(std::string_view content, bool gs1, int leading, int capacity, std::uint8_t* out);

    // The leading codewords.
    static constexpr int FNC1 = 232, Macro05 = 236, Macro06 = 237;

private:
    struct TEnding {
        int Threshold;  // the fewest data codewords of a symbol that holds the content this way
        std::uint8_t Kind;
        std::uint8_t State;
        int Position;
    };
    // A change of mode on the path: a latch from ASCII into Mode, an exit from Mode back to
    // ASCII, or a Base 256 segment from From to Position; every byte between two is in the mode.
    enum TMoveKind : std::uint8_t { mkLatch, mkExit, mkBase256 };
    struct TMove {
        int Position;
        int From;
        TMoveKind Kind;
        std::uint8_t Mode;
    };

    void PlanScalar(std::string_view content, bool gs1, std::int32_t start);
    void PlanTurning(std::string_view content, std::int32_t start);
    int Written(const TEnding& ending, int capacity) const;
    std::int32_t Cost(int position, int state) const;

    std::vector<std::int32_t> FCost;         // PlanScalar's rows: 16 costs a position, its states and two spare
    std::vector<std::int16_t> FTurningCost;  // PlanTurning's rows: 16 costs a position, turning with the values
    std::vector<std::uint8_t> FFrame;        // PlanTurning's C40 and Text frames, two bits a position
    bool FTurning = false;                   // whether the last plan's rows are PlanTurning's
    int FBase256Last = -1;                   // where the best Base 256 segment to the end starts, or -1
    std::vector<int> FBase256From;           // where the Base 256 segment into ASCII at a position starts, or -1
    bool FBase256 = false;                   // whether the content was planned with Base 256 segments
    std::vector<TMove> FMoves;
    TEnding FEndings[32] = {};
    int FEndingCount = 0;
    int FSize = 0;  // of the last content planned
    int FNeeded = 0;
};

}  // namespace barcode::datamatrix
