// The module bitmap: columns, bands, the caption layout, and golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Barcode.h"
#include "Picture.h"
#include "Render.h"
#include "support.h"

using namespace barcode;
using namespace host;

namespace {

constexpr TColor Bar = 0x102030, Space = 0xF0E0D0;

// The caption text drawn alone with the control's font, as the renderer draws it.
std::unique_ptr<TBitmap> TextAlone(TBarcode& b, const String& text) {
    auto bmp = std::make_unique<TBitmap>();
    TCanvas& c = bmp->Canvas();
    c.Font().Assign(b.Font());
    c.Font().SetColor(b.BarColor());
    bmp->SetSize(c.TextWidth(text), c.TextHeight(text));
    c.Brush().SetColor(b.BackgroundColor());
    c.TextOut(0, 0, text);
    return bmp;
}

// True when `part` stands in `whole` with its top-left at (x, y).
bool DrawnAt(const TBitmap& whole, const TBitmap& part, int x, int y) {
    for (int py = 0; py < part.Height(); ++py)
        for (int px = 0; px < part.Width(); ++px)
            if (whole.Pixel(x + px, y + py) != part.Pixel(px, py))
                return false;
    return true;
}

TColor ColorOf(char module) { return module == 'B' ? Bar : Space; }

std::unique_ptr<TBarcode> Make(TBarcodeType type, const String& content, bool caption, int height = 70) {
    auto b = std::make_unique<TBarcode>(nullptr);
    b->SetHeight(height);
    b->SetBarColor(Bar);
    b->SetBackgroundColor(Space);
    b->SetDigits(content);
    b->SetBarcodeType(type);
    b->SetBarCaption(caption);
    return b;
}

}  // namespace

TEST(Render, WithoutCaptionEveryColumnIsOneColour) {
    for (auto [type, content] : {std::pair{btInterleaved2of5, "1234"}, std::pair{btCode39, "AB-1"},
                                 std::pair{btEAN13, "590123412345"}}) {
        auto b = Make(type, content, false, 9);
        const TBitmap& p = b->Bitmap();
        ASSERT_EQ(p.Width(), static_cast<int>(b->BarStr().size()));
        ASSERT_EQ(p.Height(), 9);
        for (int x = 0; x < p.Width(); ++x)
            for (int y = 0; y < p.Height(); ++y)
                ASSERT_EQ(p.Pixel(x, y), ColorOf(b->BarStr()[static_cast<std::size_t>(x)])) << content << " " << x;
    }
}

TEST(Render, DefaultFaceMetrics) {
    TBarcode b(nullptr);
    TCanvas& c = const_cast<TBitmap&>(b.Bitmap()).Canvas();
    c.Font().Assign(b.Font());
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_EQ(c.TextWidth(String(1, d)), 6) << d;
    EXPECT_EQ(c.TextHeight("0"), 13);
}

// The worked example: EAN-13 with the caption on a control 70 pixels high.
TEST(Render, EAN13CaptionLayout) {
    auto b = Make(btEAN13, "123456789012", true);
    const TBitmap& p = b->Bitmap();
    ASSERT_EQ(p.Width(), 123);
    ASSERT_EQ(p.Height(), 70);
    EXPECT_EQ(b->BarStr().size(), 95u) << "the margin is gone again";
    const int y = 57;
#if TARVIK_VCL >= 5
    const int left = 21;
#else
    const int left = 20;
#endif
    EXPECT_TRUE(DrawnAt(p, *TextAlone(*b, "234567"), left, y));
    EXPECT_TRUE(DrawnAt(p, *TextAlone(*b, "890128"), 67, y));
    EXPECT_TRUE(DrawnAt(p, *TextAlone(*b, "1"), 4, y));
    const String& m = b->BarStr();
    for (int x = 0; x < 123; ++x) {
        const bool inSymbol = x >= 14 && x < 109;
        const char module = inSymbol ? m[static_cast<std::size_t>(x - 14)] : 'E';
        const bool guard = (x >= 14 && x <= 16) || (x >= 59 && x <= 63) || (x >= 106 && x <= 108);
        for (int row = 0; row < 6; ++row)
            ASSERT_EQ(p.Pixel(x, row), Space) << "top band " << x;
        if (guard) {  // elsewhere the caption cells cover the bottom band
            for (int row = 64; row < 70; ++row)
                ASSERT_EQ(p.Pixel(x, row), Space) << "bottom band " << x;
        }
        const int lastBarRow = guard ? 63 : (inSymbol ? 56 : -1);
        for (int row = 6; row <= lastBarRow; ++row)
            ASSERT_EQ(p.Pixel(x, row), ColorOf(module)) << x << "," << row;
    }
    // Digit columns below row 56 hold only caption pixels: background or glyph ink.
    for (int x = 17; x < 59; ++x)
        for (int row = 57; row < 70; ++row) {
            TColor c = p.Pixel(x, row);
            ASSERT_TRUE(c == Space || c == Bar) << x << "," << row;
        }
}

