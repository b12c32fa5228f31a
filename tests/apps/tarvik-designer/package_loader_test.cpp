// Loading the package library into a program that does not link it: the palette, the glyph, the
// refusal of the other build's package and unloading.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/packages.h"
#include "support.h"

using namespace host;

namespace {

// Each flavour has its own directory, and the other package is the one this host must refuse. With
// HostFlavour 5 the paths end in /lib/vcl5/libTarvik.so and /lib/vcl3/libTarvik.so; with any other
// value the second one is vcl5.
const String OwnPackage = TARVIK_BINARY_DIR "/lib/vcl" + std::to_string(HostFlavour) + "/libTarvik.so";
const String OtherPackage = TARVIK_BINARY_DIR "/lib/vcl" + std::to_string(HostFlavour == 5 ? 3 : 5) + "/libTarvik.so";

// Reads four bytes, lowest first. The top byte is cast before its shift because a plain byte
// promotes to int, where 0x80 << 24 would not fit. Nothing checks the range, so at + 3 must lie
// inside the vector.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

TEST(PackageLoader, LoadsItsOwnBuildsPackageAndUnloadsIt) {
    // The class must be unknown beforehand, or finding it later would not prove that loading the
    // package registered it.
    ASSERT_EQ(GetClass("TBarcode"), nullptr);
    {
        // The package lives only in this inner block, so the checks after the block see the state
        // its destructor leaves.
        TPackage package(OwnPackage);
        EXPECT_EQ(package.Flavour(), HostFlavour);
        EXPECT_NE(package.Description().find("1"), String::npos) << package.Description();
        ASSERT_EQ(PalettePages().size(), 1u);
        EXPECT_EQ(PalettePages()[0].Name, "Barcodes");
        ASSERT_EQ(PalettePages()[0].Classes.size(), 1u);
        const TClassInfo* cls = PalettePages()[0].Classes[0];
        EXPECT_STREQ(cls->ClassName, "TBarcode");
        ASSERT_EQ(package.Classes(), std::vector<const TClassInfo*>{cls});
        // Lookup by name ignores case: the lower-case spelling finds the same class record.
        EXPECT_EQ(GetClass("tbarcode"), cls);
        // The registered class makes working components.
        TComponent* c = cls->Create(nullptr);
        EXPECT_EQ(c->ClassName(), "TBarcode");
        EXPECT_NE(FindPropInfo(c->ClassInfo(), "Digits"), nullptr);
        // The component goes before the block ends, while the library that holds its class is
        // still loaded.
        delete c;
        // The glyph is the package's resource of that name.
        const TarvikResource* r = package.FindResource("TBARCODE");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(PaletteGlyph(*cls), std::vector<std::uint8_t>(r->Data, r->Data + r->Size));
    }
    EXPECT_TRUE(PalettePages().empty());
    EXPECT_EQ(GetClass("TBarcode"), nullptr);
}

TEST(PackageLoader, TheGlyphIsA24By24SixteenColourPictureOfASymbol) {
    TPackage package(OwnPackage);
    const std::vector<std::uint8_t> bmp = PaletteGlyph(*package.Classes().at(0));
    // 54 bytes of headers (14 + 40), 64 of palette (16 entries of 4) and 24 rows of 12 bytes make
    // 406. A row of 24 four-bit pixels is 12 bytes, already a multiple of 4, so it has no padding.
    // This is an ASSERT because the reads below index without checks.
    ASSERT_GE(bmp.size(), 54u + 64u + 12u * 24u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(U32(bmp, 2), bmp.size());
    EXPECT_EQ(U32(bmp, 14), 40u);                   // BITMAPINFOHEADER
    EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 18)), 24);
    EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 22)), 24);  // bottom-up
    EXPECT_EQ(U16(bmp, 26), 1);
    EXPECT_EQ(U16(bmp, 28), 4);
    EXPECT_EQ(U32(bmp, 30), 0u);                    // uncompressed
    // A colour count of 0 in the header means the full palette for the depth, 16 at 4 bits.
    const std::uint32_t colours = U32(bmp, 46) == 0 ? 16 : U32(bmp, 46);
    ASSERT_EQ(colours, 16u);
    // The standard 16-colour palette.
    const std::uint32_t standard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::uint32_t rgb[16];
    for (int i = 0; i < 16; ++i) {
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        // A palette entry is stored blue, green, red, unused, so the bytes are turned round to
        // compare as 0xRRGGBB.
        rgb[i] = static_cast<std::uint32_t>(bmp[at + 2]) << 16 | bmp[at + 1] << 8 | bmp[at];
        EXPECT_EQ(rgb[i], standard[i]) << "palette entry " << i;
    }
    const std::size_t offset = U32(bmp, 10);
    auto pixel = [&](int x, int y) {  // RGB, y from the top
        // The last picture row is stored first, hence 23 - y. Pixel (5, 0) is in the byte at
        // offset + 23 * 12 + 2, and being odd it takes the low half; even columns take the high
        // half.
        const std::uint8_t byte = bmp[offset + static_cast<std::size_t>(23 - y) * 12 + static_cast<std::size_t>(x / 2)];
        return rgb[x % 2 == 0 ? byte >> 4 : byte & 15];
    };
    const std::uint32_t white = 0xFFFFFF, black = 0, grey = 0x808080;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const std::uint32_t p = pixel(x, y);
            EXPECT_TRUE(p == white || p == black || p == grey) << x << "," << y;
            // Three white rows at the top, three below the symbol and a grey line at row 23 leave
            // only rows 3 to 19 for black.
            if (y < 3 || (y >= 20 && y <= 22)) {
                EXPECT_EQ(p, white) << x << "," << y;
            }
            if (y == 23) {
                EXPECT_EQ(p, grey) << x << "," << y;
            }
        }
    // Bars: the runs of black in a row across the bars.
    auto runs = [&](int y) {
        // Each run is a half-open pair of columns: black at 2, 3 and 5 gives {2, 4} and {5, 6}. A
        // pixel extends the last run when that run ends exactly at its column.
        std::vector<std::pair<int, int>> r;
        for (int x = 0; x < 24; ++x)
            if (pixel(x, y) == black) {
                if (!r.empty() && r.back().second == x)
                    r.back().second = x + 1;
                else
                    r.emplace_back(x, x + 1);
            }
        return r;
    };
    const auto bars = runs(4);
    ASSERT_GE(bars.size(), 8u);
    // Lowest row with black: only the two outer pairs of bars reach it.
    int lowest = 19;
    // Climbs from row 19, the last that may hold black, to the first row with any.
    while (lowest > 3 && runs(lowest).empty())
        --lowest;
    const auto outer = runs(lowest);
    ASSERT_EQ(outer.size(), 4u);
    EXPECT_EQ(outer[0], bars[0]);
    EXPECT_EQ(outer[1], bars[1]);
    EXPECT_EQ(outer[2], bars[bars.size() - 2]);
    EXPECT_EQ(outer[3], bars[bars.size() - 1]);
    // Below the middle bars, between the outer pairs: a line of four digits of about 3 by 5.
    const int left = outer[1].second, right = outer[2].first;
    int middleBottom = 4;
    for (int y = 4; y < lowest; ++y) {
        const auto r = runs(y);
        // Keeps the last row that still has as many runs as row 4, which is where the middle bars
        // end; the digits are looked for below it.
        if (r.size() == bars.size())
            middleBottom = y;
    }
    // The start values lie outside the picture, so the first black pixel replaces both. With no
    // black at all the width would come out as -24 and fail the check.
    int rows = 0, first = 24, last = -1, pixels = 0;
    for (int y = middleBottom + 1; y <= lowest; ++y) {
        bool any = false;
        for (int x = left; x < right; ++x)
            if (pixel(x, y) == black) {
                any = true;
                ++pixels;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        rows += any;
    }
    // A digit height of five rows, with one row of tolerance either way.
    EXPECT_GE(rows, 4);
    EXPECT_LE(rows, 6);
    EXPECT_GE(last - first + 1, 4 * 3);  // four digits of about three columns
    EXPECT_GE(pixels, 4 * 7);            // a digit has at least the pixels of a "1"
    // 56 pixels at most, where four solid 3 by 5 blocks would have 60.
    EXPECT_LE(pixels, 4 * 14);
}

