/*
 * Exercises bitmap saving, loading and drawing against real files, external programs and raw pixel
 * buffers. Checker paints a picture whose corners have known colours; the tests save it and then
 * inspect the bytes, load them again, or offer damaged copies to the loader. Two of the file tests
 * also count the entries of their temporary folder, so a leftover file shows. The last test leaves
 * TBitmap aside and compares two TRasterDC buffers, one drawn in a single call and one in two
 * steps.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "host/graphics.h"
#include "support.h"

using namespace host;
using namespace testing_support;

namespace {

// White picture with a red top left and a blue bottom right quarter, so a flip or a red-blue swap
// changes a corner. Halves round down: at 5 x 3 red covers columns 0-1 of row 0 and blue columns
// 2-4 of rows 1-2.
std::unique_ptr<TBitmap> Checker(int w, int h) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(w, h);
    auto& c = b->Canvas();
    c.Brush().SetColor(clWhite);
    c.FillRect(Rect(0, 0, w, h));
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 0, w / 2, h / 2));
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(w / 2, h / 2, w, h));
    return b;
}

// Reads four bytes, lowest first; at + 3 must lie inside the vector. The top byte is cast before
// its shift because 0x80 or more would reach the sign bit of an int.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(Bitmap, WritesAStandard24BitFile) {
    auto b = Checker(5, 3);  // 15 bytes a row, padded to 16
    std::vector<std::uint8_t> bytes;
    b->SaveToStream(bytes);
    std::vector<unsigned char> v(bytes.begin(), bytes.end());
    // 14 bytes of file header and 40 of picture header precede the rows, 102 bytes in all. The
    // assertion stops the test before a short vector is indexed.
    ASSERT_EQ(v.size(), 54u + 16 * 3);
    EXPECT_EQ(v[0], 'B');
    EXPECT_EQ(v[1], 'M');
    EXPECT_EQ(U32(v, 2), v.size());
    EXPECT_EQ(U32(v, 10), 54u);
    EXPECT_EQ(U32(v, 14), 40u);
    EXPECT_EQ(U32(v, 18), 5u);
    EXPECT_EQ(U32(v, 22), 3u);   // bottom-up
    EXPECT_EQ(v[28], 24);
    EXPECT_EQ(U32(v, 30), 0u);   // uncompressed
    // The last row of the file is the top row of the picture: red on the left (BGR 00 00 FF).
    const std::size_t top = 54 + 16 * 2;
    EXPECT_EQ(v[top], 0x00);
    EXPECT_EQ(v[top + 2], 0xFF);
    // Reading it back gives the same pixels.
    TBitmap back;
    back.LoadFromStream(bytes.data(), bytes.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back.Pixel(x, y), b->Pixel(x, y)) << x << "," << y;
}

TEST(Bitmap, ImageMagickReadsWhatWeWrite) {
    TempDir dir;
    // A row of 117 pixels takes 351 bytes, so this file has a padding byte in each row.
    Checker(117, 70)->SaveToFile(dir / "c.bmp");
    RunResult r = RunCommand("identify -format '%w %h' " + Quote(dir / "c.bmp"));
    ASSERT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "117 70");
    r = RunCommand("convert " + Quote(dir / "c.bmp") + " -format '%[pixel:p{0,0}] %[pixel:p{116,69}]' info:");
    EXPECT_EQ(r.Out, "srgb(255,0,0) srgb(0,0,255)");
}

TEST(Bitmap, SaveReplacesAFileKeepingItsPermissionsAndFollowsLinks) {
    TempDir dir;
    const std::string target = dir / "old.bmp";
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0640);
    ::symlink("old.bmp", (dir / "link.bmp").c_str());
    Checker(4, 4)->SaveToFile(dir / "link.bmp");
    struct stat st{};
    // lstat examines the link itself; the stat below follows it to the target.
    ASSERT_EQ(::lstat((dir / "link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(target)[0], 'B');
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(Bitmap, FailedSaveRaisesAndLeavesTheOldFile) {
    TempDir dir;
    EXPECT_THROW(Checker(4, 4)->SaveToFile(""), EFCreateError);
    EXPECT_THROW(Checker(4, 4)->SaveToFile(dir / "missing/x.bmp"), EFCreateError);
    fs::create_directory(dir.Path() / "folder");
    // EXPECT_THROW also accepts types derived from the one named.
    EXPECT_THROW(Checker(4, 4)->SaveToFile(dir / "folder"), EStreamError);
    EXPECT_TRUE(fs::is_directory(dir.Path() / "folder"));

    // Past the file-size limit: the save fails with an error (the process is not ended by the
    // signal the limit raises) and the smaller file that was there is untouched.
    const std::string target = dir / "keep.bmp";
    WriteFile(target, "previous contents");
    // The limit cannot be raised again by an unprivileged process, so a child takes it. The child
    // leaves through _exit on every path and never runs the rest of the test program.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        try {
            // This picture needs 54 + 200 * 600 = 120054 bytes, far past the 1000 allowed.
            Checker(200, 200)->SaveToFile(target);
        } catch (const EWriteError&) {
            ::_exit(42);
        } catch (...) {
            ::_exit(43);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, so this comes first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 42);
    auto kept = ReadFile(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous contents");
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << "no temporary file is left behind";
}

TEST(Bitmap, RejectsDamagedFiles) {
    std::vector<std::uint8_t> bytes;
    Checker(8, 8)->SaveToStream(bytes);
    TBitmap b;
    // Nothing at all, part of the file header, one byte short of both headers, and one byte short
    // of the last pixel (8 pixels make 24 bytes, so rows have no padding).
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, std::size_t{53}, bytes.size() - 1})
        EXPECT_THROW(b.LoadFromStream(bytes.data(), cut), EInvalidGraphic) << cut;
    auto compressed = bytes;
    // Low byte of the compression field; the rest of the file stays valid, so only this can cause
    // the refusal.
    compressed[30] = 1;
    EXPECT_THROW(b.LoadFromStream(compressed.data(), compressed.size()), EInvalidGraphic);
}

TEST(Canvas, StretchDrawScalesNearestNeighbour) {
    auto src = Checker(2, 2);
    TBitmap dst;
    dst.SetSize(6, 4);
    dst.Canvas().StretchDraw(Rect(0, 0, 6, 4), src.get());
    // Each source pixel becomes a block 3 wide and 2 high: (4, 1) must show source pixel (1, 0).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(dst.Pixel(x, y), src->Pixel(x / 3, y / 2)) << x << "," << y;
}

TEST(Bitmap, ADeviceIsRefusedAndStaysTheDeviceItWas) {
    for (const char* device : {"/dev/full", "/dev/null"}) {
        EXPECT_THROW(Checker(4, 4)->SaveToFile(device), EFCreateError) << device;
        struct stat st{};
        ASSERT_EQ(::stat(device, &st), 0);
        // Replacing the device node with a regular file would fail here.
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
    }
}

// Drawing coverage on a cell is filling the cell and blending over it, pixel for pixel, with
// nothing written outside the cell: masks of every width from 1 to 13 whose rows mix no, full and
// partial coverage (full and none in runs of four, where the raster writes several pixels at
// once), whole and clipped.
TEST(Canvas, CoverageOnACellIsTheCellFilledAndBlendedOver) {
    constexpr int W = 24, H = 6;
    // 73 bytes for 72 of pixels, so successive rows start at different alignments.
    constexpr std::ptrdiff_t Stride = W * 3 + 1;
    const TColor ink = static_cast<TColor>(0x1020F0), cell = static_cast<TColor>(0xE0D0C0), around = static_cast<TColor>(0x336699);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    // The mask starts at column 3 and the narrow clip spans columns 5-8: widths 1 and 2 fall
    // wholly outside it, and width 13 is cut on both sides.
    for (int width = 1; width <= 13; ++width)
        for (const TRect clip : {Rect(0, 0, W, H), Rect(5, 1, 9, H)}) {
            TCoverage mask;
            mask.Width = width;
            mask.Height = 4;
            for (int i = 0; i < width * mask.Height; ++i) {
                // Of eight outcomes four give 0, three 255 and one a value from 1 to 254. The seed
                // is fixed, so a failure repeats.
                const unsigned r = next() % 8;
                mask.Alpha.push_back(static_cast<std::uint8_t>(r < 4 ? 0 : r < 7 ? 255 : 1 + next() % 254));
            }
            std::vector<std::uint8_t> fast(static_cast<std::size_t>(Stride * H)), plain(fast.size());
            TRasterDC a(fast.data(), W, H, Stride), b(plain.data(), W, H, Stride);
            a.FillRect(Rect(0, 0, W, H), around);
            b.FillRect(Rect(0, 0, W, H), around);
            a.SetClip(clip);
            b.SetClip(clip);
            a.DrawCoverageOnCell(3, 1, mask, ink, cell);
            // The reference fills before blending, since partial coverage mixes the ink with what
            // is already there.
            b.FillRect(IntersectRect(Rect(3, 1, 3 + width, 1 + mask.Height), clip), cell);
            b.DrawCoverage(3, 1, mask, ink);
            for (int y = 0; y < H; ++y)
                EXPECT_EQ(std::vector<std::uint8_t>(fast.begin() + y * Stride, fast.begin() + y * Stride + W * 3),
                          std::vector<std::uint8_t>(plain.begin() + y * Stride, plain.begin() + y * Stride + W * 3))
                    << "width " << width << ", row " << y << ", clip left " << clip.Left;
        }
}
