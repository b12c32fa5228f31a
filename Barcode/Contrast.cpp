#include "Contrast.h"

#include <cstdlib>

namespace barcode {

double SymbolContrast(host::TColor bar, host::TColor background) {
    // ColorToRGB gives $00BBGGRR: red is the low byte.
    const auto red = [](host::TColor c) {
        return static_cast<int>(static_cast<std::uint32_t>(host::ColorToRGB(c)) & 0xFF);
    };
    return std::abs(red(bar) - red(background)) * 100.0 / 255.0;
}

char SymbolContrastGrade(double contrast) {
    if (contrast >= 70)
        return 'A';
    if (contrast >= 55)
        return 'B';
    if (contrast >= 40)
        return 'C';
    if (contrast >= ReadableSymbolContrast)
        return 'D';
    return 'F';
}

}  // namespace barcode
