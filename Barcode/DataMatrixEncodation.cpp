#include "DataMatrixEncodation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TARVIK_DM_SSE2 1
#else
#define TARVIK_DM_SSE2 0
#endif

namespace barcode::datamatrix {

namespace {

// ---- Codeword values ----------------------------------------------------------------------
constexpr int kLatchC40 = 230;
constexpr int kLatchBase256 = 231;
constexpr int kFNC1 = 232;
constexpr int kUpperShift = 235;
constexpr int kLatchX12 = 238;
constexpr int kLatchText = 239;
constexpr int kLatchEdifact = 240;
constexpr int kUnlatch = 254;  // from C40, Text and X12 back to ASCII
constexpr int kPad = 129;
constexpr int kDigitPairs = 130;                      // "00" ... "99" are 130 ... 229
constexpr int kEdifactUnlatch = 31;                   // the EDIFACT value back to ASCII
constexpr int kShift1 = 0, kShift2 = 1, kShift3 = 2;  // C40 and Text shift values
constexpr int kC40FNC1 = 27, kC40UpperShift = 30;     // in the Shift 2 set
constexpr char kGS = 0x1D;
static_assert(TEncodationPlanner::FNC1 == kFNC1);

// ---- States and costs ---------------------------------------------------------------------
// A position's states: ASCII; C40, Text and X12 each with 0, 1 or 2 values of the current
// triplet written; EDIFACT with 0 to 3 values of the current quadruplet written.
constexpr int kAscii = 0, kC40 = 1, kText = 4, kX12 = 7, kEdifact = 10;
constexpr int kStates = kEdifact + 4;
constexpr std::array<int, 3> kTriplets = {kC40, kText, kX12};
// A position's row of costs: its states and two spare lanes.
constexpr int kLanes = 16;
static_assert(kStates <= kLanes);

constexpr std::int32_t kUnreached = 1 << 29;
constexpr std::int16_t kFull = 32767;  // unreached in the rows of 16-bit costs
constexpr int kCodeword = 12;          // twelfths of a codeword
constexpr int kTripletValue = 8;       // 3 values, 2 codewords
constexpr int kEdifactValue = 9;       // 4 values, 3 codewords
// Leaving EDIFACT with k values of the quadruplet written: the unlatch value, and the rest of
// its codeword filled with zero bits. In whole codewords with the k values, (6k + 6) / 8 rounded up.
constexpr std::array<int, 4> kEdifactExit = {12, 24 - 9, 36 - 18, 36 - 27};
constexpr int kBase256Window = 249;  // the longest segment with a one-byte length field

// ---- Characters ---------------------------------------------------------------------------
constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsX12(int c) { return c == '\r' || c == '*' || c == '>' || c == ' ' || IsDigit(c) || IsUpper(c); }
constexpr bool IsEdifact(int c) { return c >= 32 && c <= 94; }

// The C40 (or Text) values of a byte: one for the basic set, two with a shift, two more before
// either for a byte past 127 (Shift 2, Upper Shift).
constexpr int TripletValues(int c, bool text) {
    int values = 0;
    if (c >= 128) {
        values = 2;
        c -= 128;
    }
    const bool basic = c == ' ' || IsDigit(c) || (text ? IsLower(c) : IsUpper(c));
    return values + (basic ? 1 : 2);
}

// What a byte costs in each mode, in twelfths, and how far it moves a C40 or Text triplet.
struct TCharClass {
    std::uint8_t C40Values, TextValues;  // 1 to 4
    std::uint8_t C40Shift, TextShift;    // the values modulo 3
    std::int16_t C40Cost, TextCost;      // 8 a value
    std::int16_t AsciiCost;              // 12, or 24 with an Upper Shift
    bool X12, Edifact, Digit;
};

constexpr std::array<TCharClass, 256> MakeClasses() {
    std::array<TCharClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const int c40 = TripletValues(c, false), text = TripletValues(c, true);
        classes[static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(c40),
                                                static_cast<std::uint8_t>(text),
                                                static_cast<std::uint8_t>(c40 % 3),
                                                static_cast<std::uint8_t>(text % 3),
                                                static_cast<std::int16_t>(kTripletValue * c40),
                                                static_cast<std::int16_t>(kTripletValue * text),
                                                static_cast<std::int16_t>(kCodeword * (c < 128 ? 1 : 2)),
                                                IsX12(c),
                                                IsEdifact(c),
                                                IsDigit(c)};
    }
    return classes;
}
// The FNC1 of GS1 mode (a GS byte) costs what the GS byte costs: one ASCII codeword, two C40 or
// Text values (Shift 2, FNC1 in place of Shift 1, GS); X12, EDIFACT and Base 256 have no FNC1.
constexpr std::array<TCharClass, 256> kClasses = MakeClasses();
static_assert(kClasses[0x1D].C40Values == 2 && kClasses[0x1D].TextValues == 2 && !kClasses[0x1D].X12 &&
              !kClasses[0x1D].Edifact && kClasses[0x1D].AsciiCost == kCodeword);
static_assert(kClasses[0xE1].C40Values == 4 && kClasses[0xC1].C40Values == 3 && kClasses[0xC1].TextValues == 4);

// The C40 and Text values of every byte, packed six bits each, first value lowest.
struct TTripletValues {
    std::uint32_t Packed;
    std::uint8_t Count;
};

constexpr TTripletValues MakeTripletValues(int c, bool text) {
    std::uint32_t packed = 0;
    int count = 0;
    auto add = [&](int v) { packed |= static_cast<std::uint32_t>(v) << (6 * count++); };
    if (c >= 128) {
        add(kShift2);
        add(kC40UpperShift);
        c -= 128;
    }
    if (c == ' ') {
        add(3);
    } else if (IsDigit(c)) {
        add(c - '0' + 4);
    } else if (text ? IsLower(c) : IsUpper(c)) {
        add(c - (text ? 'a' : 'A') + 14);
    } else if (c < 32) {
        add(kShift1);
        add(c);
    } else if (c <= 47) {
        add(kShift2);
        add(c - 33);
    } else if (c >= 58 && c <= 64) {
        add(kShift2);
        add(c - 58 + 15);
    } else if (c >= 91 && c <= 95) {
        add(kShift2);
        add(c - 91 + 22);
    } else {
        // Shift 3: C40 '`', 'a'-'z', '{'-DEL; Text '`', 'A'-'Z', '{'-DEL.
        add(kShift3);
        add(text && IsUpper(c) ? c - 64 : c - 96);
    }
    return {packed, static_cast<std::uint8_t>(count)};
}

struct TTripletTables {
    std::array<TTripletValues, 256> C40{}, Text{};
};
constexpr TTripletTables MakeTripletTables() {
    TTripletTables t;
    for (int c = 0; c < 256; ++c) {
        t.C40[static_cast<std::size_t>(c)] = MakeTripletValues(c, false);
        t.Text[static_cast<std::size_t>(c)] = MakeTripletValues(c, true);
    }
    return t;
}
constexpr TTripletTables kTripletValues = MakeTripletTables();
static_assert(kTripletValues.C40['A'].Packed == 14 && kTripletValues.Text['a'].Packed == 14 &&
              kTripletValues.Text['A'].Packed == (kShift3 | 1 << 6) && kTripletValues.C40[0xC1].Count == 3);

// The X12 value of each byte of the X12 set.
constexpr std::array<std::uint8_t, 256> MakeX12Values() {
    std::array<std::uint8_t, 256> v{};
    v['\r'] = 0;
    v['*'] = 1;
    v['>'] = 2;
    v[' '] = 3;
    for (int c = '0'; c <= '9'; ++c)
        v[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0' + 4);
    for (int c = 'A'; c <= 'Z'; ++c)
        v[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 14);
    return v;
}
constexpr std::array<std::uint8_t, 256> kX12Values = MakeX12Values();

inline std::uint8_t Byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Whole codewords from a cost in twelfths that is whole.
constexpr int Codewords(std::int32_t cost) { return cost / kCodeword; }

// ---- Ways to end ----------------------------------------------------------------------------
enum TEndingKind : std::uint8_t {
    ekAscii,        // in ASCII
    ekTriplet,      // in C40, Text or X12 after a whole triplet: an unlatch if room is left
    ekTripletPad,   // in C40 or Text with two values of a triplet: Shift 1 completes it
    ekEdifact,      // in EDIFACT after a whole quadruplet: an unlatch if three or more are left
    ekEdifactPart,  // in EDIFACT with two or three values of a quadruplet: the unlatch ends it
    ekBase256,      // a Base 256 segment to the end: its length field, or 0 when it fills the symbol
    ekTripletTail,  // after a whole triplet, one ASCII codeword: without an unlatch if it is the last
    ekEdifactTail,  // after a whole quadruplet, one or two ASCII codewords: without an unlatch if they
                    // are the symbol's last
};

// ---- Writing codewords ----------------------------------------------------------------------
// Codewords into out[0, capacity); the buffer has room for kSlack more, so that the triplets and
// EDIFACT bytes are written before it is known whether they are complete, without a branch that
// the bytes of a text would make unpredictable: a write that is not complete is written over.
constexpr int kSlack = 8;

class TCodewordWriter {
public:
    TCodewordWriter(std::uint8_t* out, int capacity) : FOut(out), FCapacity(capacity) {}

    int Count() const { return FCount; }
    bool Overflowed() const { return FCount > FCapacity; }

    void Put(int value) {
        At(FCount) = static_cast<std::uint8_t>(value);
        ++FCount;
    }

    void Ascii(int c, bool gs1) {
        if (gs1 && c == kGS) {
            Put(kFNC1);
        } else if (c < 128) {
            Put(c + 1);
        } else {
            Put(kUpperShift);
            Put(c - 128 + 1);
        }
    }
    void DigitPair(int first, int second) { Put(kDigitPairs + (first - '0') * 10 + (second - '0')); }

    // Up to four C40, Text or X12 values, six bits each, the first lowest; every triplet they
    // complete is written as 1600 a + 40 b + c + 1 in two codewords.
    void TripletValues(std::uint32_t packed, int count) {
        FPending |= static_cast<std::uint64_t>(packed) << (6 * FPendingCount);
        FPendingCount += count;
        // Two values pending at most before, so one triplet at most unless the byte has three or
        // four values (past 127: rare, and the loop's count predictable).
        const int rounds = count >= 3 ? 2 : 1;
        for (int round = 0; round < rounds; ++round) {
            const bool whole = FPendingCount >= 3;
            const unsigned word = 1600 * static_cast<unsigned>(FPending & 63) +
                                  40 * static_cast<unsigned>(FPending >> 6 & 63) +
                                  static_cast<unsigned>(FPending >> 12 & 63) + 1;
            At(FCount) = static_cast<std::uint8_t>(word >> 8);
            At(FCount + 1) = static_cast<std::uint8_t>(word);
            FCount += whole ? 2 : 0;
            FPending = whole ? FPending >> 18 : FPending;
            FPendingCount -= whole ? 3 : 0;
        }
    }
    void TripletValue(int value) { TripletValues(static_cast<std::uint32_t>(value), 1); }

    void C40OrText(int c, bool text, bool gs1) {
        if (gs1 && c == kGS) {
            TripletValues(kShift2 | kC40FNC1 << 6, 2);
            return;
        }
        const TTripletValues& v = (text ? kTripletValues.Text : kTripletValues.C40)[static_cast<std::size_t>(c)];
        TripletValues(v.Packed, v.Count);
    }

    void X12(int c) { TripletValue(kX12Values[static_cast<std::size_t>(c)]); }

    void EdifactValue(int value) {
        FBits = (FBits << 6) | static_cast<std::uint32_t>(value & 0x3F);
        FBitCount += 6;
        const bool byte = FBitCount >= 8;
        FBitCount -= byte ? 8 : 0;
        At(FCount) = static_cast<std::uint8_t>(FBits >> FBitCount);
        FCount += byte ? 1 : 0;
    }
    void EdifactUnlatch() {
        EdifactValue(kEdifactUnlatch);
        if (FBitCount > 0) {
            Put(static_cast<int>((FBits << (8 - FBitCount)) & 0xFF));
            FBitCount = 0;
        }
    }

    // The bytes content[from, to) in `mode`: ASCII with its digit pairs taken from the left; in
    // C40, Text and X12 their values, every triplet they complete written (the rest waits for the
    // next bytes of the mode, or for the pad of the end); in EDIFACT their values, every four in
    // three codewords.
    void Run(std::string_view content, int from, int to, int mode, bool gs1) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
        if (mode == kAscii) {
            for (int i = from; i < to; ++i) {
                if (i + 1 < to && kClasses[bytes[i]].Digit && kClasses[bytes[i + 1]].Digit) {
                    DigitPair(bytes[i], bytes[i + 1]);
                    ++i;
                } else {
                    Ascii(bytes[i], gs1);
                }
            }
        } else if (mode == kEdifact) {
            for (int i = from; i < to; ++i)
                EdifactValue(bytes[i]);
        } else if (mode == kX12) {
            for (int i = from; i < to; ++i)
                X12(bytes[i]);
        } else {
            const bool text = mode == kText;
            for (int i = from; i < to; ++i)
                C40OrText(bytes[i], text, gs1);
        }
    }

    // A byte of a Base 256 segment (its length field included), randomised by its position.
    void Base256(int value) {
        const int position = FCount + 1;
        Put((value + (149 * position) % 255 + 1) & 0xFF);
    }
    void Base256Segment(std::string_view content, int from, int to, bool toEnd) {
        Put(kLatchBase256);
        const int length = to - from;
        if (toEnd) {
            Base256(0);
        } else if (length <= kBase256Window) {
            Base256(length);
        } else {
            Base256(length / 250 + 249);
            Base256(length % 250);
        }
        for (int i = from; i < to; ++i)
            Base256(Byte(content, static_cast<std::size_t>(i)));
    }

    // The first pad is 129; the others are randomised by their position, so that a symbol
    // padded far does not show a regular pattern.
    void Pad() {
        if (FCount < FCapacity)
            Put(kPad);
        while (FCount < FCapacity) {
            const int position = FCount + 1;
            int value = kPad + (149 * position) % 253 + 1;
            if (value > 254)
                value -= 254;
            Put(value);
        }
    }

private:
    // Where codeword i goes: past the capacity, into the slack, so that a plan that does not fit
    // is found (Overflowed) without writing past the buffer.
    std::uint8_t& At(int i) { return FOut[std::min(i, FCapacity + kSlack - 2)]; }

    std::uint8_t* FOut;
    int FCapacity;
    int FCount = 0;
    std::uint64_t FPending = 0;  // C40, Text or X12 values not yet in a whole triplet
    int FPendingCount = 0;
    std::uint32_t FBits = 0;
    int FBitCount = 0;
};

// The fewest ASCII codewords of content[from, end), for the last few positions only.
int AsciiCodewords(std::string_view content, std::size_t from) {
    std::array<int, 6> rest{};  // rest[d]: of the last d bytes
    const std::size_t n = content.size();
    const std::size_t count = n - from;
    for (std::size_t d = 1; d <= count; ++d) {
        const std::uint8_t c = Byte(content, n - d);
        int best = Codewords(kClasses[c].AsciiCost) + rest[d - 1];
        if (d >= 2 && kClasses[c].Digit && kClasses[Byte(content, n - d + 1)].Digit)
            best = std::min(best, 1 + rest[d - 2]);
        rest[d] = best;
    }
    return rest[count];
}

// The lane of a turning row that holds a state (see PlanTurning): for each state and frame f,
// its mode's base and (k - f) modulo the mode's 3 (4 for EDIFACT).
struct TTurningLanes {
    std::array<std::array<std::uint8_t, 4>, kStates> Lane{};
};
constexpr TTurningLanes MakeTurningLanes() {
    TTurningLanes t;
    for (int state = 0; state < kStates; ++state)
        for (int f = 0; f < 4; ++f) {
            const int base = state == kAscii    ? kAscii
                             : state < kText    ? kC40
                             : state < kX12     ? kText
                             : state < kEdifact ? kX12
                                                : kEdifact;
            const int size = base == kAscii ? 1 : base == kEdifact ? 4 : 3;
            t.Lane[static_cast<std::size_t>(state)][static_cast<std::size_t>(f)] =
                static_cast<std::uint8_t>(base + (state - base + 4 * size - f) % size);
        }
    return t;
}
constexpr TTurningLanes kTurningLanes = MakeTurningLanes();

}  // namespace

