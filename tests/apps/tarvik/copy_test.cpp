// tarvik copy, pasted by another program after tarvik has ended.
#include <gtest/gtest.h>

#include "support.h"

using namespace testing_support;

namespace {

std::string Tarvik() { return Quote(BinDir() + "/tarvik"); }

}  // namespace

TEST(Copy, PastesTheSavedPictureAfterTheProgramEnded) {
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    TempDir dir;
    const std::string env = "DISPLAY=" + x.Display() + " ";
    const std::string props = " --caption --type ean13 590123412345";
    RunResult r = RunCommand(env + Tarvik() + " copy" + props, true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    r = RunCommand(env + "xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(r.Out.find("image/bmp"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("image/png"), std::string::npos) << r.Out;
    ASSERT_EQ(RunCommand(env + "xclip -selection clipboard -t image/bmp -o > " + Quote(dir / "pasted.bmp")).Status, 0);
    ASSERT_EQ(RunCommand(Tarvik() + " save" + props + " -o " + Quote(dir / "saved.bmp")).Status, 0);
    EXPECT_EQ(ReadFile(dir / "pasted.bmp"), ReadFile(dir / "saved.bmp"));
    ASSERT_EQ(RunCommand(env + "xclip -selection clipboard -t image/png -o > " + Quote(dir / "pasted.png")).Status, 0);
    EXPECT_EQ(RunCommand("compare -metric AE " + Quote(dir / "pasted.png") + " " + Quote(dir / "saved.bmp") +
                         " null: 2>&1").Out,
              "0");
    RunCommand("convert " + Quote(dir / "pasted.png") + " -scale 300% " + Quote(dir / "big.png"));
    EXPECT_EQ(Zbar(dir / "big.png"), "EAN-13:5901234123457");
    // Another program takes the clipboard: the picture's owner goes away by itself.
    RunCommand("echo text | " + env + "xclip -selection clipboard -i >/dev/null 2>&1");
}

TEST(Copy, WithoutADisplayItFailsWithAMessage) {
    RunResult r = RunCommand("env -u DISPLAY " + Tarvik() + " copy 123", true);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("DISPLAY"), std::string::npos) << r.Out;
    r = RunCommand("DISPLAY=:9876 " + Tarvik() + " copy 123", true);
    EXPECT_EQ(r.Status, 1);
    EXPECT_FALSE(r.Out.empty());
}

TEST(Copy, AModuleWithoutItsOwnerProgramFailsWithAMessage) {
    // The clipboard module installed without the program that serves the copies.
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    TempDir modules;
    const std::string module = BinDir() + "/../lib/tarvik-modules/libtarvik-x11clip.so";
    ASSERT_EQ(RunCommand("cp " + Quote(module) + " " + Quote(modules.Path().string())).Status, 0);
    RunResult r = RunCommand("DISPLAY=" + x.Display() + " TARVIK_MODULE_DIR=" + Quote(modules.Path().string()) + " " +
                                 Tarvik() + " copy 123",
                             true);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Out.find("tarvik-clipboard-owner"), std::string::npos) << r.Out;
    EXPECT_EQ(RunCommand("DISPLAY=" + x.Display() + " xclip -selection clipboard -t TARGETS -o 2>/dev/null").Out, "");
}