#if TARVIK_HAS_EAN8
TEST(Render, EAN8CaptionLayout) {
    auto b = Make(btEAN8, "5512345", true);
    const TBitmap& p = b->Bitmap();
    ASSERT_EQ(p.Width(), 95);
    EXPECT_TRUE(DrawnAt(p, *TextAlone(*b, "5512"), 17 + (29 - 24) / 2, 57));
    EXPECT_TRUE(DrawnAt(p, *TextAlone(*b, "3457"), 49 + (29 - 24) / 2, 57));
    // The guards and the two centre-guard bars reach row 63; the centre's spaces are blanked.
    for (int x : {14, 16, 46, 48, 78, 80})
        EXPECT_EQ(p.Pixel(x, 63), Bar) << x;
    for (int x : {45, 49})
        EXPECT_EQ(p.Pixel(x, 63), Space) << x;
}
#endif

// Interleaved 2 of 5 and Code 39: the text centred under the bars, and the bars ending above it
// across the whole symbol, so that no row shows a part of the symbol beside the text.
TEST(Render, CentredCaptionOfTheOtherTypes) {
    for (auto [type, content] :
         {std::pair{btInterleaved2of5, "012"}, std::pair{btCode39, "A B#"}, std::pair{btCode39, "W"}}) {
        SCOPED_TRACE(content);
        auto b = Make(type, content, true);
        const TBitmap& p = b->Bitmap();
        auto text = TextAlone(*b, content);  // the stored content, not what the symbol encodes
        const int w = text->Width(), y = 70 - text->Height();
        const int c = (p.Width() - w) / 2;
        EXPECT_TRUE(DrawnAt(p, *text, c, y));
        const String modules = String(14, 'E') + b->BarStr() + String(14, 'E');
        for (int x = 0; x < p.Width(); ++x) {
            for (int row = 6; row < y; ++row)
                ASSERT_EQ(p.Pixel(x, row), ColorOf(modules[static_cast<std::size_t>(x)])) << x << "," << row;
            if (x < c || x >= c + w) {  // beside the text, the caption's rows are background
                for (int row = y; row < 70; ++row)
                    ASSERT_EQ(p.Pixel(x, row), Space) << x << "," << row;
            }
        }
    }
}

TEST(Render, EdgeCases) {
    // An empty module string: no columns, or the 28 margin columns with the caption.
    EXPECT_EQ(Make(btInterleaved2of5, "", false)->Bitmap().Width(), 0);
    EXPECT_EQ(Make(btInterleaved2of5, "", true)->Bitmap().Width(), 28);
    // 12 rows or fewer with the caption: the bands cover everything.
    auto low = Make(btInterleaved2of5, "12", true, 12);
    const int w = TextAlone(*low, "12")->Width(), c = (low->Bitmap().Width() - w) / 2;
    for (int x = 0; x < low->Bitmap().Width(); ++x)
        for (int y = 0; y < 12; ++y)
            if (x < c - 2 || x >= c + w + 2) {  // outside the caption's strip
                ASSERT_EQ(low->Bitmap().Pixel(x, y), Space) << x << "," << y;
            }
    // A caption font taller than the picture: the text is clipped, nothing fails.
    auto tall = Make(btEAN13, "123456789012", true, 20);
    tall->Font()->SetHeight(-40);
    EXPECT_EQ(tall->Bitmap().Height(), 20);
    // The font's own colour is never used for the caption.
    auto red = Make(btEAN13, "123456789012", true);
    red->Font()->SetColor(clRed);
    for (int x = 0; x < red->Bitmap().Width(); ++x)
        for (int y = 0; y < 70; ++y)
            ASSERT_NE(red->Bitmap().Pixel(x, y), clRed);
}

