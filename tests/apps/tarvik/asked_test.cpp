// The symbology asked for is the symbology printed: content that it cannot take is refused in
// every command that makes a symbol, a character left out on the way too; --correct takes the
// control's own correction, and harmless normalisations stay notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.h"

using namespace testing_support;

namespace {

RunResult Tarvik(const std::string& args, const std::string& program = "tarvik") {
    return RunCommand(Quote(BinDir() + "/" + program) + " " + args, true);
}

// The content kinds that a symbology given with --type cannot take, in both builds.
struct TRefused {
    const char* Program;
    const char* Type;
    std::string Content;    // as the shell is given it
    const char* Says;       // what the refusal names
    const char* Corrected;  // what --correct encodes it as (the symbology in encode's JSON)
};

const TRefused Refused[] = {
    // A trailing space, a letter for a digit, a wrong length: EAN-13 cannot take them.
    {"tarvik", "ean13", "'590123412345 '", "cannot be encoded as btEAN13: EAN-13 takes 12 digits", "btCode39"},
    {"tarvik", "ean13", "59012341234O", "cannot be encoded as btEAN13: EAN-13 takes 12 digits", "btCode39"},
    {"tarvik", "ean13", "59012341234", "cannot be encoded as btEAN13: EAN-13 takes 12 digits", "btInterleaved2of5"},
    {"tarvik", "ean8", "963850", "cannot be encoded as btEAN8: EAN-8 takes 7 digits", "btInterleaved2of5"},
    {"tarvik", "itf", "12A4", "cannot be encoded as btInterleaved2of5", "btCode39"},
    // A URL in Code 39: the colon has no pattern (the lower case alone would be harmless).
    {"tarvik", "code39", "https://example.com/a", "Code 39 has no pattern for ':'", "btCode39"},
    {"tarvik", "code39", "'A B'", "Code 39 has no pattern for space", "btCode39"},
    {"tarvik3", "ean13", "'590123412345 '", "cannot be encoded as btEAN13: EAN-13 takes 12 digits", "btCode39"},
    {"tarvik3", "ean13", "5901234123", "cannot be encoded as btEAN13", "btInterleaved2of5"},
    {"tarvik3", "code39", "https://example.com/a", "Code 39 has no pattern for ':'", "btCode39"},
};

}  // namespace

TEST(Asked, EveryCommandRefusesWhatTheSymbologyCannotTake) {
    TempDir dir;
    const std::string file = dir / "out.png", pdf = dir / "out.pdf";
    for (const TRefused& c : Refused) {
        const std::string props = std::string("--type ") + c.Type + " ";
        SCOPED_TRACE(std::string(c.Program) + " " + props + c.Content);
        // Each command that makes a symbol; nothing is written.
        for (const std::string& command : {"save -o " + Quote(file), std::string("encode"), std::string("props"),
                                          "print --at 1,1 -o " + Quote(pdf)}) {
            SCOPED_TRACE(command);
            RunResult r = Tarvik(command + " " + props + c.Content, c.Program);
            EXPECT_EQ(r.Status, 2) << r.Out;
            EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
            EXPECT_EQ(r.Out.find('{'), std::string::npos) << "no JSON, no form";
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_FALSE(std::filesystem::exists(pdf));
        }
        // --correct: the control's own correction, told in a note, as before.
        RunResult r = Tarvik("encode --correct " + props + c.Content, c.Program);
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_NE(r.Out.find(std::string("{\"type\":\"") + c.Corrected + "\""), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find(std::string(c.Program) + ": "), std::string::npos) << "a note: " << r.Out;
        r = Tarvik("save --correct -o " + Quote(file) + " " + props + c.Content, c.Program);
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
    }
}

// copy and show refuse before they reach the display: no X server is needed to be told.
TEST(Asked, CopyAndShowRefuseToo) {
    for (const char* command : {"copy", "show --seconds 0"}) {
        RunResult r = RunCommand(
            "env -u DISPLAY " + Quote(BinDir() + "/tarvik") + " " + command + " --type ean13 59012341234O", true);
        EXPECT_EQ(r.Status, 2) << command << ": " << r.Out;
        EXPECT_NE(r.Out.find("cannot be encoded as btEAN13"), std::string::npos) << command << ": " << r.Out;
    }
}

