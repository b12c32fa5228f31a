// Device-independent copies of a bitmap and stretched transfers of them onto a device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/gdi.h"

namespace {

using host::TBitmap;
using host::TColor;

// A picture whose every pixel differs from the others: red = 40 x + 1, green = 50 y + 1, blue 7.
void Paint(TBitmap& b, int w, int h) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three bytes a pixel, in the order blue, green, red. The values fit a byte only up to
            // x = 6 (241) and y = 5 (251); in a larger picture the casts here would wrap while
            // Expected, which has no casts, would carry into the next channel.
            std::uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = 7;
            p[1] = static_cast<std::uint8_t>(50 * y + 1);
            p[2] = static_cast<std::uint8_t>(40 * x + 1);
        }
}

// The colour Paint gives (x, y), with red in the lowest byte and blue in the third: (2, 1) is 7,
// 51, 81 for blue, green, red, or 0x073351.
TColor Expected(int x, int y) { return 7 << 16 | (50 * y + 1) << 8 | (40 * x + 1); }

// A copy in two byte buffers. Info() points into Header, so the pointer holds only as long as that
// vector is neither resized nor destroyed.
struct TDib {
    std::vector<std::uint8_t> Header, Bits;
    const host::BITMAPINFO* Info() const { return reinterpret_cast<const host::BITMAPINFO*>(Header.data()); }
};

// Asks for both sizes first and allocates exactly that much for GetDIB to fill. The buffers start
// as 0xAA, so a byte that GetDIB leaves unwritten, such as row padding, differs from the zero a
// test expects.
TDib Copy(const TBitmap& b) {
    host::DWORD headerSize = 0, imageSize = 0;
    host::GetDIBSizes(host::BitmapHandle(b), headerSize, imageSize);
    TDib d{std::vector<std::uint8_t>(headerSize, 0xAA), std::vector<std::uint8_t>(imageSize, 0xAA)};
    EXPECT_TRUE(host::GetDIB(host::BitmapHandle(b), nullptr, d.Header.data(), d.Bits.data()));
    return d;
}

TEST(GdiTest, SizesOfTheCopy) {
    // 24-bit rows padded to 4 bytes; the header is 40 bytes with no colour table.
    const int widths[][2] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {117, 352}};
    // A row takes 3 * w bytes rounded up to a multiple of 4: 117 pixels are 351 bytes, padded to
    // 352, while 4 pixels are 12 and need no padding. Three rows show that the padding counts for
    // each row.
    for (const auto& [w, rowBytes] : widths) {
        TBitmap b;
        b.SetSize(w, 3);
        host::DWORD headerSize = 0, imageSize = 0;
        host::GetDIBSizes(host::BitmapHandle(b), headerSize, imageSize);
        EXPECT_EQ(headerSize, 40u) << w;
        EXPECT_EQ(imageSize, static_cast<host::DWORD>(rowBytes * 3)) << w;
    }
}

TEST(GdiTest, CopyIsBottomUpWithAPlainHeader) {
    TBitmap b;
    Paint(b, 3, 2);
    TDib d = Copy(b);
    host::BITMAPINFOHEADER h;
    std::memcpy(&h, d.Header.data(), sizeof h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);  // positive: bottom-up
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, host::BI_RGB);
    // Two rows of 12 bytes: 9 of pixels and 3 of padding.
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(h.biClrUsed, 0u);
    // Row 0 of the copy is the bottom row of the picture; each row ends in 3 zero bytes.
    const std::vector<std::uint8_t> expected = {
        7, 51, 1, 7, 51, 41, 7, 51, 81, 0, 0, 0,  // y = 1
        7, 1, 1, 7, 1, 41, 7, 1, 81, 0, 0, 0,     // y = 0
    };
    EXPECT_EQ(d.Bits, expected);
}

