// The symbologies labels carry (Code 128, GS1-128, UPC-A, UPC-E, ITF-14 and the EAN-2/EAN-5
// add-ons) on the command line as a user runs it: the files `tarvik save` writes, read by ZXing
// and zbar as their content; full numbers with a right and a wrong check digit; encode's JSON;
// batches of a shipping label's codes; the older build refusing the new names.
#include <gtest/gtest.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support.h"

using namespace testing_support;

namespace {

RunResult Tarvik(const std::string& args, const std::string& program = "tarvik") {
    return RunCommand("bash -c " + Quote(Quote(BinDir() + "/" + program) + " " + args), true);
}

// Standard output alone.
RunResult TarvikOut(const std::string& args) {
    return RunCommand("bash -c " + Quote(Quote(BinDir() + "/tarvik") + " " + args) + " 2>/dev/null");
}

// What zbarimg reads with the linear symbologies of labels enabled: "CODE-128:..." lines.
std::string ZbarLabels(const std::string& picture) {
    RunResult r = RunCommand("zbarimg --quiet -Sdisable -Scode128.enable -Sean13.enable -Supca.enable -Supce.enable "
                             "-Sean8.enable -Si25.enable -Si25.min-length=2 " + Quote(picture) + " 2>/dev/null");
    while (!r.Out.empty() && r.Out.back() == '\n')
        r.Out.pop_back();
    return r.Out;
}

// What ZXingReader reads from a picture with one symbol: its text and its symbology identifier
// ("]C1" for GS1-128), empty when it reads nothing.
struct TRead {
    std::string Text, Identifier;
};

TRead ZxingRead(const std::string& picture, const std::string& format) {
    // -noscale: ZXingReader 1.4 fails an assertion where the scaled passes find the symbol again.
    const RunResult r = RunCommand("ZXingReader -noscale -format " + format + " " + Quote(picture) + " 2>/dev/null");
    TRead read;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Text:", 0) == 0 && line.find('"') != std::string::npos)
            read.Text = line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        else if (line.rfind("Identifier:", 0) == 0)
            read.Identifier = line.substr(line.find_first_not_of(' ', 11));
    }
    return read;
}

// The picture as 8-bit grey, read by ImageMagick, for ZXing's library.
struct TGreyPicture {
    int Width = 0, Height = 0;
    std::string Pixels;
};

TGreyPicture Grey(const std::string& picture) {
    TGreyPicture g;
    const std::string size = RunCommand("identify -format '%w %h' " + Quote(picture)).Out;
    std::istringstream in(size);
    in >> g.Width >> g.Height;
    g.Pixels = RunCommand("convert " + Quote(picture) + " -colorspace Gray -depth 8 gray:-").Out;
    return g;
}

// ZXing's library with the add-on required: the symbol's text with its add-on ("9780201379624
// 51495"), or "" when it finds no symbol with one.
std::string ZxingWithAddOn(const std::string& picture, ZXing::BarcodeFormat format) {
    const TGreyPicture g = Grey(picture);
    if (g.Width <= 0 || static_cast<std::size_t>(g.Width) * static_cast<std::size_t>(g.Height) != g.Pixels.size())
        return "";
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Require);
    const ZXing::Result r = ZXing::ReadBarcode(
        ZXing::ImageView(reinterpret_cast<const std::uint8_t*>(g.Pixels.data()), g.Width, g.Height, ZXing::ImageFormat::Lum), hints);
    return r.isValid() ? ZXing::TextUtfEncoding::ToUtf8(r.text()) : "";
}

std::string Json(const std::string& args) {
    std::string out = TarvikOut("encode " + args).Out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The value of `"key":` in one JSON line, as written (a string with its quotes, null, an array).
std::string Field(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size() + 3;
    std::size_t end = start;
    if (json[start] == '"') {
        end = json.find('"', start + 1) + 1;
    } else if (json[start] == '[') {
        end = json.find(']', start) + 1;
    } else {
        while (end < json.size() && json[end] != ',' && json[end] != '}')
            ++end;
    }
    return json.substr(start, end - start);
}

}  // namespace

