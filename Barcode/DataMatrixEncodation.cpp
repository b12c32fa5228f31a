#include "DataMatrixEncodation.h"

#include <algorithm>
#include <array>
#include <cstddef>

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
constexpr int kDigitPairs = 130;    // "00" ... "99" are 130 ... 229
constexpr int kEdifactUnlatch = 31;  // the EDIFACT value back to ASCII
constexpr int kShift1 = 0, kShift2 = 1, kShift3 = 2;  // C40 and Text shift values
constexpr int kC40FNC1 = 27, kC40UpperShift = 30;    // in the Shift 2 set
constexpr char kGS = 0x1D;

// ---- States and costs ---------------------------------------------------------------------
// A position's states: ASCII; C40, Text and X12 each with 0, 1 or 2 values of the current
// triplet written; EDIFACT with 0 to 3 values of the current quadruplet written.
constexpr int kAscii = 0, kC40 = 1, kText = 4, kX12 = 7, kEdifact = 10;
constexpr int kStates = TEncodationPlanner::StateCount;
static_assert(kEdifact + 4 == kStates);
constexpr std::array<int, 3> kTriplets = {kC40, kText, kX12};
// A link's state field beyond the states: reached from ASCII through a Base 256 segment, or
// the start.
constexpr std::uint32_t kByBase256 = 14, kStart = 15;

constexpr std::int32_t kUnreached = 1 << 29;
constexpr int kCodeword = 12;     // twelfths of a codeword
constexpr int kTripletValue = 8;  // 3 values, 2 codewords
constexpr int kEdifactValue = 9;  // 4 values, 3 codewords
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

struct TCharClass {
    std::uint8_t C40Values, TextValues;
    bool X12, Edifact, Digit;
    std::uint8_t AsciiCodewords;
};

constexpr std::array<TCharClass, 256> MakeClasses() {
    std::array<TCharClass, 256> classes{};
    for (int c = 0; c < 256; ++c)
        classes[static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(TripletValues(c, false)),
                                                static_cast<std::uint8_t>(TripletValues(c, true)),
                                                IsX12(c),
                                                IsEdifact(c),
                                                IsDigit(c),
                                                static_cast<std::uint8_t>(c < 128 ? 1 : 2)};
    return classes;
}
// The FNC1 of GS1 mode (a GS byte) costs what the GS byte costs: one ASCII codeword, two C40 or
// Text values (Shift 2, FNC1 in place of Shift 1, GS); X12, EDIFACT and Base 256 have no FNC1.
constexpr std::array<TCharClass, 256> kClasses = MakeClasses();
static_assert(kClasses[0x1D].C40Values == 2 && kClasses[0x1D].TextValues == 2 && !kClasses[0x1D].X12 &&
              !kClasses[0x1D].Edifact && kClasses[0x1D].AsciiCodewords == 1);
static_assert(kClasses[0xE1].C40Values == 4 && kClasses[0xC1].C40Values == 3 && kClasses[0xC1].TextValues == 4);

inline std::uint8_t Byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Whole codewords from a cost in twelfths that is whole.
constexpr int Codewords(std::int32_t cost) { return cost / kCodeword; }

// ---- Ways to end ----------------------------------------------------------------------------
enum TEndingKind : std::uint8_t {
    ekAscii,         // in ASCII
    ekTriplet,       // in C40, Text or X12 after a whole triplet: an unlatch if room is left
    ekTripletPad,    // in C40 or Text with two values of a triplet: Shift 1 completes it
    ekEdifact,       // in EDIFACT after a whole quadruplet: an unlatch if three or more are left
    ekEdifactPart,   // in EDIFACT with two or three values of a quadruplet: the unlatch ends it
    ekBase256,       // a Base 256 segment to the end: its length field, or 0 when it fills the symbol
    ekTripletTail,   // after a whole triplet, one ASCII codeword: without an unlatch if it is the last
    ekEdifactTail,   // after a whole quadruplet, one or two ASCII codewords: without an unlatch if they
                     // are the symbol's last
};