TEST(Asked, HarmlessChangesAndSwitchesWithoutTypeStayNotes) {
    struct Case {
        std::string Args;
        int Status;
        const char* Says;
        const char* Json;
    } cases[] = {
        // Upper case for Code 39, the leading zero of an odd Interleaved 2 of 5, a full number.
        {"--type code39 abc", 0, "no lower-case letters", "\"digits\":\"ABC\""},
        {"--type itf 12345", 0, "a zero is put in front of '12345'", "\"type\":\"btInterleaved2of5\""},
        {"--type itf 012", 0, "the leading zero of '012' is dropped", "\"type\":\"btInterleaved2of5\""},
        {"--type ean13 5901234123457", 0, "", "\"digits\":\"590123412345\""},
        // Without --type, letters take the new control from Interleaved 2 of 5 to Code 39.
        {"ABC", 0, "", "{\"type\":\"btCode39\",\"digits\":\"ABC\""},
        // ... but a character left out is refused with or without --type.
        {"'AB C'", 2, "Code 39 has no pattern for space", nullptr},
        {Quote("A\xe9"), 2, "bytes outside ASCII (\\xE9)", nullptr},
        {"--correct " + Quote("A\xe9"), 0, "bytes outside ASCII (\\xE9)", "\"type\":\"btCode39\""},
        // Content past the largest QR Code is left out: refused as well.
        {"--type qr " + std::string(3000, 'x'), 2, "more than the largest QR Code holds", nullptr},
        {"--type qr --correct " + std::string(8000, '7'), 0, "more than the largest QR Code holds",
         "\"type\":\"btQRCode\""},
        // --strict makes a harmless note an error as well.
        {"--strict --type code39 abc", 2, "no lower-case letters", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.substr(0, 80));
        RunResult r = Tarvik("encode " + c.Args);
        EXPECT_EQ(r.Status, c.Status) << r.Out.substr(0, 400);
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out.substr(0, 400);
        if (c.Json != nullptr) {
            EXPECT_NE(r.Out.find(c.Json), std::string::npos) << r.Out.substr(0, 400);
        } else {
            EXPECT_EQ(r.Out.find('{'), std::string::npos) << r.Out.substr(0, 400);
        }
    }
}

// In a batch the refused content is a failed line naming what is wrong; the others are written,
// and --correct writes them all as the control corrects them.
TEST(Asked, ABatchFailsTheLinesTheSymbologyCannotTake) {
    TempDir dir;
    WriteFile(dir / "list.txt", "590123412345\n59012341234O\n  400638133393\t\n12345\n");
    const std::string props = "--type ean13 --quiet-zone --scale 2 --caption ";
    for (const char* program : {"tarvik", "tarvik3"}) {
        SCOPED_TRACE(program);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        RunResult r = Tarvik(
            "save " + props + "--jobs 1 --batch " + Quote(dir / "list.txt") + " -o " + Quote(dir / "out/{n}.png"),
            program);
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_NE(r.Out.find("line 2: the content '59012341234O' cannot be encoded as btEAN13: EAN-13 takes 12 digits"),
                  std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find("line 4: the content '12345' cannot be encoded as btEAN13"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("2 written, 2 failed"), std::string::npos) << r.Out;
        EXPECT_EQ(Zbar(dir / "out/1.png"), "EAN-13:5901234123457");
        // The spaces and the tab around line 3 are the list's, not the content's; the line after
        // a failed one is the file a single save makes.
        EXPECT_EQ(Zbar(dir / "out/3.png"), "EAN-13:4006381333931");
        ASSERT_EQ(Tarvik("save " + props + "-o " + Quote(dir / "one.png") + " 400638133393", program).Status, 0);
        EXPECT_EQ(ReadFile(dir / "out/3.png"), ReadFile(dir / "one.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/2.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/4.png"));

        r = Tarvik(
            "save " + props + "--correct --batch " + Quote(dir / "list.txt") + " -o " + Quote(dir / "out/{n}.png"),
            program);
        EXPECT_EQ(r.Status, 0) << r.Out;
        EXPECT_NE(r.Out.find("4 written, 0 failed"), std::string::npos) << r.Out;
        EXPECT_EQ(Zbar(dir / "out/2.png"), "CODE-39:59012341234O");
        EXPECT_EQ(Zbar(dir / "out/4.png"), "I2/5:012345");
    }
}