inline std::int32_t TEncodationPlanner::Cost(int position, int state) const {
    const std::size_t row = static_cast<std::size_t>(position) * kLanes;
    if (!FTurning)
        return FCost[row + static_cast<std::size_t>(state)];
    int frame = 0;
    if (state >= kEdifact) {
        frame = position & 3;
    } else if (state >= kX12) {
        frame = position % 3;
    } else if (state != kAscii) {
        const std::uint8_t frames = FFrame[static_cast<std::size_t>(position)];
        frame = state < kText ? frames & 3 : frames >> 2 & 3;
    }
    const std::int16_t cost =
        FTurningCost[row + kTurningLanes.Lane[static_cast<std::size_t>(state)][static_cast<std::size_t>(frame)]];
    return cost == kFull ? kUnreached : cost;
}

namespace {

// `a` where the mask is all ones, `b` where it is zero: a selection that compilers do not turn
// into a branch. Which way a byte goes follows no pattern a processor could predict, and a
// mispredicted branch costs more than the whole step.
inline std::int32_t Select(std::int32_t mask, std::int32_t a, std::int32_t b) { return (a & mask) | (b & ~mask); }
inline std::int32_t Mask(bool condition) { return -static_cast<std::int32_t>(condition); }

// The three states of a mode after a byte of `shift` values (modulo 3): state k comes from state
// k - shift.
inline void Turn(std::int32_t& s0, std::int32_t& s1, std::int32_t& s2, int shift, std::int32_t add) {
    const std::int32_t o0 = s0 + add, o1 = s1 + add, o2 = s2 + add;
    const std::int32_t one = Mask(shift == 1), two = Mask(shift == 2);
    s0 = Select(one, o2, Select(two, o1, o0));
    s1 = Select(one, o0, Select(two, o2, o1));
    s2 = Select(one, o1, Select(two, o0, o2));
}

inline void Lower(std::int32_t& to, std::int32_t value) { to = std::min(to, value); }

}  // namespace