// Whether a caption font fits its picture, with the reason a user reads when it does not.
TEST(Render, CaptionFitTellsWhatTheCaptionCovers) {
    struct Case {
        TBarcodeType Type;
        const char* Content;
        const char* Font;  // null: the built-in face
        int FontHeight;    // as TFont::Height; with a named font, its size in points when positive
        int Height;        // the picture's
        const char* Says;  // null: it fits
    } cases[] = {
        {btInterleaved2of5, "12", nullptr, 0, 70, nullptr},
        {btInterleaved2of5, "12", nullptr, 0, 20, nullptr},  // one row of bars between band and caption
        {btInterleaved2of5, "12", nullptr, 0, 19,
         "the caption is 13 pixels high and the picture 19: the bars keep no row of their own above the caption; the "
         "picture needs at least 20 rows"},
        {btCode39, "H80V", nullptr, -67, 70, "the bars keep no row of their own"},
        {btInterleaved2of5, "12", nullptr, 5, 13, nullptr},  // a caption inside the bottom band
        {btInterleaved2of5, "12", nullptr, 5, 12, "the picture needs at least 13 rows"},
        {btEAN13, "590123412345", nullptr, 0, 70, nullptr},
        {btEAN13, "590123412345", nullptr, -67, 70, "the bars keep no row of their own"},
        {btEAN13, "590123412345", "DejaVu Sans", 8, 90, nullptr},
        {btEAN13, "590123412345", "DejaVu Sans", 9, 90,
         "the caption's '901234' is 48 pixels wide in this font and 43 columns lie between the guard bars beside it: "
         "it would be drawn over the guard bars"},
#if TARVIK_HAS_EAN8
        {btEAN8, "9638507", "DejaVu Sans", 8, 90, nullptr},
        {btEAN8, "9638507", "DejaVu Sans", 9, 90,
         "the caption's '9638' is 32 pixels wide in this font and 29 columns lie between"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Content) + " " + std::to_string(c.FontHeight) + " " + std::to_string(c.Height));
        TFont font;
        if (c.Font != nullptr) {
            font.SetName(c.Font);
            font.SetSize(c.FontHeight);
        } else {
            font.SetHeight(c.FontHeight);
        }
        const TCaptionFit fit = CaptionFit(c.Type, c.Content, font, c.Height);
        EXPECT_EQ(fit.Fits, c.Says == nullptr) << fit.Reason;
        if (c.Says != nullptr) {
            EXPECT_NE(fit.Reason.find(c.Says), String::npos) << fit.Reason;
        } else {
            EXPECT_EQ(fit.Reason, "");
        }
    }
}

// CaptionFit says a caption fits exactly when the picture shows it so: the bars have a row of
// their own below the top band, and every guard bar of EAN reaches down to the bottom band.
TEST(Render, CaptionFitAgreesWithThePicture) {
    struct Font {
        const char* Name;
        int Height;  // TFont::Height; for the named face its size in points
    };
    std::vector<Font> fonts;
    for (int h = -3; h >= -30; --h)
        fonts.push_back({nullptr, h});
    for (int points = 6; points <= 14; ++points)
        fonts.push_back({"DejaVu Sans", points});
    const std::pair<TBarcodeType, const char*> symbols[] = {
        {btInterleaved2of5, "0123"},
        {btCode39, "AB"},
        {btEAN13, "590123412345"},
        {btEAN13, "811111111111"},
#if TARVIK_HAS_EAN8
        {btEAN8, "9638507"},
#endif
    };
    int fitting = 0, refused = 0;
    for (auto [type, content] : symbols)
        for (const Font& f : fonts)
            for (int height : {12, 16, 25, 70}) {
                auto b = Make(type, content, true, height);
                if (f.Name != nullptr) {
                    b->Font()->SetName(f.Name);
                    b->Font()->SetSize(f.Height);
                } else {
                    b->Font()->SetHeight(f.Height);
                }
                SCOPED_TRACE(std::string(content) + " font " + std::to_string(f.Height) + " height " +
                             std::to_string(height));
                const TBitmap& p = b->Bitmap();
                const String modules = String(14, 'E') + b->BarStr() + String(14, 'E');
                bool barRow = height > 6;  // row 6, the first below the top band, shows the modules
                for (int x = 0; barRow && x < p.Width(); ++x)
                    barRow = p.Pixel(x, 6) == ColorOf(modules[static_cast<std::size_t>(x)]);
                bool guards = true;
                if (type == btEAN13 || IsEAN8(type)) {
                    const TEANCaptionGeometry g = type == btEAN13 ? EAN13Caption : EAN8Caption;
                    const int centre = g.CentreGuardStart(), end = centre + EANCentreGuardWidth + g.HalfWidth();
                    for (auto [from, to] :
                         {std::pair{14, 17}, std::pair{centre, centre + EANCentreGuardWidth}, std::pair{end, end + 3}})
                        for (int x = from; x < to; ++x)
                            for (int row = 6; modules[static_cast<std::size_t>(x)] == 'B' && row < height - 6; ++row)
                                guards = guards && p.Pixel(x, row) == Bar;
                }
                const TCaptionFit fit = CaptionFit(type, b->Digits(), *b->Font(), height);
                EXPECT_EQ(fit.Fits, barRow && guards) << fit.Reason;
                ++(fit.Fits ? fitting : refused);
            }
    // The sweep has both kinds.
    EXPECT_GT(fitting, 50);
    EXPECT_GT(refused, 50);
}

