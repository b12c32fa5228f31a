// What sets the two builds of the component apart, in one place: the current build (5) and the
// older one (3). The code asks these traits with `if constexpr`; only the EAN-8 enumerator and
// what cannot exist without it are left to the preprocessor (TARVIK_HAS_EAN8).
#pragma once

#include <type_traits>

#include "host/system.h"

#if TARVIK_VCL >= 5
#define TARVIK_HAS_EAN8 1
#else
#define TARVIK_HAS_EAN8 0
#endif

namespace barcode::flavour {

inline constexpr int Build = TARVIK_VCL;

// The current build has EAN-8; the older one has three symbologies.
inline constexpr bool HasEAN8 = TARVIK_HAS_EAN8 != 0;

// The encoders of Code 128, GS1-128, UPC-A, UPC-E with the add-ons and ITF-14 (Code128.h,
// GS1.h, UPC.h, ITF14.h and CheckDigit.h) are the current build's: the older one compiles none
// of them (the source lists of Barcode/CMakeLists.txt), and its component has no such symbols.

// The visual setters (colours, caption, AutoWidth, RescaleEAN, the font) render again: the current
// build through the whole content path (the content is corrected and encoded again), the older
// one from the module string it has. Construction ends the same way.
inline constexpr bool VisualSettersEncodeAgain = Build >= 5;

// AutoWidth of a new control.
inline constexpr bool AutoWidthByDefault = Build >= 5;

// The left text of the EAN-13 caption is centred in its cell from one column further right in
// the current build.
inline constexpr int EAN13LeftTextShift = Build >= 5 ? 1 : 0;

// The description the package library gives the host that loads it.
inline constexpr const char* PackageDescription = Build >= 5 ? "Barcode 1,1" : "Barcode v1.1";

// The print argument type: double in the current build, the 48-bit real in the older one.
using TPrintReal = std::conditional_t<(Build >= 5), double, host::Real48>;

}  // namespace barcode::flavour
