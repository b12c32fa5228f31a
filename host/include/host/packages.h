// The component palette and the packages that fill it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/classes.h"

namespace host {

struct TPalettePage {
    String Name;
    std::vector<const TClassInfo*> Classes;
};

// Adds classes to a palette page (made when new) and to the class registry.
TARVIK_API void RegisterComponents(const String& page, std::initializer_list<const TClassInfo*> classes);
TARVIK_API void RegisterComponents(const String& page, const std::vector<const TClassInfo*>& classes);
// The pages in the order they were first registered.
TARVIK_API const std::vector<TPalettePage>& PalettePages();
// Removes every class of the palette (and from the class registry); for unloading packages.
TARVIK_API void ClearPalette();

}  // namespace host

// What a package library exports, with C names.
extern "C" {
struct TarvikResource {
    const char* Name;          // "TBARCODE"
    const char* Type;          // "BITMAP": a BMP file without its 14-byte file header is not used;
                               // the data is a whole BMP file
    const std::uint8_t* Data;
    std::size_t Size;
};
}
// Symbols of a package library:
//   int TarvikPackageFlavour;                 the host flavour it was built for (5 or 3)
//   const char* TarvikPackageDescription;     its description
//   const TarvikResource TarvikPackageResources[];  terminated by an entry with a null Name
//   void Register();                          the registration procedure