// Golden pictures pin every pixel; TARVIK_REGENERATE=1 writes them anew for review.
TEST(Render, GoldenPictures) {
    struct Case {
        const char* Name;
        TBarcodeType Type;
        const char* Content;
        bool Caption;
    } cases[] = {
        {"default", btInterleaved2of5, "000000000000", false},
        {"itf_caption", btInterleaved2of5, "0123456789", true},
        {"code39_caption", btCode39, "TARVIK-39", true},
        {"ean13_caption", btEAN13, "590123412345", true},
        {"ean13", btEAN13, "400638133393", false},
#if TARVIK_HAS_EAN8
        {"ean8_caption", btEAN8, "9638507", true},
#endif
    };
    const bool regenerate = std::getenv("TARVIK_REGENERATE") != nullptr;
    for (const Case& c : cases) {
        TBarcode b(nullptr);
        b.SetDigits(c.Content);
        b.SetBarcodeType(c.Type);
        b.SetBarCaption(c.Caption);
        const String file = String(TARVIK_TEST_DATA) + "/golden/" + c.Name + "_" + std::to_string(TARVIK_VCL) + ".bmp";
        if (regenerate) {
            b.Bitmap().SaveToFile(file);
            continue;
        }
        TBitmap expected;
        ASSERT_NO_THROW(expected.LoadFromFile(file)) << file << " (run with TARVIK_REGENERATE=1 to make it)";
        ASSERT_EQ(expected.Width(), b.Bitmap().Width()) << c.Name;
        ASSERT_EQ(expected.Height(), b.Bitmap().Height()) << c.Name;
        EXPECT_TRUE(DrawnAt(b.Bitmap(), expected, 0, 0)) << c.Name;
    }
}

// A plan of rectangles, module strings and full-width fills in any order is rasterised pixel for
// pixel as the plan reads, a later step over an earlier one: the bands, the full-width fills a
// band starts from, and the steps of a fill's own colour that a band already shows.
TEST(Render, RasterisedPlanIsThePlanPixelForPixel) {
    std::mt19937 random(15420);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<std::string> modules;
    modules.reserve(64);
    std::vector<int> scratch;
    for (int k = 0; k < 400; ++k) {
        TPicturePlan plan;
        plan.Clear(between(1, 90), between(1, 40));
        modules.clear();
        const int steps = between(1, 10);
        for (int s = 0; s < steps; ++s) {
            const int top = between(-2, plan.Height), bottom = between(top, plan.Height + 2);
            const bool wide = between(0, 2) == 0;
            const int left = wide ? between(-2, 0) : between(-2, plan.Width), right = wide ? plan.Width + between(0, 2) : between(left, plan.Width + 2);
            switch (between(0, 2)) {
            case 0: plan.Add(TPaintKind::Dark, {left, top, right, bottom}); break;
            case 1: plan.Add(TPaintKind::Light, {left, top, right, bottom}); break;
            default: {
                std::string& m = modules.emplace_back();
                for (int x = std::max(left, 0); x < std::max(right, std::max(left, 0)); ++x)
                    m += between(0, 1) != 0 ? 'B' : 'E';
                plan.AddModules(std::max(left, 0), top, bottom, m);
                break;
            }
            }
        }
        TBitmap bitmap;
        bitmap.SetSize(plan.Width, plan.Height);
        RasterisePlan(plan, bitmap, Bar, Space, scratch);
        for (int y = 0; y < plan.Height; ++y)
            for (int x = 0; x < plan.Width; ++x) {
                // Rows no step covers are left as the bitmap was made; the plans of the control
                // cover every pixel.
                bool covered = false;
                for (const TPaintStep& s : plan.Steps)
                    covered = covered || (y >= s.Rect.Top && y < s.Rect.Bottom && x >= s.Rect.Left && x < s.Rect.Right);
                if (covered) {
                    ASSERT_EQ(bitmap.Pixel(x, y), PlanDarkAt(plan, x, y) ? Bar : Space) << "plan " << k << " at " << x << "," << y;
                }
            }
    }
}
