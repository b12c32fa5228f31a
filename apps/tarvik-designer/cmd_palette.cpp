// palette: the palette's pages and classes, or one class's glyph as a BMP file.
#include <iostream>

#include "designer.h"
#include "host/files.h"
#include "host/packages.h"

namespace designer {

int RunPalette(const TArgs& a) {
    AllowOptions(a, {"--glyph", "-o"});
    Expect(a, 0, "[--glyph CLASS -o FILE.bmp]");
    if (a.Has("--glyph") != a.Has("-o"))
        throw TUsageError("--glyph CLASS and -o FILE go together");
    if (!a.Has("--glyph")) {
        for (const host::TPalettePage& page : host::PalettePages()) {
            std::cout << page.Name << "\n";
            for (const host::TClassInfo* c : page.Classes)
                std::cout << "  " << c->ClassName << "\n";
        }
        return 0;
    }
    const String& name = a.Option("--glyph");
    for (const host::TPalettePage& page : host::PalettePages())
        for (const host::TClassInfo* c : page.Classes)
            if (host::UpperCase(c->ClassName) == host::UpperCase(name)) {
                const auto& glyph = host::PaletteGlyph(*c);
                if (glyph.empty())
                    throw TFailure(String("the package has no glyph for ") + c->ClassName);
                host::ReplaceFile(a.Option("-o"), glyph.data(), glyph.size());
                return 0;
            }
    throw TFailure("no class " + name + " on the palette");
}

}  // namespace designer
