// Code 128: the symbol character table and an encoder that finds the shortest symbol. Where
// several symbols are equally short it takes the one the standard's own encodation rules give
// (ISO/IEC 15417, annex E), so that a symbol reads as other encoders make it.
#include "Code128.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace barcode {

namespace {

// Symbol characters 0 to 105 as their six element widths in modules, bar first, and the stop
// character as its seven (ISO/IEC 15417, table 1).
constexpr std::array<std::string_view, 107> Code128Widths = {
    "212222",  "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",  //   0
    "221312",  "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",  //  10
    "221231",  "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  //  20
    "212123",  "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",  //  30
    "231113",  "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",  //  40
    "231131",  "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",  //  50
    "314111",  "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",  //  60
    "112412",  "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",  //  70
    "111242",  "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",  //  80
    "214121",  "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",  //  90
    "114131",  "311141", "411131", "211412", "211214", "211232",                                          // 100
    "2331112",                                                                                            // stop
};

// The symbol characters with a meaning of their own (ISO/IEC 15417, table 2).
constexpr int ShiftChar = 98;
constexpr int CodeCChar = 99;   // from code set A or B
constexpr int CodeBChar = 100;  // from code set A or C; FNC4 in code set B
constexpr int CodeAChar = 101;  // from code set B or C; FNC4 in code set A
constexpr int FNC1Char = 102;
constexpr int StartAChar = 103;  // StartB and StartC follow
constexpr int StopChar = 106;
constexpr int CheckModulus = 103;

constexpr bool EveryCharacterIsWellFormed() {
    for (std::size_t v = 0; v < Code128Widths.size(); ++v) {
        const std::string_view w = Code128Widths[v];
        const bool stop = v == StopChar;
        if (w.size() != (stop ? 7U : 6U))
            return false;
        int modules = 0, bars = 0;
        for (std::size_t e = 0; e < w.size(); ++e) {
            const int width = w[e] - '0';
            if (width < 1 || width > 4)
                return false;
            modules += width;
            bars += e % 2 == 0 ? width : 0;
        }
        // Each character is self-checking: its bars take an even number of modules.
        if (modules != (stop ? Code128StopWidth : Code128CharacterWidth) || bars % 2 != 0)
            return false;
    }
    return true;
}
static_assert(EveryCharacterIsWellFormed());

constexpr bool EveryCharacterIsDistinct() {
    for (std::size_t a = 0; a < Code128Widths.size(); ++a)
        for (std::size_t b = a + 1; b < Code128Widths.size(); ++b)
            if (Code128Widths[a] == Code128Widths[b])
                return false;
    return true;
}
static_assert(EveryCharacterIsDistinct());

// A character's modules, 'B' and 'E'.
struct TPattern {
    std::array<char, Code128StopWidth> Modules;
    std::uint8_t Width;
};

constexpr std::array<TPattern, 107> MakePatterns() {
    std::array<TPattern, 107> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        std::size_t n = 0;
        for (std::size_t e = 0; e < Code128Widths[v].size(); ++e)
            for (int k = 0; k < Code128Widths[v][e] - '0'; ++k)
                t[v].Modules[n++] = e % 2 == 0 ? 'B' : 'E';
        t[v].Width = static_cast<std::uint8_t>(n);
    }
    return t;
}
constexpr auto Patterns = MakePatterns();
static_assert(std::string_view(Patterns[0].Modules.data(), Patterns[0].Width) == "BBEBBEEBBEE");
static_assert(std::string_view(Patterns[StopChar].Modules.data(), Patterns[StopChar].Width) == "BBEEEBBBEBEBB");

