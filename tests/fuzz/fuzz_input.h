// Reads the fuzzer's bytes as a stream of small values; past the end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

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
