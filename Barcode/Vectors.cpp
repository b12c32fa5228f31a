#include "Vectors.h"

#include <cstdlib>
#include <cstring>

namespace barcode {

namespace {

TVectors ProcessorVectors() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx512f"))
        return TVectors::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return TVectors::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return TVectors::Ssse3;
#endif
    return TVectors::None;
}

// The cap TARVIK_VECTORS sets; the widest there is when it is not set or names no level.
TVectors Cap() {
    const char* value = std::getenv("TARVIK_VECTORS");
    if (value == nullptr)
        return TVectors::Avx512;
    static constexpr struct {
        const char* Name;
        TVectors Level;
    } levels[] = {{"none", TVectors::None}, {"ssse3", TVectors::Ssse3}, {"avx2", TVectors::Avx2}, {"avx512", TVectors::Avx512}};
    for (const auto& l : levels)
        if (std::strcmp(value, l.Name) == 0)
            return l.Level;
    return TVectors::Avx512;
}

}  // namespace

TVectors WidestVectors() {
    static const TVectors widest = [] {
        const TVectors has = ProcessorVectors(), cap = Cap();
        return has < cap ? has : cap;
    }();
    return widest;
}

}  // namespace barcode