void TEncodationPlanner::PlanScalar(std::string_view content, bool gs1, std::int32_t start) {
    const int n = FSize;
    const std::size_t positions = static_cast<std::size_t>(n) + 1;
    if (FCost.size() < positions * kLanes)
        FCost.resize(positions * kLanes);
    if (FBase256 && FBase256From.size() < positions)
        FBase256From.resize(positions);
    // Base 256 segments: a segment from j to i (bytes j .. i-1, entered from ASCII at j) costs
    // A[j] + 12 (i - j + 2), or one codeword more past 249 bytes for the second length byte. With
    // key(j) = A[j] - 12 j, the best short segment ending at i comes from the smallest key of the
    // last 249 starts (a queue of starts with rising keys), the best long one from the smallest
    // key of all the starts before them.
    std::array<int, 256> queue;
    std::size_t head = 0, tail = 0;  // queue[head % 256 .. tail % 256)
    std::int32_t longKey = kUnreached;
    int longFrom = -1;
    auto key = [this](int j) { return FCost[static_cast<std::size_t>(j) * kLanes] - kCodeword * j; };

    // Position i from position i - 1, every state in a local: a state of C40, Text, X12 or
    // EDIFACT comes from the state of its mode with as many fewer values written as the byte
    // has, and with nothing of its triplet (or quadruplet) written also by the latch from ASCII
    // here; ASCII from the byte or digit pair before in ASCII, a mode left here, or a Base 256
    // segment. Only the costs are kept: Write finds the path again from them, but for the Base
    // 256 segments, whose starts are kept.
    std::int32_t a = start, twoBack = kUnreached;
    std::int32_t c0 = kUnreached, c1 = kUnreached, c2 = kUnreached;                   // C40
    std::int32_t t0 = kUnreached, t1 = kUnreached, t2 = kUnreached;                   // Text
    std::int32_t x0 = kUnreached, x1 = kUnreached, x2 = kUnreached;                   // X12
    std::int32_t e0 = kUnreached, e1 = kUnreached, e2 = kUnreached, e3 = kUnreached;  // EDIFACT
    bool digitBefore = false;
    std::int32_t* cost = FCost.data();
    for (int i = 0;; ++i, cost += kLanes) {
        if (i > 0) {
            const std::uint8_t b = Byte(content, static_cast<std::size_t>(i) - 1);
            const TCharClass& cls = kClasses[b];
            // Selections rather than branches throughout (Select).
            const std::int32_t before = a;
            a += cls.AsciiCost;
            Lower(a, Select(Mask(cls.Digit && digitBefore), twoBack + kCodeword, kUnreached));
            twoBack = before;
            digitBefore = cls.Digit;
            Turn(c0, c1, c2, cls.C40Shift, cls.C40Cost);
            Turn(t0, t1, t2, cls.TextShift, cls.TextCost);
            const std::int32_t x12 = Mask(cls.X12), edifact = Mask(cls.Edifact);
            const std::int32_t x = x2;
            x2 = Select(x12, x1 + kTripletValue, kUnreached);
            x1 = Select(x12, x0 + kTripletValue, kUnreached);
            x0 = Select(x12, x + kTripletValue, kUnreached);
            const std::int32_t e = e3;
            e3 = Select(edifact, e2 + kEdifactValue, kUnreached);
            e2 = Select(edifact, e1 + kEdifactValue, kUnreached);
            e1 = Select(edifact, e0 + kEdifactValue, kUnreached);
            e0 = Select(edifact, e + kEdifactValue, kUnreached);
            // Back to ASCII: from C40, Text and X12 after a whole triplet, from EDIFACT at any value.
            Lower(a, std::min(std::min(c0, t0), x0) + kCodeword);
            Lower(a, std::min(std::min(e0 + kEdifactExit[0], e1 + kEdifactExit[1]),
                              std::min(e2 + kEdifactExit[2], e3 + kEdifactExit[3])));
            if (FBase256) {
                int from = -1;
                // Segments of Base 256 that end here.
                while (head != tail && queue[head % 256] < i - kBase256Window) {
                    const int j = queue[head % 256];
                    if (key(j) < longKey) {
                        longKey = key(j);
                        longFrom = j;
                    }
                    ++head;
                }
                if (head != tail && key(queue[head % 256]) + kCodeword * (i + 2) < a) {
                    from = queue[head % 256];
                    a = key(from) + kCodeword * (i + 2);
                }
                if (longFrom >= 0 && longKey + kCodeword * (i + 3) < a) {
                    from = longFrom;
                    a = longKey + kCodeword * (i + 3);
                }
                FBase256From[static_cast<std::size_t>(i)] = from;
            }
        }
        // Latches from ASCII.
        const std::int32_t latch = a + kCodeword;
        Lower(c0, latch);
        Lower(t0, latch);
        Lower(x0, latch);
        Lower(e0, latch);
        cost[kAscii] = a;
        cost[kC40] = c0;
        cost[kC40 + 1] = c1;
        cost[kC40 + 2] = c2;
        cost[kText] = t0;
        cost[kText + 1] = t1;
        cost[kText + 2] = t2;
        cost[kX12] = x0;
        cost[kX12 + 1] = x1;
        cost[kX12 + 2] = x2;
        cost[kEdifact] = e0;
        cost[kEdifact + 1] = e1;
        cost[kEdifact + 2] = e2;
        cost[kEdifact + 3] = e3;
        if (i == n)
            break;
        if (!FBase256)
            continue;
        // A Base 256 segment may start here; in GS1 mode none holds a GS (its FNC1).
        if (gs1 && content[static_cast<std::size_t>(i)] == kGS) {
            head = tail = 0;
            longKey = kUnreached;
            longFrom = -1;
        } else {
            const std::int32_t k = a - kCodeword * i;
            while (head != tail && key(queue[(tail - 1) % 256]) >= k)
                --tail;
            queue[tail % 256] = i;
            ++tail;
        }
    }
    if (FBase256) {
        int from = head != tail ? queue[head % 256] : -1;
        if (longFrom >= 0 && (from < 0 || longKey < key(from)))
            from = longFrom;
        FBase256Last = from;
    }
}

