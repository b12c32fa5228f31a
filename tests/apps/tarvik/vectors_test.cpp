// The pictures are made with the processor's vector instructions where it has them, and without
// them when TARVIK_VECTORS caps them: every level must write the same bytes. Symbols of every
// symbology, widths that end inside and at the edges of a vector's sixteen modules, heights below
// and past the rows copied at a time, scales and a caption, saved by one batch a level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

RunResult Tarvik(const std::string& env, const std::string& args) {
    return RunCommand("env " + env + " " + Quote(BinDir() + "/tarvik") + " " + args, true);
}

}  // namespace

TEST(Vectors, EveryLevelWritesTheSamePictures) {
    TempDir dir;
    std::string csv = "content,type\n";
    const char* fixed[][2] = {
        {"0123456789", "itf"},          {"TARVIK-39", "code39"},      {"590123412345", "ean13"},
        {"9638507", "ean8"},            {"03600029145", "upca"},      {"0123456", "upce"},
        {"1234567890123", "itf14"},     {"(01)09501101530003(17)270704(10)AB-123", "gs1-128"},
        {"978020137962+51495", "ean13"}, {"https://example.org/item/42", "qr"},
        {"Tarvik 2026", "datamatrix"},  {"(01)09501101530003(10)X1", "gs1-datamatrix"},
    };
    for (const auto& f : fixed)
        csv += std::string("\"") + f[0] + "\"," + f[1] + "\n";
    // Code 128 of every length from 1 to 40: the symbol's width passes every remainder of 16.
    std::string text;
    for (int n = 1; n <= 40; ++n) {
        text += static_cast<char>('A' + (n * 7) % 26);
        csv += text + ",code128\n";
    }
    WriteFile(dir / "symbols.csv", csv);
    const std::vector<std::string> looks = {
        "--height 1", "--height 9", "--height 24 --caption", "--height 70 --scale 3", "--height 257 --caption",
        "--height 33 --bar-color navy --background-color '#FFFFE0' --caption",
    };
    const std::vector<std::string> levels = {"TARVIK_VECTORS=none", "TARVIK_VECTORS=ssse3", "TARVIK_VECTORS=avx2",
                                             "TARVIK_VECTORS=avx512", "-u TARVIK_VECTORS"};
    for (std::size_t look = 0; look < looks.size(); ++look) {
        SCOPED_TRACE(looks[look]);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const std::string folder = dir / ("l" + std::to_string(look) + "v" + std::to_string(level));
            RunResult r = Tarvik(levels[level], "save --batch " + Quote(dir / "symbols.csv") +
                                                    " --column content --type-column type " + looks[look] +
                                                    " -o " + Quote(folder + "-{n}.bmp"));
            ASSERT_EQ(r.Status, 0) << levels[level] << "\n" << r.Out;
        }
        for (int n = 1; n <= 52; ++n)
            for (std::size_t level = 1; level < levels.size(); ++level) {
                const auto file = [&](std::size_t l) {
                    return dir / ("l" + std::to_string(look) + "v" + std::to_string(l) + "-" + std::to_string(n) + ".bmp");
                };
                const std::vector<unsigned char> plain = ReadFile(file(0));
                ASSERT_FALSE(plain.empty()) << file(0);
                EXPECT_TRUE(ReadFile(file(level)) == plain) << "record " << n << " with " << levels[level];
            }
    }
}
