// Bad input for both command lines, as a user types it: each case with the exit code it gets and
// the message it prints on standard error (bad arguments: 2, a failed operation: 1). Nothing goes
// to standard output when a command fails.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "support.h"

using namespace testing_support;

namespace {

struct TRun {
    int Status;
    std::string Out, Err;
};

// Runs `args` (shell words; $'...' allowed) with the program of the build.
TRun Tarvik(const std::string& program, const std::string& args) {
    TempDir dir;
    const std::string err = dir / "stderr";
    RunResult r = RunCommand("bash -c " + Quote(Quote(BinDir() + "/" + program) + " " + args + " 2>" + Quote(err)));
    auto bytes = ReadFile(err);
    return {r.Status, r.Out, std::string(bytes.begin(), bytes.end())};
}

}  // namespace

TEST(CliFaults, BadArgumentsTable) {
    TempDir dir;
    const std::string folder = Quote(dir.Path().string());
    struct Case {
        std::string Args;
        int Status;
        const char* Message;  // a part of what standard error says
    } cases[] = {
        // symbologies
        {"encode --type '' 1", 2, "--type: unknown symbology '' (one of btInterleaved2of5, btCode39, btEAN13"},
        {"encode --type 2 1", 2, "unknown symbology '2'"},
        {"encode --type=ean-13 1", 2, "unknown symbology 'ean-13'"},
        {"encode --type", 2, "--type needs a value"},
        // colours
        {"encode --bar-color '' 1", 2, "--bar-color: '' is not a colour"},
        {"encode --background-color clNoSuch 1", 2, "--background-color: 'clNoSuch' is not a colour"},
        {"encode --bar-color '#GGGGGG' 1", 2, "'#GGGGGG' is not a colour"},
        {"encode --bar-color=-1 1", 2, "'-1' is not a colour"},
        {"encode --bar-color '$1FFFFFFFF' 1", 2, "is not a colour"},
        // sizes
        {"encode --width 32768 1", 2, "--width: 32768 is out of range (0 to 32767)"},
        {"encode --height -1 1", 2, "--height: -1 is out of range (1 to 32767)"},
        {"encode --width 0 --height 0 1", 2, "--height: 0 is out of range (1 to 32767)"},
        // a whole number past what an int holds is out of range, not malformed
        {"encode --width 2147483648 1", 2, "--width: 2147483648 is out of range (0 to 32767)"},
        {"encode --height -99999999999999999999 1", 2, "--height: -99999999999999999999 is out of range (1 to 32767)"},
        {"save --batch /dev/null --jobs 99999999999 -o '{n}.bmp'", 2, "--jobs: 99999999999 is out of range (1 to 1024)"},
        {"encode --width +-5 1", 2, "--width: '+-5' is not a whole number"},
        {"encode --width 1e3 1", 2, "--width: '1e3' is not a whole number"},
        {"encode --height ' 5' 1", 2, "--height: ' 5' is not a whole number"},
        {"encode --height '' 1", 2, "--height: '' is not a whole number"},
        {"encode --font-size 0 1", 2, "--font-size: 0 is out of range (1 to 1000)"},
        {"encode --font-size 1001 1", 2, "out of range (1 to 1000)"},
        {"encode --font-size 12.5 1", 2, "--font-size: '12.5' is not a whole number"},
        // fonts and options
        {"encode --font '' 1", 2, "--font needs a family name"},
        {"encode --font= 1", 2, "--font needs a family name"},
        {"props -o x.bmp 1", 2, "unknown option -o"},
        {"encode -5", 2, "unknown option -5"},
        {"encode --no-auto-width=1 1", 2, "--no-auto-width takes no value"},
        // an option that takes one value, given twice: the second would silently win
        {"save -o a.bmp -o b.bmp 1", 2, "save: -o is given twice"},
        {"encode --type ean13 --type=itf 1", 2, "encode: --type is given twice"},
        {"encode --width 10 --width 10 1", 2, "--width is given twice"},
        {"encode $'--ty\\x01pe' 1", 2, "unknown option --ty\x01pe"},
        {"$'enc\\x1bode' 1", 2, "unknown command 'enc\x1bode'"},
        // symbols that carry nothing: encode refuses them as save does
        {"encode ''", 2, "encode: the content is empty: a symbol that carries nothing"},
        {"encode --type ean13 ''", 2, "encode: the content is empty"},
        {"encode '~~'", 2, "encode: nothing of the content '~~' can be encoded as Code 39"},
        {"encode $'\\x80'", 2, "encode: nothing of the content '\\x80' can be encoded as Code 39"},
        // colours a scanner's red light cannot tell apart, under --strict: nothing written
        {"save --strict --bar-color white -o " + folder + "/white.png 1", 2,
         "save: error: the symbol contrast of these colours is 0.0 %"},
        {"save --strict --bar-color red -o " + folder + "/red.png 1", 2, "below the 20 % that ISO/IEC 15416 grades readable"},
        // templates and sheets
        {"save --batch /dev/null -o 'x{n:300}.bmp'", 2, "-o: the width of {n:300} is out of range (1 to 20)"},
        {"save --batch /dev/null -o 'x{n:99999999999999999999}.bmp'", 2, "is out of range (1 to 20)"},
        {"print --batch /dev/null --sheet 2x2 --label 1e9x3 -o " + folder + "/s.pdf", 2,
         "--label: 1e9 is out of range (0 to 10000)"},
        {"print --batch /dev/null --sheet 2x2 --label 3x-1 -o " + folder + "/s.pdf", 2, "--label: '3x-1' has a negative value"},
        {"print --at 1e999,1 -o " + folder + "/s.pdf 1", 2, "--at: 1e999 is out of range (0 to 10000)"},
        // saving
        {"save -o '' 1", 2, "save: -o needs a file name"},
        {"save -o /proc/version 1", 1, "save: cannot write /proc/version: "},
        {"save --height 40 -o /nonexistent-folder/x.bmp 1", 1,
         "cannot write /nonexistent-folder/x.bmp: No such file or directory"},
    };
    for (const char* program : {"tarvik", "tarvik3"}) {
        for (const Case& c : cases) {
            TRun r = Tarvik(program, c.Args);
            EXPECT_EQ(r.Status, c.Status) << program << " " << c.Args << ": " << r.Err;
            EXPECT_NE(r.Err.find(c.Message), std::string::npos) << program << " " << c.Args << ": " << r.Err;
            EXPECT_EQ(r.Err.rfind(program, 0), 0u) << "the message names the program: " << r.Err;
            EXPECT_EQ(r.Out, "") << program << " " << c.Args;
        }
        EXPECT_TRUE(fs::is_empty(dir.Path())) << "a refused command wrote a file";
        // A folder as the output: the folder stays a folder.
        TRun r = Tarvik(program, "save -o " + folder + " 1");
        EXPECT_EQ(r.Status, 1) << r.Err;
        EXPECT_NE(r.Err.find("cannot write"), std::string::npos) << r.Err;
        EXPECT_TRUE(fs::is_directory(dir.Path()));
    }
}