// Each symbology saved as PNG and as SVG (rendered by rsvg-convert), with and without the
// caption, and read by both scanners as its content: GS1-128 with its GS1 identifier, so that a
// scanner passes its AIs on as AIs, and full numbers as the symbol of their digits.
TEST(Labels, SavedFilesAreReadAsTheirContent) {
    struct Case {
        const char* Args;
        const char* Format;      // ZXingReader's name
        const char* Zxing;       // what ZXing reads
        const char* Identifier;  // its symbology identifier
        const char* Zbar;        // what zbarimg reads
    } cases[] = {
        {"--type code128 1Z999AA10123456784", "Code128", "1Z999AA10123456784", "]C0", "CODE-128:1Z999AA10123456784"},
        {"--type code128 'Track-0042 xyz'", "Code128", "Track-0042 xyz", "]C0", "CODE-128:Track-0042 xyz"},
        {"--type gs1-128 '(00)095011015300000003'", "Code128", "00095011015300000003", "]C1",
         "CODE-128:00095011015300000003"},
        {"--type gs1-128 '(01)09501101530003(17)270704(10)AB-123'", "Code128", "01095011015300031727070410AB-123", "]C1",
         "CODE-128:01095011015300031727070410AB-123"},
        {"--type upca 03600029145", "UPC-A", "036000291452", "]E0", "UPC-A:036000291452"},
        {"--type upca 036000291452", "UPC-A", "036000291452", "]E0", "UPC-A:036000291452"},
        {"--type upce 0123456", "UPC-E", "01234565", "]E0", "UPC-E:01234565"},
        {"--type upce 01234565", "UPC-E", "01234565", "]E0", "UPC-E:01234565"},
        {"--type itf14 1540014128876", "ITF", "15400141288763", "]I1", "I2/5:15400141288763"},
        {"--type itf14 15400141288763", "ITF", "15400141288763", "]I1", "I2/5:15400141288763"},
    };
    TempDir dir;
    for (const Case& c : cases)
        for (const char* caption : {"", "--caption "}) {
            SCOPED_TRACE(std::string(caption) + c.Args);
            const std::string png = dir / "s.png", svg = dir / "s.svg", rendered = dir / "svg.png";
            RunResult r = Tarvik(std::string("save --scale 2 --quiet-zone ") + caption + c.Args + " -o " + Quote(png));
            ASSERT_EQ(r.Status, 0) << r.Out;
            EXPECT_EQ(r.Out, "") << "a note where nothing changed";
            r = Tarvik(std::string("save --scale 3 --quiet-zone ") + caption + c.Args + " -o " + Quote(svg));
            ASSERT_EQ(r.Status, 0) << r.Out;
            ASSERT_EQ(RunCommand("rsvg-convert " + Quote(svg) + " -o " + Quote(rendered)).Status, 0);
            for (const std::string& picture : {png, rendered}) {
                SCOPED_TRACE(picture);
                const TRead read = ZxingRead(picture, c.Format);
                EXPECT_EQ(read.Text, c.Zxing);
                EXPECT_EQ(read.Identifier, c.Identifier);
                EXPECT_EQ(ZbarLabels(picture), c.Zbar);
            }
        }
}

// The add-on after '+' is drawn beside its symbol: ZXing, told to return only symbols with an
// add-on, reads both from PNG and from SVG; the caption under the add-on leaves it readable.
TEST(Labels, AddOnsAreReadWithTheirSymbol) {
    struct Case {
        const char* Args;
        ZXing::BarcodeFormat Format;
        const char* Read;
    } cases[] = {
        {"--type ean13 978020137962+51495", ZXing::BarcodeFormat::EAN13, "9780201379624 51495"},
        {"--type ean13 9780201379624+51495", ZXing::BarcodeFormat::EAN13, "9780201379624 51495"},
        {"--type ean8 1234567+12", ZXing::BarcodeFormat::EAN8, "12345670 12"},
        {"--type upca 03600029145+12", ZXing::BarcodeFormat::UPCA, "036000291452 12"},
        {"--type upca 036000291452+90000", ZXing::BarcodeFormat::UPCA, "036000291452 90000"},
        {"--type upce 0123456+05", ZXing::BarcodeFormat::UPCE, "01234565 05"},
    };
    TempDir dir;
    for (const Case& c : cases)
        for (const char* caption : {"", "--caption "}) {
            SCOPED_TRACE(std::string(caption) + c.Args);
            const std::string png = dir / "a.png", svg = dir / "a.svg", rendered = dir / "svg.png";
            RunResult r = Tarvik(std::string("save --scale 2 --quiet-zone ") + caption + c.Args + " -o " + Quote(png));
            ASSERT_EQ(r.Status, 0) << r.Out;
            EXPECT_EQ(ZxingWithAddOn(png, c.Format), c.Read);
            ASSERT_EQ(Tarvik(std::string("save --scale 3 --quiet-zone ") + caption + c.Args + " -o " + Quote(svg)).Status, 0);
            ASSERT_EQ(RunCommand("rsvg-convert " + Quote(svg) + " -o " + Quote(rendered)).Status, 0);
            EXPECT_EQ(ZxingWithAddOn(rendered, c.Format), c.Read);
        }
    // Without an add-on the same reader finds nothing: it does require one.
    ASSERT_EQ(Tarvik("save --scale 2 --quiet-zone --type upca 03600029145 -o " + Quote(dir / "plain.png")).Status, 0);
    EXPECT_EQ(ZxingWithAddOn(dir / "plain.png", ZXing::BarcodeFormat::UPCA), "");
}