#if TARVIK_DM_SSE2
namespace {

// The turning rows of PlanTurning: 16 lanes of 16 bits, in two SSE2 registers. Costs add with
// saturation at kFull, which stands for unreached: a content that fits the largest symbol
// (1558 codewords, 18696 twelfths) never comes near it.
using TLaneValues = std::array<std::int16_t, kLanes>;
constexpr int kPairLane = 15;  // the ASCII cost of the position before: a digit pair's start

// What a byte adds to each lane, by whether the byte before it is a digit: as kClasses has it,
// and 12 to the pair lane where the two make a digit pair.
constexpr std::array<std::array<TLaneValues, 256>, 2> MakeTurningSteps() {
    std::array<std::array<TLaneValues, 256>, 2> steps{};
    for (std::size_t digitBefore = 0; digitBefore < 2; ++digitBefore)
        for (std::size_t c = 0; c < 256; ++c) {
            const TCharClass& cls = kClasses[c];
            TLaneValues& r = steps[digitBefore][c];
            r.fill(kFull);
            r[kAscii] = cls.AsciiCost;
            for (std::size_t k = 0; k < 3; ++k) {
                r[kC40 + k] = cls.C40Cost;
                r[kText + k] = cls.TextCost;
                if (cls.X12)
                    r[kX12 + k] = kTripletValue;
            }
            for (std::size_t k = 0; k < 4; ++k)
                if (cls.Edifact)
                    r[kEdifact + k] = kEdifactValue;
            if (digitBefore != 0 && cls.Digit)
                r[kPairLane] = kCodeword;
        }
    return steps;
}
alignas(16) constexpr std::array<std::array<TLaneValues, 256>, 2> kTurningSteps = MakeTurningSteps();

// The ways into ASCII (Exit, added to the row) and out of it (Latch, added to the ASCII cost),
// lane by lane, for the frames of a position: C40's and Text's (3 c + t) and the position modulo
// 12 (X12's frame is the position modulo 3, EDIFACT's modulo 4), 108 of each.
struct TTurningMoves {
    std::array<TLaneValues, 108> Exit, Latch;
};

constexpr TTurningMoves MakeTurningMoves() {
    TTurningMoves m{};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t t = 0; t < 3; ++t)
            for (std::size_t p = 0; p < 12; ++p) {
                const std::size_t index = (3 * c + t) * 12 + p;
                TLaneValues& exit = m.Exit[index];
                TLaneValues& latch = m.Latch[index];
                exit.fill(kFull);
                latch.fill(kFull);
                exit[kAscii] = 0;     // the byte in ASCII is a way in too
                latch[kAscii] = 0;    // and the row's ASCII lane takes the ASCII cost
                exit[kPairLane] = 0;  // so is the digit pair
                const std::array<std::size_t, 3> zeros = {kC40 + (3 - c) % 3, kText + (3 - t) % 3,
                                                          kX12 + (3 - p % 3) % 3};
                for (const std::size_t lane : zeros) {
                    exit[lane] = kCodeword;
                    latch[lane] = kCodeword;
                }
                for (std::size_t lane = 0; lane < 4; ++lane)
                    exit[kEdifact + lane] = static_cast<std::int16_t>(kEdifactExit[(lane + p) % 4]);
                latch[kEdifact + (4 - p % 4) % 4] = kCodeword;
            }
    return m;
}
alignas(16) constexpr TTurningMoves kTurningMoves = MakeTurningMoves();