// ---- The shortest sequence of symbol characters ------------------------------------------------
// The encoder's state between two data characters: the code set, and whether FNC4 FNC4 has
// latched the extended range (bytes 128 to 255 then need no FNC4 each, bytes below 128 need one).
// Code set C carries digit pairs, which FNC4 does not change. Readers differ on whether the latch
// holds through code set C (some end it there, some keep it): so code set C is entered while the
// range is latched only for digits that end the data, and the symbol reads the same in both.
enum TSet : std::uint8_t { SetA, SetB, SetC };
constexpr int States = 6;  // set * 2 + latched
constexpr int StateOf(int set, bool latched) { return set * 2 + (latched ? 1 : 0); }
constexpr int SetOf(int state) { return state / 2; }
constexpr bool LatchedOf(int state) { return state % 2 != 0; }
constexpr int Unreachable = 1 << 28;  // more symbol characters than any content needs
constexpr char GS = 0x1D;

// Code set C with the extended range latched: it is never left.
constexpr bool LatchedCodeSetC(int state) { return SetOf(state) == SetC && LatchedOf(state); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Whether code set A or B has a character for the byte's low seven bits.
bool InSet(int set, unsigned char low) { return set == SetA ? low < 96 : low >= 32; }
int OtherOf(int set) { return set == SetA ? SetB : SetA; }
// The symbol character of a byte's low seven bits in code set A or B.
int ValueIn(int set, unsigned char low) { return set == SetA && low < 32 ? low + 64 : low - 32; }
int FNC4In(int set) { return set == SetA ? CodeAChar : CodeBChar; }
int CodeCharTo(int set) { return set == SetA ? CodeAChar : set == SetB ? CodeBChar : CodeCChar; }

// What the planner knows of each position of the data, from there to the end: the digits up to
// the next other character (an FNC1 included), whether it lies in a long numeric run, which of
// code sets A and B the next byte that only one of them has needs, and what the byte itself is.
struct THint {
    std::uint32_t Digits = 0;
    std::uint32_t Run = 0;  // digits and FNC1s from here on
    bool LongRun = false;
    bool NeedsA = false;
};

// The fewest symbol characters from a position to the end, in each state.
using TCosts = std::array<int, States>;

// What the walk over code sets B and C alone knows of each position: the fewest symbol
// characters from there in either set, the digits up to the next other character and the run
// of digits and FNC1s from there.
struct TBCRow {
    int B = 0, C = 0;
    std::uint32_t Digits = 0, Run = 0;
};

}  // namespace

// The planner's tables: encoding again and again allocates nothing once they have held the
// longest content.
struct TCode128Workspace::TStorage {
    std::vector<TCosts> Cost;
    std::vector<THint> Hints;
    std::vector<TBCRow> BC;
    std::vector<std::uint8_t> Values;
};

TCode128Workspace::TCode128Workspace() : FStorage(std::make_unique<TStorage>()) {}
TCode128Workspace::~TCode128Workspace() = default;

namespace {

using TPlannerStorage = TCode128Workspace::TStorage;

// The tables of the calls made without a workspace, kept by the thread.
TPlannerStorage& PlannerStorage() {
    thread_local TPlannerStorage storage;
    return storage;
}

template <class T>
void Fit(std::vector<T>& v, std::size_t n) {
    if (v.size() < n)
        v.resize(n);
}

class TPlanner {
public:
    TPlanner(std::string_view data, bool gs1, TPlannerStorage& storage)
        : FData(data), FGS1(gs1), FN(data.size()), FCost(storage.Cost), FHints(storage.Hints), FBC(storage.BC) {}