// Full numbers: the check digit given is taken off once it is found right, and a wrong one is a
// bad argument (exit 2) that names the right one and writes nothing; what is no add-on is a note.
TEST(Labels, FullNumbersAndAddOnsRightAndWrong) {
    TempDir dir;
    const std::string f = dir / "x.png";
    const std::string o = " -o " + Quote(f);
    struct Case {
        std::string Args;
        int Status;
        const char* Says;  // on standard error; "" for nothing at all
        bool Written;
    } cases[] = {
        {"save --strict --type upca" + o + " 036000291452", 0, "", true},
        {"save --type upca" + o + " 036000291453", 2,
         "the check digit of 03600029145 is 2, not 3 (give 036000291452, or the 11 digits without it)", false},
        {"save --strict --type upce" + o + " 01234565", 0, "", true},
        {"save --type upce" + o + " 01234566", 2, "the check digit of 0123456 is 5, not 6 (give 01234565, or the 7 digits without it)", false},
        {"save --strict --type itf14" + o + " 15400141288763", 0, "", true},
        {"save --type itf14" + o + " 15400141288764", 2, "the check digit of 1540014128876 is 3, not 4", false},
        {"save --strict --type ean13" + o + " 9780201379624+51495", 0, "", true},
        {"save --type ean13" + o + " 9780201379625+51495", 2, "the check digit of 978020137962 is 4, not 5", false},
        {"save --type upca" + o + " 036000291453+12", 2, "the check digit of 03600029145 is 2, not 3", false},
        // What is no add-on is refused: the label would lack digits asked for; --correct prints the
        // symbol without it, and says so. A '+' with nothing after it is content, not an add-on.
        {"save --type ean13" + o + " 978020137962+514", 2,
         "the add-on '514' cannot be drawn: an add-on is 2 or 5 digits, not 3 (--correct prints the symbol without it)",
         false},
        {"save --type upca" + o + " 03600029145+5x", 2, "cannot be encoded as btUPCA", false},
        {"save --correct --type ean13" + o + " 978020137962+514", 0,
         "the add-on '514' is not drawn: an add-on is 2 or 5 digits, not 3", true},
        {"save --strict --correct --type ean13" + o + " 978020137962+514", 2, "the add-on '514' is not drawn", false},
        {"save --type ean13" + o + " 978020137962+", 2, "cannot be encoded as btEAN13", false},
        // Numbers of the wrong length are refused with --type, and go where they can be encoded, as
        // for EAN, with --correct.
        {"save --type upca" + o + " 0360002914", 2, "cannot be encoded as btUPCA: UPC-A takes 11 digits", false},
        {"save --correct --type upca" + o + " 0360002914", 0,
         "cannot be encoded as btUPCA (UPC-A takes 11 digits); encoded as btInterleaved2of5", true},
        {"save --strict --type itf14" + o + " 154001412887", 2, "ITF-14 takes 13 digits", false},
        {"save --type upce" + o + " 2123456", 2, "UPC-E has number systems 0 and 1 only, not 2", false},
        {"save --correct --type upce" + o + " 2123456", 0, "cannot be encoded as btUPCE", true},
        // An element string whose AIs fail GS1's checks is refused, naming the AI; with --correct it
        // is plain Code 128, and said.
        {"save --type gs1-128" + o + " '(17)271304'", 2, "AI (17): 271304 is not a valid date", false},
        {"save --correct --type gs1-128" + o + " '(17)271304'", 0,
         "the content '(17)271304' cannot be encoded as btGS1128 (AI (17): 271304 is not a valid date); encoded as btCode128", true},
        {"save --strict --type gs1-128" + o + " '(00)095011015300000004'", 2, "AI (00): check digit 4, expected 3", false},
        {"save --strict --type gs1-128" + o + " '(00)095011015300000003'", 0, "", true},
        {"save --strict --type code128" + o + " 'x+12'", 0, "", true},  // '+' is content where there is no add-on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        std::filesystem::remove(f);
        const RunResult r = Tarvik(c.Args);
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        if (c.Says[0] == '\0')
            EXPECT_EQ(r.Out, "");
        else
            EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
        EXPECT_EQ(std::filesystem::exists(f), c.Written);
    }
}

