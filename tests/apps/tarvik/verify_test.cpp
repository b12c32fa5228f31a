// --verify: every symbol read back before it is kept. The comparison on pictures made to differ
// from their control (another number, a missing GS1 identifier, another add-on); then the program
// as a user runs it: symbols of every symbology and format that read back and are written, symbols
// that do not (bars the colour of the background, a symbol printed too narrow) refused with
// nothing written, a batch whose failing line has no file, a sheet whose failing label is blank
// (the PDF rendered by pdftoppm, each label read by zbar), and the reader module missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Barcode.h"
#include "host/modules.h"
#include "host/modules/reader.h"
#include "support.h"
#include "verify.h"

using namespace testing_support;
using namespace barcode;
namespace fs = std::filesystem;

namespace {

RunResult Tarvik(const std::string& args, const std::string& environment = "", const std::string& program = "tarvik") {
    return RunCommand("env -u DISPLAY " + environment + " " + Quote(BinDir() + "/" + program) + " " + args, true);
}

// The message VerifyPicture raises for `control` read from `picture`, "" when it passes.
std::string VerifyMessage(const TBarcode& control, const TBarcode& picture) {
    const TQuietZone zone = PictureQuietZone(picture.Parts());
    try {
        cli::VerifyPicture(control, picture.Bitmap(), {zone.Left, zone.Right, zone.Top, zone.Bottom}, 1);
    } catch (const host::Exception& e) {
        return e.Message();
    }
    return "";
}

void Set(TBarcode& b, TBarcodeType type, const String& content, const String& addOn = "") {
    b.SetAddOn(addOn);
    b.SetContent(type, content);
}

}  // namespace