TEST(CliFaults, ControlCharactersAndEdgeSizesAreContentNotErrors) {
    TempDir dir;
    struct Case {
        const char* Args;
        const char* Json;  // the start of the JSON line
    } cases[] = {
        // --correct: the control leaves out what Code 39 has no pattern for, as a form does.
        {"encode --correct $'A\\nB\\tC\\x1b'", R"({"type":"btCode39","digits":"A\u000aB\u0009C\u001b","modules":"B)"},
        {"encode -- -5", R"({"type":"btCode39","digits":"-5","modules":"B)"},
        {"encode -- --type", R"({"type":"btCode39","digits":"--TYPE",)"},
        {"encode --type ean13 --correct $'123456789012\\x01'", R"({"type":"btCode39","digits":"123456789012\u0001",)"},
        {"encode --width 0 1", R"({"type":"btInterleaved2of5","digits":"1",)"},
    };
    for (const char* program : {"tarvik", "tarvik3"}) {
        for (const Case& c : cases) {
            TRun r = Tarvik(program, c.Args);
            EXPECT_EQ(r.Status, 0) << program << " " << c.Args << ": " << r.Err;
            EXPECT_EQ(r.Out.substr(0, std::string(c.Json).size()), c.Json) << program << " " << c.Args;
            ASSERT_FALSE(r.Out.empty());
            EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1) << "one line: " << r.Out;
        }
        // The largest sizes make a picture of that height; a name with control characters is
        // used as it is.
        const std::string name = dir / (std::string(program) + "\x01\n.bmp");
        TRun r = Tarvik(program, "save --height 32767 --width 32767 -o " + Quote(name) + " $'\\x7fA\\x01'");
        // Characters left out are refused, and said so without being written to the terminal...
        EXPECT_EQ(r.Status, 2) << r.Err;
        EXPECT_NE(r.Err.find("Code 39 has no pattern for \\x7F \\x01"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find('\x01'), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(name));
        // ... unless the control's correction is asked for.
        r = Tarvik(program, "save --correct --height 32767 --width 32767 -o " + Quote(name) + " $'\\x7fA\\x01'");
        ASSERT_EQ(r.Status, 0) << r.Err;
        // Both control characters are skipped by Code 39, and said so without being written to
        // the terminal: the picture is the start, the A and the stop. (Too high for ImageMagick's
        // limits: the header is read here.)
        EXPECT_NE(r.Err.find("Code 39 has no pattern for \\x7F \\x01; skipped"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find('\x01'), std::string::npos) << r.Err;
        const auto bmp = ReadFile(name);
        ASSERT_GE(bmp.size(), 54u);
        auto le32 = [&](std::size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
        const int width = static_cast<int>(barcode::EncodeCode39("A").size());
        EXPECT_EQ(le32(18), width);
        EXPECT_EQ(le32(22), 32767);
        EXPECT_EQ(bmp.size(), 54u + static_cast<std::size_t>((width * 3 + 3) / 4 * 4) * 32767u);
    }
}