// encode's JSON: the content without its check digit, "check" where the symbology has a check
// digit (null where it has none), the add-on, and a GS1 element string parsed into its AIs.
TEST(Labels, EncodeTellsCheckDigitsAddOnsAndAis) {
    struct Case {
        const char* Args;
        const char* Type;
        const char* Digits;
        const char* Check;
        const char* Ais;    // "(none)" where the object has no "ais"
        const char* AddOn;  // "(none)" where it has no "addOn"
    } cases[] = {
        {"--type code128 1Z999AA10123456784", "\"btCode128\"", "\"1Z999AA10123456784\"", "null", "(none)", "(none)"},
        {"--type gs1-128 '(00)095011015300000003'", "\"btGS1128\"", "\"(00)095011015300000003\"", "null",
         R"([{"ai":"00","data":"095011015300000003"}])", "(none)"},
        {"--type gs1-128 '(01)09501101530003(17)270704(10)AB-123'", "\"btGS1128\"",
         "\"(01)09501101530003(17)270704(10)AB-123\"", "null",
         R"([{"ai":"01","data":"09501101530003"},{"ai":"17","data":"270704"},{"ai":"10","data":"AB-123"}])", "(none)"},
        // Switched to Code 128: no AIs.
        {"--correct --type gs1-128 '(17)271304'", "\"btCode128\"", "\"(17)271304\"", "null", "(none)", "(none)"},
        {"--type upca 03600029145", "\"btUPCA\"", "\"03600029145\"", "\"2\"", "(none)", "(none)"},
        {"--type upca 036000291452+12", "\"btUPCA\"", "\"03600029145\"", "\"2\"", "(none)", "\"12\""},
        {"--type upce 01234565", "\"btUPCE\"", "\"0123456\"", "\"5\"", "(none)", "(none)"},
        {"--type itf14 15400141288763", "\"btITF14\"", "\"1540014128876\"", "\"3\"", "(none)", "(none)"},
        {"--type ean13 978020137962+51495", "\"btEAN13\"", "\"978020137962\"", "\"4\"", "(none)", "\"51495\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const std::string json = Json(c.Args);
        ASSERT_EQ(json.front(), '{') << json;
        EXPECT_EQ(json.back(), '}') << json;
        EXPECT_EQ(Field(json, "type"), c.Type) << json;
        EXPECT_EQ(Field(json, "digits"), c.Digits) << json;
        EXPECT_EQ(Field(json, "check"), c.Check) << json;
        EXPECT_EQ(Field(json, "ais"), c.Ais) << json;
        EXPECT_EQ(Field(json, "addOn"), c.AddOn) << json;
    }
    // The modules are the symbol's, the same for a full number as for its digits.
    EXPECT_EQ(Field(Json("--type upca 036000291452"), "modules"), Field(Json("--type upca 03600029145"), "modules"));
    EXPECT_EQ(Field(Json("--type itf14 15400141288763"), "modules"), Field(Json("--type itf14 1540014128876"), "modules"));
}

// A shipping label's codes in batches, one symbology a batch: the SSCC-18 as GS1-128, the
// tracking number as Code 128, the product as UPC-A (given with its check digit). Each file is
// read as its line's content, and encode --batch tells each line's AIs and check digit.
TEST(Labels, BatchesOfAShippingLabelsCodes) {
    struct Batch {
        const char* Type;
        std::vector<std::string> Lines;
        const char* Format;
        std::vector<std::string> Read;  // by ZXing
        const char* Identifier;
    } batches[] = {
        {"gs1-128", {"(00)095011015300000003", "(00)106141411234567897", "(00)006141411234567890"}, "Code128",
         {"00095011015300000003", "00106141411234567897", "00006141411234567890"}, "]C1"},
        {"code128", {"1Z999AA10123456784", "JJD0099999999", "9400111899223197428490"}, "Code128",
         {"1Z999AA10123456784", "JJD0099999999", "9400111899223197428490"}, "]C0"},
        {"upca", {"036000291452", "012345678905", "614141000036"}, "UPC-A", {"036000291452", "012345678905", "614141000036"}, "]E0"},
    };
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.Type);
        TempDir dir;
        std::string text;
        for (const std::string& line : b.Lines)
            text += line + "\n";
        WriteFile(dir / "lines.txt", text);
        std::filesystem::create_directory(dir / "out");
        const RunResult r = Tarvik(std::string("save --type ") + b.Type + " --strict --scale 2 --quiet-zone --caption --jobs 3 --batch " +
                                   Quote(dir / "lines.txt") + " -o " + Quote(dir / "out/{n}.png"));
        ASSERT_EQ(r.Status, 0) << r.Out;
        EXPECT_NE(r.Out.find("3 written, 0 failed"), std::string::npos) << r.Out;
        for (std::size_t i = 0; i < b.Lines.size(); ++i) {
            SCOPED_TRACE(b.Lines[i]);
            const std::string png = dir / ("out/" + std::to_string(i + 1) + ".png");
            const TRead read = ZxingRead(png, b.Format);
            EXPECT_EQ(read.Text, b.Read[i]);
            EXPECT_EQ(read.Identifier, b.Identifier);
            // zbar names UPC-A as such, Code 128 and GS1-128 alike as CODE-128.
            EXPECT_EQ(ZbarLabels(png), std::string(b.Format == std::string("UPC-A") ? "UPC-A:" : "CODE-128:") + b.Read[i]);
        }
        // Each line as one JSON object, in line order.
        const RunResult json = RunCommand(Quote(BinDir() + "/tarvik") + " encode --strict --type " + b.Type + " --batch " +
                                          Quote(dir / "lines.txt") + " 2>/dev/null");
        EXPECT_EQ(json.Status, 0);
        std::istringstream lines(json.Out);
        std::size_t n = 0;
        for (std::string line; std::getline(lines, line); ++n) {
            ASSERT_LT(n, b.Lines.size()) << line;
            EXPECT_EQ(Field(line, "line"), std::to_string(n + 1));
            if (b.Type == std::string("gs1-128")) {
                EXPECT_EQ(Field(line, "ais"), R"([{"ai":"00","data":")" + b.Lines[n].substr(4) + "\"}]");
            } else if (b.Type == std::string("upca")) {
                EXPECT_EQ(Field(line, "digits"), "\"" + b.Lines[n].substr(0, 11) + "\"");
                EXPECT_EQ(Field(line, "check"), "\"" + b.Lines[n].substr(11) + "\"");
            } else {
                EXPECT_EQ(Field(line, "digits"), "\"" + b.Lines[n] + "\"");
            }
        }
        EXPECT_EQ(n, b.Lines.size());
    }
    // A line with a wrong check digit fails its line alone, with its number.
    TempDir dir;
    WriteFile(dir / "upc.txt", "036000291452\n036000291453\n614141000036\n");
    const RunResult r = Tarvik("save --type upca --batch " + Quote(dir / "upc.txt") + " -o " + Quote(dir / "{n}.png"));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("line 2: the check digit of 03600029145 is 2, not 3"), std::string::npos) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(dir / "1.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "2.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "3.png"));
}

// The older build has none of them: their names are unknown symbologies (exit 2), and its list
// of names says what it has; the '+' of an add-on is content there, as it always was.
TEST(Labels, TheOlderBuildRefusesTheNewNames) {
    for (const char* type : {"code128", "gs1-128", "upca", "upce", "itf14", "btCode128", "btUPCA"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        const RunResult r = Tarvik(std::string("save --type ") + type + " -o " + Quote(dir / "x.png") + " 03600029145", "tarvik3");
        EXPECT_EQ(r.Status, 2) << r.Out;
        EXPECT_NE(r.Out.find(std::string("unknown symbology '") + type + "' (one of btInterleaved2of5, btCode39, btEAN13)"),
                  std::string::npos)
            << r.Out;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
    }
    // No add-on there: the + is content, which EAN-13 cannot take (and Code 39 carries with --correct).
    const RunResult r = RunCommand(Quote(BinDir() + "/tarvik3") + " encode --correct --type ean13 978020137962+51495 2>/dev/null");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out.rfind(R"({"type":"btCode39","digits":"978020137962+51495",)", 0), 0u) << r.Out;
}
