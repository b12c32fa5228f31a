// The package library as a loader sees it: its C symbols, its glyph and its Register.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Barcode.h"
#include "host/packages.h"
#include "support.h"

using namespace host;

namespace {

struct Package {
    void* Handle = dlopen(TARVIK_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Package() {
        if (Handle != nullptr)
            dlclose(Handle);
    }
    template <class T>
    T* Symbol(const char* name) const {
        return static_cast<T*>(dlsym(Handle, name));
    }
};

}  // namespace

TEST(Package, ExportsItsSymbols) {
    Package p;
    ASSERT_NE(p.Handle, nullptr) << dlerror();
    auto* flavour = p.Symbol<const int>("TarvikPackageFlavour");
    ASSERT_NE(flavour, nullptr);
    EXPECT_EQ(*flavour, TARVIK_VCL);
    auto* description = p.Symbol<const char* const>("TarvikPackageDescription");
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(*description, TARVIK_VCL >= 5 ? "Barcode 1,1" : "Barcode v1.1");
    // The tables: a length byte, then the characters.
    struct {
        const char* Name;
        std::size_t Entry, Count;
        const char* Row0;
    } tables[] = {{"ITF", 6, 10, "00110"},
                  {"C39", 16, 44, "BEBEEEBBBEBBBEB"},
                  {"EANA", 8, 10, "EEEBBEB"},
                  {"EANB", 8, 10, "EBEEBBB"},
                  {"EANC", 8, 10, "BBBEEBE"}};
    for (const auto& t : tables) {
        auto* bytes = p.Symbol<const unsigned char>(t.Name);
        ASSERT_NE(bytes, nullptr) << t.Name;
        EXPECT_EQ(bytes[0], std::strlen(t.Row0)) << t.Name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, bytes[0]), t.Row0) << t.Name;
        // The last entry is in place too: rows are Entry bytes apart.
        const unsigned char* last = bytes + (t.Count - 1) * t.Entry;
        EXPECT_EQ(last[0], t.Entry - 1) << t.Name;
    }
    EXPECT_NE(p.Symbol<void>("Register"), nullptr);
}

TEST(Package, CarriesThePaletteGlyph) {
    Package p;
    auto* resources = p.Symbol<const TarvikResource>("TarvikPackageResources");
    ASSERT_NE(resources, nullptr);
    const TarvikResource* glyph = nullptr;
    for (const TarvikResource* r = resources; r->Name != nullptr; ++r)
        if (std::string(r->Name) == "TBARCODE")
            glyph = r;
    ASSERT_NE(glyph, nullptr);
    const std::uint8_t* d = glyph->Data;
    ASSERT_GE(glyph->Size, 54u + 64 + 24 * 12);
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[18] | d[19] << 8, 24);  // width
    EXPECT_EQ(d[22] | d[23] << 8, 24);  // height
    EXPECT_EQ(d[28], 4);                 // bits per pixel
    EXPECT_EQ(d[30], 0);                 // uncompressed
    // Other programs read it, and it looks as described: white top rows, a grey bottom row,
    // black bars in between.
    testing_support::TempDir dir;
    const std::string file = dir / "glyph.bmp";
    testing_support::WriteFile(file, std::string(reinterpret_cast<const char*>(d), glyph->Size));
    auto r = testing_support::RunCommand("identify -format '%w %h %z' " + testing_support::Quote(file));
    EXPECT_EQ(r.Out, "24 24 4");
    TBitmap b;
    b.LoadFromFile(file);
    for (int x = 0; x < 24; ++x) {
        for (int y : {0, 1, 2, 20, 21, 22})
            EXPECT_EQ(b.Pixel(x, y), clWhite) << x << "," << y;
        EXPECT_EQ(b.Pixel(x, 23), clGray) << x;
    }
    int black = 0;
    for (int y = 3; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            black += b.Pixel(x, y) == clBlack;
    EXPECT_GT(black, 100);
    // The outer bars reach further down than the middle ones.
    EXPECT_EQ(b.Pixel(0, 19), clBlack);
    EXPECT_EQ(b.Pixel(23, 19), clBlack);
    EXPECT_EQ(b.Pixel(10, 13), clWhite);
}

TEST(Package, RegisterPutsTheControlOnItsPage) {
    Package p;
    auto* reg = reinterpret_cast<void (*)()>(p.Symbol<void>("Register"));
    ASSERT_NE(reg, nullptr);
    ClearPalette();
    reg();
    ASSERT_EQ(PalettePages().size(), 1u);
    EXPECT_EQ(PalettePages()[0].Name, "Barcodes");
    ASSERT_EQ(PalettePages()[0].Classes.size(), 1u);
    EXPECT_STREQ(PalettePages()[0].Classes[0]->ClassName, "TBarcode");
    ClearPalette();
}
