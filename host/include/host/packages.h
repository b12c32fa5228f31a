// The component palette and the packages that fill it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/classes.h"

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
// Removes every class of the palette (and from the class registry) and forgets their glyphs;
// for unloading packages.
TARVIK_API void ClearPalette();

// The palette glyph of a class: the BMP file that its package carries as the resource named
// after the class in capitals ("TBARCODE"), or empty when it has none.
TARVIK_API const std::vector<std::uint8_t>& PaletteGlyph(const TClassInfo& cls);

// A package library loaded into the process. Loading a library runs its code: the system's loader
// runs its constructors while it maps the file, before this class can look at it, so a package
// is the code of whoever made it, as a program is (name only libraries you would run). Once
// loaded, it checks that the library is a package of this host's flavour before calling into
// it, calls its Register and takes the glyphs of the classes it registered; EPackageError with a
// clear message when the file is no package, belongs to the other flavour or cannot be loaded.
// Destroying the package takes its classes off the palette and the class registry and unloads
// the library: free every component of its classes first.
class TARVIK_API TPackage {
public:
    explicit TPackage(const String& fileName);
    ~TPackage();
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    const String& FileName() const { return FFileName; }
    const String& Description() const { return FDescription; }
    int Flavour() const { return FFlavour; }
    // The classes its Register put on the palette, in order.
    const std::vector<const TClassInfo*>& Classes() const { return FClasses; }
    // One of its named resources, or null.
    const TarvikResource* FindResource(std::string_view name) const;

private:
    String FFileName, FDescription;
    int FFlavour = 0;
    void* FHandle = nullptr;
    const TarvikResource* FResources = nullptr;
    std::vector<const TClassInfo*> FClasses;
};

}  // namespace host

// Symbols of a package library:
//   int TarvikPackageFlavour;                 the host flavour it was built for (5 or 3)
//   const char* TarvikPackageDescription;     its description
//   const TarvikResource TarvikPackageResources[];  terminated by an entry with a null Name
//   void Register();                          the registration procedure
