/*
 * Keeps the component palette, which is pages of classes and their glyph bytes, and loads the
 * package libraries that add to it. A package opens its library, compares the flavour and runs
 * Register; what that registers goes on the pages and, through gRegistering, into a list the
 * package keeps. The destructor takes the classes in that list off the palette before it closes
 * the library. The shared state has no lock, so loading, registering and reading must not overlap
 * between threads.
 */
#include "host/packages.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>

namespace host {

namespace {

std::vector<TPalettePage>& Pages() {
    static std::vector<TPalettePage> pages;
    return pages;
}

std::map<const TClassInfo*, std::vector<std::uint8_t>>& Glyphs() {
    static std::map<const TClassInfo*, std::vector<std::uint8_t>> glyphs;
    return glyphs;
}

// The classes registered while a package's Register runs.
std::vector<const TClassInfo*>* gRegistering = nullptr;

// Undoes a registration on every page, and pages left empty go too. The glyph is keyed by the
// class's address, so it has to go before the library is closed: a class loaded later at the same
// address would otherwise find it.
void RemoveFromPalette(const TClassInfo* c) {
    auto& pages = Pages();
    for (TPalettePage& p : pages)
        p.Classes.erase(std::remove(p.Classes.begin(), p.Classes.end(), c), p.Classes.end());
    pages.erase(std::remove_if(pages.begin(), pages.end(), [](const TPalettePage& p) { return p.Classes.empty(); }),
                pages.end());
    Glyphs().erase(c);
    UnRegisterClass(*c);
}

String DlError(const char* fallback) {
    // Reading the error also clears it, so it is fetched once and kept.
    const char* e = dlerror();
    return e != nullptr ? String(e) : String(fallback);
}

}  // namespace

void RegisterComponents(const String& page, const std::vector<const TClassInfo*>& classes) {
    if (page.empty())
        throw EPackageError("A palette page needs a name");
    // The whole list is checked before anything changes: a bad third class leaves the first two
    // unregistered and makes no page.
    for (const TClassInfo* c : classes)
        if (c == nullptr || c->Create == nullptr)
            throw EPackageError("Only component classes can be put on the palette");
    auto& pages = Pages();
    auto it = std::find_if(pages.begin(), pages.end(), [&](const TPalettePage& p) { return p.Name == page; });
    if (it == pages.end()) {
        pages.push_back(TPalettePage{page, {}});
        it = pages.end() - 1;
    }
    for (const TClassInfo* c : classes) {
        // A repeat on the same page is ignored, but a class may stand on several pages.
        if (std::find(it->Classes.begin(), it->Classes.end(), c) == it->Classes.end())
            it->Classes.push_back(c);
        RegisterClass(*c);
        // Outside a package load gRegistering is null and nothing is noted. A class put on two
        // pages is noted once, since one removal clears both.
        if (gRegistering != nullptr && std::find(gRegistering->begin(), gRegistering->end(), c) == gRegistering->end())
            gRegistering->push_back(c);
    }
}

void RegisterComponents(const String& page, std::initializer_list<const TClassInfo*> classes) {
    RegisterComponents(page, std::vector<const TClassInfo*>(classes));
}

const std::vector<TPalettePage>& PalettePages() { return Pages(); }

void ClearPalette() {
    for (const TPalettePage& p : Pages())
        for (const TClassInfo* c : p.Classes)
            UnRegisterClass(*c);
    Pages().clear();
    Glyphs().clear();
}

const std::vector<std::uint8_t>& PaletteGlyph(const TClassInfo& cls) {
    static const std::vector<std::uint8_t> none;
    // The reference points into the map, so it holds only until the class is removed or the
    // palette cleared. Classes without a glyph share one empty vector.
    auto it = Glyphs().find(&cls);
    return it != Glyphs().end() ? it->second : none;
}

// ---- Package libraries -----------------------------------------------------------------------
TPackage::TPackage(const String& fileName) : FFileName(fileName) {
    if (fileName.empty())
        throw EPackageError("No package library named");
    // Lazy binding and local symbols: the host calls none of the library's functions, and none of
    // its symbols is seen by others, before its flavour is known. Its constructors have run by
    // then: loading a library is running it, and the file named is trusted as a program is.
    FHandle = dlopen(fileName.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (FHandle == nullptr)
        throw EPackageError("Cannot load the package " + fileName + ": " + DlError("unknown error"));
    // When a constructor throws, the object's own destructor does not run, so this local has to
    // close the handle.
    struct TCloseOnError {
        void* Handle;
        ~TCloseOnError() {
            if (Handle != nullptr)
                dlclose(Handle);
        }
    } guard{FHandle};  // a constructor that raises leaves no library behind

    dlerror();
    const auto* flavour = static_cast<const int*>(dlsym(FHandle, "TarvikPackageFlavour"));
    if (flavour == nullptr)
        throw EPackageError(fileName + " is not a package library of this component library (it has no TarvikPackageFlavour)");
    FFlavour = *flavour;
    if (FFlavour != HostFlavour)
        throw EPackageError("The package " + fileName + " was built for the " +
                            (FFlavour < HostFlavour ? String("older") : String("newer")) + " host (flavour " +
                            std::to_string(FFlavour) + "); this program runs the flavour " +
                            std::to_string(HostFlavour) + " host and loads only packages built for it");
    // The symbol is a pointer variable, so dlsym gives the address of that pointer. Both the
    // symbol and its value may be missing; the description is then empty.
    if (const auto* description = static_cast<const char* const*>(dlsym(FHandle, "TarvikPackageDescription")))
        FDescription = *description != nullptr ? *description : "";
    FResources = static_cast<const TarvikResource*>(dlsym(FHandle, "TarvikPackageResources"));
    auto* registerProc = reinterpret_cast<void (*)()>(dlsym(FHandle, "Register"));
    if (registerProc == nullptr)
        throw EPackageError("The package " + fileName + " has no Register procedure");

    std::vector<const TClassInfo*> registered;
    // This points at a local, so it is set back to null on both ways out, before the vector is
    // gone.
    gRegistering = &registered;
    try {
        registerProc();
    } catch (...) {
        gRegistering = nullptr;
        // Done while the library is still open, because the guard closes it only after this block
        // and the class records may lie inside it.
        for (const TClassInfo* c : registered)
            RemoveFromPalette(c);
        throw;
    }
    gRegistering = nullptr;
    FClasses = registered;
    // Resources are looked up by the class name in capitals, so TButton needs an entry named
    // TBUTTON. A class without one gets no glyph and still loads.
    for (const TClassInfo* c : FClasses)
        if (const TarvikResource* r = FindResource(UpperCase(c->ClassName)); r != nullptr && r->Data != nullptr)
            Glyphs()[c].assign(r->Data, r->Data + r->Size);
    guard.Handle = nullptr;  // kept open from here on, until the destructor
}

TPackage::~TPackage() {
    for (const TClassInfo* c : FClasses)
        RemoveFromPalette(c);
    if (FHandle != nullptr)
        dlclose(FHandle);
}

const TarvikResource* TPackage::FindResource(std::string_view name) const {
    if (FResources == nullptr)
        return nullptr;
    // The table has no count: an entry with a null name ends it. Case matters, and the first match
    // wins.
    for (const TarvikResource* r = FResources; r->Name != nullptr; ++r)
        if (name == r->Name)
            return r;
    return nullptr;
}

}  // namespace host
