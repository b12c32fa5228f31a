// The Code 128 planner against a plain one: the same costs found by relaxing the changes of state
// at each position until nothing improves, the same walk forwards. Random content of every kind
// gives the same symbol characters from both, so the planner's closed form of the changes of
// state and its shortcut for data without bytes past 127 lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Code128.h"
#include "linear_support.h"

using namespace linear_testing;

namespace {

constexpr int ShiftChar = 98;
constexpr int CodeCChar = 99;
constexpr int CodeBChar = 100;
constexpr int CodeAChar = 101;
constexpr int FNC1Char = 102;
constexpr int StartAChar = 103;
constexpr int StopChar = 106;
constexpr int CheckModulus = 103;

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

struct TPlannerStorage {
    std::vector<int> Cost, Digits, Run;
    std::vector<bool> LongRun, NeedsA;
};

class TPlanner {
public:
    TPlanner(std::string_view data, bool gs1, TPlannerStorage& storage)
        : FData(data), FGS1(gs1), FN(data.size()), FCost(storage.Cost), FDigits(storage.Digits), FRun(storage.Run),
          FLongRun(storage.LongRun), FNeedsA(storage.NeedsA) {}

    // The symbol characters from the start character through the last data character.
    void Plan(std::vector<std::uint8_t>& values) {
        Costs();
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
    int& Cost(std::size_t i, int st) { return FCost[i * States + static_cast<std::size_t>(st)]; }

    bool IsFNC1(std::size_t i) const { return FGS1 && FData[i] == GS; }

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
            return i + 1 < FN && IsDigit(c) && IsDigit(static_cast<unsigned char>(FData[i + 1])) ? TStep{1, 2}
                                                                                                 : TStep{};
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
    // from the end backwards. Changes of state at one position (a code character, FNC4 FNC4)
    // are relaxed until nothing improves: a few rounds over six states.
    void Costs() {
        FCost.assign((FN + 1) * States, Unreachable);
        for (int st = 0; st < States; ++st)
            Cost(FN, st) = 0;
        for (std::size_t i = FN; i-- > 0;) {
            for (int st = 0; st < States; ++st) {
                int best = Unreachable;
                if (const TStep d = Direct(i, st); d.Carried > 0)
                    best = d.Symbols + Cost(i + d.Carried, st);
                if (const TStep s = Shifted(i, st); s.Carried > 0)
                    best = std::min(best, s.Symbols + Cost(i + 1, st));
                Cost(i, st) = best;
            }
            for (bool changed = true; changed;) {
                changed = false;
                for (int st = 0; st < States; ++st) {
                    int best = Cost(i, st);
                    for (int set = SetA; set <= SetC; ++set)
                        if (set != SetOf(st) && !LatchedCodeSetC(st))
                            best = std::min(best, 1 + Cost(i, StateOf(set, LatchedOf(st))));
                    if (SetOf(st) != SetC)
                        best = std::min(best, 2 + Cost(i, StateOf(SetOf(st), !LatchedOf(st))));
                    if (best < Cost(i, st)) {
                        Cost(i, st) = best;
                        changed = true;
                    }
                }
            }
        }
    }

    // What the standard's rules look at. A numeric run is digits and the FNC1s between them,
    // which code set C carries as well; it is long when it starts with four such characters or
    // more. For each position: the digits up to the next other character (an FNC1 included),
    // whether it lies in a long run, and which of code sets A and B the next byte that only one
    // of them has needs.
    void Hints() {
        FDigits.assign(FN + 1, 0);
        FLongRun.assign(FN + 1, false);
        FNeedsA.assign(FN + 1, false);
        std::vector<int>& run = FRun;
        run.assign(FN + 1, 0);
        for (std::size_t i = FN; i-- > 0;) {
            const auto c = static_cast<unsigned char>(FData[i]);
            FDigits[i] = IsDigit(c) ? FDigits[i + 1] + 1 : 0;
            run[i] = IsDigit(c) || IsFNC1(i) ? run[i + 1] + 1 : 0;
            const unsigned char low = c & 0x7F;
            FNeedsA[i] = IsFNC1(i) ? FNeedsA[i + 1] : low < 32 ? true : low >= 96 ? false : FNeedsA[i + 1];
        }
        bool longRun = false;
        for (std::size_t i = 0; i < FN; ++i) {
            if (run[i] > 0 && (i == 0 || run[i - 1] == 0))
                longRun = run[i] >= 4;
            FLongRun[i] = run[i] > 0 && longRun;
        }
    }

    // The code set A or B the standard's rules take from `i` on: A when a control character
    // comes before any lower-case letter.
    int PreferredAB(std::size_t i) const { return FNeedsA[i] ? SetA : SetB; }
    // In a long numeric run, code set C takes each even number of digits; the first digit of an
    // odd number goes into code set A or B (at the start of the data, the last one).
    bool EvenDigitsForC(std::size_t i) const {
        const int digits = IsFNC1(i) ? FDigits[i + 1] : FDigits[i];
        return FLongRun[i] && digits >= 2 && digits % 2 == 0;
    }
    bool OddDigitsAhead(std::size_t i) const { return FDigits[i] % 2 != 0; }

    std::array<int, 3> StartOrder() const {
        const int ab = PreferredAB(0);
        if (FN > 0 && FLongRun[0])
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
                throw std::logic_error("no path through the code sets");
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
    std::vector<int>& FCost;
    std::vector<int>& FDigits;
    std::vector<int>& FRun;
    std::vector<bool>& FLongRun;
    std::vector<bool>& FNeedsA;
};


// The plain planner's symbol characters, the start character through the stop character.
std::vector<std::uint8_t> PlainCharacters(std::string_view data, bool gs1) {
    TPlannerStorage storage;
    std::vector<std::uint8_t> values;
    TPlanner(data, gs1, storage).Plan(values);
    unsigned long sum = values[0];
    for (std::size_t k = 1; k < values.size(); ++k)
        sum += k * values[k];
    values.push_back(static_cast<std::uint8_t>(sum % CheckModulus));
    values.push_back(StopChar);
    return values;
}

// Content from pieces that make the code sets and the latch matter: digit runs of every length
// (FNC1s among them for GS1 data), upper and lower case, control characters, bytes past 127
// alone and in runs, and the bytes whose low seven bits only one of code sets A and B has.
std::string Pieces(TRandom& random, bool gs1) {
    std::string s;
    const int pieces = random.Between(1, 8);
    for (int p = 0; p < pieces; ++p) {
        const int n = random.Between(1, 7);
        switch (random.Between(0, gs1 ? 6 : 5)) {
        case 0: s += random.Digits(n); break;
        case 1: s += random.From("abcxyz{~", n); break;
        case 2: s += random.From("ABCXYZ -./", n); break;
        case 3: s += random.From(std::string_view("\x00\x01\t\x1F", 4), n); break;
        case 4:
            for (int k = 0; k < n; ++k)
                s += static_cast<char>(random.Between(128, 255));
            break;
        case 5: s += random.From("\x80\x9F\xE0\xFF\xC1\xB0\xB9", n); break;
        default: s += random.Digits(n) + "\x1D" + random.Digits(random.Between(0, 5)); break;
        }
    }
    return s;
}

// Content that code set B carries whole: digit runs of every length among letters and
// punctuation, FNC1s in GS1 data.
std::string SetBPieces(TRandom& random, bool gs1) {
    std::string s;
    const int pieces = random.Between(1, 10);
    for (int p = 0; p < pieces; ++p) {
        const int n = random.Between(1, 9);
        switch (random.Between(0, gs1 ? 3 : 2)) {
        case 0: s += random.Digits(n); break;
        case 1: s += random.From("AZaz -{~\x7F", random.Between(1, 3)); break;
        case 2: s += random.Digits(n) + random.From("A1", 1) + random.Digits(n); break;
        default: s += "\x1D"; break;
        }
    }
    return s;
}

}  // namespace

TEST(Code128Planner, GivesThePlainPlannersCharacters) {
    TRandom random(15417);
    std::vector<std::uint8_t> values;
    for (int k = 0; k < 20000; ++k) {
        const bool gs1 = k % 5 == 0;
        const std::string data = k % 2 == 0 ? Pieces(random, gs1) : SetBPieces(random, gs1);
        barcode::Code128Characters(data, gs1, values);
        ASSERT_EQ(values, PlainCharacters(data, gs1)) << ZintEscaped(data) << (gs1 ? " (GS1)" : "");
    }
}

TEST(Code128Planner, EveryByteAloneAndInPairs) {
    std::vector<std::uint8_t> values;
    for (int a = 0; a < 256; ++a)
        for (int b = -1; b < 256; ++b) {
            std::string data(1, static_cast<char>(a));
            if (b >= 0)
                data += static_cast<char>(b);
            barcode::Code128Characters(data, false, values);
            ASSERT_EQ(values, PlainCharacters(data, false)) << ZintEscaped(data);
        }
}
