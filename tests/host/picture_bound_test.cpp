// The picture size bound: sizes near and past it, in a process whose address space is limited,
// so that a refused size that were allocated after all would show as an allocation failure or a
// picture made, and an allowed one that could not be made would show too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "host/controls.h"
#include "host/graphics.h"
#include "support.h"

using namespace host;
using namespace testing_support;

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// AddressSanitizer reserves terabytes of address space for its shadow memory: there, the
// programs run without the limit (the checks do not depend on it; it keeps a fault from taking
// the machine's memory).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSpaceCanBeLimited = false;
#else
constexpr bool AddressSpaceCanBeLimited = true;
#endif

void LimitAddressSpace(unsigned long long bytes) {
    rlimit lim{bytes, bytes};
    if (AddressSpaceCanBeLimited && ::setrlimit(RLIMIT_AS, &lim) != 0)
        std::abort();
}

// 3 GiB of address space: the largest allowed picture (768 MiB) and its BMP file in memory fit,
// a refused one of 20000 x 20000 (1.1 GiB) would fit too, were it allocated.
void LimitAddressSpace() { LimitAddressSpace(3ull << 30); }

struct TSize {
    int W, H;
    bool Allowed;
};

const TSize Sizes[] = {
    {0, 0, true},
    {1, 1, true},
    {65535, 1, true},
    {1, 65535, true},
    {65536, 1, false},
    {1, 65536, false},
    {16384, 16384, true},  // exactly 2^28 pixels
    {16384, 16385, false},
    {16385, 16384, false},
    {65535, 4096, true},  // the widest side at the most rows it allows
    {65535, 4097, false},
    {20000, 20000, false},
    {17200, 32767, false},
    {INT_MAX, 1, false},
    {INT_MAX, INT_MAX, false},
    {0, INT_MAX, true},  // no pixels: nothing to bound
    {INT_MAX, 0, true},
};

// Runs the table; on the first wrong answer, says what it was and exits 1.
[[noreturn]] void RunSizeTable() {
    LimitAddressSpace();
    auto fail = [](const TSize& s, const std::string& what) {
        std::fprintf(stderr, "%d x %d: %s\n", s.W, s.H, what.c_str());
        std::fflush(stderr);
        ::_exit(1);
    };
    for (const TSize& s : Sizes) {
        TBitmap b;
        b.SetSize(3, 2);
        try {
            b.SetSize(s.W, s.H);
        } catch (const EOutOfResources& e) {
            if (s.Allowed)
                fail(s, "refused: " + e.Message());
            const std::string sizes = std::to_string(s.W) + " by " + std::to_string(s.H);
            if (e.Message().find(sizes) == std::string::npos || e.Message().find("65535") == std::string::npos)
                fail(s, "the message does not give the sizes and the bound: " + e.Message());
            if (b.Width() != 3 || b.Height() != 2)
                fail(s, "a refused size changed the picture");
            continue;
        } catch (const std::exception& e) {
            fail(s, std::string("not the bound's error: ") + e.what());
        }
        if (!s.Allowed)
            fail(s, "allowed");
        if (b.Width() != s.W || b.Height() != s.H)
            fail(s, "the picture has another size");
        if (b.Empty())
            continue;
        // The last pixel is within the pixels, and the BMP file's header gives its length.
        b.Canvas().Brush().SetColor(clWhite);
        b.Canvas().FillRect(Rect(0, 0, 1, 1));
        b.Canvas().Brush().SetColor(clRed);
        b.Canvas().FillRect(Rect(s.W - 1, s.H - 1, s.W, s.H));
        if (b.Pixel(s.W - 1, s.H - 1) != clRed || (s.W * s.H > 1 && b.Pixel(0, 0) != clWhite))
            fail(s, "the last pixel is not where it belongs");
        std::vector<std::uint8_t> file;
        b.SaveToStream(file);
        const std::size_t stride = (static_cast<std::size_t>(s.W) * 3 + 3) / 4 * 4;
        if (file.size() != 54 + stride * static_cast<std::size_t>(s.H))
            fail(s, "the file has " + std::to_string(file.size()) + " bytes");
        if (U32(file, 2) != file.size() || U32(file, 34) != file.size() - 54 ||
            U32(file, 18) != static_cast<std::uint32_t>(s.W) || U32(file, 22) != static_cast<std::uint32_t>(s.H))
            fail(s, "the header does not give the file's sizes");
    }
    ::_exit(0);
}

}  // namespace

TEST(PictureBound, SizesNearAndPastTheBoundUnderAMemoryLimit) {
    EXPECT_EXIT(RunSizeTable(), ::testing::ExitedWithCode(0), "");
}

// The largest picture there is, saved: the file's length is what its header says, and its
// last pixel is where a BMP reader looks for it (the first row of a bottom-up file).
TEST(PictureBound, TheLargestPictureIsSavedWithHeaderSizesEqualToTheFileLength) {
    TempDir dir;
    const std::string target = dir / "largest.bmp";
    {
        TBitmap b;
        b.SetSize(16384, 16384);
        b.Canvas().Brush().SetColor(clWhite);
        b.Canvas().FillRect(Rect(0, 0, 16384, 16384));
        b.Canvas().Brush().SetColor(clBlue);
        b.Canvas().FillRect(Rect(16383, 16383, 16384, 16384));
        b.SaveToFile(target);
    }
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 54 + 16384ll * 16384 * 3);
    std::FILE* f = std::fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> header(54 + 16384 * 3);
    ASSERT_EQ(std::fread(header.data(), 1, header.size(), f), header.size());
    std::fclose(f);
    EXPECT_EQ(U32(header, 2), static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(U32(header, 34), static_cast<std::uint64_t>(st.st_size) - 54);
    const std::size_t last = 54 + 16383 * 3;
    EXPECT_EQ(header[last], 0xFF);      // blue
    EXPECT_EQ(header[last + 1], 0x00);  // green
    EXPECT_EQ(header[last + 2], 0x00);  // red
    EXPECT_EQ(header[last - 3], 0xFF);  // its neighbour is white
    EXPECT_EQ(header[last - 1], 0xFF);
}

// A form's surface is made when the form is painted, not when its size is assigned: a form of
// 16000 x 16000 (768 MB of pixels) is made and sized in 512 MiB of address space, one past the
// bound raises the bound's error when it is painted and can be sized back down.
[[noreturn]] void SizeFormsInLittleMemory() {
    LimitAddressSpace(512ull << 20);
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        ::_exit(1);
    };
    try {
        {
            TForm large(nullptr);
            large.SetBounds(0, 0, 16000, 16000);
            if (large.Width() != 16000 || large.Height() != 16000)
                fail("the form did not take its size");
        }
        TForm past(nullptr);
        past.SetBounds(0, 0, 30000, 30000);
        try {
            past.PaintAll();
            fail("a form past the bound was painted");
        } catch (const EOutOfResources& e) {
            if (e.Message().find("30000 by 30000") == std::string::npos)
                fail("the message does not give the sizes");
        }
        past.SetBounds(0, 0, 120, 80);
        past.PaintAll();
        if (past.Surface().Width() != 120 || past.Surface().Height() != 80)
            fail("the surface did not take the form's size");
        Application().ProcessMessages();
    } catch (const std::exception& e) {
        fail(e.what());
    }
    ::_exit(0);
}

TEST(PictureBound, AFormAllocatesItsSurfaceWhenItIsPainted) {
    EXPECT_EXIT(SizeFormsInLittleMemory(), ::testing::ExitedWithCode(0), "");
}
