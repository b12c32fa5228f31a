/*
 * Provides ASCII text helpers, conversions between text and numbers, the Real48 format and heap
 * routines whose manager can be replaced. A conversion that has no valid result throws instead of
 * returning a special value. AllocMem and FreeMem look up one shared manager record at each call,
 * so a block must be released under a manager that can free what the earlier one allocated.
 */
#include "host/system.h"

#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace host {

String UpperCase(std::string_view s) {
    String r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

namespace {

String Quoted(std::string_view s) {
    String r = "'";
    // Read as unsigned, so that a byte of 200 is shown as #200 and not as a negative number
    // converted by %u.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            r += static_cast<char>(c);
        else
            r += Format("#%u", c);
    }
    return r + "'";
}

}  // namespace

// Only a to z are folded; bytes above 127 have to match exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The result points into the caller's characters and must not outlive them; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int StrToInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    // Catches empty text as well as a sign with no digits after it.
    if (i == s.size())
        throw EConvertError(Quoted(s) + " is not a valid integer value");
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            throw EConvertError(Quoted(s) + " is not a valid integer value");
        v = v * 10 + (s[i] - '0');
        // Lets 2147483648 pass, since a minus sign may still make it the lowest int; the check
        // after the loop refuses it when positive. Stopping here also keeps v from overflowing on
        // a long run of digits.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            throw EConvertError(Quoted(s) + " is not a valid integer value");
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        throw EConvertError(Quoted(s) + " is not a valid integer value");
    return static_cast<int>(v);
}

String IntToStr(long long v) { return std::to_string(v); }

std::int32_t Round(long double v) {
    // NaN needs its own test because it fails every comparison. The lower bound itself is
    // accepted: -2147483648.5 is a tie that goes to the even -2147483648, which fits.
    if (std::isnan(v) || v >= 2147483647.5L || v < -2147483648.5L)
        throw EInvalidOp("Invalid floating point operation");
    long double whole = std::floor(v);
    long double frac = v - whole;
    // A tie goes to the even neighbour: 2.5 stays at 2, 3.5 becomes 4, and -2.5, whose floor is
    // -3, becomes -2.
    if (frac > 0.5L || (frac == 0.5L && std::fmod(whole, 2.0L) != 0.0L))
        whole += 1.0L;
    if (whole > 2147483647.0L)
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<std::int32_t>(whole);
}

String Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The first pass only measures, and it uses up its argument list, so the second pass needs one
    // of its own.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    String r;
    if (n > 0) {
        // One byte more for the terminating null that vsnprintf writes, cut off again afterwards.
        r.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(r.data(), r.size(), fmt, args);
        r.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return r;
}

// ---- Real48 ----------------------------------------------------------------------------------
// Byte 0: exponent (bias 129, 0 = zero); bytes 1..5: mantissa, little-endian, with the sign in
// the top bit of byte 5 and the leading one implied.
Real48::operator long double() const {
    if (FBytes[0] == 0)
        return 0.0L;
    std::uint64_t mant = 0;
    for (int i = 5; i >= 1; --i)
        mant = (mant << 8) | FBytes[i];
    bool negative = (mant >> 39) & 1;
    mant &= (std::uint64_t{1} << 39) - 1;
    long double m = 1.0L + std::ldexp(static_cast<long double>(mant), -39);
    long double v = std::ldexp(m, FBytes[0] - 129);
    return negative ? -v : v;
}

void Real48::Assign(long double v) {
    // Cleared first, so that zero, a value too small and a refused one all leave zero behind.
    std::memset(FBytes, 0, sizeof FBytes);
    if (std::isnan(v) || std::isinf(v))
        throw EInvalidOp("Invalid floating point operation");
    if (v == 0.0L)
        return;
    bool negative = v < 0;
    long double a = negative ? -v : v;
    int exp = 0;
    long double m = std::frexp(a, &exp);  // a = m * 2^exp, m in [0.5, 1)
    // 40 significant bits: the implied one and 39 stored ones, rounded to nearest, halves even.
    long double scaled = std::ldexp(m, 40);
    long double whole = std::floor(scaled);
    long double frac = scaled - whole;
    std::uint64_t bits = static_cast<std::uint64_t>(whole);
    if (frac > 0.5L || (frac == 0.5L && (bits & 1)))
        ++bits;
    // Happens when all 40 bits were ones: the result is exactly 2^40, so the shift loses nothing.
    if (bits >> 40) {  // rounding carried into a new bit
        bits >>= 1;
        ++exp;
    }
    // frexp's fraction starts at 0.5 but the stored one at 1, hence the 1 taken off: 1.0 comes as
    // 0.5 * 2^1 and is stored with exponent 129.
    int biased = exp - 1 + 129;
    if (biased <= 0)
        return;  // below the smallest value: zero
    if (biased > 255)
        throw EInvalidOp("Invalid floating point operation");
    std::uint64_t mant = bits & ((std::uint64_t{1} << 39) - 1);
    if (negative)
        mant |= std::uint64_t{1} << 39;
    FBytes[0] = static_cast<std::uint8_t>(biased);
    for (int i = 1; i <= 5; ++i) {
        FBytes[i] = static_cast<std::uint8_t>(mant & 0xFF);
        mant >>= 8;
    }
}

// ---- Memory ----------------------------------------------------------------------------------
namespace {

TMemoryManager& CurrentManager() {
    static TMemoryManager mm{[](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); }};
    return mm;
}

}  // namespace

TMemoryManager GetMemoryManager() { return CurrentManager(); }
void SetMemoryManager(const TMemoryManager& mm) { CurrentManager() = mm; }

void* AllocMem(std::size_t size) {
    // malloc may return null for a size of zero, which would be taken for exhausted memory.
    void* p = CurrentManager().GetMem(size == 0 ? 1 : size);
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    std::memset(p, 0, size);
    return p;
}

void FreeMem(void* p) {
    if (p != nullptr)
        CurrentManager().FreeMem(p);
}

}  // namespace host
