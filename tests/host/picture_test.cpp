#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "host/modules.h"
#include "host/modules/png.h"
#include "host/picture.h"
#include "support.h"

using namespace host;
using namespace testing_support;

namespace {

// Every pixel different from its neighbours in each channel, on an odd width so that the rows
// of the bitmap carry padding.
std::unique_ptr<TBitmap> Gradient(int w, int h) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x * 7 + y);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 11 + x * 3);
            row[3 * x + 2] = static_cast<std::uint8_t>(255 - x - y * 5);
        }
    }
    return b;
}

// A picture of exactly `colours` colours, spread so that runs of each are short.
std::unique_ptr<TBitmap> FewColours(int w, int h, int colours) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int i = (x * 7 + y * 3) % colours;
            row[3 * x + 0] = static_cast<std::uint8_t>(i & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>(i >> 8 ? 200 : 100);
            row[3 * x + 2] = static_cast<std::uint8_t>(i * 37);
        }
    }
    return b;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

}  // namespace

TEST(Png, ImageMagickReadsThePixelsOfTheBmp) {
    TempDir dir;
    for (auto [w, h] : {std::pair{1, 1}, std::pair{37, 23}, std::pair{256, 3}}) {
        auto picture = Gradient(w, h);
        picture->SaveToFile(dir / "p.bmp");
        const std::vector<std::uint8_t> png = EncodePNG(*picture);
        WriteBytes(dir / "p.png", png);

        RunResult format = RunCommand("identify -format '%m %w %h' " + Quote(dir / "p.png"));
        ASSERT_EQ(format.Status, 0);
        EXPECT_EQ(format.Out, "PNG " + std::to_string(w) + " " + std::to_string(h));
        const RunResult fromPng = RunCommand("convert " + Quote(dir / "p.png") + " -depth 8 rgb:-");
        const RunResult fromBmp = RunCommand("convert " + Quote(dir / "p.bmp") + " -depth 8 rgb:-");
        ASSERT_EQ(fromPng.Status, 0);
        ASSERT_EQ(fromBmp.Status, 0);
        ASSERT_EQ(fromBmp.Out.size(), static_cast<std::size_t>(w) * h * 3);
        EXPECT_TRUE(fromPng.Out == fromBmp.Out) << w << "x" << h << ": the PNG has other pixels than the BMP";
    }
}

// Pictures of few colours are written with a palette of 1, 2, 4 or 8 bits a pixel; each depth,
// and a picture with one colour too many for a palette, decodes to the BMP's pixels.
TEST(Png, PalettePicturesDecodeToTheSamePixels) {
    TempDir dir;
    for (int colours : {1, 2, 3, 4, 5, 16, 17, 256, 257}) {
        auto picture = FewColours(61, 9, colours);
        picture->SaveToFile(dir / "p.bmp");
        WriteBytes(dir / "p.png", EncodePNG(*picture));
        const RunResult fromPng = RunCommand("convert " + Quote(dir / "p.png") + " -depth 8 rgb:-");
        const RunResult fromBmp = RunCommand("convert " + Quote(dir / "p.bmp") + " -depth 8 rgb:-");
        ASSERT_EQ(fromPng.Status, 0);
        ASSERT_EQ(fromBmp.Out.size(), 61u * 9 * 3);
        EXPECT_TRUE(fromPng.Out == fromBmp.Out) << colours << " colours: the PNG has other pixels than the BMP";
        const RunResult type = RunCommand("identify -format '%[png:IHDR.color-type-orig]' " + Quote(dir / "p.png"));
        EXPECT_EQ(type.Out, colours <= 256 ? "3" : "2") << colours << " colours";
    }
}

TEST(Png, PicturesPngCannotHoldAreRefusedWithTheReason) {
    // Pictures without pixels are refused by EncodePNG; sizes past PNG's own limit are past the
    // host's picture bound too (no TBitmap has them), so the module is asked about them directly.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{4, 0}}) {
        TBitmap picture;
        picture.SetSize(w, h);
        try {
            EncodePNG(picture);
            ADD_FAILURE() << w << "x" << h << " was encoded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "A picture without pixels cannot be encoded as PNG");
        }
    }
    modules::IPngCodec& codec = ModuleService<modules::TPngModule>();
    const std::vector<std::uint8_t> row(3 * 1000001 + 4, 0x80);
    const struct {
        int Width, Height;
        const char* Message;
    } cases[] = {
        {1000001, 1, "The picture is too wide for PNG: 1000001 pixels (at most 1000000)"},
        {1, 1000001, "The picture is too tall for PNG: 1000001 pixels (at most 1000000)"},
    };
    for (const auto& c : cases) {
        // Only the sizes are looked at before the picture is refused.
        const modules::TPixels pixels{row.data(), c.Width, c.Height, static_cast<std::ptrdiff_t>(3 * c.Width + 3) & ~3};
        char error[512] = "";
        EXPECT_EQ(codec.EncodedSizeLimit(pixels, error, sizeof error), 0u) << c.Width << "x" << c.Height;
        EXPECT_STREQ(error, c.Message);
    }
    // The widest picture PNG holds is written.
    const modules::TPixels widest{row.data(), 1000000, 1, 3 * 1000000};
    char error[512] = "";
    const std::size_t limit = codec.EncodedSizeLimit(widest, error, sizeof error);
    ASSERT_GT(limit, 0u) << error;
    std::vector<std::uint8_t> png(limit);
    std::size_t size = 0;
    ASSERT_TRUE(codec.Encode(widest, png.data(), png.size(), size, error, sizeof error)) << error;
    EXPECT_GT(size, 8u);
}

TEST(PngDeathTest, WithoutTheModuleEncodingRaisesAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir empty;
    EXPECT_EXIT(
        {
            ::setenv("TARVIK_MODULE_DIR", empty.Path().c_str(), 1);
            try {
                EncodePNG(*Gradient(2, 2));
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", e.Message().c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(3), "Pictures cannot be written as PNG: Cannot load the module tarvik-png");
}
