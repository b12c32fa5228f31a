// Reads the fuzzer's bytes as a stream of small values; past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

// A broken invariant: said on standard error, then the process aborts, so that the fuzzer keeps
// the input that did it.
[[noreturn]] inline void Fail(const char* fuzzer, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n  %s\n", fuzzer, what, detail.c_str());
    std::abort();
}

// FUZZ_CHECK(condition, detail): Fail with the condition's text and `detail` when it does not
// hold; the fuzzer's file names itself in FuzzerName.
#define FUZZ_CHECK(cond, detail)                            \
    do {                                                    \
        if (!(cond))                                        \
            ::fuzzing::Fail(FuzzerName, #cond, (detail));   \
    } while (0)

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

    bool AtEnd() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    std::uint16_t U16() {
        std::uint16_t lo = Byte();
        return static_cast<std::uint16_t>(lo | Byte() << 8);
    }
    std::uint32_t U32() {
        std::uint32_t v = U16();
        return v | static_cast<std::uint32_t>(U16()) << 16;
    }
    // Up to `count` bytes, fewer when the input ends first.
    std::string Bytes(std::size_t count) {
        std::size_t n = count < FSize - FPos ? count : FSize - FPos;
        std::string s(reinterpret_cast<const char*>(FData + FPos), n);
        FPos += n;
        return s;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

}  // namespace fuzzing
