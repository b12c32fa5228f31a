// Lengths with their units, and files made by module width: a PNG or BMP at whole pixels a module
// of --dpi with the resolution recorded (read back by ImageMagick), an SVG sized in millimetres
// (rendered by rsvg-convert and read by zbar).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

RunResult Tarvik(const std::string& args, const std::string& program = "tarvik") {
    return testing_support::RunProgram(program, args);
}

std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

TEST(Lengths, EveryLengthTakesItsUnitAndABareNumberIsInUnit) {
    TempDir dir;
    const std::string out = " -o " + Quote(dir / "x.pdf") + " 123";
    // A barcode past the page's edge is refused with its place and size in --unit: that shows
    // what each length was taken as.
    struct Case {
        const char* Options;
        int Status;
        const char* Says;
    } cases[] = {
        {"--at 200mm,10mm --size 2x1", 2, "the barcode at 20,1 of 2 x 1 cm does not fit"},
        {"--at 7.5in,1cm --size 2x1", 2, "the barcode at 19.05,1 of 2 x 1 cm does not fit"},
        {"--at 7.5inch,1cm --size 1.5INx10mm", 2, "the barcode at 19.05,1 of 3.81 x 1 cm does not fit"},
        {"--unit mm --at 1in,1cm --size 300x1", 2, "the barcode at 25.4,10 of 300 x 1 mm does not fit"},
        {"--unit inch --at 0,0 --size 254mmx2.54cm", 2, "the barcode at 0,0 of 10 x 1 inch does not fit"},
        {"--at 20mm,30mm --size 70mmx20mm", 0, ""},
        // The errors name the option and the value.
        {"--at 2qq,1", 2, "--at: '2qq,1': 'qq' is not a unit (mm, cm, in or inch)"},
        {"--at 1,1 --size 70x37mm", 2,
         "--size: '70x37mm' gives a unit to one of its lengths only: give it to both (70mmx37mm)"},
        {"--at 1,1 --size 70mmx37", 2, "give it to both (70mmx37mm)"},
        {"--at mm,1", 2, "--at: 'mm' is not a number"},
        {"--at -2mm,1", 2, "--at: '-2mm,1' has a negative value"},
        {"--at 1e5mm,1", 2, "--at: 1e5 is out of range (0 to 10000)"},
        {"--at 0x1p2mm,1", 2, "--at: '0x1p2mm' is not a number"},
        {"--at 1,1 --module 0in", 2, "--module: '0in' is no width"},
        {"--at 200mm,1", 2, "--at: '200mm,1' gives a unit to one of its lengths only: give it to both (200mm,1mm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        const RunResult r = Tarvik(std::string("print ") + c.Options + out);
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
    }
    // The sheet's lengths as well.
    WriteFile(dir / "one.txt", "12\n");
    const RunResult sheet =
        Tarvik("print --batch " + Quote(dir / "one.txt") + " --sheet 3x1 --label 80mmx2in -o " + Quote(dir / "s.pdf"));
    EXPECT_EQ(sheet.Status, 2) << sheet.Out;
    EXPECT_NE(sheet.Out.find("3 x 1 labels of 8 x 5.08 cm"), std::string::npos) << sheet.Out;
}

TEST(ModuleFiles, RasterFilesHaveWholePixelsAModuleAndRecordTheirResolution) {
    TempDir dir;
    // 0.33 mm at 300 dpi is 3.9 pixels: 4 of them, 0.339 mm. EAN-13 with its caption is 123
    // columns, and its nominal height with the caption 78.6 modules: 79 rows.
    // The older build's command line has the same options.
    for (const std::string program : {"tarvik3", "tarvik"}) {
        for (const char* ext : {"png", "bmp"}) {
            SCOPED_TRACE(program + " " + ext);
            const std::string file = dir / (std::string("ean.") + ext);
            const RunResult r = Tarvik(
                "save --type ean13 --caption --module 0.33mm --dpi 300 -o " + Quote(file) + " 400638133393", program);
            ASSERT_EQ(r.Status, 0) << r.Out;
            EXPECT_NE(r.Out.find("--module 0.33mm: 4 px at 300 dpi = 0.339 mm"), std::string::npos) << r.Out;
            EXPECT_EQ(RunCommand("identify -units PixelsPerInch -format '%w %h %x %y' " + Quote(file)).Out,
                      "492 316 300 300");
            EXPECT_EQ(Zbar(file), "EAN-13:4006381333931");
        }
    }
    // The BMP's pixels a metre, as its header holds them.
    const std::vector<unsigned char> bmp = ReadFile(dir / "ean.bmp");
    ASSERT_GT(bmp.size(), 54U);
    EXPECT_EQ(Le32(bmp, 38), 11811U);
    EXPECT_EQ(Le32(bmp, 42), 11811U);

    // --dpi alone records the resolution and keeps the picture's own size.
    ASSERT_EQ(Tarvik("save --dpi 600 -o " + Quote(dir / "plain.png") + " 1234").Status, 0);
    ASSERT_EQ(Tarvik("save -o " + Quote(dir / "same.png") + " 1234").Status, 0);
    EXPECT_EQ(RunCommand("identify -units PixelsPerInch -format '%w %h %x' " + Quote(dir / "plain.png")).Out,
              RunCommand("identify -format '%w %h ' " + Quote(dir / "same.png")).Out + "600");

    struct Case {
        const char* Options;
        const char* Says;
    } refused[] = {
        {"--module 0.33mm -o x.png", "--module: a PNG file has whole pixels a module: give --dpi N"},
        {"--module 0.33mm -o x.bmp", "--module: a BMP file has whole pixels a module: give --dpi N"},
        {"--module 0.33mm --dpi 300 --scale 2 -o x.png", "--module and --scale both give the pixels of a module"},
        {"--module 5mm --dpi 1200 -o x.png", "--module: 5mm is 236 pixels at 1200 dpi, more than the 100"},
        {"--dpi 300 -o x.svg", "--dpi: an SVG file records no resolution"},
        {"--dpi 0 -o x.png", "--dpi: 0 is out of range"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Options);
        const RunResult r = RunCommand("cd " + Quote(dir.Path().string()) + " && env -u DISPLAY " +
                                           Quote(BinDir() + "/tarvik") + " save " + c.Options + " 400638133393",
                                       true);
        EXPECT_EQ(r.Status, 2) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
    }
}

TEST(ModuleFiles, AnSvgIsSizedInMillimetres) {
    TempDir dir;
    const std::string svg = dir / "ean.svg";
    const RunResult r = Tarvik("save --type ean13 --caption --module 0.33mm -o " + Quote(svg) + " 400638133393");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out.find("px at"), std::string::npos) << "nothing made whole: " << r.Out;
    const std::vector<unsigned char> bytes = ReadFile(svg);
    const std::string text(bytes.begin(), bytes.end());
    // 123 columns and 79 rows of 0.33 mm; the drawing stays in the picture's pixels.
    EXPECT_NE(text.find("width=\"40.5900mm\" height=\"26.0700mm\" viewBox=\"0 0 123 79\""), std::string::npos)
        << text.substr(0, 300);
    // rsvg-convert at 600 dpi makes it 40.59 mm wide: 959 pixels, and zbar reads it.
    const std::string png = dir / "ean.png";
    ASSERT_EQ(RunCommand("rsvg-convert -d 600 -p 600 " + Quote(svg) + " -o " + Quote(png)).Status, 0);
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(png)).Out, "959 616");
    EXPECT_EQ(Zbar(png), "EAN-13:4006381333931");
}

TEST(ModuleFiles, ABatchMakesEachLineAsASaveOfItAlone) {
    TempDir dir;
    // Code 39's nominal height follows its width: each line's picture has its own rows, the
    // longer line first so that the shorter one comes after a taller picture.
    WriteFile(dir / "lines.txt", "LONGER-CONTENT-123\nA1\n");
    const std::string options = " --type code39 --caption --module 0.25mm --dpi 203 ";
    const RunResult batch =
        Tarvik("save --batch " + Quote(dir / "lines.txt") + options + "-o " + Quote(dir / "line-{n}.png"));
    ASSERT_EQ(batch.Status, 0) << batch.Out;
    const char* const lines[] = {"LONGER-CONTENT-123", "A1"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string alone = dir / ("alone-" + std::to_string(i + 1) + ".png");
        ASSERT_EQ(Tarvik("save" + options + "-o " + Quote(alone) + " " + lines[i]).Status, 0);
        EXPECT_EQ(ReadFile(dir / ("line-" + std::to_string(i + 1) + ".png")), ReadFile(alone));
        EXPECT_EQ(Zbar(alone), std::string("CODE-39:") + lines[i]);
    }
}
