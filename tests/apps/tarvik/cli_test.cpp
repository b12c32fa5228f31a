// The command lines, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Barcode.h"
#include "support.h"

using namespace testing_support;
using namespace barcode;

namespace {

RunResult Tarvik(const std::string& args, const std::string& program = "tarvik") {
    return RunCommand(Quote(BinDir() + "/" + program) + " " + args, true);
}

RunResult TarvikOut(const std::string& args, const std::string& program = "tarvik") {
    return RunCommand(Quote(BinDir() + "/" + program) + " " + args + " 2>/dev/null");
}

}  // namespace

TEST(Cli, EncodePrintsOneJsonObject) {
    struct Case {
        const char* Program;
        const char* Args;
        const char* Json;
    } cases[] = {
        {"tarvik", "encode --type ean13 123456789012",
         R"({"type":"btEAN13","digits":"123456789012","modules":"BEBEEBEEBBEBBBBEBEEBBBEBEBBEEEBEEEEBEBEEBEEEBEBEBEBEEBEEEBBBEBEEBBBEEBEBBEEBBEBBEBBEEBEEBEEEBEB","check":"8"})"},
        {"tarvik", "encode --type ean8 1234567",
         R"({"type":"btEAN8","digits":"1234567","modules":"BEBEEBBEEBEEBEEBBEBBBBEBEBEEEBBEBEBEBEEBBBEBEBEEEEBEEEBEEBBBEEBEBEB","check":"0"})"},
        {"tarvik3", "encode --type btEAN13 -- 590123412345", nullptr},
        {"tarvik", "encode -- 12", R"({"type":"btInterleaved2of5","digits":"12","modules":"BEBEBBBEBEEEBEBEBBBEEEBBBEB","check":null})"},
        {"tarvik", "encode --type code39 --correct a\\\"b", R"({"type":"btCode39","digits":"A\"B","modules":)"},
        // Bytes outside printable ASCII beside one that Code 39 carries.
        {"tarvik", "encode --correct $'\\xe9\\x01A'", R"({"type":"btCode39","digits":"\u00e9\u0001A",)"},
    };
    for (const Case& c : cases) {
        RunResult r = RunCommand("bash -c " + Quote(Quote(BinDir() + "/" + c.Program) + " " + c.Args) + " 2>/dev/null");
        EXPECT_EQ(r.Status, 0) << c.Args;
        if (c.Json != nullptr) {
            EXPECT_EQ(r.Out.substr(0, std::string(c.Json).size()), c.Json) << c.Args;
        }
        ASSERT_FALSE(r.Out.empty()) << c.Args;
        EXPECT_EQ(r.Out.back(), '\n');
        for (unsigned char ch : r.Out)
            EXPECT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << "ASCII only: " << c.Args;
    }
}

TEST(Cli, SaveOnANewControlGivesTheDefaultPicture) {
    TempDir dir;
    for (const char* program : {"tarvik", "tarvik3"}) {
        const std::string file = dir / (std::string(program) + ".bmp");
        RunResult r = Tarvik("save -o " + Quote(file), program);
        ASSERT_EQ(r.Status, 0) << r.Out;
        EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(file)).Out, "117 70") << program;
        RunCommand("convert " + Quote(file) + " -bordercolor white -border 12x0 -scale 300% " + Quote(file + ".png"));
        EXPECT_EQ(Zbar(file + ".png"), "I2/5:000000000000") << program;
    }
}

TEST(Cli, OrderOfAssignmentAndCorrectionNote) {
    // The content comes before the type, so EAN-8 content keeps EAN-8.
    RunResult r = Tarvik("encode --type ean8 1234567");
    EXPECT_NE(r.Out.find("\"btEAN8\""), std::string::npos);
    EXPECT_EQ(r.Out.find("cannot be encoded"), std::string::npos);
    // A correction is told on standard error; the JSON still goes to standard output.
    // The symbology given is the one made: one it cannot take is exit 2 without --correct.
    r = Tarvik("encode --type ean13 12345");
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out.find("{"), std::string::npos) << r.Out;
    r = Tarvik("encode --type ean13 --correct 12345");
    EXPECT_EQ(r.Status, 0);
    EXPECT_NE(r.Out.find("cannot be encoded as btEAN13; encoded as btInterleaved2of5"), std::string::npos) << r.Out;
    EXPECT_NE(TarvikOut("encode --type ean13 --correct 12345").Out.find("\"btInterleaved2of5\""), std::string::npos);
    // The size comes first: the picture is rendered at the height given.
    TempDir dir;
    ASSERT_EQ(Tarvik("save --height 33 --caption -o " + Quote(dir / "h.bmp")).Status, 0);
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + Quote(dir / "h.bmp")).Out, "145 33");
}

