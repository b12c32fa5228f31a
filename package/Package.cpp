// What the package library tells the host that loads it.
#include "Package.h"

#include "Flavour.h"
#include "host/packages.h"

extern "C" {

TARVIK_API extern const int TarvikPackageFlavour;
TARVIK_API extern const char* const TarvikPackageDescription;
TARVIK_API extern const TarvikResource TarvikPackageResources[];

const int TarvikPackageFlavour = TARVIK_VCL;

const char* const TarvikPackageDescription = barcode::flavour::PackageDescription;

const TarvikResource TarvikPackageResources[] = {
    {"TBARCODE", "BITMAP", GlyphData(), GlyphSize()},
    {nullptr, nullptr, nullptr, 0},
};
}