TEST(GdiTest, InvalidHandlesAreRefused) {
    TBitmap empty;
    TBitmap wide;
    // One zero dimension is enough to make a bitmap invalid, even when the other is set.
    wide.SetSize(5, 0);
    for (const TBitmap* b : std::vector<const TBitmap*>{nullptr, &empty, &wide}) {
        host::DWORD headerSize = 0, imageSize = 0;
        try {
            host::GetDIBSizes(b, headerSize, imageSize);
            ADD_FAILURE() << "no error";
        } catch (const host::EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
        // Real buffers, so that the bitmap alone can be the reason for the exception.
        std::uint8_t header[40], bits[64];
        EXPECT_THROW(host::GetDIB(b, nullptr, header, bits), host::EInvalidGraphic);
    }
    // Now the bitmap is good and one buffer at a time is null. In the last call `header` merely
    // stands in as a non-null pointer for the bits.
    TBitmap ok;
    ok.SetSize(2, 2);
    std::uint8_t header[40];
    EXPECT_THROW(host::GetDIB(&ok, nullptr, header, nullptr), host::EInvalidGraphic);
    EXPECT_THROW(host::GetDIB(&ok, nullptr, nullptr, header), host::EInvalidGraphic);
}

// Each test starts with a fresh 3 x 2 source and an all-white 10 x 8 page. Every painted pixel has
// blue 7, so none can be mistaken for the white background.
class StretchTest : public ::testing::Test {
protected:
    StretchTest() {
        Paint(Source, 3, 2);
        Page.SetSize(10, 8);
        Page.Canvas().Brush().SetColor(host::clWhite);
        Page.Canvas().FillRect(host::Rect(0, 0, 10, 8));
    }
    host::HDC Dc() { return Page.Canvas().Handle(); }
    // The page's pixels inside `r` must show the source (sx, sy)..(sx+sw, sy+sh) scaled by `k`,
    // and white outside it.
    void ExpectDrawn(const host::TRect& r, int k, int sx = 0, int sy = 0) {
        for (int y = 0; y < Page.Height(); ++y)
            for (int x = 0; x < Page.Width(); ++x) {
                // Right and bottom are exclusive. Inside, the integer division maps k x k page
                // pixels to one source pixel: with r = (1, 2, 7, 6) and k = 2, page pixel (4, 5)
                // shows source pixel (1, 1).
                bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                TColor want = inside ? Expected(sx + (x - r.Left) / k, sy + (y - r.Top) / k) : host::clWhite;
                // A fatal assertion, so only the first wrong pixel is reported; it leaves this
                // helper but not the calling test.
                ASSERT_EQ(Page.Pixel(x, y), want) << "at " << x << "," << y;
            }
    }
    TBitmap Source, Page;
};

TEST_F(StretchTest, BottomUpCopyLandsUpright) {
    TDib d = Copy(Source);
    // The result is the number of source rows, 2, and not the 4 rows covered on the page.
    EXPECT_EQ(host::StretchDIBits(Dc(), 1, 2, 6, 4, 0, 0, 3, 2, d.Bits.data(), d.Info(), host::DIB_RGB_COLORS,
                                  host::SRCCOPY),
              2);
    ExpectDrawn(host::Rect(1, 2, 7, 6), 2);
}

TEST_F(StretchTest, TopDownRowsLandTheSame) {
    TDib d = Copy(Source);
    // Turn the copy into a top-down DIB: negative height, rows in picture order.
    auto* h = reinterpret_cast<host::BITMAPINFOHEADER*>(d.Header.data());
    // Changes the header in place, so d.Info() below passes the negative height.
    h->biHeight = -2;
    // A row is 12 bytes, padding included. The second stored row, y = 0, goes first and the first
    // one, y = 1, is appended.
    std::vector<std::uint8_t> rows(d.Bits.begin() + 12, d.Bits.end());
    rows.insert(rows.end(), d.Bits.begin(), d.Bits.begin() + 12);
    EXPECT_EQ(host::StretchDIBits(Dc(), 0, 0, 3, 2, 0, 0, 3, 2, rows.data(), d.Info(), host::DIB_RGB_COLORS,
                                  host::SRCCOPY),
              2);
    ExpectDrawn(host::Rect(0, 0, 3, 2), 1);
}

TEST_F(StretchTest, SourceRectangleOfABottomUpCopyCountsFromTheBottom) {
    TDib d = Copy(Source);
    // Source (1, 0) of size 2 x 1 is the bottom row's last two pixels: picture row 1, x 1..2.
    EXPECT_EQ(host::StretchDIBits(Dc(), 0, 0, 2, 1, 1, 0, 2, 1, d.Bits.data(), d.Info(), host::DIB_RGB_COLORS,
                                  host::SRCCOPY),
              1);
    // ExpectDrawn counts source rows from the top of the picture, hence sy = 1 where the transfer
    // was given 0: page pixels (0, 0) and (1, 0) show source pixels (1, 1) and (2, 1).
    ExpectDrawn(host::Rect(0, 0, 2, 1), 1, 1, 1);
}

TEST_F(StretchTest, DrawsRelativeToTheOrigin) {
    TDib d = Copy(Source);
    host::HDC dc = Dc();
    // The origin is added to the destination: (4, 3) plus (1, 1) puts the unscaled 3 x 2 picture
    // at (5, 4) to (8, 6).
    dc->Origin = {4, 3};
    host::StretchDIBits(dc, 1, 1, 3, 2, 0, 0, 3, 2, d.Bits.data(), d.Info(), host::DIB_RGB_COLORS, host::SRCCOPY);
    dc->Origin = {0, 0};
    ExpectDrawn(host::Rect(5, 4, 8, 6), 1);
}

TEST_F(StretchTest, RefusedTransfersDrawNothing) {
    TDib d = Copy(Source);
    struct TCase {
        const char* What;
        int DstW, DstH, Sx, Sy, Sw, Sh;
        unsigned Usage;
        host::DWORD Rop;
        std::uint16_t BitCount;
    };
    // Every case departs in one respect from a transfer that would be valid, the whole 3 x 2
    // source stretched to 6 x 4, so a refusal can only come from that. Past the right edge, for
    // example, is 1 + 3 = 4 columns of 3.
    const TCase cases[] = {
        {"palette indices", 6, 4, 0, 0, 3, 2, 1, host::SRCCOPY, 24},
        {"another raster operation", 6, 4, 0, 0, 3, 2, 0, 0x00EE0086, 24},
        {"32-bit pixels", 6, 4, 0, 0, 3, 2, 0, host::SRCCOPY, 32},
        {"mirrored destination", -6, 4, 0, 0, 3, 2, 0, host::SRCCOPY, 24},
        {"empty destination", 0, 4, 0, 0, 3, 2, 0, host::SRCCOPY, 24},
        {"empty source", 6, 4, 0, 0, 0, 2, 0, host::SRCCOPY, 24},
        {"source past the right edge", 6, 4, 1, 0, 3, 2, 0, host::SRCCOPY, 24},
        {"source past the top", 6, 4, 0, 1, 3, 2, 0, host::SRCCOPY, 24},
        {"source before the left edge", 6, 4, -1, 0, 3, 2, 0, host::SRCCOPY, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto* h = reinterpret_cast<host::BITMAPINFOHEADER*>(d.Header.data());
        h->biBitCount = c.BitCount;
        EXPECT_EQ(host::StretchDIBits(Dc(), 1, 1, c.DstW, c.DstH, c.Sx, c.Sy, c.Sw, c.Sh, d.Bits.data(), d.Info(),
                                      c.Usage, c.Rop),
                  0);
        // The header is shared by all cases and by the two calls after the loop, which must be
        // refused for their null argument and not for a leftover bit count.
        h->biBitCount = 24;
        // No pixel lies inside an empty rectangle, so the whole page must still be white. The page
        // is not repainted between cases.
        ExpectDrawn(host::Rect(0, 0, 0, 0), 1);
    }
    // A null device or null bits also give 0 rather than an exception.
    EXPECT_EQ(host::StretchDIBits(nullptr, 0, 0, 3, 2, 0, 0, 3, 2, d.Bits.data(), d.Info(), 0, host::SRCCOPY), 0);
    EXPECT_EQ(host::StretchDIBits(Dc(), 0, 0, 3, 2, 0, 0, 3, 2, nullptr, d.Info(), 0, host::SRCCOPY), 0);
}

TEST(GdiTest, DeviceCapsComeFromTheDevice) {
    TBitmap b;
    b.SetSize(960, 480);
    host::HDC dc = b.Canvas().Handle();
    EXPECT_EQ(host::GetDeviceCaps(dc, host::HORZRES), 960);
    EXPECT_EQ(host::GetDeviceCaps(dc, host::VERTRES), 480);
    EXPECT_EQ(host::GetDeviceCaps(dc, host::HORZSIZE), 254);  // 10 inches at 96 dpi
    // Sizes are in millimetres: 480 pixels at 96 dpi are 5 inches, and 5 * 25.4 = 127.
    EXPECT_EQ(host::GetDeviceCaps(dc, host::VERTSIZE), 127);
    // Unlike StretchDIBits, which returns 0 for a null device, this call throws.
    EXPECT_THROW(host::GetDeviceCaps(nullptr, host::HORZRES), host::EInvalidOperation);
}

}  // namespace