TEST(Cli, BadArgumentsExitWithTwo) {
    struct Case {
        const char* Program;
        const char* Args;
        const char* Message;
    } cases[] = {
        {"tarvik", "", "Usage:"},
        {"tarvik", "frobnicate", "unknown command 'frobnicate'"},
        {"tarvik", "encode --type aztec 1", "unknown symbology 'aztec'"},
        {"tarvik3", "encode --type qr 1", "unknown symbology 'qr'"},
        {"tarvik3", "encode --type ean8 1234567", "unknown symbology 'ean8'"},
        {"tarvik", "encode --bar-color purplish 1", "'purplish' is not a colour"},
        {"tarvik", "encode --width -5 1", "out of range"},
        {"tarvik", "encode --height 99999999 1", "out of range"},
        {"tarvik", "encode --height", "--height needs a value"},
        {"tarvik", "encode --bogus 1", "unknown option --bogus"},
        {"tarvik", "encode 1 2", "one CONTENT at most"},
        {"tarvik", "save 123", "save needs -o FILE"},
        {"tarvik", "encode --caption=yes 1", "--caption takes no value"},
    };
    for (const Case& c : cases) {
        RunResult r = Tarvik(c.Args, c.Program);
        EXPECT_EQ(r.Status, 2) << c.Args;
        EXPECT_NE(r.Out.find(c.Message), std::string::npos) << c.Args << ": " << r.Out;
    }
}

TEST(Cli, SaveFailureExitsWithOneAndKeepsNothingHalfWritten) {
    TempDir dir;
    RunResult r = Tarvik("save -o " + Quote(dir / "missing/x.bmp"));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("cannot write"), std::string::npos) << r.Out;
}

TEST(Cli, HelpExplainsEveryOption) {
    RunResult r = Tarvik("--help");
    EXPECT_EQ(r.Status, 0);
    for (const char* word : {"encode", "save", "props", "--type", "--caption", "--no-auto-width", "--no-rescale-ean",
                             "--bar-color", "--background-color", "--width", "--height", "--font", "--font-size", "-o",
                             "# in the content becomes the Code 39 space character"})
        EXPECT_NE(r.Out.find(word), std::string::npos) << word;
    // A command's help is that command's: its options and the properties, not the others'.
    struct Case {
        const char* Args;
        std::vector<const char*> Says, SaysNot;
    } cases[] = {
        {"save --help", {"Usage: tarvik save ", "--scale", "--batch", "--jobs", "--type", "BMP, PNG or SVG"},
         {"--sheet", "--printer", "Commands:", "print:"}},
        {"print -h", {"Usage: tarvik print ", "--sheet", "--label", "the PDF file to write"}, {"--scale", "BMP"}},
        {"encode --caption --help 1", {"Usage: tarvik encode ", "--batch", "--caption"}, {"--jobs", "-o VALUE"}},
    };
    for (const Case& c : cases) {
        r = Tarvik(c.Args);
        EXPECT_EQ(r.Status, 0) << c.Args;
        for (const char* word : c.Says)
            EXPECT_NE(r.Out.find(word), std::string::npos) << c.Args << ": " << word;
        for (const char* word : c.SaysNot)
            EXPECT_EQ(r.Out.find(word), std::string::npos) << c.Args << ": " << word;
    }
    // After --, --help is content.
    EXPECT_EQ(TarvikOut("encode -- --help").Out.rfind("{\"type\":\"btCode39\",\"digits\":\"--HELP\"", 0), 0u);
}