inline __m128i LoadLanes(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

// The same states and moves as PlanScalar, without Base 256, for the whole row at once. Each
// mode's states keep their lanes while bytes are added (the rows turn instead): lane s of a
// mode holds the state with (s + f) values written, f being the mode's values of the bytes so
// far, so that a byte adds the same cost to every lane of its mode. Where the mode has nothing of
// its triplet written moves with f; the moves' tables give each position's.
void TEncodationPlanner::PlanTurning(std::string_view content, std::int32_t start) {
    const int n = FSize;
    const std::size_t positions = static_cast<std::size_t>(n) + 1;
    if (FTurningCost.size() < positions * kLanes) {
        FTurningCost.resize(positions * kLanes);
        FFrame.resize(positions);
    }
    __m128i low = _mm_set1_epi16(kFull), high = _mm_set1_epi16(kFull);
    low = _mm_insert_epi16(low, static_cast<std::int16_t>(start), 0);  // the cost at the start: 0 or a codeword
    std::size_t c40Frame = 0, textFrame = 0, twelve = 0;
    bool digitBefore = false;
    std::int16_t* row = FTurningCost.data();
    for (int i = 0;; ++i, row += kLanes) {
        const std::size_t frames = (3 * c40Frame + textFrame) * 12 + twelve;
        __m128i chainLow = low, chainHigh = high;
        if (i > 0) {
            const std::uint8_t b = Byte(content, static_cast<std::size_t>(i) - 1);
            const TLaneValues& step = kTurningSteps[digitBefore ? 1 : 0][b];
            chainLow = _mm_adds_epi16(low, LoadLanes(step.data()));
            chainHigh = _mm_adds_epi16(high, LoadLanes(step.data() + 8));
            digitBefore = kClasses[b].Digit;
        }
        // ASCII: the smallest of its ways in, in every lane.
        const TLaneValues& exit = kTurningMoves.Exit[frames];
        __m128i ascii = _mm_min_epi16(_mm_adds_epi16(chainLow, LoadLanes(exit.data())),
                                      _mm_adds_epi16(chainHigh, LoadLanes(exit.data() + 8)));
        ascii = _mm_min_epi16(ascii, _mm_shuffle_epi32(ascii, 0x4E));
        ascii = _mm_min_epi16(ascii, _mm_shuffle_epi32(ascii, 0xB1));
        ascii = _mm_min_epi16(ascii, _mm_shufflehi_epi16(_mm_shufflelo_epi16(ascii, 0xB1), 0xB1));
        // Latches from ASCII, and ASCII's own lane.
        const TLaneValues& latch = kTurningMoves.Latch[frames];
        const int previousAscii = _mm_extract_epi16(low, 0);
        low = _mm_min_epi16(chainLow, _mm_adds_epi16(ascii, LoadLanes(latch.data())));
        high = _mm_min_epi16(chainHigh, _mm_adds_epi16(ascii, LoadLanes(latch.data() + 8)));
        high = _mm_insert_epi16(high, static_cast<std::int16_t>(i > 0 ? previousAscii : kFull), kPairLane - 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8), high);
        FFrame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c40Frame | textFrame << 2);
        if (i == n)
            break;
        const std::uint8_t c = Byte(content, static_cast<std::size_t>(i));
        c40Frame = (c40Frame + kClasses[c].C40Shift) % 3;
        textFrame = (textFrame + kClasses[c].TextShift) % 3;
        twelve = twelve == 11 ? 0 : twelve + 1;
    }
}
#endif