// The picture of one control checked against another's content: what the reader finds is
// compared with what the control encoded, number, GS1 identifier and add-on alike.
TEST(Verify, APictureThatReadsAsAnotherSymbolFails) {
    struct Case {
        const char* Name;
        TBarcodeType Type;
        const char* Content;
        const char* AddOn;
        TBarcodeType PictureType;
        const char* PictureContent;
        const char* PictureAddOn;
        const char* Says;  // "" when it reads back as encoded
    } cases[] = {
        {"same EAN-13", btEAN13, "400638133393", "", btEAN13, "400638133393", "", ""},
        {"another EAN-13", btEAN13, "400638133393", "", btEAN13, "978020137962", "",
         "the EAN-13 '4006381333931' was read back as '9780201379624'"},
        {"GS1-128 drawn as Code 128", btGS1128, "(01)09501101530003", "", btCode128, "0109501101530003", "",
         "read back as '0109501101530003' without its GS1 identifier"},
        {"Code 128 drawn as GS1-128", btCode128, "0109501101530003", "", btGS1128, "(01)09501101530003", "",
         "marked as a GS1 element string"},
        {"a GS separator after a variable-length field", btGS1128, "(10)AB-123(17)270704", "", btGS1128,
         "(10)AB-123(17)270704", "", ""},
        {"same add-on", btEAN13, "978020137962", "51495", btEAN13, "978020137962", "51495", ""},
        {"another add-on", btEAN13, "978020137962", "51495", btEAN13, "978020137962", "12345",
         "with the add-on '51495' was read back as '9780201379624' with the add-on '12345'"},
        {"no symbol of that format", btEAN8, "1234567", "", btEAN13, "400638133393", "",
         "the EAN-8 '12345670' was not read back from its picture"},
        {"another QR Code", btQRCode, "https://example.com/a", "", btQRCode, "https://example.com/b", "",
         "was read back as 'https://example.com/b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBarcode control(nullptr), picture(nullptr);
        Set(control, c.Type, c.Content, c.AddOn);
        Set(picture, c.PictureType, c.PictureContent, c.PictureAddOn);
        ASSERT_EQ(control.BarcodeType(), c.Type);
        ASSERT_EQ(picture.BarcodeType(), c.PictureType);
        const std::string says = VerifyMessage(control, picture);
        if (*c.Says == '\0')
            EXPECT_EQ(says, "");
        else
            EXPECT_NE(says.find(c.Says), std::string::npos) << says;
    }
}

// The module itself: one picture in grey and in colour, with rows padded; pictures it cannot read
// at all are refused with the reason, and a factory asked for another contract hands out nothing.
TEST(Verify, TheReaderModuleReadsGreyAndColourPicturesAndRefusesBadOnes) {
    namespace modules = host::modules;
    const modules::ISymbolReader& reader = host::ModuleService<modules::TReaderModule>();
    TBarcode control(nullptr);
    Set(control, btEAN13, "400638133393");
    const host::TBitmap& picture = control.Bitmap();
    constexpr int Quiet = 11;
    const int w = picture.Width() + 2 * Quiet, h = picture.Height();
    const std::ptrdiff_t greyStride = w + 5, colourStride = 3 * w + 7;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(greyStride * h), 255), colour(static_cast<std::size_t>(colourStride * h), 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            grey[static_cast<std::size_t>(y * greyStride + x + Quiet)] = p[1];
            std::copy_n(p, 3, &colour[static_cast<std::size_t>(y * colourStride + 3 * (x + Quiet))]);
        }
    const modules::TReadRequest ean13{modules::TReadFormat::EAN13, false};
    for (const modules::TReadPicture& seen : {modules::TReadPicture{grey.data(), w, h, greyStride, 1},
                                              modules::TReadPicture{colour.data(), w, h, colourStride, 3}}) {
        SCOPED_TRACE(seen.PixelBytes);
        modules::TReadResult r;
        char error[256] = "";
        ASSERT_TRUE(reader.Read(seen, ean13, r, error, sizeof error)) << error;
        EXPECT_TRUE(r.Found);
        EXPECT_FALSE(r.GS1);
        EXPECT_EQ(std::string(r.Text, r.Size), "4006381333931");
        EXPECT_EQ(r.AddOnSize, 0u);
        // Another format is not found in it.
        ASSERT_TRUE(reader.Read(seen, {modules::TReadFormat::Code128, false}, r, error, sizeof error)) << error;
        EXPECT_FALSE(r.Found);
    }
    const struct {
        modules::TReadPicture Picture;
        const char* Says;
    } bad[] = {
        {{nullptr, w, h, greyStride, 1}, "A picture without pixels cannot be read"},
        {{grey.data(), 0, h, greyStride, 1}, "A picture without pixels cannot be read"},
        {{grey.data(), w, h, w - 1, 1}, "The picture's rows are not laid out as 1-byte pixels (stride "},
        {{colour.data(), w, h, greyStride, 3}, "The picture's rows are not laid out as 3-byte pixels (stride "},
        {{grey.data(), w, h, greyStride, 2}, "The picture's rows are not laid out as 2-byte pixels"},
    };
    for (const auto& b : bad) {
        modules::TReadResult r;
        r.Found = true;
        char error[256] = "";
        EXPECT_FALSE(reader.Read(b.Picture, ean13, r, error, sizeof error)) << b.Says;
        EXPECT_FALSE(r.Found);
        EXPECT_EQ(std::string(error).rfind(b.Says, 0), 0u) << error;
    }
    using TFactory = modules::ISymbolReader* (*)(int) noexcept;
    void* symbol = host::ModuleSymbol(modules::TReaderModule::Library, modules::TReaderModule::Factory);
    TFactory factory = nullptr;
    std::memcpy(&factory, &symbol, sizeof factory);
    EXPECT_EQ(factory(modules::TReaderModule::Contract + 1), nullptr);
    EXPECT_EQ(factory(modules::TReaderModule::Contract), &reader);
}