    // The symbol characters from the start character through the last data character.
    void Plan(std::vector<std::uint8_t>& values) {
        if (PlanCodeSetsBAndC(values))
            return;
        Fit(FCost, FN + 1);
        Fit(FHints, FN + 1);
        const bool high = std::any_of(FData.begin(), FData.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
        // The extended range matters only to data with bytes past 127: without them a latched
        // state costs at least what the same set unlatched costs, so the walk never takes one.
        if (high)
            Costs<true>();
        else
            Costs<false>();
        Hints();
        // The start character: the cheapest set, preferring what the standard's rules start with.
        int best = -1;
        for (int set : StartOrder()) {
            const int st = StateOf(set, false);
            if (best < 0 || Cost(0, st) < Cost(0, best))
                best = st;
        }
        values.push_back(static_cast<std::uint8_t>(StartAChar + SetOf(best)));
        if (FGS1)
            values.push_back(FNC1Char);
        Walk(best, values);
    }

private:
    int Cost(std::size_t i, int st) const { return FCost[i][static_cast<std::size_t>(st)]; }

    // Data that code set B carries whole (bytes 32 to 127, and FNC1s): code set B costs no more
    // than code set A from any position on, since B has every character A would carry there,
    // and neither needs FNC4; so the walk over all six states takes only B and C, and this walk
    // over the two takes the same characters in the same order, with the same hints. The
    // general walk is the reference (a test holds the two together). False, with nothing
    // planned, for other data.
    bool PlanCodeSetsBAndC(std::vector<std::uint8_t>& values) {
        std::vector<TBCRow>& rows = FBC;
        Fit(rows, FN + 2);
        rows[FN] = rows[FN + 1] = TBCRow{};
        // What the position after this one and the one after that cost, kept in registers.
        int nextB = 0, nextC = 0, afterC = 0;
        std::uint32_t nextDigits = 0, nextRun = 0;
        bool outside = false;
        for (std::size_t i = FN; i-- > 0;) {
            const auto c = static_cast<unsigned char>(FData[i]);
            const bool fnc1 = IsFNC1(i), digit = IsDigit(c);
            outside |= (c < 32 && !fnc1) || c >= 128;
            // A digit pair when the next byte is a digit too; FNC1 in either set.
            const int inB = 1 + nextB;
            const int inC = fnc1 ? 1 + nextC : digit && nextDigits > 0 ? 1 + afterC : Unreachable;
            afterC = nextC;
            nextB = std::min(inB, 1 + inC);
            nextC = std::min(inC, 1 + inB);
            nextDigits = digit ? nextDigits + 1 : 0;
            nextRun = digit || fnc1 ? nextRun + 1 : 0;
            rows[i] = {nextB, nextC, nextDigits, nextRun};
        }
        if (outside)
            return false;
        // Written in place: at most a code set change and a character for each byte, the start,
        // FNC1 and the check character.
        const std::size_t before = values.size();
        values.resize(before + 2 * FN + 3);
        std::uint8_t* out = values.data() + before;
        // A numeric run is long when it starts with four digits or FNC1s or more; the walk meets
        // the start of every run (code set C steps over the second digit of a pair only).
        // (Without branches: where runs begin follows the data, which no processor predicts.)
        auto longFrom = [&](std::size_t i, bool longRun) {
            const std::uint32_t run = rows[i].Run, previous = i == 0 ? 0 : rows[i - 1].Run;
            const bool start = previous == 0;
            return run != 0 && ((start && run >= 4) | (!start && longRun));
        };
        bool longRun = longFrom(0, false);
        // The start: code set C before a long numeric run when it is no dearer, elsewhere only
        // when it is cheaper.
        bool inC = FN > 0 && longRun ? rows[0].C <= rows[0].B : rows[0].C < rows[0].B;
        *out++ = static_cast<std::uint8_t>(inC ? StartAChar + SetC : StartAChar + SetB);
        if (FGS1)
            *out++ = FNC1Char;
        for (std::size_t i = 0; i < FN;) {
            longRun = longFrom(i, longRun);
            const auto c = static_cast<unsigned char>(FData[i]);
            const bool fnc1 = IsFNC1(i);
            const TBCRow& here = rows[i];
            if (!inC) {
                const bool carry = 1 + rows[i + 1].B == here.B, toC = 1 + here.C == here.B;
                const std::uint32_t digits = fnc1 ? rows[i + 1].Digits : here.Digits;
                if (longRun && digits >= 2 && digits % 2 == 0 ? toC : !carry) {
                    if (!toC)  // the costs always hold a move that reaches the end
                        throw host::Exception("Code 128: no path through the code sets");
                    *out++ = CodeCChar;
                    inC = true;
                    continue;
                }
                if (!carry)
                    throw host::Exception("Code 128: no path through the code sets");
                *out++ = static_cast<std::uint8_t>(fnc1 ? FNC1Char : c - 32);
                ++i;
            } else {
                const std::size_t carried = fnc1 ? 1 : here.Digits >= 2 ? 2 : 0;
                const bool carry = carried > 0 && 1 + rows[i + carried].C == here.C, toB = 1 + here.B == here.C;
                if (here.Digits % 2 != 0 ? toB : !carry) {
                    if (!toB)
                        throw host::Exception("Code 128: no path through the code sets");
                    *out++ = CodeBChar;
                    inC = false;
                    continue;
                }
                if (!carry)
                    throw host::Exception("Code 128: no path through the code sets");
                *out++ = static_cast<std::uint8_t>(fnc1 ? FNC1Char : (c - '0') * 10 + (FData[i + 1] - '0'));
                i += carried;
            }
        }
        values.resize(static_cast<std::size_t>(out - values.data()));
        return true;
    }

    bool IsFNC1(std::size_t i) const { return FGS1 && FData[i] == GS; }
    bool DigitPairAt(std::size_t i) const {
        return i + 1 < FN && IsDigit(static_cast<unsigned char>(FData[i])) && IsDigit(static_cast<unsigned char>(FData[i + 1]));
    }

    // What it takes to carry the data character(s) at `i` in state `st` without changing the
    // state: the symbol characters and how many data characters they carry (0: not possible).
    struct TStep {
        int Symbols = 0;
        std::size_t Carried = 0;
    };
    TStep Direct(std::size_t i, int st) const {
        const auto c = static_cast<unsigned char>(FData[i]);
        const int set = SetOf(st);
        if (IsFNC1(i))
            return {1, 1};
        if (set == SetC)
            return DigitPairAt(i) ? TStep{1, 2} : TStep{};
        const int fnc4 = (c >= 128) != LatchedOf(st) ? 1 : 0;
        if (InSet(set, c & 0x7F))
            return {1 + fnc4, 1};
        return {};
    }
    TStep Shifted(std::size_t i, int st) const {
        const auto c = static_cast<unsigned char>(FData[i]);
        const int set = SetOf(st);
        if (set == SetC || IsFNC1(i) || !InSet(OtherOf(set), c & 0x7F))
            return {};
        return {2 + ((c >= 128) != LatchedOf(st) ? 1 : 0), 1};
    }

    // The fewest symbol characters that carry the data from each position on, in each state,
    // from the end backwards: first what each state costs carrying the character(s) at the
    // position as it is (in its own set or through a shift), then the changes of state at the
    // position. Those are a small fixed graph: any code set to any other for one character,
    // except out of code set C with the range latched; FNC4 FNC4 for two in code sets A and B.
    // A shortest path through it changes the latch at most once and the set at most once on
    // either side of that, which the closing below takes in turn. Without `Extended` the latched states are
    // left unreachable.
    template <bool Extended>
    void Costs() {
        constexpr int A0 = StateOf(SetA, false), B0 = StateOf(SetB, false), C0 = StateOf(SetC, false);
        constexpr int A1 = StateOf(SetA, true), B1 = StateOf(SetB, true), C1 = StateOf(SetC, true);
        FCost[FN].fill(Extended ? 0 : Unreachable);
        FCost[FN][A0] = FCost[FN][B0] = FCost[FN][C0] = 0;
        for (std::size_t i = FN; i-- > 0;) {
            const auto c = static_cast<unsigned char>(FData[i]);
            const TCosts& next = FCost[i + 1];
            TCosts d;
            d.fill(Unreachable);
            if (IsFNC1(i)) {
                // FNC1 is a character of every code set.
                for (int st = 0; st < (Extended ? States : C0 + 1); ++st)
                    d[static_cast<std::size_t>(st)] = 1 + next[static_cast<std::size_t>(st)];
            } else {
                const unsigned char low = c & 0x7F;
                const bool inA = low < 96, inB = low >= 32;
                const int high = c >= 128 ? 1 : 0;
                // Unlatched: FNC4 before a byte past 127; latched: before one below 128.
                const int f0 = high, f1 = 1 - high;
                auto carry = [&](int st, bool in, bool other, int fnc4) {
                    const int rest = next[static_cast<std::size_t>(st)];
                    int best = Unreachable;
                    if (in)
                        best = 1 + fnc4 + rest;
                    if (other)
                        best = std::min(best, 2 + fnc4 + rest);
                    d[static_cast<std::size_t>(st)] = best;
                };
                carry(A0, inA, inB, f0);
                carry(B0, inB, inA, f0);
                if (Extended) {
                    carry(A1, inA, inB, f1);
                    carry(B1, inB, inA, f1);
                }
                if (DigitPairAt(i)) {
                    const TCosts& after = FCost[i + 2];
                    d[C0] = 1 + after[C0];
                    if (Extended)
                        d[C1] = 1 + after[C1];
                }
            }
            TCosts& cost = FCost[i];
            // Set changes within each latch state: the unlatched sets reach each other, the
            // latched A and B reach every latched set, latched C reaches none.
            auto least = [](int a, int b) { return std::min(a, b); };
            const int u[3] = {least(d[A0], 1 + least(d[B0], d[C0])), least(d[B0], 1 + least(d[A0], d[C0])),
                              least(d[C0], 1 + least(d[A0], d[B0]))};
            if (!Extended) {
                cost[A0] = u[0];
                cost[B0] = u[1];
                cost[C0] = u[2];
                cost[A1] = cost[B1] = cost[C1] = Unreachable;
                continue;
            }
            const int l[3] = {least(d[A1], 1 + least(d[B1], d[C1])), least(d[B1], 1 + least(d[A1], d[C1])), d[C1]};
            // One latch change, in code set A or B; a set change before it or after it is in
            // what it leads to, but for code set C, which has no latch change of its own.
            cost[A0] = least(u[0], 2 + l[0]);
            cost[B0] = least(u[1], 2 + l[1]);
            cost[C0] = least(u[2], 3 + least(l[0], l[1]));
            cost[A1] = least(l[0], 2 + u[0]);
            cost[B1] = least(l[1], 2 + u[1]);
            cost[C1] = l[2];
        }
    }

    // What the standard's rules look at. A numeric run is digits and the FNC1s between them,
    // which code set C carries as well; it is long when it starts with four such characters or
    // more.
    void Hints() {
        FHints[FN] = THint{};
        for (std::size_t i = FN; i-- > 0;) {
            const auto c = static_cast<unsigned char>(FData[i]);
            const THint& next = FHints[i + 1];
            THint& h = FHints[i];
            const bool fnc1 = IsFNC1(i);
            h.Digits = IsDigit(c) ? next.Digits + 1 : 0;
            h.Run = IsDigit(c) || fnc1 ? next.Run + 1 : 0;
            const unsigned char low = c & 0x7F;
            h.NeedsA = fnc1 ? next.NeedsA : low < 32 ? true : low >= 96 ? false : next.NeedsA;
        }
        bool longRun = false;
        for (std::size_t i = 0; i < FN; ++i) {
            THint& h = FHints[i];
            if (h.Run > 0 && (i == 0 || FHints[i - 1].Run == 0))
                longRun = h.Run >= 4;
            h.LongRun = h.Run > 0 && longRun;
        }
    }

    // The code set A or B the standard's rules take from `i` on: A when a control character
    // comes before any lower-case letter.
    int PreferredAB(std::size_t i) const { return FHints[i].NeedsA ? SetA : SetB; }
    // In a long numeric run, code set C takes each even number of digits; the first digit of an
    // odd number goes into code set A or B (at the start of the data, the last one).
    bool EvenDigitsForC(std::size_t i) const {
        const std::uint32_t digits = IsFNC1(i) ? FHints[i + 1].Digits : FHints[i].Digits;
        return FHints[i].LongRun && digits >= 2 && digits % 2 == 0;
    }
    bool OddDigitsAhead(std::size_t i) const { return FHints[i].Digits % 2 != 0; }

    std::array<int, 3> StartOrder() const {
        const int ab = PreferredAB(0);
        if (FN > 0 && FHints[0].LongRun)
            return {SetC, ab, OtherOf(ab)};
        return {ab, OtherOf(ab), SetC};
    }
    enum class TMove : std::uint8_t { Carry, Shift, ToA, ToB, ToC, Toggle };

    // Follows the cheapest path forwards; among equally cheap moves the first of the order
    // the standard's rules would take.
    void Walk(int st, std::vector<std::uint8_t>& values) {
        std::size_t i = 0;
        while (i < FN) {
            const int set = SetOf(st);
            std::array<TMove, 6> order{};
            std::size_t count = 0;
            auto add = [&](TMove m) { order[count++] = m; };
            auto toMove = [](int s) { return s == SetA ? TMove::ToA : s == SetB ? TMove::ToB : TMove::ToC; };
            if (set == SetC && OddDigitsAhead(i)) {
                // An odd number of digits to the next FNC1 or other character: the first of them
                // in code set A or B, the even rest in code set C.
                const int ab = PreferredAB(i);
                add(toMove(ab));
                add(TMove::Carry);
                add(toMove(OtherOf(ab)));
            } else if (set == SetC) {
                const int ab = PreferredAB(i);
                add(TMove::Carry);
                add(toMove(ab));
                add(toMove(OtherOf(ab)));
            } else if (EvenDigitsForC(i)) {
                // An even number of digits ahead in a long numeric run: code set C before them (an
                // odd number keeps its first digit here, and its even rest comes to this case).
                add(TMove::ToC);
                add(TMove::Carry);
                add(toMove(OtherOf(set)));
                add(TMove::Shift);
                add(TMove::Toggle);
            } else {
                add(TMove::Carry);
                add(toMove(OtherOf(set)));
                add(TMove::Shift);
                add(TMove::Toggle);
                add(TMove::ToC);
            }
            const int target = Cost(i, st);
            bool moved = false;
            for (std::size_t k = 0; k < count && !moved; ++k)
                moved = TryMove(order[k], i, st, target, values);
            if (!moved)  // the costs always hold a move that reaches the end
                throw host::Exception("Code 128: no path through the code sets");
        }
    }

    bool TryMove(TMove move, std::size_t& i, int& st, int target, std::vector<std::uint8_t>& values) {
        const int set = SetOf(st);
        const bool latched = LatchedOf(st);
        const auto c = static_cast<unsigned char>(FData[i]);
        auto push = [&](int v) { values.push_back(static_cast<std::uint8_t>(v)); };
        switch (move) {
        case TMove::Carry: {
            const TStep d = Direct(i, st);
            if (d.Carried == 0 || d.Symbols + Cost(i + d.Carried, st) != target)
                return false;
            if (IsFNC1(i))
                push(FNC1Char);
            else if (set == SetC)
                push((c - '0') * 10 + (FData[i + 1] - '0'));
            else {
                if ((c >= 128) != latched)
                    push(FNC4In(set));
                push(ValueIn(set, c & 0x7F));
            }
            i += d.Carried;
            return true;
        }
        case TMove::Shift: {
            const TStep s = Shifted(i, st);
            if (s.Carried == 0 || s.Symbols + Cost(i + 1, st) != target)
                return false;
            // FNC4 first: it applies to the next data character, whichever set that is read in.
            if ((c >= 128) != latched)
                push(FNC4In(set));
            push(ShiftChar);
            push(ValueIn(OtherOf(set), c & 0x7F));
            i += 1;
            return true;
        }
        case TMove::ToA:
        case TMove::ToB:
        case TMove::ToC: {
            const int to = move == TMove::ToA ? SetA : move == TMove::ToB ? SetB : SetC;
            if (to == set || LatchedCodeSetC(st))
                return false;
            const int next = StateOf(to, latched);
            if (1 + Cost(i, next) != target)
                return false;
            push(CodeCharTo(to));
            st = next;
            return true;
        }
        case TMove::Toggle: {
            const int next = StateOf(set, !latched);
            if (set == SetC || 2 + Cost(i, next) != target)
                return false;
            push(FNC4In(set));
            push(FNC4In(set));
            st = next;
            return true;
        }
        }
        return false;
    }

    std::string_view FData;
    bool FGS1;
    std::size_t FN;
    std::vector<TCosts>& FCost;
    std::vector<THint>& FHints;
    std::vector<TBCRow>& FBC;
};

// The symbol characters before the stop: the start character through the check character.
void PlanCharacters(std::string_view data, bool gs1, TPlannerStorage& storage, std::vector<std::uint8_t>& values) {
    values.clear();
    values.reserve(data.size() + 4);
    TPlanner(data, gs1, storage).Plan(values);
    // The check character: the start character's value plus each other's times its position.
    unsigned long sum = values[0];
    for (std::size_t k = 1; k < values.size(); ++k)
        sum += k * values[k];
    values.push_back(static_cast<std::uint8_t>(sum % CheckModulus));
}

// Replaces `modules` with the symbol of `data`; `modules` is left as it was on an exception.
void EncodeInto(std::string_view data, bool gs1, String& modules, TPlannerStorage& storage) {
    std::vector<std::uint8_t>& values = storage.Values;
    PlanCharacters(data, gs1, storage, values);

    // Every character is 11 modules wide, but the stop after them: copies of a width known here
    // are a few moves each.
    const std::size_t width = Code128SymbolWidth(static_cast<int>(values.size()));
    auto write = [&values](char* out) {
        for (std::uint8_t v : values) {
            std::memcpy(out, Patterns[v].Modules.data(), Code128CharacterWidth);
            out += Code128CharacterWidth;
        }
        std::memcpy(out, Patterns[StopChar].Modules.data(), Code128StopWidth);
    };
    // In place when the string has the room, where nothing can fail once it is resized (a
    // control encoding again and again); otherwise behind the old modules, dropped once written.
    if (modules.capacity() >= width) {
        modules.resize(width);
        write(modules.data());
        return;
    }
    const std::size_t old = modules.size();
    modules.resize(old + width);
    write(modules.data() + old);
    modules.erase(0, old);
}

}  // namespace

TEncodeReport EncodeCode128(std::string_view content, String& modules) {
    if (content.empty())
        return TEncodeReport::Refuse("Code 128 needs at least one character");
    EncodeInto(content, false, modules, PlannerStorage());
    TEncodeReport report;
    std::size_t high = 0;
    for (char c : content)
        high += static_cast<unsigned char>(c) >= 128 ? 1 : 0;
    if (high > 0)
        report.Notes.push_back(std::to_string(high) + (high == 1 ? " byte" : " bytes") +
                               " above 127 carried with FNC4: scanners give them as ISO 8859-1 characters");
    return report;
}

bool EncodeCode128Modules(std::string_view content, String& modules) {
    if (content.empty())
        return false;
    EncodeInto(content, false, modules, PlannerStorage());
    return true;
}

void EncodeCode128FNC1(std::string_view data, String& modules) { EncodeInto(data, true, modules, PlannerStorage()); }

bool EncodeCode128Modules(std::string_view content, String& modules, TCode128Workspace& workspace) {
    if (content.empty())
        return false;
    EncodeInto(content, false, modules, workspace.Storage());
    return true;
}

void EncodeCode128FNC1(std::string_view data, String& modules, TCode128Workspace& workspace) {
    EncodeInto(data, true, modules, workspace.Storage());
}

void Code128Characters(std::string_view data, bool gs1, std::vector<std::uint8_t>& values) {
    PlanCharacters(data, gs1, PlannerStorage(), values);
    values.push_back(StopChar);
}

}  // namespace barcode
