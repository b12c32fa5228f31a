// What sets the two builds of the component apart, in one place: the current build (5) and the
// older one (3). The code asks these traits with `if constexpr`; only the EAN-8 enumerator and
// what cannot exist without it are left to the preprocessor (TARVIK_HAS_EAN8).
#pragma once

#include <type_traits>

#include "host/system.h"

#if TARVIK_VCL >= 5
#define TARVIK_HAS_EAN8 1
#define TARVIK_HAS_LABEL_SYMBOLOGIES 1
#else
#define TARVIK_HAS_EAN8 0
#define TARVIK_HAS_LABEL_SYMBOLOGIES 0
#endif

namespace barcode::flavour {

inline constexpr int Build = TARVIK_VCL;

// The current build has EAN-8; the older one has three symbologies.
inline constexpr bool HasEAN8 = TARVIK_HAS_EAN8 != 0;

// The current build has the symbologies added after the first four: Code 128, GS1-128, UPC-A,
// UPC-E, ITF-14 and the EAN-2/EAN-5 add-ons. Their encoders (Code128.h, GS1.h, UPC.h, ITF14.h,
// CheckDigit.h) are compiled into it alone (the source lists of Barcode/CMakeLists.txt); the
// older build has none of them, and its TBarcodeType no such values.
inline constexpr bool HasLabelSymbologies = TARVIK_HAS_LABEL_SYMBOLOGIES != 0;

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
