// What the package library tells the host that loads it.
#include "Package.h"

#include "Barcode.h"
#include "host/packages.h"

extern "C" {

TARVIK_API extern const int TarvikPackageFlavour;
TARVIK_API extern const char* const TarvikPackageDescription;
TARVIK_API extern const TarvikResource TarvikPackageResources[];

const int TarvikPackageFlavour = TARVIK_VCL;

#if TARVIK_VCL >= 5
const char* const TarvikPackageDescription = "Barcode 1,1";
#else
const char* const TarvikPackageDescription = "Barcode v1.1";
#endif

const TarvikResource TarvikPackageResources[] = {
    {"TBARCODE", "BITMAP", GlyphData(), GlyphSize()},
    {nullptr, nullptr, nullptr, 0},
};
}
