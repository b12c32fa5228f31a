// tarvik-designer as a user runs it: the palette and its glyph, editing form files, pictures of
// forms, refused edits, the other build's package.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "host/graphics.h"
#include "support.h"

using namespace testing_support;

namespace {

std::string Designer(int flavour = 5) { return BinDir() + (flavour == 5 ? "/tarvik-designer" : "/tarvik-designer3"); }

RunResult D(const std::string& args, int flavour = 5) { return Run(Designer(flavour) + " " + args, true); }

// The same as a user meets a hostile input: within 20 seconds and 1 GiB of address space (a
// command that waits for ever or takes memory without end fails its case instead of the
// machine). AddressSanitizer's shadow memory needs more address space than any such limit.
RunResult DLimited(const std::string& args) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 1048576; ";  // KiB
#endif
    return Run("timeout 20 bash -c " + Quote(limit + "exec " + Designer() + " " + args), true);
}

ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Text(const std::string& path) {
    auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(Designer, PaletteListsTheBarcodesPage) {
    for (int flavour : {5, 3}) {
        RunResult r = D("palette", flavour);
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_EQ(r.Out, "Barcodes\n  TBarcode\n") << flavour;
    }
}

TEST(Designer, ExportedGlyphIsA24By24FourBitBitmap) {
    TempDir dir;
    const std::string bmp = dir / "glyph.bmp";
    RunResult r = D("palette --glyph TBarcode -o " + Quote(bmp));
    ASSERT_EQ(r.Status, 0) << r.Out;
    RunResult id = testing_support::Run("identify -format '%m %w %h %z %k' " + Quote(bmp));
    ASSERT_EQ(id.Status, 0);
    EXPECT_EQ(id.Out.rfind("BMP", 0), 0u) << id.Out;
    EXPECT_NE(id.Out.find(" 24 24 4 "), std::string::npos) << id.Out;  // 24 by 24, 4 bits a pixel
    const auto b = ReadFile(bmp);
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(b[18] | b[19] << 8, 24);  // width
    EXPECT_EQ(b[22] | b[23] << 8, 24);  // height
    EXPECT_EQ(b[28] | b[29] << 8, 4);   // bits per pixel
    EXPECT_EQ(b[30] | b[31] << 8 | b[32] << 16 | b[33] << 24, 0);  // uncompressed
    // ImageMagick reads the same picture: white on top, a grey bottom row.
    RunResult top = testing_support::Run("convert " + Quote(bmp) + " -crop 24x3+0+0 -format '%[fx:minima.r] %[fx:minima.g]' info:");
    EXPECT_EQ(top.Out, "1 1");
    RunResult bottom = testing_support::Run("convert " + Quote(bmp) + " -crop 24x1+0+23 -format '%[hex:p{0,0}] %[fx:standard_deviation]' info:");
    EXPECT_EQ(bottom.Out.substr(0, 6), "808080") << bottom.Out;

    EXPECT_EQ(D("palette --glyph TNoSuch -o " + Quote(dir / "x.bmp")).Status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
    EXPECT_EQ(D("palette --glyph TBarcode").Status, 2);
}

TEST(Designer, EditsAFormAndPaintsIt) {
    TempDir dir;
    const std::string form = dir / "form.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    EXPECT_EQ(D("add " + q + " TBarcode").Out, "Barcode1\n");
    EXPECT_EQ(D("add " + q + " TBarcode").Out, "Barcode2\n");
    RunResult set = D("set " + q + " Barcode2.Digits=1234567 Barcode2.BarcodeType=btEAN8 Barcode2.Left=160 "
                      "Barcode2.Top=20 Barcode1.Top=120 Barcode1.Digits=\"'0123456789'\" Barcode1.Left=20 "
                      "Form1.Caption=\"Two barcodes\" Form1.Color=clWhite");
    ASSERT_EQ(set.Status, 0) << set.Out;
    EXPECT_EQ(D("get " + q + " Barcode2.BarcodeType").Out, "btEAN8\n");
    EXPECT_EQ(D("get " + q + " Barcode2.Digits").Out, "'1234567'\n");
    EXPECT_EQ(D("get " + q + " Barcode1.Digits").Out, "'0123456789'\n");
    EXPECT_EQ(D("get " + q + " Form1.Caption").Out, "'Two barcodes'\n");
    // Stored after painting: the EAN-8 control fits its 67-module picture, 0.8 times as high.
    EXPECT_EQ(D("get " + q + " Barcode2.Width").Out, "67\n");
    EXPECT_EQ(D("get " + q + " Barcode2.Height").Out, "54\n");
    EXPECT_EQ(D("get " + q + " Barcode1.Author.Name").Status, 0);
    const std::string text = Text(form);
    EXPECT_NE(text.find("object Form1: TForm\n"), std::string::npos);
    EXPECT_NE(text.find("  object Barcode1: TBarcode\n"), std::string::npos);
    EXPECT_NE(text.find("  object Barcode2: TBarcode\n"), std::string::npos);

    const std::string bmp = dir / "form.bmp", png = dir / "form.png";
    ASSERT_EQ(D("render " + q + " -o " + Quote(bmp)).Status, 0);
    host::TBitmap picture;
    picture.LoadFromFile(bmp);
    EXPECT_EQ(picture.Width(), 320);
    EXPECT_EQ(picture.Height(), 240);
    EXPECT_EQ(picture.Pixel(5, 5), host::clWhite);
    EXPECT_EQ(picture.Pixel(160, 20), host::clBlack);  // the EAN-8 start guard at its place
    ASSERT_EQ(testing_support::Run("convert " + Quote(bmp) + " -scale 200% " + Quote(png)).Status, 0);
    const std::string seen = Zbar(png);
    EXPECT_NE(seen.find("EAN-8:12345670"), std::string::npos) << seen;
    EXPECT_NE(seen.find("I2/5:0123456789"), std::string::npos) << seen;
}

TEST(Designer, AControlRefersToAPopupMenuOfTheForm) {
    TempDir dir;
    const std::string form = dir / "form.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    ASSERT_EQ(D("add " + q + " TBarcode").Out, "Barcode1\n");
    ASSERT_EQ(D("add " + q + " TPopupMenu").Out, "PopupMenu1\n");
    RunResult set = D("set " + q + " Barcode1.PopupMenu=PopupMenu1");
    ASSERT_EQ(set.Status, 0) << set.Out;
    EXPECT_EQ(D("get " + q + " Barcode1.PopupMenu").Out, "PopupMenu1\n");
    // Read back by every later command: the form stays usable.
    EXPECT_EQ(D("set " + q + " Barcode1.Left=30").Status, 0);
    EXPECT_EQ(D("get " + q + " Barcode1.PopupMenu").Out, "PopupMenu1\n");
    ASSERT_EQ(D("set " + q + " Barcode1.PopupMenu=").Status, 0);
    EXPECT_EQ(Text(form).find("PopupMenu ="), std::string::npos) << Text(form);
    const std::string before = Text(form);
    RunResult wrong = D("set " + q + " Barcode1.PopupMenu=Barcode1");
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_NE(wrong.Out.find("Barcode1 is a TBarcode, not a TPopupMenu"), std::string::npos) << wrong.Out;
    EXPECT_EQ(Text(form), before);
}

TEST(Designer, RefusedEditsLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string form = dir / "form.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    ASSERT_EQ(D("add " + q + " TBarcode").Status, 0);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TempDir elsewhere;
    const std::string large = elsewhere / "large.dfm";
    WriteFile(large, "object Form1: TForm\n" + std::string(16 << 20, ' ') + "\nend\n");
    struct Case {
        std::string Args;
        int Status;
        const char* Says;
    } cases[] = {
        {"set " + q + " Barcode1.Left=50 Barcode1.AutoWidth=maybe", 1, "maybe"},
        {"set " + q + " Barcode9.Left=50", 1, "no component named Barcode9"},
        {"set " + q + " Barcode1.Colour=clRed", 1, "Colour"},
        {"set " + q + " Barcode1.BarcodeType=btQR", 1, "btQR"},
        {"set " + q + " Barcode1.Author=x", 1, "is an object"},
        {"set " + q + " Barcode1.Width=wide", 1, "wide"},
        {"set " + q + " Barcode1.Left", 2, "NAME.PROP=VALUE"},
        {"set " + q, 2, "usage"},
        {"add " + q + " TNoSuch", 1, "unknown class TNoSuch"},
        {"new " + q, 1, "exists"},
        {"get " + q + " Barcode1.Font", 1, "is an object"},
        {"frobnicate " + q, 2, "unknown command"},
        {"set " + q + " Barcode1.Left=1 --bogus", 2, "unknown option --bogus"},
        {"render " + q, 2, "-o"},
        // A reading command reads regular files, and no more of them than a form file may hold:
        // it once read /dev/zero until the memory ran out and waited for ever on a FIFO.
        {"get /dev/zero Form1.Width", 1, "cannot read /dev/zero: a character device, not a form file"},
        {"get " + Quote(fifo) + " Form1.Width", 1, "a FIFO, not a form file"},
        {"get " + Quote(large) + " Form1.Width", 1, "a form file is at most 16777216 bytes"},
        // A name is how the form refers to a component: it is not taken away (a menu's reference
        // was stored empty and lost when the form was read again).
        {"set " + q + " Barcode1.Name=", 1, "The name of Barcode1 cannot be taken away"},
        // A height whose picture could not be made once the form is read again is not stored.
        {"set " + q + " Barcode1.Height=2147483647", 2, "117 by 2147483647 pixels"},
    };
    const std::string before = Text(form);
    const ino_t inode = Inode(form);
    for (const Case& c : cases) {
        RunResult r = DLimited(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << "\n" << r.Out;
        EXPECT_EQ(Text(form), before) << c.Args;
        EXPECT_EQ(Inode(form), inode) << c.Args;
    }
    // A damaged file is refused with its line, and left alone.
    const std::string damaged = before.substr(0, before.rfind("  end\n")) + "    Digits = '12\n  end\nend\n";
    WriteFile(form, damaged);
    const int line = static_cast<int>(std::count(damaged.begin(), damaged.end(), '\n')) - 2;
    for (const std::string& args : {"set " + q + " Barcode1.Left=5", "add " + q + " TBarcode", "get " + q + " Barcode1.Left",
                                    "render " + q + " -o " + Quote(dir / "x.bmp")}) {
        RunResult r = D(args);
        EXPECT_EQ(r.Status, 1) << args;
        EXPECT_NE(r.Out.find("line " + std::to_string(line) + ": Unterminated string"), std::string::npos) << r.Out;
        EXPECT_EQ(Text(form), damaged);
    }
    // Nothing but the form was left in the folder.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Designer, ASuccessfulEditReplacesTheFileWhole) {
    TempDir dir;
    const std::string form = dir / "form.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    ASSERT_EQ(D("add " + q + " TBarcode").Status, 0);
    std::filesystem::create_hard_link(form, dir / "old.dfm");
    const std::string before = Text(form);
    ASSERT_EQ(D("set " + q + " Barcode1.Digits=42").Status, 0);
    // The old file was not written into: its other name still shows the old text.
    EXPECT_EQ(Text(dir / "old.dfm"), before);
    EXPECT_NE(Text(form), before);
    EXPECT_EQ(D("get " + q + " Barcode1.Digits").Out, "'42'\n");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(Designer, RefusesTheOtherBuildsPackage) {
    const std::string older = std::string(TARVIK_BINARY_DIR) + "/lib/vcl3/libTarvik.so";
    const std::string current = std::string(TARVIK_BINARY_DIR) + "/lib/vcl5/libTarvik.so";
    RunResult r = D("--package " + Quote(older) + " palette");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("built for the older host (flavour 3)"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Barcodes"), std::string::npos);
    RunResult r3 = D("palette --package " + Quote(current), 3);
    EXPECT_EQ(r3.Status, 1);
    EXPECT_NE(r3.Out.find("built for the newer host (flavour 5)"), std::string::npos) << r3.Out;
    // Its own build's package, named explicitly, is fine.
    EXPECT_EQ(D("--package " + Quote(older) + " palette", 3).Status, 0);
}

TEST(DesignerCli, AGlyphIsNotWrittenOverAFifo) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& args : {"palette --glyph TBarcode -o " + Quote(fifo)}) {
        RunResult r = D(args);
        EXPECT_EQ(r.Status, 1) << args << ": " << r.Out;
        EXPECT_NE(r.Out.find("cannot write " + fifo + ": a FIFO"), std::string::npos) << r.Out;
        struct stat st{};
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << args;
    }
    RunResult r = D("palette --glyph TBarcode -o a.bmp -o b.bmp");
    EXPECT_EQ(r.Status, 2) << r.Out;
    EXPECT_NE(r.Out.find("-o is given twice"), std::string::npos) << r.Out;
}

// get --raw prints the value itself; set takes the short value names of the command line; added
// controls are placed one below the other; a set that the control overrides says what it kept.
TEST(Designer, RawValuesShortNamesPlacementAndOverrideNotes) {
    TempDir dir;
    const std::string form = Quote(dir / "f.dfm");
    ASSERT_EQ(D("new " + form).Status, 0);
    for (const char* name : {"Barcode1", "Barcode2", "Barcode3"})
        ASSERT_EQ(D("add " + form + " TBarcode").Out, std::string(name) + "\n");
    EXPECT_EQ(D("get " + form + " Barcode1.Top").Out, "0\n");
    EXPECT_EQ(D("get " + form + " Barcode2.Top").Out, "78\n");  // 70 high, 8 apart
    EXPECT_EQ(D("get " + form + " Barcode3.Top").Out, "156\n");

    struct Case {
        const char* Set;
        const char* Get;
        const char* Value;  // what get --raw prints
        const char* Note;   // on standard error, or ""
    } cases[] = {
        {"Barcode1.BarcodeType=ean13 Barcode1.Digits=590123412345", "Barcode1.BarcodeType", "btEAN13", ""},
        {"Barcode1.BarcodeType=CODE39", "Barcode1.BarcodeType", "btCode39", ""},
        {"Barcode1.BarcodeType=itf", "Barcode1.BarcodeType", "btInterleaved2of5", ""},
        {"Barcode2.Digits=ABC Barcode2.BarcodeType=ean8", "Barcode2.BarcodeType", "btCode39",
         "Barcode2.BarcodeType was set to btEAN8; the control kept btCode39"},
        {"Barcode2.Width=-5", "Barcode2.Width", "79", "Barcode2.Width was set to -5; the control kept 79"},
        {"Barcode3.BarcodeType=ean13 Barcode3.Digits=590123412345 Barcode3.RescaleEAN=True Barcode3.Height=200", "Barcode3.Height",
         "66", "Barcode3.Height was set to 200; the control kept 66"},
        {"\"Barcode3.Digits='it''s'\"", "Barcode3.Digits", "IT'S", ""},
        {"Barcode3.Digits=a#b", "Barcode3.Digits", "A#B", "Barcode3.Digits was set to a#b; the control kept A#B"},
        {"Barcode3.Height=40", "Barcode3.Height", "40", ""},
        // An empty content and then a height no content could be drawn at: the form is read and
        // edited again, as the state it holds paints (it once made the form unreadable, line 16,
        // with the height read while the content was still the initial one).
        {"Barcode1.Digits=", "Barcode1.Digits", "", ""},
        {"Barcode1.Height=65536", "Barcode1.Height", "65536", ""},
        {"Barcode1.Left=4", "Barcode1.Height", "65536", ""},
        // A rename is stored and nothing is said of the old name.
        {"Barcode2.Name=Foo Foo.Left=12", "Foo.Left", "12", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Set);
        RunResult set = D("set " + form + " " + c.Set);
        EXPECT_EQ(set.Status, 0) << set.Out;
        if (c.Note[0] == '\0')
            EXPECT_EQ(set.Out, "");
        else
            EXPECT_NE(set.Out.find(c.Note), std::string::npos) << set.Out;
        EXPECT_EQ(D("get --raw " + form + " " + c.Get).Out, std::string(c.Value) + "\n");
    }
    EXPECT_EQ(D("get " + form + " Barcode3.Digits").Out, "'A#B'\n");
    EXPECT_EQ(D("get " + form + " Barcode2.Left").Status, 1) << "the old name is gone";
    EXPECT_EQ(D("render " + form + " -o " + Quote(dir / "f.bmp")).Status, 0);
    RunResult bad = D("set " + form + " Barcode1.BarcodeType=aztec");
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Out.find("Invalid value aztec"), std::string::npos) << bad.Out;
}

namespace {

// What zbarimg reads with the symbologies of labels enabled, one "UPC-A:..." line each.
std::string ZbarLabels(const std::string& picture) {
    return Run("zbarimg --quiet -Sdisable -Scode128.enable -Sean13.enable -Supca.enable -Supce.enable -Si25.enable " +
               Quote(picture) + " 2>/dev/null")
        .Out;
}

// ZXingReader's report of the one symbol of `format` it finds ("Text:", "Identifier:" lines).
std::string ZxingReport(const std::string& picture, const std::string& format) {
    return Run("ZXingReader -noscale -format " + format + " " + Quote(picture) + " 2>/dev/null").Out;
}

}  // namespace

// A form with a UPC-A control with an add-on and a GS1-128 control, set by the command line's
// names, read back by get, stored with the new values and rendered: the scanners read each
// symbol as its content, the add-on and the GS1 identifier too. The older build refuses the
// form with the line of the value it does not know and writes nothing.
TEST(Designer, AFormOfTheLabelSymbologies) {
    TempDir dir;
    const std::string form = dir / "label.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    ASSERT_EQ(D("add " + q + " TBarcode").Out, "Barcode1\n");
    ASSERT_EQ(D("add " + q + " TBarcode").Out, "Barcode2\n");
    RunResult set = D("set " + q + " Barcode1.Digits=03600029145 Barcode1.BarcodeType=upca Barcode1.AddOn=12 "
                      "Barcode1.BarCaption=True Barcode1.Left=20 Barcode1.Top=20 "
                      "'Barcode2.Digits=(00)095011015300000003' Barcode2.BarcodeType=gs1128 Barcode2.Left=20 "
                      "Barcode2.Top=150 Form1.Width=400 Form1.Height=260 Form1.Color=clWhite");
    ASSERT_EQ(set.Status, 0) << set.Out;
    EXPECT_EQ(set.Out, "") << "a note where the controls kept what was set";
    const std::pair<const char*, const char*> values[] = {
        {"Barcode1.BarcodeType", "btUPCA\n"}, {"Barcode1.Digits", "'03600029145'\n"}, {"Barcode1.AddOn", "'12'\n"},
        {"Barcode2.BarcodeType", "btGS1128\n"}, {"Barcode2.Digits", "'(00)095011015300000003'\n"},
        {"Barcode2.AddOn", "''\n"},
    };
    for (const auto& [name, value] : values)
        EXPECT_EQ(D("get " + q + " " + name).Out, value) << name;
    const std::string text = Text(form);
    EXPECT_NE(text.find("    BarcodeType = btUPCA\n    Digits = '03600029145'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    AddOn = '12'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    BarcodeType = btGS1128\n    Digits = '(00)095011015300000003'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("AddOn", text.find("object Barcode2")), std::string::npos) << "an empty add-on is not stored";

    const std::string bmp = dir / "label.bmp", png = dir / "label.png";
    ASSERT_EQ(D("render " + q + " -o " + Quote(bmp)).Status, 0);
    ASSERT_EQ(RunCommand("convert " + Quote(bmp) + " -scale 300% " + Quote(png)).Status, 0);
    const std::string zbar = ZbarLabels(png);
    EXPECT_NE(zbar.find("UPC-A:036000291452\n"), std::string::npos) << zbar;
    EXPECT_NE(zbar.find("CODE-128:00095011015300000003\n"), std::string::npos) << zbar;
    const std::string upc = ZxingReport(png, "UPC-A");
    EXPECT_NE(upc.find("Text:       \"036000291452 12\""), std::string::npos) << upc;
    const std::string gs1 = ZxingReport(png, "Code128");
    EXPECT_NE(gs1.find("Text:       \"00095011015300000003\""), std::string::npos) << gs1;
    EXPECT_NE(gs1.find("Identifier: ]C1\n"), std::string::npos) << gs1;

    const std::vector<unsigned char> before = ReadFile(form);
    RunResult old = D("set " + q + " Barcode1.Left=30", 3);
    EXPECT_EQ(old.Status, 1) << old.Out;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find("btUPCA")), '\n'));
    EXPECT_NE(old.Out.find("line " + std::to_string(line) + ": Invalid value btUPCA for property BarcodeType"), std::string::npos)
        << old.Out;
    EXPECT_EQ(ReadFile(form), before);
}

// Every name the command line's --type takes is taken by set, and stored as the value name.
TEST(Designer, SetTakesTheCommandLinesSymbologyNames) {
    struct Case {
        const char* Digits;
        const char* Type;
        const char* Stored;
    } cases[] = {
        {"0123456789", "itf", "btInterleaved2of5"},  {"0123456789", "i2of5", "btInterleaved2of5"},
        {"TARVIK", "code39", "btCode39"},            {"TARVIK", "c39", "btCode39"},
        {"590123412345", "ean13", "btEAN13"},        {"1234567", "ean8", "btEAN8"},
        {"1Z999AA10123456784", "code128", "btCode128"}, {"1Z999AA10123456784", "CODE128", "btCode128"},
        {"03600029145", "upca", "btUPCA"},           {"0123456", "upce", "btUPCE"},
        {"1540014128876", "itf14", "btITF14"},       {"(00)095011015300000003", "gs1128", "btGS1128"},
        {"(00)095011015300000003", "btGS1128", "btGS1128"},
    };
    TempDir dir;
    const std::string form = Quote(dir / "f.dfm");
    ASSERT_EQ(D("new " + form).Status, 0);
    ASSERT_EQ(D("add " + form + " TBarcode").Status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        RunResult set = D("set " + form + " " + Quote(std::string("Barcode1.Digits=") + c.Digits) + " Barcode1.BarcodeType=" + c.Type);
        EXPECT_EQ(set.Status, 0) << set.Out;
        EXPECT_EQ(D("get --raw " + form + " Barcode1.BarcodeType").Out, std::string(c.Stored) + "\n");
    }
}

// The designer's `set` and the command line read a colour's text alike: what one takes the other
// stores as the same value, what one refuses the other refuses.
TEST(Designer, SetReadsColoursAsTheCommandLineDoes) {
    TempDir dir;
    const std::string form = Quote(dir / "f.dfm");
    ASSERT_EQ(D("new " + form).Status, 0);
    ASSERT_EQ(D("add " + form + " TBarcode").Status, 0);
    const std::string tarvik = BinDir() + "/tarvik";
    for (const char* text :
         {"steelblue", "#4682B4", "#F00", "$00B48246", "clNavy", "11829830", "0x4682B4", "$12345678", "$FFFFFFFFF", "-1"}) {
        SCOPED_TRACE(text);
        RunResult set = D("set " + form + " " + Quote(std::string("Barcode1.BarColor=") + text));
        RunResult props = RunCommand(tarvik + " props --bar-color " + Quote(text) + " 12", true);
        ASSERT_EQ(set.Status == 0, props.Status == 0) << set.Out << props.Out;
        if (set.Status != 0) {
            EXPECT_EQ(props.Status, 2);
            continue;
        }
        const std::string stored = D("get --raw " + form + " Barcode1.BarColor").Out;
        EXPECT_NE(props.Out.find("  BarColor = " + stored), std::string::npos) << stored << props.Out;
    }
}

// The short names with a hyphen, as `tarvik --type` and Symbology.h spell them, and the titles.
TEST(Designer, SetTakesTheHyphenatedShortNames) {
    TempDir dir;
    const std::string form = Quote(dir / "f.dfm");
    ASSERT_EQ(D("new " + form).Status, 0);
    ASSERT_EQ(D("add " + form + " TBarcode").Status, 0);
    for (const char* type : {"gs1-128", "GS1-128"}) {
        SCOPED_TRACE(type);
        RunResult set = D("set " + form + " 'Barcode1.Digits=(00)095011015300000003' Barcode1.BarcodeType=" + type);
        EXPECT_EQ(set.Status, 0) << set.Out;
        EXPECT_EQ(D("get --raw " + form + " Barcode1.BarcodeType").Out, "btGS1128\n");
    }
}

// A form of the four older symbologies, made by the same commands, is the file the build before
// the label symbologies wrote, byte for byte (tests/data/golden/four_symbologies.dfm); an empty
// add-on, set or read from a file, is not stored and leaves those bytes as they were.
TEST(Designer, FormsOfTheFourOlderSymbologiesAreWrittenAsBefore) {
    TempDir dir;
    const std::string form = dir / "four.dfm", q = Quote(form);
    ASSERT_EQ(D("new " + q).Status, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(D("add " + q + " TBarcode").Status, 0);
    for (const char* edit : {"Barcode1.Digits=0123456789 Barcode1.BarcodeType=itf Barcode1.Left=8 Barcode1.Top=8",
                             "Barcode2.Digits=TARVIK-39 Barcode2.BarcodeType=code39 Barcode2.BarCaption=True "
                             "Barcode2.BarColor=clNavy Barcode2.Left=140",
                             "Barcode3.Digits=590123412345 Barcode3.BarcodeType=ean13 Barcode3.BarCaption=True "
                             "Barcode3.Top=90 'Barcode3.Font.Name=DejaVu Sans'",
                             "Barcode4.Digits=9638507 Barcode4.BarcodeType=ean8 Barcode4.RescaleEAN=False "
                             "Barcode4.BackgroundColor=clYellow Barcode4.Left=160 Barcode4.Top=100 "
                             "'Form1.Caption=Four codes' Form1.Width=400"}) {
        RunResult set = D("set " + q + " " + edit);
        ASSERT_EQ(set.Status, 0) << edit << ": " << set.Out;
    }
    const std::vector<unsigned char> golden = ReadFile(TARVIK_TEST_DATA "/golden/four_symbologies.dfm");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Text(form), std::string(golden.begin(), golden.end()));

    // An add-on set and taken away again, and an empty one set at once.
    ASSERT_EQ(D("set " + q + " Barcode3.AddOn=12").Status, 0);
    EXPECT_NE(Text(form).find("    AddOn = '12'\n"), std::string::npos);
    ASSERT_EQ(D("set " + q + " Barcode3.AddOn= Barcode4.AddOn=").Status, 0);
    EXPECT_EQ(ReadFile(form), golden);
    // A file that stores an empty add-on is read, and written without it.
    std::string stored(golden.begin(), golden.end());
    const std::size_t at = stored.find("    Digits = '590123412345'\n");
    ASSERT_NE(at, std::string::npos);
    stored.insert(at, "    AddOn = ''\n");
    WriteFile(form, stored);
    EXPECT_EQ(D("get " + q + " Barcode3.AddOn").Out, "''\n");
    ASSERT_EQ(D("set " + q + " Form1.Left=0").Status, 0);
    EXPECT_EQ(ReadFile(form), golden);
}