// Every symbology the command line has, with and without its caption, in every format: the
// symbol reads back as what was encoded (the normalisations and full numbers included) and the
// file is written.
TEST(Verify, SymbolsThatReadBackAreWritten) {
    const char* const cases[] = {
        "--type itf 123456",
        "--type itf 12345",  // a zero put in front
        "--type code39 'tarvik-42'",  // upper-cased
        "--type code39 'LOT#42'",  // '#' is drawn as Code 39's space
        "--type ean13 400638133393",
        "--type ean13 4006381333931",  // a full number
        "--type ean8 1234567",
        "--type code128 'Track-0042 xyz'",
        "--type gs1-128 '(01)09501101530003(10)AB-123(17)270704'",
        "--type upca 03600029145",
        "--type upce 0123456",
        "--type itf14 1540014128876",
        "--type ean13 978020137962+51495",
        "--type upca 03600029145+12",
        "--type qr 'https://example.com/label?id=42'",
        "--type qr --ecc H 'Lot 42'",
        "--type datamatrix 'Lot 42/B'",
        "--type datamatrix --shape rectangle 'Lot 42/B'",
        "--type gs1-qr '(01)09501101530003(17)270704'",
        "--type gs1-datamatrix '(01)09501101530003(10)AB-123'",
        "--bar-color navy --background-color '#ffffe0' --type ean13 400638133393",
        // Large captions that leave the bars their top rows (a single one at 40 points).
        "--font 'DejaVu Sans' --font-size 36 --type itf 12345678",
        "--font 'DejaVu Sans' --font-size 40 --type code39 ABCDEFGH",
    };
    TempDir dir;
    int n = 0;
    for (const char* args : cases)
        for (const char* caption : {"", "--caption "})
            for (const char* format : {"bmp", "png", "svg"})
                for (const char* layout : {"", "--scale 3 --quiet-zone "}) {
                    const std::string file = dir / ("s" + std::to_string(++n) + "." + format);
                    SCOPED_TRACE(std::string(layout) + caption + args + " -o " + file);
                    const RunResult r = Tarvik("save --verify " + std::string(layout) + caption + args + " -o " + Quote(file));
                    EXPECT_EQ(r.Status, 0) << r.Out;
                    EXPECT_TRUE(fs::exists(file));
                }
    // Printed: at the control's size on screen, and stretched over rectangles of other shapes (a
    // matrix symbol with its caption made square has modules taller than wide).
    const char* const printed[] = {
        "--type ean13 400638133393",
        "--size 1x1 --caption --type qr 'https://example.com/label?id=42'",
        "--size 2x1 --caption --type datamatrix 'Lot 42/B'",
        "--size 6x1 --caption --type gs1-128 '(01)09501101530003(10)AB-123'",
    };
    for (const char* args : printed) {
        const std::string file = dir / ("p" + std::to_string(++n) + ".pdf");
        SCOPED_TRACE(args);
        const RunResult r = Tarvik("print --verify --at 1,1 " + std::string(args) + " -o " + Quote(file));
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_TRUE(fs::exists(file));
    }
}

// A matrix symbol whose content was cut under --correct is read as the bytes it holds.
TEST(Verify, ACutMatrixSymbolReadsAsWhatItHolds) {
    TempDir dir;
    WriteFile(dir / "long.txt", std::string(4000, 'a'));
    const RunResult r = Tarvik("save --verify --correct --type qr -o " + Quote(dir / "q.png") + " - < " + Quote(dir / "long.txt"));
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("the last 1669 are left out"), std::string::npos) << r.Out;
    EXPECT_TRUE(fs::exists(dir / "q.png"));
}