int TEncodationPlanner::Plan(std::string_view content, bool gs1, int leading, int limit) {
    FEndingCount = 0;
    FSize = static_cast<int>(content.size());
    const int n = FSize;
    const int start = leading != 0 ? kCodeword : 0;
    // No byte takes less than half a codeword (a digit of a pair).
    if (content.size() > 2 * static_cast<std::size_t>(limit)) {
        FNeeded = Codewords(start) + static_cast<int>((content.size() + 1) / 2);
        return -1;
    }
    // A Base 256 segment of L bytes takes L + 2 codewords at least, ASCII L and one more for each
    // byte past 127: with fewer than three of those in the content no segment can take fewer
    // codewords than ASCII, and none is looked for.
    int high = 0;
    for (const char c : content)
        high += static_cast<std::uint8_t>(c) >> 7;
    FBase256 = high >= 3;
    FBase256Last = -1;
#if TARVIK_DM_SSE2
    FTurning = !FBase256;
#else
    FTurning = false;
#endif
    if (FTurning)
        PlanTurning(content, start);
    else
        PlanScalar(content, gs1, start);

    // The ways to end, each with the fewest data codewords of a symbol that holds it. In each,
    // a symbol with room left holds it too: the unlatches and pads that the room then needs are
    // counted where they would not fit otherwise. Where two write as many codewords, Write takes
    // the first: the end-of-data rules of the mode the content ends in come before leaving it.
    auto add = [this](std::int32_t total, TEndingKind kind, int state, int position) {
        if (total < kUnreached)
            FEndings[FEndingCount++] = {Codewords(total), kind, static_cast<std::uint8_t>(state), position};
    };
    add(Cost(n, kC40 + 2) + kTripletValue, ekTripletPad, kC40 + 2, n);
    add(Cost(n, kText + 2) + kTripletValue, ekTripletPad, kText + 2, n);
    for (int i = std::max(0, n - 4); i < n; ++i) {
        const int rest = AsciiCodewords(content, static_cast<std::size_t>(i));
        if (rest == 1)
            for (int m : kTriplets)
                add(Cost(i, m) + kCodeword, ekTripletTail, m, i);
        if (rest <= 2)
            add(Cost(i, kEdifact) + kCodeword * rest, ekEdifactTail, kEdifact, i);
    }
    add(Cost(n, kEdifact), ekEdifact, kEdifact, n);
    add(Cost(n, kEdifact + 2) + kEdifactExit[2], ekEdifactPart, kEdifact + 2, n);
    add(Cost(n, kEdifact + 3) + kEdifactExit[3], ekEdifactPart, kEdifact + 3, n);
    for (int m : kTriplets)
        add(Cost(n, m), ekTriplet, m, n);
    // The length field of a last Base 256 segment is one byte at most: 0 says "to the end".
    if (FBase256Last >= 0)
        add(Cost(FBase256Last, kAscii) + kCodeword * (n - FBase256Last + 2), ekBase256, kAscii, FBase256Last);
    add(Cost(n, kAscii), ekAscii, kAscii, n);

    // No ending reached: the 16-bit costs ran full, past 2730 codewords, and that is what the
    // content needs at least.
    int best = FEndingCount > 0 ? FEndings[0].Threshold : Codewords(kFull) + 1;
    for (int e = 1; e < FEndingCount; ++e)
        best = std::min(best, FEndings[e].Threshold);
    FNeeded = best;
    return FEndingCount > 0 && best <= limit ? best : -1;
}