TEST(Cli, PropsWritesTheStoredForm) {
    RunResult r = TarvikOut("props --type ean8 1234567");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out.rfind("object Barcode1: TBarcode\n", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("  BarcodeType = btEAN8\n  Digits = '1234567'\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.substr(r.Out.size() - 4), "end\n");
}

// The command line finds and uses the FreeType module for a named font: its picture is the one
// the library draws in this process with the same properties, and not the built-in face's.
TEST(Cli, SaveWithANamedSystemFontDrawsWhatTheLibraryDraws) {
    TempDir dir;
    const std::string cli = dir / "cli.bmp", builtin = dir / "builtin.bmp", library = dir / "library.bmp";
    ASSERT_EQ(Tarvik("save --height 90 --type ean13 --font 'DejaVu Sans' --font-size 8 --caption -o " + Quote(cli) +
                     " 590123412345")
                  .Status,
              0);
    ASSERT_EQ(Tarvik("save --height 90 --type ean13 --caption -o " + Quote(builtin) + " 590123412345").Status, 0);

    TBarcode b(nullptr);
    b.SetBounds(b.Left(), b.Top(), b.Width(), 90);
    b.SetDigits("590123412345");
    b.SetBarcodeType(btEAN13);
    b.Font()->SetName("DejaVu Sans");
    b.Font()->SetSize(8);
    b.SetBarCaption(true);
    ASSERT_TRUE(b.SaveBarcode(library));

    EXPECT_EQ(ReadFile(cli), ReadFile(library));
    EXPECT_NE(ReadFile(cli), ReadFile(builtin));
    RunCommand("convert " + Quote(cli) + " -bordercolor white -border 12x12 -scale 300% " + Quote(cli + ".png"));
    EXPECT_EQ(Zbar(cli + ".png"), "EAN-13:5901234123457");
}

// Scanners of linear symbols read by red light: a pair of colours whose red parts are too close
// (a symbol contrast below 20 %) is a note, and an error under --strict, and the picture's red
// channel, which is what such a scanner sees, is then unreadable where it is readable otherwise.
TEST(Cli, ColoursAScannerCannotTellApartAreANote) {
    struct Case {
        const char* Bar;
        const char* Background;
        bool Note;
        int Readable;  // the red channel by zbar: 1 read, 0 not, -1 not tried (near the bound)
    } cases[] = {
        {"black", "white", false, 1},
        {"navy", "white", false, 1},
        {"blue", "yellow", false, 1},
        {"steelblue", "white", false, 1},  // red part 70 of 255: 72.5 %
        {"red", "white", true, 0},         // as light as the white in red light
        {"yellow", "white", true, 0},
        {"white", "white", true, 0},
        {"black", "maroon", false, 1},     // a dark red background still reflects half: 50.2 %
        {"lime", "black", true, 0},        // green and black alike have no red
        {"'#CC0000'", "white", false, -1},  // 51 of 255 apart: 20.0 %
        {"'#CD0000'", "white", true, -1},   // 50 apart: 19.6 %
        {"white", "'#CD0000'", true, -1},   // light bars on a dark background: the same contrast
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Bar) + " on " + c.Background);
        const std::string colours = std::string("--bar-color ") + c.Bar + " --background-color " + c.Background;
        const std::string file = dir / "symbol.png";
        RunResult r = Tarvik("save --type ean13 --quiet-zone " + colours + " -o " + Quote(file) + " 590123412345");
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_EQ(r.Out.find("symbol contrast") != std::string::npos, c.Note) << r.Out;
        if (c.Readable >= 0) {
            RunCommand("convert " + Quote(file) + " -channel R -separate -scale 300% " + Quote(dir / "red.png"));
            EXPECT_EQ(Zbar(dir / "red.png"), c.Readable ? "EAN-13:5901234123457" : "");
        }
        std::filesystem::remove(file);
        r = Tarvik("save --strict --type ean13 " + colours + " -o " + Quote(file) + " 590123412345");
        EXPECT_EQ(r.Status, c.Note ? 2 : 0) << r.Out;
        EXPECT_EQ(std::filesystem::exists(file), !c.Note);
        std::filesystem::remove(file);
    }
}
