// tarvik-assign-many COUNT [SEED]: assigns COUNT random contents to one control (now and then
// another symbology, the caption on or off), checking after each that the module string is the
// encoding of the content and the picture follows it. Run under a leak checker, it shows that
// nothing is lost along the way. Exit 0 when every assignment held, 1 otherwise, 2 on bad
// arguments.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Barcode.h"
#include "Render.h"
#include "Symbology.h"

using namespace barcode;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s COUNT [SEED]\n", argc > 0 ? argv[0] : "tarvik-assign-many");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long count = std::strtoull(argv[1], &end, 10);
    const unsigned long seed = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1;
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "%s: COUNT must be a number\n", argv[0]);
        return 2;
    }
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };

    TBarcode control(nullptr);
    control.SetHeight(8);  // a small picture: the point is the bookkeeping, not the pixels
    unsigned long long broken = 0;
    std::string content;
    for (unsigned long long i = 0; i < count; ++i) {
        content.clear();
        const unsigned length = below(4) == 0 ? below(3) : below(24);
        const bool digits = below(2) == 0;
        for (unsigned k = 0; k < length; ++k)
            content += static_cast<char>(digits ? '0' + below(10) : below(256));
        if (digits && below(4) == 0)
            content.resize(below(2) == 0 ? 12 : 7, '5');  // lengths the EAN symbologies take
        control.SetDigits(content);
        if (below(16) == 0)
            control.SetBarcodeType(static_cast<TBarcodeType>(below(BarcodeTypeCount)));
        if (below(512) == 0)
            control.SetBarCaption(!control.BarCaption());

        const String& d = control.Digits();
        // A matrix symbol's picture is its matrix at one pixel a module (its rows the module string,
        // at the control's own level and shape); a linear one's the module string and its margins.
        const bool matrix = SymbologyOf(control.BarcodeType()).TwoDimensional;
        const bool ok = matrix ? control.BarStr().size() == control.Matrix().Cells.size() &&
                                     control.Bitmap().Width() == control.Matrix().Width &&
                                     control.Bitmap().Height() >= control.Matrix().Height
                               : (d.empty() ? control.BarStr().empty() : control.BarStr() == Encode(control.BarcodeType(), d)) &&
                                     control.Bitmap().Width() == static_cast<int>(PictureColumns(control.Parts(), control.BarCaption()).Width) &&
                                     control.Bitmap().Height() == 8;
        if (!ok && broken++ < 5)
            std::fprintf(stderr, "assignment %llu: the control does not show its content\n", i);
    }
    std::printf("%llu assignments, %llu broken\n", count, broken);
    return broken == 0 ? 0 : 1;
}