// What cannot be read is refused with its reason and nothing is written (an old file is kept).
TEST(Verify, SymbolsThatDoNotReadBackAreNotWritten) {
    struct Case {
        std::string Args;
        const char* Says;
    } cases[] = {
        {"save --bar-color white --type ean13 400638133393 -o FILE.png", "the EAN-13 '4006381333931' was not read back"},
        {"save --bar-color white --type code39 TARVIK -o FILE.bmp", "the Code 39 'TARVIK' was not read back"},
        {"save --bar-color white --caption --scale 2 --type qr 'x' -o FILE.svg", "the QR Code 'x' was not read back"},
        {"save --bar-color '#eeeeee' --type datamatrix 'Lot 42' -o FILE.png", "the Data Matrix 'Lot 42' was not read back"},
        // Interleaved 2 of 5 of fewer than six digits: scanners refuse it as too easy to misread.
        {"save --type itf 1234 -o FILE.png", "the Interleaved 2 of 5 '1234' was not read back"},
        // Ninety-five modules in 3 mm: fewer than a device pixel each.
        {"print --at 1,1 --size 0.3x2 --type ean13 400638133393 -o FILE.pdf", "the EAN-13 '4006381333931' was not read back"},
        {"print --at 1,1 --bar-color white --type ean13 400638133393 -o FILE.pdf", "was not read back"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const std::string ext = c.Args.substr(c.Args.rfind('.'));
        const std::string file = dir / ("old" + ext);
        WriteFile(file, "old");
        std::string args = c.Args;
        args.replace(args.find("FILE" + ext), 4 + ext.size(), Quote(file));
        const RunResult r = Tarvik(args + " --verify");
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
        EXPECT_EQ(ReadFile(file), std::vector<unsigned char>({'o', 'l', 'd'})) << "the old file is left as it was";
        // Without --verify the same command writes its file: the reading refused it.
        EXPECT_EQ(Tarvik(args).Status, 0);
        EXPECT_NE(ReadFile(file), std::vector<unsigned char>({'o', 'l', 'd'}));
    }
    // A caption font that would cover the bars is refused before any reading, as without --verify.
    const std::string file = dir / "caption.png";
    const RunResult r = Tarvik("save --verify --caption --font 'DejaVu Sans' --font-size 60 --type code39 ABCDEFGH -o " + Quote(file));
    EXPECT_EQ(r.Status, 2) << r.Out;
    EXPECT_NE(r.Out.find("the bars keep no row of their own above the caption"), std::string::npos) << r.Out;
    EXPECT_FALSE(fs::exists(file));
}

// A batch goes on past a line that does not read back; that line is reported and has no file.
TEST(Verify, ABatchWritesTheLinesThatReadBack) {
    TempDir dir;
    WriteFile(dir / "list.txt", "123456\n1234\n12345678\n");
    fs::create_directory(dir / "out");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        const RunResult r = Tarvik("save --verify --scale 2 --quiet-zone --jobs " + std::string(jobs) + " --type itf --batch " + Quote(dir / "list.txt") +
                                   " -o " + Quote(dir / "out/{n}-{content}.png"));
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find("line 2: --verify: the Interleaved 2 of 5 '1234' was not read back"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("2 written, 1 failed"), std::string::npos) << r.Out;
        EXPECT_EQ(Zbar(dir / "out/1-123456.png"), "I2/5:123456");
        EXPECT_FALSE(fs::exists(dir / "out/2-1234.png"));
        EXPECT_EQ(Zbar(dir / "out/3-12345678.png"), "I2/5:12345678");
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u) << "no temporary file left behind";
    }
}

namespace {

constexpr int Dpi = 150;
constexpr double PixelsPerCm = Dpi / 2.54;

// Label `index` of a one-column sheet of 9 x 4 cm labels, 2 mm inside its border: what zbar
// reads in it alone, and its dark pixels.
struct TLabelSeen {
    std::string Read;
    int Dark = 0;
};

TLabelSeen SeeLabel(const TPage& p, int index, const std::string& file) {
    const int left = static_cast<int>(0.2 * PixelsPerCm), top = static_cast<int>((index * 4 + 0.2) * PixelsPerCm);
    const int width = static_cast<int>(8.6 * PixelsPerCm), height = static_cast<int>(3.6 * PixelsPerCm);
    TLabelSeen seen;
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    for (int y = top; y < top + height; ++y) {
        const unsigned char* row = &p.Grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.Width) + static_cast<std::size_t>(left)];
        out.write(reinterpret_cast<const char*>(row), width);
        for (int x = 0; x < width; ++x)
            seen.Dark += row[x] < 250 ? 1 : 0;
    }
    out.close();
    seen.Read = Zbar(file);
    return seen;
}

}  // namespace