TEST(PackageLoader, RefusesTheOtherBuildsPackageWithoutRegisteringAnything) {
    try {
        TPackage package(OtherPackage);
        ADD_FAILURE() << "the other build's package was loaded";
    } catch (const EPackageError& e) {
        const String m = e.Message();
        EXPECT_NE(m.find(OtherPackage), String::npos) << m;
        // The message names the flavour the refused package was built for, not the host's own: a
        // flavour 5 host expects "older host (flavour 3)".
        EXPECT_NE(m.find(HostFlavour == 5 ? "older host (flavour 3)" : "newer host (flavour 5)"), String::npos) << m;
    }
    EXPECT_TRUE(PalettePages().empty());
    EXPECT_EQ(GetClass("TBarcode"), nullptr);
    // The right one still loads afterwards.
    TPackage package(OwnPackage);
    // Exactly one page also shows that the refused load left nothing behind.
    EXPECT_EQ(PalettePages().size(), 1u);
}

TEST(PackageLoader, RefusesFilesThatAreNoPackages) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "text.so", "not a library\n");
    // A real shared library that is not a package, so it has to be refused for a different reason
    // than the missing file and the text file.
    const String host = TARVIK_BINARY_DIR "/lib/libtarvik-host" + std::to_string(HostFlavour) + ".so";
    struct Case {
        String Path;
        const char* Says;
    } cases[] = {
        {dir / "missing.so", "Cannot load the package"},
        {dir / "text.so", "Cannot load the package"},
        {host, "is not a package library"},
        {"", "No package"},
    };
    for (const Case& c : cases) {
        try {
            TPackage package(c.Path);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "loaded " << c.Path;
        } catch (const EPackageError& e) {
            EXPECT_NE(e.Message().find(c.Says), String::npos) << e.Message();
        }
    }
    EXPECT_TRUE(PalettePages().empty());
}
