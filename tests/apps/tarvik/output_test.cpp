// The files `tarvik save` writes, read back by other programs: ImageMagick, rsvg-convert and the
// two scanners; the quiet zone measured in modules; the notes, --strict and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "Barcode.h"
#include "host/text.h"
#include "support.h"

using namespace testing_support;
using namespace barcode;

namespace {

RunResult Tarvik(const std::string& args) { return RunCommand("bash -c " + Quote(Quote(BinDir() + "/tarvik") + " " + args), true); }

// The number of pixels that differ between two pictures, as ImageMagick counts them; -1 when
// it cannot compare them (a different size, a file it cannot read).
long Differing(const std::string& a, const std::string& b) {
    RunResult r = RunCommand("compare -metric AE " + Quote(a) + " " + Quote(b) + " null: 2>&1");
    if (r.Status > 1 || r.Out.empty() || !std::isdigit(static_cast<unsigned char>(r.Out[0])))
        return -1;
    return std::stol(r.Out);
}

std::string Size(const std::string& picture) { return RunCommand("identify -format '%w %h' " + Quote(picture)).Out; }

std::unique_ptr<host::TBitmap> Load(const std::string& bmp) {
    auto b = std::make_unique<host::TBitmap>();
    b->LoadFromFile(bmp);
    return b;
}

bool Dark(const host::TBitmap& b, int x, int y) { return (host::ColorToRGB(b.Pixel(x, y)) & 0xFF) < 128; }

struct Symbol {
    const char* Args;
    TBarcodeType Type;
    const char* Zbar;
    const char* Zxing;
    const char* ZxingFormat;
};

const Symbol Symbols[] = {
    {"--type ean13 590123412345", btEAN13, "EAN-13:5901234123457", "5901234123457", "EAN13"},
    {"--type ean8 9638507", btEAN8, "EAN-8:96385074", "96385074", "EAN8"},
    {"--type itf 0123456789", btInterleaved2of5, "I2/5:0123456789", "0123456789", "ITF"},
    {"--type code39 TARVIK-39", btCode39, "CODE-39:TARVIK-39", "TARVIK-39", "Code39"},
};

// The module string of a content as the control makes it.
std::string Modules(const std::string& args) {
    RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " encode " + args + " 2>/dev/null");
    auto at = r.Out.find("\"modules\":\"");
    return at == std::string::npos ? "" : r.Out.substr(at + 11, r.Out.find('"', at + 11) - at - 11);
}

}  // namespace

