// Form files that others edited by hand, at their extremes: a form too large to paint,
// objects nested many thousands deep, one enormous line. The reader reads them or refuses them
// with an EReadError naming the line; it never takes the program down.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "faults_support.h"
#include "host/controls.h"
#include "host/streaming.h"

namespace {

// Reads `text` in a child process (a crash there is reported, not suffered): "read" when it was
// read, else the message of the error it raised.
std::string ReadInChild(const std::string& text) {
    return faults::InChild([&] {
        Register();
        try {
            std::unique_ptr<host::TComponent> root = host::ReadComponentText(text);
            return std::string("read");
        } catch (const host::EReadError& e) {
            return e.Message();
        } catch (const std::exception& e) {
            return std::string("an error that is not EReadError: ") + e.what();
        }
    });
}

}  // namespace

TEST(FormFileFaults, AFormTooLargeToHoldIsReadAndRefusedWhenPainted) {
    // Its surface would need over 2^47 bytes, more than any process can map. Sizes are numbers
    // until the form is painted: it is read without a surface, and painting it raises the
    // picture bound's error.
    const std::string text = "object Form1: TForm\n  Width = 100000\n  Height = 2147483647\nend\n";
    EXPECT_EQ(ReadInChild(text), "read");
    const std::string painted = faults::InChild([&] {
        std::unique_ptr<host::TForm> form = host::ReadComponentTextAs<host::TForm>(text);
        try {
            form->PaintAll();
            return std::string("painted");
        } catch (const host::EOutOfResources& e) {
            return e.Message();
        }
    });
    EXPECT_NE(painted.find("100000 by 2147483647"), std::string::npos) << painted;
}

TEST(FormFileFaults, ObjectsNestedManyThousandsDeep) {
    for (int depth : {1000, 100000}) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "object Form" + std::to_string(i) + ": TForm\n";
        for (int i = 0; i < depth; ++i)
            text += "end\n";
        const std::string verdict = ReadInChild(text);
        EXPECT_TRUE(verdict == "read" || verdict.rfind("line ", 0) == 0) << depth << " deep: " << verdict;
    }
}

TEST(FormFileFaults, AnEnormousLine) {
    const std::string digits(4 << 20, '7');
    EXPECT_EQ(ReadInChild("object Barcode1: TBarcode\n  Digits = '" + digits.substr(0, 1000) + "'\nend\n"), "read");
    const std::string verdict = ReadInChild("object Barcode1: TBarcode\n  Height = " + digits + "\nend\n");
    EXPECT_EQ(verdict.rfind("line 2: ", 0), 0u) << verdict.substr(0, 200);
    const std::string unterminated = ReadInChild("object Barcode1: TBarcode\n  Digits = '" + digits + "\nend\n");
    EXPECT_EQ(unterminated.rfind("line 2: ", 0), 0u) << unterminated.substr(0, 200);
}
