// A program that draws only with the built-in face never loads the FreeType module, nor
// fontconfig or FreeType themselves. Each test needs a process of its own that no other test has
// used, so they live apart from the other text tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/graphics.h"
#include "host/text.h"
#include "support.h"

using namespace host;

namespace {

// True when a shared object whose path contains `name` is mapped into this process.
bool Mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

void ExpectNoSystemFonts() {
    EXPECT_FALSE(text::SystemFontsLoaded());
    EXPECT_FALSE(Mapped("libtarvik-freetype"));
    EXPECT_FALSE(Mapped("libfreetype"));
    EXPECT_FALSE(Mapped("libfontconfig"));
}

}  // namespace

TEST(TextStartup, TheBuiltinFaceLoadsNoSystemFontLibrary) {
    ASSERT_TRUE(Mapped("libtarvik-host5"));  // the maps are read correctly
    ExpectNoSystemFonts();

    TBitmap bitmap;
    bitmap.SetSize(120, 40);
    TCanvas& canvas = bitmap.Canvas();
    canvas.TextOut(0, 0, "5901234123457");
    EXPECT_EQ(canvas.TextWidth("0123456789"), 60);
    canvas.Font().SetName("TARVIK sans");
    canvas.Font().SetStyle(fsBold | fsItalic);
    canvas.Font().SetHeight(-30);
    canvas.TextOut(0, 0, "42");
    text::GetFace(text::TFaceRequest{"", 0, 0, 96})->TextWidth("an empty name is the built-in face");
    ExpectNoSystemFonts();
}

TEST(TextStartup, AModuleThatCannotBeLoadedFallsBackToTheBuiltinFace) {
    testing_support::TempDir empty;
    ASSERT_EQ(setenv("TARVIK_MODULE_DIR", empty.Path().c_str(), 1), 0);
    auto face = text::GetFace(text::TFaceRequest{"DejaVu Sans", -22, 0, 96});
    auto builtin = text::BuiltinFace(text::TFaceRequest{DefaultFontName, -22, 0, 96});
    EXPECT_EQ(face->TextHeight(), builtin->TextHeight());
    EXPECT_EQ(face->TextWidth("0123456789"), 120);
    TCoverage a, b;
    face->Render("Quick fox", a);
    builtin->Render("Quick fox", b);
    EXPECT_EQ(a.Alpha, b.Alpha);
    unsetenv("TARVIK_MODULE_DIR");
    ExpectNoSystemFonts();
}