// ---- Writing codewords ----------------------------------------------------------------------
class TCodewordWriter {
public:
    TCodewordWriter(std::uint8_t* out, int capacity) : FOut(out), FCapacity(capacity) {}

    int Count() const { return FCount; }
    bool Overflowed() const { return FOverflow; }

    void Put(int value) {
        if (FCount < FCapacity)
            FOut[FCount] = static_cast<std::uint8_t>(value);
        else
            FOverflow = true;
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

    void TripletValue(int value) {
        FValues[FValueCount++] = value;
        if (FValueCount == 3) {
            const int packed = 1600 * FValues[0] + 40 * FValues[1] + FValues[2] + 1;
            Put(packed >> 8);
            Put(packed & 0xFF);
            FValueCount = 0;
        }
    }

    void C40OrText(int c, bool text, bool gs1) {
        if (gs1 && c == kGS) {
            TripletValue(kShift2);
            TripletValue(kC40FNC1);
            return;
        }
        if (c >= 128) {
            TripletValue(kShift2);
            TripletValue(kC40UpperShift);
            c -= 128;
        }
        if (c == ' ') {
            TripletValue(3);
        } else if (IsDigit(c)) {
            TripletValue(c - '0' + 4);
        } else if (text ? IsLower(c) : IsUpper(c)) {
            TripletValue(c - (text ? 'a' : 'A') + 14);
        } else if (c < 32) {
            TripletValue(kShift1);
            TripletValue(c);
        } else if (c <= 47) {
            TripletValue(kShift2);
            TripletValue(c - 33);
        } else if (c >= 58 && c <= 64) {
            TripletValue(kShift2);
            TripletValue(c - 58 + 15);
        } else if (c >= 91 && c <= 95) {
            TripletValue(kShift2);
            TripletValue(c - 91 + 22);
        } else {
            // Shift 3: C40 '`', 'a'-'z', '{'-DEL; Text '`', 'A'-'Z', '{'-DEL.
            TripletValue(kShift3);
            TripletValue(text && IsUpper(c) ? c - 64 : c - 96);
        }
    }

    void X12(int c) {
        int value = 3;  // space
        if (c == '\r')
            value = 0;
        else if (c == '*')
            value = 1;
        else if (c == '>')
            value = 2;
        else if (IsDigit(c))
            value = c - '0' + 4;
        else if (IsUpper(c))
            value = c - 'A' + 14;
        TripletValue(value);
    }

    void EdifactValue(int value) {
        FBits = (FBits << 6) | static_cast<std::uint32_t>(value & 0x3F);
        FBitCount += 6;
        if (FBitCount >= 8) {
            FBitCount -= 8;
            Put(static_cast<int>((FBits >> FBitCount) & 0xFF));
        }
    }
    void EdifactUnlatch() {
        EdifactValue(kEdifactUnlatch);
        if (FBitCount > 0) {
            Put(static_cast<int>((FBits << (8 - FBitCount)) & 0xFF));
            FBitCount = 0;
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
    std::uint8_t* FOut;
    int FCapacity;
    int FCount = 0;
    bool FOverflow = false;
    int FValues[3] = {};
    int FValueCount = 0;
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
        int best = kClasses[c].AsciiCodewords + rest[d - 1];
        if (d >= 2 && kClasses[c].Digit && kClasses[Byte(content, n - d + 1)].Digit)
            best = std::min(best, 1 + rest[d - 2]);
        rest[d] = best;
    }
    return rest[count];
}

}  // namespace

int TEncodationPlanner::Plan(std::string_view content, bool gs1, int limit) {
    FEndingCount = 0;
    FSize = static_cast<int>(content.size());
    const int n = FSize;
    const int start = gs1 ? kCodeword : 0;  // the leading FNC1
    // No byte takes less than half a codeword (a digit of a pair).
    if (content.size() > 2 * static_cast<std::size_t>(limit)) {
        FNeeded = Codewords(start) + static_cast<int>((content.size() + 1) / 2);
        return -1;
    }
    const std::size_t cells = static_cast<std::size_t>(n + 1) * kStates;
    FCost.assign(cells, kUnreached);
    FLink.resize(cells);
    FCost[kAscii] = start;
    FLink[kAscii] = kStart;

    // Base 256 segments: a segment from j to i (bytes j .. i-1, entered from ASCII at j) costs
    // A[j] + 12 (i - j + 2), or one codeword more past 249 bytes for the second length byte. With
    // key(j) = A[j] - 12 j, the best short segment ending at i comes from the smallest key of the
    // last 249 starts (a queue of starts with rising keys), the best long one from the smallest
    // key of all the starts before them.
    std::array<int, 256> queue{};
    std::size_t head = 0, tail = 0;  // queue[head % 256 .. tail % 256)
    std::int32_t longKey = kUnreached;
    int longFrom = -1;
    auto key = [this](int j) { return FCost[static_cast<std::size_t>(j) * kStates] - kCodeword * j; };

    for (int i = 0;; ++i) {
        std::int32_t* cost = FCost.data() + static_cast<std::size_t>(i) * kStates;
        std::uint32_t* link = FLink.data() + static_cast<std::size_t>(i) * kStates;
        const std::uint32_t here = static_cast<std::uint32_t>(i) << 4;

        // Segments of Base 256 that end here.
        while (head != tail && queue[head % 256] < i - kBase256Window) {
            const int j = queue[head % 256];
            if (key(j) < longKey) {
                longKey = key(j);
                longFrom = j;
            }
            ++head;
        }
        if (head != tail) {
            const int j = queue[head % 256];
            const std::int32_t c = key(j) + kCodeword * (i + 2);
            if (c < cost[kAscii]) {
                cost[kAscii] = c;
                link[kAscii] = static_cast<std::uint32_t>(j) << 4 | kByBase256;
            }
        }
        if (longFrom >= 0) {
            const std::int32_t c = longKey + kCodeword * (i + 3);
            if (c < cost[kAscii]) {
                cost[kAscii] = c;
                link[kAscii] = static_cast<std::uint32_t>(longFrom) << 4 | kByBase256;
            }
        }
        // Back to ASCII: from C40, Text and X12 after a whole triplet, from EDIFACT at any value.
        for (int m : kTriplets)
            if (cost[m] + kCodeword < cost[kAscii]) {
                cost[kAscii] = cost[m] + kCodeword;
                link[kAscii] = here | static_cast<std::uint32_t>(m);
            }
        for (int k = 0; k < 4; ++k)
            if (cost[kEdifact + k] + kEdifactExit[static_cast<std::size_t>(k)] < cost[kAscii]) {
                cost[kAscii] = cost[kEdifact + k] + kEdifactExit[static_cast<std::size_t>(k)];
                link[kAscii] = here | static_cast<std::uint32_t>(kEdifact + k);
            }
        // Latches from ASCII.
        const std::int32_t ascii = cost[kAscii];
        if (ascii < kUnreached)
            for (int m : {kC40, kText, kX12, kEdifact})
                if (ascii + kCodeword < cost[m]) {
                    cost[m] = ascii + kCodeword;
                    link[m] = here | kAscii;
                }
        if (i == n)
            break;

        const std::uint8_t c = Byte(content, static_cast<std::size_t>(i));
        const TCharClass& cls = kClasses[c];
        // A Base 256 segment may start here; in GS1 mode none holds a GS (its FNC1).
        if (gs1 && c == kGS) {
            head = tail = 0;
            longKey = kUnreached;
            longFrom = -1;
        } else if (ascii < kUnreached) {
            const std::int32_t k = ascii - kCodeword * i;
            while (head != tail && key(queue[(tail - 1) % 256]) >= k)
                --tail;
            queue[tail % 256] = i;
            ++tail;
        }

        std::int32_t* next = cost + kStates;
        std::uint32_t* nextLink = link + kStates;
        auto relax = [](std::int32_t* to, std::uint32_t* toLink, std::int32_t value, std::uint32_t from) {
            if (value < *to) {
                *to = value;
                *toLink = from;
            }
        };
        if (ascii < kUnreached) {
            relax(next + kAscii, nextLink + kAscii, ascii + kCodeword * cls.AsciiCodewords, here | kAscii);
            if (cls.Digit && i + 1 < n && kClasses[Byte(content, static_cast<std::size_t>(i) + 1)].Digit)
                relax(next + kStates + kAscii, nextLink + kStates + kAscii, ascii + kCodeword, here | kAscii);
        }
        for (int k = 0; k < 3; ++k) {
            if (cost[kC40 + k] < kUnreached)
                relax(next + kC40 + (k + cls.C40Values) % 3, nextLink + kC40 + (k + cls.C40Values) % 3,
                      cost[kC40 + k] + kTripletValue * cls.C40Values, here | static_cast<std::uint32_t>(kC40 + k));
            if (cost[kText + k] < kUnreached)
                relax(next + kText + (k + cls.TextValues) % 3, nextLink + kText + (k + cls.TextValues) % 3,
                      cost[kText + k] + kTripletValue * cls.TextValues, here | static_cast<std::uint32_t>(kText + k));
            if (cls.X12 && cost[kX12 + k] < kUnreached)
                relax(next + kX12 + (k + 1) % 3, nextLink + kX12 + (k + 1) % 3, cost[kX12 + k] + kTripletValue,
                      here | static_cast<std::uint32_t>(kX12 + k));
        }
        if (cls.Edifact)
            for (int k = 0; k < 4; ++k)
                if (cost[kEdifact + k] < kUnreached)
                    relax(next + kEdifact + (k + 1) % 4, nextLink + kEdifact + (k + 1) % 4,
                          cost[kEdifact + k] + kEdifactValue, here | static_cast<std::uint32_t>(kEdifact + k));
    }

    // The ways to end, each with the fewest data codewords of a symbol that holds it. In each,
    // a symbol with room left holds it too: the unlatches and pads that the room then needs are
    // counted where they would not fit otherwise. Where two write as many codewords, Write takes
    // the first: the end-of-data rules of the mode the content ends in come before leaving it.
    auto add = [this](std::int32_t cost, TEndingKind kind, int state, int position) {
        if (cost < kUnreached)
            FEndings[FEndingCount++] = {Codewords(cost), kind, static_cast<std::uint8_t>(state), position};
    };
    const std::int32_t* last = FCost.data() + static_cast<std::size_t>(n) * kStates;
    add(last[kC40 + 2] + kTripletValue, ekTripletPad, kC40 + 2, n);
    add(last[kText + 2] + kTripletValue, ekTripletPad, kText + 2, n);
    for (int i = std::max(0, n - 4); i < n; ++i) {
        const int rest = AsciiCodewords(content, static_cast<std::size_t>(i));
        const std::int32_t* cost = FCost.data() + static_cast<std::size_t>(i) * kStates;
        if (rest == 1)
            for (int m : kTriplets)
                add(cost[m] + kCodeword, ekTripletTail, m, i);
        if (rest <= 2)
            add(cost[kEdifact] + kCodeword * rest, ekEdifactTail, kEdifact, i);
    }
    add(last[kEdifact], ekEdifact, kEdifact, n);
    add(last[kEdifact + 2] + kEdifactExit[2], ekEdifactPart, kEdifact + 2, n);
    add(last[kEdifact + 3] + kEdifactExit[3], ekEdifactPart, kEdifact + 3, n);
    for (int m : kTriplets)
        add(last[m], ekTriplet, m, n);
    {
        int from = head != tail ? queue[head % 256] : -1;
        if (longFrom >= 0 && (from < 0 || longKey < key(from)))
            from = longFrom;
        // The length field of the last segment is one byte at most: 0 says "to the end".
        if (from >= 0)
            add(key(from) + kCodeword * (n + 2), ekBase256, kAscii, from);
    }
    add(last[kAscii], ekAscii, kAscii, n);

    int best = kUnreached;
    for (int e = 0; e < FEndingCount; ++e)
        best = std::min(best, FEndings[e].Threshold);
    FNeeded = best;
    return best <= limit ? best : -1;
}

int TEncodationPlanner::Written(const TEnding& ending, int capacity) const {
    const int t = ending.Threshold;
    switch (ending.Kind) {
    case ekTriplet:
    case ekTripletPad:
    case ekTripletTail: return capacity > t ? t + 1 : t;
    case ekEdifact: return capacity - t >= 3 ? t + 1 : t;
    case ekEdifactTail: {
        const int rest = t - Codewords(FCost[static_cast<std::size_t>(ending.Position) * kStates + kEdifact]);
        return capacity - (t - rest) <= 2 ? t : t + 1;
    }
    case ekBase256: return FSize - ending.Position > kBase256Window && capacity > t ? t + 1 : t;
    default: return t;
    }
}

int TEncodationPlanner::Write(std::string_view content, bool gs1, int capacity, std::uint8_t* out) {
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

    // The path back to the start, then forward.
    // Each node says whether it was reached through a Base 256 segment from the node before it.
    FPath.clear();
    int position = ending->Position;
    std::uint32_t state = ending->State;
    for (;;) {
        const std::uint32_t link = FLink[static_cast<std::size_t>(position) * kStates + state];
        const std::uint32_t from = link & 0xF;
        FPath.push_back({position, static_cast<std::uint8_t>(state), from == kByBase256});
        if (from == kStart)
            break;
        position = static_cast<int>(link >> 4);
        state = from == kByBase256 ? static_cast<std::uint32_t>(kAscii) : from;
    }

    TCodewordWriter w(out, capacity);
    if (gs1)
        w.Put(kFNC1);
    for (std::size_t t = FPath.size() - 1; t > 0; --t) {
        const TNode& from = FPath[t];
        const TNode& to = FPath[t - 1];
        const int c = Byte(content, static_cast<std::size_t>(from.Position));
        if (to.ByBase256) {
            w.Base256Segment(content, from.Position, to.Position, false);
        } else if (to.State == kAscii) {
            if (from.State == kAscii) {
                if (to.Position == from.Position + 2)
                    w.DigitPair(c, Byte(content, static_cast<std::size_t>(from.Position) + 1));
                else
                    w.Ascii(c, gs1);
            } else if (from.State >= kEdifact) {
                w.EdifactUnlatch();
            } else {
                w.Put(kUnlatch);
            }
        } else if (from.State == kAscii) {
            w.Put(to.State == kC40 ? kLatchC40 : to.State == kText ? kLatchText : to.State == kX12 ? kLatchX12 : kLatchEdifact);
        } else if (to.State >= kEdifact) {
            w.EdifactValue(c);
        } else if (to.State >= kX12) {
            w.X12(c);
        } else {
            w.C40OrText(c, to.State >= kText, gs1);
        }
    }

    const int n = static_cast<int>(content.size());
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
    case ekEdifactPart: w.EdifactUnlatch(); break;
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
        for (int i = ending->Position; i < n; ++i) {
            const int b = Byte(content, static_cast<std::size_t>(i));
            if (i + 1 < n && IsDigit(b) && IsDigit(Byte(content, static_cast<std::size_t>(i) + 1))) {
                w.DigitPair(b, Byte(content, static_cast<std::size_t>(i) + 1));
                ++i;
            } else {
                w.Ascii(b, gs1);
            }
        }
        break;
    }
    default: break;
    }
    const int written = w.Count();
    w.Pad();
    if (w.Overflowed() || written != fewest)
        return -1;
    return written;
}

}  // namespace barcode::datamatrix
