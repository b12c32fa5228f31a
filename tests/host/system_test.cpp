/*
 * Checks small runtime helpers one by one: ASCII upper-casing, strict decimal parsing, rounding
 * halves to even, the six-byte Real48 format and zero-filled allocation. The tests share nothing
 * but the process-wide memory manager, which the last one replaces with two counting hooks and
 * then puts back. Those hooks talk to the test through the counters in the anonymous namespace,
 * which it resets first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/system.h"

using namespace host;

TEST(UpperCase, AsciiLettersOnly) {
    EXPECT_EQ(UpperCase("abc xyz 09"), "ABC XYZ 09");
    // Bytes above 127 (a Latin-1 e with an accent) and punctuation stay as they are.
    EXPECT_EQ(UpperCase("\xe9t\xe9!`{"), "\xe9T\xe9!`{");
}

TEST(StrToInt, ConvertsAndRejects) {
    struct Case {
        const char* Text;
        bool Ok;
        int Value;
    } cases[] = {{"0", true, 0},         {"7", true, 7},       {"-12", true, -12},        {"+5", true, 5},
                 {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
                 {"2147483648", false, 0}, {"", false, 0},     {"A", false, 0},           {" 1", false, 0},
                 {"1x", false, 0},       {"-", false, 0},      {"99999999999999999999", false, 0}};
    // Leading blanks, trailing text and out-of-range values are all refused: 2147483647 converts,
    // 2147483648 throws.
    for (const Case& c : cases) {
        if (c.Ok)
            EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
        else
            EXPECT_THROW(StrToInt(c.Text), EConvertError) << c.Text;
    }
}

TEST(Round, HalvesGoToEven) {
    struct Case {
        long double In;
        int Out;
    } cases[] = {{2.5L, 2},  {3.5L, 4},  {-2.5L, -2}, {-3.5L, -4}, {0.5L, 0},   {1.5L, 2},
                 {2.4999L, 2}, {2.5001L, 3}, {66.5L, 66}, {304.8L, 305}, {-0.4L, 0}, {7.5L, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.In), c.Out) << static_cast<double>(c.In);
    EXPECT_THROW(Round(3e9L), EInvalidOp);
    EXPECT_THROW(Round(std::nanl("")), EInvalidOp);
}

TEST(Real48, RoundTripsAndNarrows) {
    // The bound scales with v, so 0.0 must come back exactly.
    for (long double v : {0.0L, 1.0L, -1.0L, 0.5L, 2.54L, 3.65625L, 120.0L, 1e-30L, -1e30L}) {
        Real48 r(v);
        long double back = r;
        // 40 significant bits: a relative error below 2^-40.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0L, -40)) << static_cast<double>(v);
    }
    // Values with few significant bits are exact.
    EXPECT_EQ(static_cast<long double>(Real48(3.65625L)), 3.65625L);
    EXPECT_EQ(static_cast<long double>(Real48(-0.09375L)), -0.09375L);
    // The layout: 1.0 is exponent 129 with an empty mantissa.
    Real48 one(1.0L);
    EXPECT_EQ(one.Bytes()[0], 129);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(one.Bytes()[i], 0);
    // -2.0 has an empty mantissa as well, so the last byte holds the sign bit alone.
    EXPECT_EQ(Real48(-2.0L).Bytes()[5], 0x80);
    // 2.54 is not exact in 40 bits: narrowing loses the bits a double keeps.
    EXPECT_NE(static_cast<long double>(Real48(2.54L)), static_cast<long double>(2.54));
    EXPECT_THROW(Real48(1e40L), EInvalidOp);
}

namespace {
int gAllocations = 0, gFrees = 0, gFailAfter = -1;
void* CountingGet(std::size_t n) {
    // A negative gFailAfter never refuses; otherwise requests fail once that many have succeeded.
    // Refused ones are not counted.
    if (gFailAfter >= 0 && gAllocations >= gFailAfter)
        return nullptr;
    ++gAllocations;
    return std::malloc(n);
}
void CountingFree(void* p) {
    ++gFrees;
    std::free(p);
}
}  // namespace

TEST(AllocMem, ZeroFilledAndInjectable) {
    TMemoryManager old = GetMemoryManager();
    SetMemoryManager({CountingGet, CountingFree});
    gAllocations = gFrees = 0;
    gFailAfter = 1;
    // malloc promises nothing about the contents, so the zeros have to come from AllocMem.
    auto* p = static_cast<unsigned char*>(AllocMem(64));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_THROW(AllocMem(16), EOutOfMemory);
    // Freed before the old manager returns, so that the block goes back through CountingFree and
    // gFrees reaches 1.
    FreeMem(p);
    SetMemoryManager(old);
    EXPECT_EQ(gAllocations, 1);
    EXPECT_EQ(gFrees, 1);
}