// PNG holds the BMP's pixels; SVG, rendered by rsvg-convert and by ImageMagick, is the BMP's
// picture: exactly without a caption, and with one exactly everywhere above the caption's text.
TEST(Output, FormatsReadBackByOtherPrograms) {
    TempDir dir;
    struct Case {
        const char* Args;
        bool Caption;
    } cases[] = {
        {"--type ean13 590123412345", false},
        {"--type ean8 9638507 --scale 3 --quiet-zone", false},
        {"--type code39 --bar-color navy --background-color '#ffe4c4' A-1", false},
        {"--height 33 --scale 2 12", false},
        {"--type ean13 --caption 590123412345", true},
        {"--type ean8 --caption --quiet-zone 9638507", true},
        {"--caption --font 'DejaVu Sans' --font-size 9 --height 80 00123456", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const std::string base = dir / std::to_string(n++);
        for (const char* ext : {".bmp", ".png", ".svg"})
            ASSERT_EQ(Tarvik(std::string("save ") + c.Args + " -o " + Quote(base + ext)).Status, 0);
        EXPECT_EQ(RunCommand("file -b " + Quote(base + ".png")).Out.rfind("PNG image data", 0), 0u);
        EXPECT_EQ(Differing(base + ".png", base + ".bmp"), 0);

        ASSERT_EQ(RunCommand("rsvg-convert " + Quote(base + ".svg") + " -o " + Quote(base + ".rsvg.png")).Status, 0);
        ASSERT_EQ(RunCommand("convert " + Quote(base + ".svg") + " " + Quote(base + ".im.png")).Status, 0);
        const std::string size = Size(base + ".bmp");
        EXPECT_EQ(Size(base + ".rsvg.png"), size);
        EXPECT_EQ(Size(base + ".im.png"), size);
        if (!c.Caption) {
            EXPECT_EQ(Differing(base + ".rsvg.png", base + ".bmp"), 0);
            EXPECT_EQ(Differing(base + ".im.png", base + ".bmp"), 0);
            continue;
        }
        // Text rasterisers differ: the rows of the text cells are compared with a tolerance,
        // everything above them exactly.
        const std::vector<unsigned char> bytes = ReadFile(base + ".svg");
        const std::string svg(bytes.begin(), bytes.end());
        EXPECT_NE(svg.find("<text "), std::string::npos);
        host::TFont font;
        const bool dejavu = std::string(c.Args).find("DejaVu") != std::string::npos;
        if (dejavu) {
            font.SetName("DejaVu Sans");
            font.SetSize(9);
            EXPECT_NE(svg.find("font-family=\"'DejaVu Sans', sans-serif\" font-size=\"12\""), std::string::npos) << svg;
        }
        const int th = host::text::GetFace(font)->TextHeight();
        const int w = std::stoi(size), h = std::stoi(size.substr(size.find(' ') + 1));
        const std::string crop = " -crop " + std::to_string(w) + "x" + std::to_string(h - th) + "+0+0 +repage ";
        for (const char* rendered : {".rsvg.png", ".im.png"}) {
            RunCommand("convert " + Quote(base + rendered) + crop + Quote(base + rendered + ".top.png"));
            RunCommand("convert " + Quote(base + ".bmp") + crop + Quote(base + ".top.png"));
            EXPECT_EQ(Differing(base + rendered + ".top.png", base + ".top.png"), 0) << rendered;
            const long all = Differing(base + rendered, base + ".bmp");
            EXPECT_GE(all, 0);
            EXPECT_LT(all, w * th / 3) << rendered << ": the caption's text is not where the picture has it";
        }
    }
}

// SVG with font names that are no XML text as they stand (a Latin-1 byte, a control character)
// is a document that xmllint and rsvg-convert read.
TEST(Output, SvgWithAnyFontNameIsReadByOtherPrograms) {
    TempDir dir;
    for (const char* font : {"$'caf\\xe9'", "$'De\\x01ja'", "$'Sans\\x1b[31m'", "\"O'Neil <&>\\\\\""}) {
        SCOPED_TRACE(font);
        const std::string svg = dir / "f.svg";
        ASSERT_EQ(Tarvik(std::string("save --caption --font ") + font + " -o " + Quote(svg) + " 0123456789").Status, 0);
        RunResult lint = RunCommand("xmllint --noout " + Quote(svg), true);
        EXPECT_EQ(lint.Status, 0) << lint.Out;
        RunResult render = RunCommand("rsvg-convert " + Quote(svg) + " -o " + Quote(dir / "f.png"), true);
        EXPECT_EQ(render.Status, 0) << render.Out;
        EXPECT_EQ(Zbar(dir / "f.png"), "I2/5:0123456789");
    }
}

// A plain BMP is the control's SaveBarcode file, byte for byte, and `-o -` writes the same bytes
// to standard output.
TEST(Output, BmpIsSaveBarcodesFileAndDashIsStandardOutput) {
    TempDir dir;
    TBarcode b(nullptr);
    b.SetDigits("590123412345");
    b.SetBarcodeType(btEAN13);
    b.SetBarCaption(true);
    ASSERT_TRUE(b.SaveBarcode(dir / "library.bmp"));
    ASSERT_EQ(Tarvik("save --type ean13 --caption -o " + Quote(dir / "cli.bmp") + " 590123412345").Status, 0);
    EXPECT_EQ(ReadFile(dir / "cli.bmp"), ReadFile(dir / "library.bmp"));
    for (const char* format : {"bmp", "png", "svg"}) {
        ASSERT_EQ(Tarvik(std::string("save --format ") + format + " -o - 12 > " + Quote(dir / "out")).Status, 0);
        ASSERT_EQ(Tarvik(std::string("save -o ") + Quote(dir / (std::string("f.") + format)) + " 12").Status, 0);
        EXPECT_EQ(ReadFile(dir / "out"), ReadFile(dir / (std::string("f.") + format))) << format;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    // --format wins over the extension.
    ASSERT_EQ(Tarvik("save --format png -o " + Quote(dir / "really-png.bmp") + " 12").Status, 0);
    EXPECT_EQ(RunCommand("file -b " + Quote(dir / "really-png.bmp")).Out.rfind("PNG image data", 0), 0u);
}

// The quiet zone is added outside the control's picture, caption margin or not: its widths are
// the symbology's, in modules, at every scale.
TEST(Output, QuietZoneWidthsInModules) {
    TempDir dir;
    const int expected[][2] = {{11, 7}, {7, 7}, {10, 10}, {10, 10}};
    int i = 0;
    for (const Symbol& s : Symbols) {
        SCOPED_TRACE(s.Args);
        const int left = expected[i][0], right = expected[i][1];
        ++i;
        const int modules = static_cast<int>(Modules(s.Args).size());
        ASSERT_GT(modules, 0);
        for (int scale : {1, 3}) {
            const std::string file = dir / "q.bmp";
            ASSERT_EQ(Tarvik(std::string("save --quiet-zone --scale ") + std::to_string(scale) + " " + s.Args + " -o " + Quote(file)).Status, 0);
            const auto picture = Load(file);
            const host::TBitmap& b = *picture;
            ASSERT_EQ(b.Width(), (modules + left + right) * scale);
            int first = 0, last = b.Width() - 1;
            while (first < b.Width() && !Dark(b, first, 0))
                ++first;
            while (last >= 0 && !Dark(b, last, 0))
                --last;
            EXPECT_EQ(first, left * scale);
            EXPECT_EQ(b.Width() - 1 - last, right * scale);
            // Every row of the zone is background.
            for (int y = 0; y < b.Height(); y += 7)
                EXPECT_FALSE(Dark(b, first - 1, y));
        }
        // With the caption: the picture with its 14-module margins, and the zone outside them.
        ASSERT_EQ(Tarvik(std::string("save --caption --quiet-zone --scale 2 ") + s.Args + " -o " + Quote(dir / "c.bmp")).Status, 0);
        EXPECT_EQ(Load(dir / "c.bmp")->Width(), (modules + 28 + left + right) * 2);
    }
}

// Every symbology read by both scanners from --scale 2 --quiet-zone files without a caption, and
// from SVG at --scale 3 rendered by rsvg-convert.
TEST(Output, ScannersReadScaledFilesWithTheQuietZone) {
    TempDir dir;
    for (const Symbol& s : Symbols) {
        SCOPED_TRACE(s.Args);
        const std::string png = dir / "s.png", svg = dir / "s.svg", rendered = dir / "svg.png";
        ASSERT_EQ(Tarvik(std::string("save --scale 2 --quiet-zone ") + s.Args + " -o " + Quote(png)).Status, 0);
        EXPECT_EQ(Zbar(png), s.Zbar);
        EXPECT_EQ(Zxing(png, s.ZxingFormat), s.Zxing);
        ASSERT_EQ(Tarvik(std::string("save --scale 3 --quiet-zone ") + s.Args + " -o " + Quote(svg)).Status, 0);
        ASSERT_EQ(RunCommand("rsvg-convert " + Quote(svg) + " -o " + Quote(rendered)).Status, 0);
        EXPECT_EQ(Zbar(rendered), s.Zbar);
    }
}

// One table: arguments, exit code, what standard error says, whether the file exists after.
TEST(Output, NotesStrictAndExitCodes) {
    TempDir dir;
    const std::string f = dir / "x.png";
    const std::string o = " -o " + Quote(f);
    struct Case {
        std::string Args;
        int Status;
        const char* Says;
        bool Written;
    } cases[] = {
        // A character left out is exit 2, with or without --type; --correct takes the control's own.
        {"save --type code39" + o + " 'A<B~'", 2, "cannot be encoded as btCode39 without losing characters: Code 39 has no pattern for '<' '~'", false},
        {"save --type code39 --correct" + o + " 'A<B~'", 0, "Code 39 has no pattern for '<' '~'; skipped", true},
        {"save --strict --type code39" + o + " 'A<B'", 2, "Code 39 has no pattern for '<'", false},
        {"save" + o + " 12345", 0, "a zero is put in front of '12345'", true},
        {"save --strict" + o + " 12345", 2, "--strict: 1 note; nothing written", false},
        {"save" + o + " 012", 0, "the leading zero of '012' is dropped", true},
        {"save" + o + " $'A\\xe9'", 2, "bytes outside ASCII (\\xE9)", false},
        {"save --correct" + o + " $'A\\xe9'", 0, "bytes outside ASCII (\\xE9)", true},
        {"save --strict" + o + " $'A\\xe9'", 2, "bytes outside ASCII", false},
        {"save --type code39" + o + " abc", 0, "no lower-case letters: 'abc' is encoded as 'ABC'", true},
        // The symbology given is the one printed; --correct lets the control switch it.
        {"save --type ean13" + o + " 12345", 2,
         "the content '12345' cannot be encoded as btEAN13: EAN-13 takes 12 digits (--correct encodes it as btInterleaved2of5)", false},
        {"save --type ean13 --correct" + o + " 12345", 0, "cannot be encoded as btEAN13; encoded as btInterleaved2of5", true},
        {"save --type ean13 --strict" + o + " 12345", 2, "cannot be encoded as btEAN13", false},
        {"save --type ean13 --strict" + o + " 5901234123457", 0, "", true},
        {"save --type ean13" + o + " 5901234123458", 2, "the check digit of 590123412345 is 7, not 8", false},
        {"save --type ean8 --strict" + o + " 96385074", 0, "", true},
        {"save --type ean8" + o + " 96385070", 2, "the check digit of 9638507 is 4, not 0", false},
        {"save --height 0" + o + " 12", 2, "--height: 0 is out of range", false},
        {"save --height -3" + o + " 12", 2, "out of range", false},
        {"save" + o + " ''", 2, "the content is empty", false},
        {"save --type code39" + o + " '<>'", 2, "nothing of the content '<>' can be encoded as Code 39", false},
        {"save" + o + " $'\\xe9'", 2, "can be encoded as Code 39", false},
        {"save -o " + Quote(dir / "x.gif") + " 12", 2, "known: bmp, png, svg", false},
        {"save --format tiff" + o + " 12", 2, "--format: unknown format 'tiff' (one of bmp, png, svg)", false},
        {"save --scale 0" + o + " 12", 2, "--scale: 0 is out of range (1 to 100)", false},
        {"save --scale 101" + o + " 12", 2, "out of range", false},
        {"save --scale 100 --height 32767" + o + " 12", 2, "past the bound", false},
        {"save --scale 100 --quiet-zone --type ean13 --no-rescale-ean --height 600" + o + " 590123412345", 2, "11300 x 60000 pixels", false},
        // A caption font that leaves the bars no rows, or whose digits cover the guard bars.
        {"save --caption --font-size 50" + o + " 12", 2,
         "the caption is 79 pixels high and the picture 70: the bars keep no row of their own above the caption; the "
         "picture needs at least 86 rows",
         false},
        {"save --caption --font-size 50 --height 86" + o + " 12", 0, "", true},
        {"save --type code39 --caption --height 19" + o + " H80V", 2, "the picture needs at least 20 rows", false},
        {"save --type ean13 --caption --font 'DejaVu Sans' --font-size 9" + o + " 590123412345", 2,
         "'901234' is 48 pixels wide in this font and 43 columns lie between the guard bars beside it: it would be "
         "drawn over the guard bars",
         false},
        {"save --type ean8 --caption --font 'DejaVu Sans' --font-size 9" + o + " 9638507", 2,
         "would be drawn over the guard bars", false},
        {"save --type ean13 --font 'DejaVu Sans' --font-size 9" + o + " 590123412345", 0, "", true},
        {"save -o a.png" + o + " 12", 2, "-o is given twice", false},
        {"save --type ean13 --type itf" + o + " 12", 2, "--type is given twice", false},
        {"save --bar-color 0x0000FF" + o + " 12", 2, "write #RRGGBB for red-green-blue as on the web, or $00BBGGRR", false},
        {"save --bar-color '#12345'" + o + " 12", 2, "six or three hexadecimal digits", false},
        {"save --bar-color rebeccapurple" + o + " 12", 0, "", true},
        {"save -o " + Quote(dir / "missing/x.png") + " 12", 1, "No such file or directory", false},
        {"save -o " + Quote(dir.operator/("")) + " 12", 1, ": a directory", false},
        {"save --format svg -o /dev/full 12", 1, "cannot write /dev/full: a character device", false},
        {"encode --strict 12345", 2, "a zero is put in front", false},
        // The control's own picture past the host's bound, before any file: a bad value too.
        {"save --height 32767" + o + " " + std::string(3000, '1'), 2, "27009 by 32767 pixels is larger than the host makes", false},
        {"encode --height 32767 " + std::string(3000, '1'), 2, "at most 65535 pixels on a side and 268435456 pixels in all", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        std::filesystem::remove(f);
        RunResult r = Tarvik(c.Args);
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
        if (c.Says[0] == '\0' && c.Status == 0) {
            EXPECT_EQ(r.Out, "") << "a note where nothing changed";
        }
        EXPECT_EQ(std::filesystem::exists(f), c.Written);
    }
    // The message of a failed write names the file and the system's reason.
    RunResult r = Tarvik("save -o " + Quote(dir / "missing/x.png") + " 12");
    EXPECT_NE(r.Out.find("cannot write " + (dir / "missing/x.png") + ": No such file or directory"), std::string::npos) << r.Out;
}

// A full EAN number with its right check digit is the symbol of the digits before it.
TEST(Output, AFullEanNumberIsTheSymbolOfItsDigits) {
    TempDir dir;
    ASSERT_EQ(Tarvik("save --type ean13 --caption -o " + Quote(dir / "13.bmp") + " 5901234123457").Status, 0);
    ASSERT_EQ(Tarvik("save --type ean13 --caption -o " + Quote(dir / "12.bmp") + " 590123412345").Status, 0);
    EXPECT_EQ(ReadFile(dir / "13.bmp"), ReadFile(dir / "12.bmp"));
    RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " encode --type ean8 96385074");
    EXPECT_NE(r.Out.find("\"type\":\"btEAN8\",\"digits\":\"9638507\""), std::string::npos) << r.Out;
}

// Colours: #RRGGBB and the CSS names are red-green-blue as on the web; $00BBGGRR is the
// control's own order.
TEST(Output, ColoursAsTheWebWritesThem) {
    TempDir dir;
    for (const char* red : {"'#ff0000'", "'#F00'", "red", "Red", "'$000000FF'", "clRed"}) {
        SCOPED_TRACE(red);
        ASSERT_EQ(Tarvik(std::string("save --bar-color ") + red + " --background-color steelblue -o " + Quote(dir / "c.bmp") + " 12").Status, 0);
        auto b = Load(dir / "c.bmp");
        EXPECT_EQ(host::ColorToRGB(b->Pixel(0, 0)), 0x0000FF);       // a bar: red
        EXPECT_EQ(host::ColorToRGB(b->Pixel(1, 0)), 0xB48246);       // a space: steelblue, #4682b4
    }
}

// props tells the sizes the control has after painting; the saved file has the picture's own.
TEST(Output, PropsReportsTheControlAsPainted) {
    RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " props --type ean8 1234567");
    EXPECT_NE(r.Out.find("  Width = 67\n"), std::string::npos) << r.Out;
    r = RunCommand(Quote(BinDir() + "/tarvik") + " props --no-auto-width --width 300 12345678");
    EXPECT_NE(r.Out.find("  Width = 300\n"), std::string::npos) << r.Out;
    TempDir dir;
    ASSERT_EQ(Tarvik("save --no-auto-width --width 300 -o " + Quote(dir / "w.bmp") + " 12345678").Status, 0);
    EXPECT_EQ(Size(dir / "w.bmp"), "81 70");
    ASSERT_EQ(Tarvik("save --no-auto-width --width 300 --scale 2 -o " + Quote(dir / "w2.bmp") + " 12345678").Status, 0);
    EXPECT_EQ(Size(dir / "w2.bmp"), "162 140");
}

TEST(Output, HelpExplainsTheQuietZoneAndTheFileSize) {
    RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " --help");
    for (const char* words : {"--format", "--scale", "--quiet-zone", "--strict", "has no quiet zone, and scanners want one",
                              "picture's own size", "$00BBGGRR", "#RRGGBB"})
        EXPECT_NE(r.Out.find(words), std::string::npos) << words;
}