// A sheet: the label of a line that does not read back is left blank and the others keep their
// places. Its symbol would be printed without --verify: 160 Code 39 characters in 7 cm leave
// less than a device pixel a module.
TEST(Verify, ASheetLeavesTheLabelOfALineThatDoesNotReadBackBlank) {
    TempDir dir;
    WriteFile(dir / "labels.txt", "TARVIK-1\n" + std::string(160, 'W') + "\nTARVIK-3\n");
    const std::string sheet = "print --batch " + Quote(dir / "labels.txt") + " --type code39 --sheet 1x3 --label 9x4 --size 7x2 -o ";
    RunResult r = Tarvik(sheet + Quote(dir / "v.pdf") + " --verify");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("line 2: --verify: the Code 39 'WWWW"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("was not read back from its picture"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("2 printed on 1 page, 1 failed"), std::string::npos) << r.Out;
    const TPage verified = RenderGreyPage(dir / "v.pdf", dir / "v", Dpi);
    ASSERT_GT(verified.Width, 0) << "pdftoppm rendered nothing";
    EXPECT_EQ(SeeLabel(verified, 0, dir / "l.pgm").Read, "CODE-39:TARVIK-1");
    EXPECT_EQ(SeeLabel(verified, 1, dir / "l.pgm").Dark, 0) << "the failed line's label is blank";
    EXPECT_EQ(SeeLabel(verified, 2, dir / "l.pgm").Read, "CODE-39:TARVIK-3");

    r = Tarvik(sheet + Quote(dir / "plain.pdf"));
    EXPECT_EQ(r.Status, 0) << r.Out;
    const TPage plain = RenderGreyPage(dir / "plain.pdf", dir / "plain", Dpi);
    ASSERT_GT(plain.Width, 0);
    const TLabelSeen unread = SeeLabel(plain, 1, dir / "l.pgm");
    EXPECT_GT(unread.Dark, 1000) << "without --verify the line is printed";
    EXPECT_EQ(unread.Read, "") << "and cannot be read";
}

// Without the reader module --verify is an error that names it, before anything is written;
// the commands without --verify do not need it.
TEST(Verify, WithoutTheReaderModuleNothingIsWritten) {
    TempDir dir;
    fs::create_directory(dir / "modules");
    for (const char* name : {"libtarvik-png.so", "libtarvik-print.so", "libtarvik-freetype.so"})
        fs::copy_file(fs::path(BinDir()) / "../lib/tarvik-modules" / name, fs::path(dir / "modules") / name);
    const std::string env = "TARVIK_MODULE_DIR=" + Quote(dir / "modules");
    WriteFile(dir / "list.txt", "123456\n12345678\n");
    const std::string commands[] = {
        "save --verify --type ean13 400638133393 -o " + Quote(dir / "one.png"),
        "save --verify --type itf --batch " + Quote(dir / "list.txt") + " -o " + Quote(dir / "{n}.png"),
        "print --verify --at 1,1 --type ean13 400638133393 -o " + Quote(dir / "one.pdf"),
        "print --verify --type itf --batch " + Quote(dir / "list.txt") + " --sheet 1x3 --label 9x4 -o " + Quote(dir / "sheet.pdf"),
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const RunResult r = Tarvik(command, env);
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find("--verify needs the reader module libtarvik-reader.so"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("modules/libtarvik-reader.so: cannot open shared object file"), std::string::npos) << r.Out;
    }
    for (const char* file : {"one.png", "1.png", "2.png", "one.pdf", "sheet.pdf"})
        EXPECT_FALSE(fs::exists(dir / file)) << file;
    EXPECT_EQ(Tarvik("save --type ean13 400638133393 -o " + Quote(dir / "plain.png"), env).Status, 0);
}

// The older build verifies the symbologies it has.
TEST(Verify, TheOlderBuildVerifiesItsSymbologies) {
    TempDir dir;
    for (const char* args : {"--type itf 123456", "--type code39 'LOT#42'", "--caption --type ean13 400638133393"}) {
        SCOPED_TRACE(args);
        const RunResult r = Tarvik("save --verify " + std::string(args) + " -o " + Quote(dir / "o.png"), "", "tarvik3");
        EXPECT_EQ(r.Status, 0) << r.Out;
    }
    const RunResult r =
        Tarvik("save --verify --bar-color white --type ean13 400638133393 -o " + Quote(dir / "w.png"), "", "tarvik3");
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("the EAN-13 '4006381333931' was not read back"), std::string::npos) << r.Out;
    EXPECT_FALSE(fs::exists(dir / "w.png"));
}

// --verify is told in the help of the commands that take it.
TEST(Verify, HelpTellsIt) {
    for (const char* command : {"save", "print"}) {
        const RunResult r = Tarvik(std::string(command) + " --help");
        EXPECT_EQ(r.Status, 0);
        EXPECT_NE(r.Out.find("--verify\n      read each symbol back with ZXing"), std::string::npos) << command;
        EXPECT_NE(r.Out.find("libtarvik-reader.so"), std::string::npos) << command;
    }
    EXPECT_NE(Tarvik("encode --verify 12").Status, 0) << "encode writes no picture to verify";
}
