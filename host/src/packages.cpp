#include "host/packages.h"

#include <algorithm>

namespace host {

namespace {

std::vector<TPalettePage>& Pages() {
    static std::vector<TPalettePage> pages;
    return pages;
}

}  // namespace

void RegisterComponents(const String& page, const std::vector<const TClassInfo*>& classes) {
    if (page.empty())
        throw EPackageError("A palette page needs a name");
    auto& pages = Pages();
    auto it = std::find_if(pages.begin(), pages.end(), [&](const TPalettePage& p) { return p.Name == page; });
    if (it == pages.end()) {
        pages.push_back(TPalettePage{page, {}});
        it = pages.end() - 1;
    }
    for (const TClassInfo* c : classes) {
        if (c == nullptr || c->Create == nullptr)
            throw EPackageError("Only component classes can be put on the palette");
        if (std::find(it->Classes.begin(), it->Classes.end(), c) == it->Classes.end())
            it->Classes.push_back(c);
        RegisterClass(*c);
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
}

}  // namespace host