int TEncodationPlanner::Written(const TEnding& ending, int capacity) const {
    const int t = ending.Threshold;
    switch (ending.Kind) {
    case ekTriplet:
    case ekTripletPad:
    case ekTripletTail:
        return capacity > t ? t + 1 : t;
    case ekEdifact:
        return capacity - t >= 3 ? t + 1 : t;
    case ekEdifactTail: {
        const int rest = t - Codewords(Cost(ending.Position, kEdifact));
        return capacity - (t - rest) <= 2 ? t : t + 1;
    }
    case ekBase256:
        return FSize - ending.Position > kBase256Window && capacity > t ? t + 1 : t;
    default:
        return t;
    }
}

int TEncodationPlanner::Write(std::string_view content, bool gs1, int leading, int capacity, std::uint8_t* out) {
    // The ending that writes the fewest codewords before the padding in this capacity.
    const TEnding* ending = nullptr;
    int fewest = 0;
    for (int e = 0; e < FEndingCount; ++e) {
        if (FEndings[e].Threshold > capacity)
            continue;
        const int written = Written(FEndings[e], capacity);
        if (ending == nullptr || written < fewest) {
            ending = &FEndings[e];
            fewest = written;
        }
    }
    if (ending == nullptr)
        return -1;

    // The path, back from the ending: at each position, a way in whose cost gives the state's
    // cost. A state of a mode came from the state of its mode at the position before with as
    // many fewer values as the byte has, or, with nothing of its triplet written, by the latch
    // where the latch gives its cost; ASCII from the byte or digit pair before, a mode left here,
    // or the Base 256 segment found for it. Only the changes of mode are kept: between them the
    // bytes are written in bulk, in ASCII with their digit pairs taken from the left (as few
    // codewords as any other pairing).
    const std::size_t most = 2 * static_cast<std::size_t>(FSize) + 4;  // an exit and a latch a position at most
    if (FMoves.size() < most)
        FMoves.resize(most);
    std::size_t moves = 0;
    auto move = [&](TMoveKind kind, int at, int mode, int from) {
        if (moves < most)
            FMoves[moves] = {at, from, kind, static_cast<std::uint8_t>(mode)};
        ++moves;
    };
    int position = ending->Position;
    int state = ending->State;
    for (;;) {
        if (state != kAscii) {
            const int mode = state < kText ? kC40 : state < kX12 ? kText : state < kEdifact ? kX12 : kEdifact;
            if (state == mode && Cost(position, state) == Cost(position, kAscii) + kCodeword) {
                move(mkLatch, position, mode, 0);
                state = kAscii;
                continue;
            }
            if (position == 0)
                return -1;  // no way in: a fault of the planner
            const TCharClass& cls = kClasses[Byte(content, static_cast<std::size_t>(position) - 1)];
            const int shift = mode == kC40 ? cls.C40Shift : mode == kText ? cls.TextShift : 1;
            const int k = state - mode - shift;
            state = mode + (k >= 0 ? k : k + (mode == kEdifact ? 4 : 3));
            --position;
            continue;
        }
        if (position == 0)
            break;
        const std::int32_t ascii = Cost(position, kAscii);
        if (FBase256 && FBase256From[static_cast<std::size_t>(position)] >= 0) {
            const int from = FBase256From[static_cast<std::size_t>(position)];
            move(mkBase256, position, kAscii, from);
            position = from;
            continue;
        }
        const std::uint8_t b = Byte(content, static_cast<std::size_t>(position) - 1);
        if (Cost(position - 1, kAscii) + kClasses[b].AsciiCost == ascii) {
            --position;
            continue;
        }
        if (position >= 2 && kClasses[b].Digit &&
            kClasses[Byte(content, static_cast<std::size_t>(position) - 2)].Digit &&
            Cost(position - 2, kAscii) + kCodeword == ascii) {
            position -= 2;
            continue;
        }
        // Left a mode here: the state whose exit gives the cost.
        state = -1;
        for (int m : kTriplets)
            if (Cost(position, m) + kCodeword == ascii)
                state = m;
        for (int k = 0; k < 4; ++k)
            if (Cost(position, kEdifact + k) + kEdifactExit[static_cast<std::size_t>(k)] == ascii)
                state = kEdifact + k;
        if (state < 0)
            return -1;  // no way in: a fault of the planner
        move(mkExit, position, state < kEdifact ? state : kEdifact, 0);
    }
    if (moves > most)
        return -1;  // more changes than two a position: a fault of the planner

    // Forward: each run of bytes in the mode it is in, then the change of mode that ends it.
    const int n = static_cast<int>(content.size());
    const int end = ending->Kind == ekBase256 || ending->Kind == ekTripletTail || ending->Kind == ekEdifactTail
                        ? ending->Position
                        : n;
    TCodewordWriter w(out, capacity);
    if (leading != 0)
        w.Put(leading);
    int mode = kAscii, at = 0;
    for (std::size_t t = moves; t-- > 0;) {
        const TMove& m = FMoves[t];
        const int until = m.Kind == mkBase256 ? m.From : m.Position;
        w.Run(content, at, until, mode, gs1);
        at = m.Position;
        switch (m.Kind) {
        case mkLatch:
            w.Put(m.Mode == kC40    ? kLatchC40
                  : m.Mode == kText ? kLatchText
                  : m.Mode == kX12  ? kLatchX12
                                    : kLatchEdifact);
            mode = m.Mode;
            break;
        case mkExit:
            if (mode == kEdifact)
                w.EdifactUnlatch();
            else
                w.Put(kUnlatch);
            mode = kAscii;
            break;
        case mkBase256:
            w.Base256Segment(content, m.From, m.Position, false);
            break;
        }
    }
    w.Run(content, at, end, mode, gs1);

    switch (ending->Kind) {
    case ekTriplet:
        if (w.Count() < capacity)
            w.Put(kUnlatch);
        break;
    case ekTripletPad:
        w.TripletValue(kShift1);
        if (w.Count() < capacity)
            w.Put(kUnlatch);
        break;
    case ekEdifact:
        if (capacity - w.Count() >= 3)
            w.EdifactUnlatch();
        break;
    case ekEdifactPart:
        w.EdifactUnlatch();
        break;
    case ekBase256: {
        const bool toEnd = n - ending->Position > kBase256Window && capacity == ending->Threshold;
        w.Base256Segment(content, ending->Position, n, toEnd);
        break;
    }
    case ekTripletTail:
    case ekEdifactTail: {
        const int rest = AsciiCodewords(content, static_cast<std::size_t>(ending->Position));
        const bool implicit = ending->Kind == ekTripletTail ? capacity - w.Count() == rest : capacity - w.Count() <= 2;
        if (!implicit) {
            if (ending->Kind == ekTripletTail)
                w.Put(kUnlatch);
            else
                w.EdifactUnlatch();
        }
        w.Run(content, ending->Position, n, kAscii, gs1);
        break;
    }
    default:
        break;
    }
    const int written = w.Count();
    w.Pad();
    if (w.Overflowed() || written != fewest)
        return -1;
    return written;
}

}  // namespace barcode::datamatrix
