/*
 * Tests the faces that host::text hands out: the built-in pixel face, the lookup that shares faces
 * between equal requests, and the system fonts. A typical test gets a face from Face or Builtin,
 * renders a string with Draw, and reduces the coverage to something comparable: an ink box, a text
 * picture or a full row. The built-in face is held to exact pixels in its 13-row cell, whose
 * baseline lies under row 9. System fonts are mostly held to ranges and to comparisons between
 * faces, and those tests need the DejaVu families installed. The last test draws from eight
 * threads against pictures made beforehand on one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/graphics.h"
#include "host/text.h"

using namespace host;
using host::text::MaxFontHeight;
using host::text::TFace;
using host::text::TFaceRequest;

namespace {

using FacePtr = std::shared_ptr<const TFace>;

// Fixed at 96 pixels per inch, so the heights in these tests do not depend on a display.
FacePtr Face(const char* name, int height = 0, TFontStyles style = 0) {
    return text::GetFace(TFaceRequest{name, height, style, 96});
}
// Takes the same GetFace route as a named font; text::BuiltinFace is called directly only where
// the limit on heights is tested.
FacePtr Builtin(int height = 0, TFontStyles style = 0) { return Face(DefaultFontName, height, style); }

// Starts from a fresh coverage each time, so two results can be held side by side. Tests of what
// Render does to a used buffer call it directly.
TCoverage Draw(const TFace& face, std::string_view s) {
    TCoverage c;
    face.Render(s, c);
    return c;
}

// Alpha holds the rows one after another, Width bytes each, without padding. Nothing is checked
// here: x must be below Width, or the byte read belongs to the next row.
std::uint8_t At(const TCoverage& c, int x, int y) {
    return c.Alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.Width) + static_cast<std::size_t>(x)];
}

// The bounding box of the ink (right and bottom exclusive); Count 0 when there is none.
struct Ink {
    // The edges start inside out, so the first inked pixel replaces all four through min and max.
    // While Count is 0 they are meaningless and must not be subtracted.
    int Left = INT_MAX, Top = INT_MAX, Right = INT_MIN, Bottom = INT_MIN, Count = 0;
};

Ink InkOf(const TCoverage& c) {
    Ink ink;
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            if (At(c, x, y) != 0) {
                ink.Left = std::min(ink.Left, x);
                ink.Top = std::min(ink.Top, y);
                // One past the pixel, so Right - Left is the width: ink in column 3 alone gives 3
                // and 4.
                ink.Right = std::max(ink.Right, x + 1);
                ink.Bottom = std::max(ink.Bottom, y + 1);
                ++ink.Count;
            }
    return ink;
}

// The coverage as rows of '#' and '.', for comparing glyphs and for failure messages.
std::string Art(const TCoverage& c) {
    // Partly covered pixels all become '+', whatever their level, so equal pictures mean equal
    // bytes only when both hold nothing but 0 and 255. The line break after each row makes the
    // width part of the comparison.
    std::string s;
    for (int y = 0; y < c.Height; ++y) {
        for (int x = 0; x < c.Width; ++x)
            s += At(c, x, y) == 0 ? '.' : At(c, x, y) == 255 ? '#' : '+';
        s += '\n';
    }
    return s;
}

std::string Printable() {
    std::string s;
    for (int c = 32; c <= 126; ++c)
        s += static_cast<char>(c);
    return s;
}

// A coverage of width 0 counts as full, since there is no pixel to object; callers pass text that
// has a width.
bool RowFull(const TCoverage& c, int y) {
    for (int x = 0; x < c.Width; ++x)
        if (At(c, x, y) != 255)
            return false;
    return true;
}

bool Antialiased(const TCoverage& c) {
    for (std::uint8_t a : c.Alpha)
        if (a != 0 && a != 255)
            return true;
    return false;
}

}  // namespace

// ---- The built-in face ------------------------------------------------------------------------

TEST(BuiltinFace, DefaultHeightHasTheClassicCaptionMetrics) {
    // Three ways to ask for the same cell: the default, a character height of 11, which the
    // leading brings to 13, and a cell height of 13.
    for (int height : {0, -11, 13}) {
        SCOPED_TRACE(height);
        FacePtr face = Builtin(height);
        EXPECT_EQ(face->TextHeight(), 13);
        EXPECT_EQ(face->Ascent(), 10);
        for (char d = '0'; d <= '9'; ++d)
            EXPECT_EQ(face->TextWidth(std::string(1, d)), 6) << d;
        TCoverage c = Draw(*face, "0123456789");
        EXPECT_EQ(c.Width, 60);
        EXPECT_EQ(c.Height, 13);
    }
    // An untouched TFont must lead to the same metrics through the other GetFace overload.
    TFont font;
    EXPECT_EQ(text::GetFace(font)->TextWidth("5901234123457"), 13 * 6);
    EXPECT_EQ(text::GetFace(font)->TextHeight(), 13);
}

TEST(BuiltinFace, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    FacePtr face = Builtin();
    // Keyed by the picture: when emplace finds it taken, the iterator it returns names the earlier
    // character for the failure message.
    std::map<std::string, char> seen;
    for (char ch : Printable()) {
        const std::string s(1, ch);
        TCoverage c = Draw(*face, s);
        const Ink ink = InkOf(c);
        // The space is the one printable character without ink, so it is left out of the
        // uniqueness check but must still advance.
        if (ch == ' ') {
            EXPECT_EQ(ink.Count, 0);
            EXPECT_GE(c.Width, 2);
            continue;
        }
        ASSERT_GT(ink.Count, 0) << "no ink in '" << ch << "'";
        // Inside its advance, clear of the leading and of the last row of the cell.
        EXPECT_GE(ink.Top, 2) << ch << "\n" << Art(c);
        // Bottom is exclusive, so 12 leaves row 12, the last of the 13, blank.
        EXPECT_LE(ink.Bottom, 12) << ch << "\n" << Art(c);
        auto [it, fresh] = seen.emplace(Art(c), ch);
        EXPECT_TRUE(fresh) << "'" << ch << "' looks like '" << it->second << "'\n" << Art(c);
    }
}

TEST(BuiltinFace, LettersAndDigitsStandOnTheBaseline) {
    FacePtr face = Builtin();
    struct Case {
        std::string Chars;
        int Top, MinBottom, MaxBottom;  // ink rows, bottom exclusive
    };
    // f, i, j and t are in none of the groups, so their rows are not checked here. Where both
    // bottoms are equal the ink must end at exactly that row: 10 means row 9 is the last one
    // inked.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 2, 10, 10},  // capitals and digits: rows 2 to 9
        {"bdhkl", 2, 10, 10},                                 // ascenders as high as capitals
        {"acemnorsuvwxz", 4, 10, 10},                         // the x-height: rows 4 to 9
        {"gpqy", 4, 12, 12},                                  // descenders: rows 10 and 11
    };
    for (const Case& k : cases)
        for (char ch : k.Chars) {
            TCoverage c = Draw(*face, std::string(1, ch));
            const Ink ink = InkOf(c);
            EXPECT_EQ(ink.Top, k.Top) << ch << "\n" << Art(c);
            EXPECT_GE(ink.Bottom, k.MinBottom) << ch << "\n" << Art(c);
            EXPECT_LE(ink.Bottom, k.MaxBottom) << ch << "\n" << Art(c);
        }
}

TEST(BuiltinFace, BytesWithoutAGlyphDrawAHollowBox) {
    FacePtr face = Builtin();
    // The length is given because a string view made from the bare literal would stop at the zero
    // byte and be empty.
    const TCoverage box = Draw(*face, std::string_view("\0", 1));
    const Ink ink = InkOf(box);
    ASSERT_GT(ink.Count, 0);
    // With fewer than three columns or rows the box would have no inside, and the hollow check
    // below would prove nothing.
    ASSERT_GE(ink.Right - ink.Left, 3);
    ASSERT_GE(ink.Bottom - ink.Top, 3);
    for (int y = ink.Top; y < ink.Bottom; ++y)
        for (int x = ink.Left; x < ink.Right; ++x) {
            const bool border = y == ink.Top || y == ink.Bottom - 1 || x == ink.Left || x == ink.Right - 1;
            EXPECT_EQ(At(box, x, y), border ? 255 : 0) << x << "," << y << "\n" << Art(box);
        }
    // The box must not pass for a zero or a capital O, or a byte without a glyph would read as a
    // real character.
    EXPECT_NE(Art(box), Art(Draw(*face, "0")));
    EXPECT_NE(Art(box), Art(Draw(*face, "O")));
    for (int byte : {0x01, 0x09, 0x0A, 0x1F, 0x7F, 0x80, 0xA0, 0xE9, 0xFF}) {
        // Where char is signed, bytes from 0x80 up become negative here, so the glyph lookup is
        // tried with those too.
        const std::string s(1, static_cast<char>(byte));
        EXPECT_EQ(Art(Draw(*face, s)), Art(box)) << byte;
        EXPECT_EQ(face->TextWidth(s), box.Width) << byte;
    }
}

// A character height of 22 gives a cell of 22 * 13 / 11 = 26 rows, twice the default, so each
// small pixel must become a block of 2 x 2.
TEST(BuiltinFace, DoubleCharacterHeightDoublesEveryPixel) {
    FacePtr small = Builtin(), big = Builtin(-22);
    EXPECT_EQ(big->TextHeight(), 26);
    EXPECT_EQ(big->Ascent(), 20);
    EXPECT_EQ(Builtin(26)->TextHeight(), 26);
    // The added byte has no glyph, which brings the hollow box into the comparison.
    std::string all = Printable() + '\x01';
    for (char ch : all) {
        const std::string s(1, ch);
        const TCoverage a = Draw(*small, s), b = Draw(*big, s);
        ASSERT_EQ(b.Width, 2 * a.Width) << ch;
        ASSERT_EQ(b.Height, 2 * a.Height);
        // Both loops stop at the first difference, so a wrong glyph is reported once, with its two
        // pictures, and not once a pixel. Halving the coordinates maps (6,4), (7,4), (6,5) and
        // (7,5) of the big glyph to (3,2) of the small one.
        bool same = true;
        for (int y = 0; y < b.Height && same; ++y)
            for (int x = 0; x < b.Width && same; ++x)
                same = At(b, x, y) == At(a, x / 2, y / 2);
        EXPECT_TRUE(same) << ch << "\n" << Art(a) << "\n" << Art(b);
    }
}

TEST(BuiltinFace, CellHeightFollowsTheFontHeight) {
    // < 0: the character height, the cell adding the leading in the proportion 13 : 11.
    const std::pair<int, int> cases[] = {{-1, 1}, {-6, 7}, {-8, 9}, {-9, 11}, {-16, 19}, {-33, 39},
                                         {1, 1},  {7, 7},  {12, 12}, {14, 14}, {40, 40}};
    // The products are rounded to the nearest row: -8 gives 8 * 13 / 11 = 9.45, so 9, and -9 gives
    // 10.64, so 11. Positive heights are the cell itself and come back unchanged.
    for (auto [height, cell] : cases) {
        FacePtr face = Builtin(height);
        EXPECT_EQ(face->TextHeight(), cell) << height;
        // Holds down to a cell of one row, where the two bounds leave an ascent of 1 as the only
        // answer.
        EXPECT_GT(face->Ascent(), 0) << height;
        EXPECT_LE(face->Ascent(), cell) << height;
    }
}

TEST(BuiltinFace, RenderCoversExactlyTheMeasuredCell) {
    const int heights[] = {1, 4, -6, 9, 10, 12, 14, 17, -15, 20, 31, -40};
    const TFontStyles styles[] = {0, fsBold, fsItalic, fsUnderline | fsStrikeOut, fsBold | fsItalic | fsUnderline};
    const std::string texts[] = {"", "A", "0123456789", std::string("Wg|_~\x01 \xff")};
    // One coverage serves all the combinations, so each Render meets the size and the bytes of an
    // earlier one.
    TCoverage c;
    for (int height : heights)
        for (TFontStyles style : styles) {
            FacePtr face = Builtin(height, style);
            for (const std::string& s : texts) {
                SCOPED_TRACE(testing::Message() << "height " << height << " style " << int(style) << " '" << s << "'");
                // 77 is neither 0 nor 255, so a byte that Render failed to overwrite is caught by
                // the loop over Alpha below.
                c.Alpha.assign(5000, 77);  // whatever was there before must go
                face->Render(s, c);
                EXPECT_EQ(c.Width, face->TextWidth(s));
                EXPECT_EQ(c.Height, face->TextHeight());
                ASSERT_EQ(c.Alpha.size(), static_cast<std::size_t>(c.Width) * c.Height);
                // The built-in face has no grey levels, not even at heights where its glyphs are
                // scaled by an uneven factor.
                for (std::uint8_t a : c.Alpha)
                    ASSERT_TRUE(a == 0 || a == 255) << int(a);
                // An empty text has a width of 0 and so no pixel to ink.
                if (!s.empty()) {
                    EXPECT_GT(InkOf(c).Count, 0);
                }
            }
        }
}

TEST(BuiltinFace, ReducedGlyphsKeepTheirInkAndTheirSpacing) {
    // These are the cells below the default 13 rows, where glyph rows and columns have to be
    // merged or dropped and a thin stroke could vanish.
    for (int height = 5; height <= 12; ++height) {
        FacePtr face = Builtin(height);
        for (char ch : Printable()) {
            if (ch == ' ')
                continue;
            TCoverage c = Draw(*face, std::string(1, ch));
            EXPECT_GT(InkOf(c).Count, 0) << "height " << height << " '" << ch << "'";
            if (ch == '_')
                continue;  // underscores join up
            // A clear last column keeps a gap before the next glyph; without it neighbouring stems
            // would run together in small text.
            bool lastColumnClear = true;
            for (int y = 0; y < c.Height; ++y)
                lastColumnClear = lastColumnClear && At(c, c.Width - 1, y) == 0;
            EXPECT_TRUE(lastColumnClear) << "height " << height << " '" << ch << "'\n" << Art(c);
        }
    }
}

TEST(BuiltinFace, BoldIsTheGlyphOverstruckOnePixelRight) {
    FacePtr regular = Builtin(), bold = Builtin(0, fsBold);
    // Each glyph grows by one pixel, so ten digits take 10 * (6 + 1) = 70.
    EXPECT_EQ(bold->TextWidth("0123456789"), 70);
    EXPECT_EQ(bold->TextHeight(), 13);
    for (char ch : Printable() + '\x01') {
        const std::string s(1, ch);
        const TCoverage r = Draw(*regular, s), b = Draw(*bold, s);
        ASSERT_EQ(b.Width, r.Width + 1) << ch;
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x) {
                // The test on r.Width is needed because the bold glyph is one column wider: at x
                // == r.Width, At would read the first byte of the next row, or past the end in the
                // last one.
                const bool here = x < r.Width && At(r, x, y) != 0, left = x > 0 && At(r, x - 1, y) != 0;
                ASSERT_EQ(At(b, x, y) != 0, here || left) << ch << " at " << x << "," << y << "\n" << Art(b);
            }
    }
}

TEST(BuiltinFace, ItalicLeansTheUpperRowsToTheRight) {
    FacePtr regular = Builtin(), italic = Builtin(0, fsItalic);
    // Measured rather than written down, so the test holds for any slant. One letter is enough, as
    // the overhang does not depend on the length of the text.
    const int overhang = italic->TextWidth("l") - regular->TextWidth("l");
    EXPECT_GT(overhang, 0);
    EXPECT_EQ(italic->TextWidth("0123456789"), 60 + overhang);  // once per text, not per glyph
    EXPECT_EQ(italic->TextWidth(""), 0);
    const TCoverage r = Draw(*regular, "|"), i = Draw(*italic, "|");
    // The leftmost inked column of a row, or -1 when the row is blank. A vertical bar has one
    // stroke, so this column shows how far each row has been shifted.
    auto column = [](const TCoverage& c, int y) {
        for (int x = 0; x < c.Width; ++x)
            if (At(c, x, y) != 0)
                return x;
        return -1;
    };
    // The upright bar must be straight first, or the shifts measured in the italic one would say
    // nothing.
    EXPECT_EQ(column(r, 2), column(r, 9));
    EXPECT_EQ(column(i, 9), column(r, 9));  // the baseline stays
    EXPECT_GT(column(i, 2), column(i, 9)) << Art(i);
    // Going down, the bar may stay in its column or step left, but never step back to the right.
    for (int y = 3; y <= 11; ++y)
        EXPECT_LE(column(i, y), column(i, y - 1)) << Art(i);
}

TEST(BuiltinFace, UnderlineAndStrikeOutAreFullRows) {
    const std::string spaces = "   ";
    // Meant for text made of spaces: they have no ink of their own, so a full row can only come
    // from a line.
    auto fullRows = [](const TCoverage& c) {
        std::vector<int> rows;
        for (int y = 0; y < c.Height; ++y)
            if (RowFull(c, y))
                rows.push_back(y);
        return rows;
    };
    const TCoverage u = Draw(*Builtin(0, fsUnderline), spaces), s = Draw(*Builtin(0, fsStrikeOut), spaces),
                    both = Draw(*Builtin(0, fsUnderline | fsStrikeOut), spaces);
    ASSERT_EQ(fullRows(u).size(), 1u) << Art(u);
    ASSERT_EQ(fullRows(s).size(), 1u) << Art(s);
    EXPECT_GE(fullRows(u)[0], 10);  // below the baseline
    EXPECT_GE(fullRows(s)[0], 4);   // through the lower-case letters
    EXPECT_LE(fullRows(s)[0], 8);
    // One row's worth of ink means that the line is all there is.
    EXPECT_EQ(InkOf(u).Count, u.Width);
    // Rows are collected from the top, so the strike-out comes before the underline. Asking for
    // both must not move either.
    EXPECT_EQ(fullRows(both), (std::vector<int>{fullRows(s)[0], fullRows(u)[0]}));
    // The line joins the glyphs; it does not replace them.
    const TCoverage plain = Draw(*Builtin(), "Tg"), lined = Draw(*Builtin(0, fsUnderline), "Tg");
    // The same index means the same pixel only because the underline changes neither the width nor
    // the height of the text.
    for (std::size_t i = 0; i < plain.Alpha.size(); ++i)
        if (plain.Alpha[i] != 0) {
            ASSERT_EQ(lined.Alpha[i], 255);
        }
    // The double height draws a line twice as thick.
    EXPECT_EQ(fullRows(Draw(*Builtin(-22, fsUnderline), spaces)).size(), 2u);
}

TEST(BuiltinFace, RenderReusesTheCoverageBuffer) {
    FacePtr face = Builtin();
    TCoverage c;
    // The long text comes first to make the buffer large. The shorter ones must then fit into it,
    // with neither the address nor the capacity changing.
    face->Render("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", c);
    const std::uint8_t* buffer = c.Alpha.data();
    const std::size_t capacity = c.Alpha.capacity();
    face->Render("   ", c);
    EXPECT_EQ(c.Alpha.data(), buffer);
    EXPECT_EQ(c.Alpha.capacity(), capacity);
    // The W pixels left in the reused buffer must have been cleared.
    EXPECT_EQ(InkOf(c).Count, 0);
    // Without text the width is 0, but the height is still that of the cell, so a caller can rely
    // on it for line spacing.
    face->Render("", c);
    EXPECT_EQ(c.Width, 0);
    EXPECT_EQ(c.Height, 13);
    EXPECT_TRUE(c.Alpha.empty());
}

TEST(BuiltinFace, HeightsBeyondTheLimitAreRefused) {
    // INT_MIN is the awkward one: its magnitude does not fit in an int, so the limit must be
    // tested without simply negating the height.
    for (int height : {MaxFontHeight + 1, -MaxFontHeight - 1, INT_MAX, INT_MIN}) {
        // Three ways in, and each must refuse: the built-in face made directly, the same face
        // through GetFace, and a system family.
        EXPECT_THROW(text::BuiltinFace(TFaceRequest{DefaultFontName, height, 0, 96}), Exception) << height;
        EXPECT_THROW(Builtin(height), Exception) << height;
        EXPECT_THROW(Face("DejaVu Sans", height), Exception) << height;
    }
    // The limit itself is still allowed.
    EXPECT_EQ(Builtin(MaxFontHeight)->TextHeight(), MaxFontHeight);
    // A text whose width does not fit in an int is refused, not wrapped round.
    const std::string wide(3'000'000, 'W');
    // Three million glyphs pass INT_MAX once a W is 716 pixels wide (2147483647 / 3000000 is about
    // 715.8), so this relies on MaxFontHeight being large enough for that.
    EXPECT_THROW(Builtin(MaxFontHeight)->TextWidth(wide), Exception);
    EXPECT_THROW(Face("DejaVu Sans", MaxFontHeight)->TextWidth(wide), Exception);
    // Looks at the wording alone. That INT_MIN throws at all is already required by the loop
    // above, so a missing exception goes unnoticed here.
    try {
        Builtin(INT_MIN);
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("font height"), std::string::npos) << e.what();
    }
}

// ---- Choosing faces ---------------------------------------------------------------------------

TEST(FaceCache, NamesMatchWithoutRegardToCase) {
    // Pointers are compared, not pictures: names that differ in case must share one face object,
    // while another height or style must get its own.
    FacePtr a = Face("Tarvik Sans", -22), b = Face("tarvik sans", -22), c = Face("TARVIK SANS", -22);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, Face("Tarvik Sans", -23));
    EXPECT_NE(a, Face("Tarvik Sans", -22, fsBold));
    EXPECT_EQ(a->TextHeight(), 26);

    TFont font;
    font.SetName("tarvik SANS");
    font.SetHeight(-22);
    // The font's own resolution is passed, since a request that differs in it need not give the
    // same face.
    EXPECT_EQ(text::GetFace(font), text::GetFace(TFaceRequest{"Tarvik Sans", -22, 0, font.PixelsPerInch()}));
}

TEST(FaceCache, CanvasMeasuresWithTheFontItIsGiven) {
    TBitmap bitmap;
    bitmap.SetSize(200, 40);
    TCanvas& canvas = bitmap.Canvas();
    EXPECT_EQ(canvas.TextWidth("0123456789"), 60);
    EXPECT_EQ(canvas.TextHeight("0"), 13);
    // Changing the font through the canvas must reach the next measurement without any further
    // call: 60 pixels become 120.
    canvas.Font().SetHeight(-22);
    EXPECT_EQ(canvas.TextWidth("0123456789"), 120);
    // Only the name changes; the height of -22 set above stays, which is why the expected face is
    // asked for with it.
    canvas.Font().SetName("DejaVu Sans");
    EXPECT_EQ(canvas.TextWidth("0123456789"), Face("DejaVu Sans", -22)->TextWidth("0123456789"));
}

// ---- System fonts -----------------------------------------------------------------------------

TEST(SystemFonts, NamedTrueTypeFamilyIsDrawnByFreeType) {
    FacePtr dejavu = Face("DejaVu Sans");
    // Asked only after a system family has been requested, as that request is what loads the
    // fonts.
    EXPECT_TRUE(text::SystemFontsLoaded());
    EXPECT_EQ(Face("dejavu sans"), dejavu);
    const TCoverage mine = Draw(*Builtin(), "0123456789"), theirs = Draw(*dejavu, "0123456789");
    // Had the family quietly fallen back to the built-in face, the two pictures would be equal and
    // the rest of this test would measure the wrong face.
    EXPECT_NE(Art(mine), Art(theirs));
    EXPECT_TRUE(Antialiased(theirs)) << Art(theirs);
    // An em of 11 pixels: a cell of about the built-in one's height.
    EXPECT_GE(dejavu->TextHeight(), 12);
    EXPECT_LE(dejavu->TextHeight(), 14);
    // A floor of about six inked pixels a digit, to catch glyphs that come out blank or broken.
    EXPECT_GT(InkOf(theirs).Count, 60);
}

TEST(SystemFonts, HeightsSizeTheEmOrTheCell) {
    // > 0: the cell is exactly the height asked for.
    for (int height : {8, 13, 30, 57})
        EXPECT_EQ(Face("DejaVu Sans", height)->TextHeight(), height) << height;
    // < 0: the em; DejaVu Sans' capitals are 0.73 em high and stand on the baseline.
    FacePtr face = Face("DejaVu Sans", -22);
    EXPECT_GE(face->TextHeight(), 24);
    EXPECT_LE(face->TextHeight(), 27);
    const Ink h = InkOf(Draw(*face, "H"));
    // Bottom is exclusive and H has no descender, so it equals the number of rows above the
    // baseline.
    EXPECT_EQ(h.Bottom, face->Ascent());
    // 0.73 * 22 is about 16 rows, with one to spare either way for hinting and rounding.
    EXPECT_GE(h.Bottom - h.Top, 15);
    EXPECT_LE(h.Bottom - h.Top, 17);
    // Twice the em should give twice the width. The 9 allows one pixel of rounding for each of the
    // nine characters.
    EXPECT_GT(Face("DejaVu Sans", -44)->TextWidth("Quick fox"), 2 * face->TextWidth("Quick fox") - 9);
}

TEST(SystemFonts, RenderStaysInsideTheCell) {
    // Italic glyphs and 'f' overhang their advances; everything outside the cell is clipped.
    const char* names[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
    const TFontStyles styles[] = {0, fsBold, fsItalic, fsBold | fsItalic | fsUnderline | fsStrikeOut};
    const std::string texts[] = {"", "fff", "jfj", std::string("Quick fox 0123456789\x01\x7f\xe9\x80\x81"),
                                 Printable()};
    TCoverage c;
    for (const char* name : names)
        for (int height : {1, 3, -9, 0, 20, -37})
            for (TFontStyles style : styles) {
                FacePtr face = Face(name, height, style);
                for (const std::string& s : texts) {
                    SCOPED_TRACE(testing::Message() << name << " " << height << " " << int(style) << " '" << s << "'");
                    face->Render(s, c);
                    // The size must be the measured one even where a glyph reaches past its
                    // advance, because callers lay out text by TextWidth and TextHeight.
                    EXPECT_EQ(c.Width, face->TextWidth(s));
                    EXPECT_EQ(c.Height, face->TextHeight());
                    EXPECT_EQ(c.Alpha.size(), static_cast<std::size_t>(c.Width) * c.Height);
                }
            }
}

TEST(SystemFonts, StylesChooseTheFamilysOtherFaces) {
    FacePtr regular = Face("DejaVu Sans", -20), bold = Face("DejaVu Sans", -20, fsBold),
            italic = Face("DejaVu Sans", -20, fsItalic);
    EXPECT_GT(bold->TextWidth("Quick fox"), regular->TextWidth("Quick fox"));
    const TCoverage r = Draw(*regular, "Quick"), b = Draw(*bold, "Quick"), i = Draw(*italic, "Quick");
    // Bold must ink over a quarter more pixels: against 200 in the regular face, at least 251. A
    // fallback to the regular face would fail this.
    EXPECT_GT(InkOf(b).Count, InkOf(r).Count * 5 / 4);
    EXPECT_NE(Art(i), Art(r));
    // A family without an italic face of its own is slanted.
    EXPECT_NE(Art(Draw(*Face("DejaVu Math TeX Gyre", -20, fsItalic), "Quick")),
              Art(Draw(*Face("DejaVu Math TeX Gyre", -20), "Quick")));

    const TCoverage u = Draw(*Face("DejaVu Sans", -20, fsUnderline), "   ");
    const TCoverage s = Draw(*Face("DejaVu Sans", -20, fsStrikeOut), "   ");
    // The first full row of each picture, or -1 if there is none.
    int underline = -1, strike = -1;
    for (int y = 0; y < u.Height; ++y) {
        if (RowFull(u, y) && underline < 0)
            underline = y;
        if (RowFull(s, y) && strike < 0)
            strike = y;
    }
    // The row numbered Ascent is the first below the baseline, so the underline may start there
    // but no higher.
    EXPECT_GE(underline, regular->Ascent());
    // Checked by itself because a missing strike-out, left at -1, would pass the comparison with
    // the ascent that follows.
    EXPECT_GE(strike, 0);
    EXPECT_LT(strike, regular->Ascent());
}

TEST(SystemFonts, BytesWithoutACharacterDrawTheMissingGlyph) {
    FacePtr face = Face("DejaVu Sans", -20);
    // 0x01 and 0x7f are control characters, and 0x81 has no character assigned in Windows-1252.
    for (const char* s : {"\x01", "\x7f", "\x81"}) {
        EXPECT_GT(face->TextWidth(s), 2) << int(static_cast<unsigned char>(s[0]));
        EXPECT_GT(InkOf(Draw(*face, s)).Count, 0) << int(static_cast<unsigned char>(s[0]));
    }
    // The upper half of the byte range is Windows-1252: é and the euro sign are real glyphs.
    EXPECT_NE(Art(Draw(*face, "\xe9")), Art(Draw(*face, "\x01")));
    // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this tells the
    // two encodings apart.
    EXPECT_NE(Art(Draw(*face, "\x80")), Art(Draw(*face, "\x01")));
}

TEST(SystemFonts, UnknownFamiliesFallBackToTheBuiltinFace) {
    // "sans-serif" is an alias fontconfig resolves, but no family has that name.
    for (const char* name : {"No Such Family Anywhere", "sans-serif", "DejaVu"})
        for (int height : {0, -22, 17})
            for (TFontStyles style : {TFontStyles{0}, TFontStyles{fsBold | fsUnderline}}) {
                SCOPED_TRACE(testing::Message() << name << " " << height << " " << int(style));
                // The fallback must keep the height and the style of the request, not just switch
                // to the default caption face.
                FacePtr face = Face(name, height, style), builtin = Builtin(height, style);
                EXPECT_EQ(face->TextHeight(), builtin->TextHeight());
                EXPECT_EQ(face->Ascent(), builtin->Ascent());
                EXPECT_EQ(Art(Draw(*face, "Quick fox 0123456789")), Art(Draw(*builtin, "Quick fox 0123456789")));
            }
}

TEST(SystemFonts, FacesServeManyThreadsAtOnce) {
    struct Job {
        const char* Name;
        int Height;
        TFontStyles Style;
        std::string Text;
        std::string Expected;
    };
    // A mix of built-in, system and fallback faces at different sizes, so that the threads meet in
    // each way of making a face.
    std::vector<Job> jobs = {{"Tarvik Sans", 0, 0, "5901234123457", ""},
                             {"DejaVu Sans", -15, 0, "Quick fox 0123", ""},
                             {"DejaVu Serif", 18, fsItalic, "jumps over", ""},
                             {"Nowhere Sans", -9, fsBold, "fallback", ""},
                             {"tarvik sans", -31, fsUnderline, "large 42", ""}};
    // The expected pictures are made before any thread starts; from then on the jobs are only read
    // and need no lock.
    for (Job& job : jobs)
        job.Expected = Art(Draw(*Face(job.Name, job.Height, job.Style), job.Text));
    std::vector<std::thread> threads;
    // One slot for each thread, sized in advance, so no two threads write the same element and the
    // vector never moves.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The coverage belongs to the thread, since Render writes to it; the faces are what
            // the threads share.
            TCoverage c;
            for (int i = 0; i < 100; ++i) {
                // Thread t starts at job t % 5, so different faces are in use at any moment. The
                // extra height runs from 8 to 31: for t = 0 it is 8, 15, 22, 29, then 8 + 28 % 24
                // = 12.
                const Job& job = jobs[static_cast<std::size_t>(i + t) % jobs.size()];
                // Other heights too, so that faces are made and evicted while others draw.
                Face(job.Name, 8 + (i * 7 + t) % 24, job.Style)->Render(job.Text, c);
                Face(job.Name, job.Height, job.Style)->Render(job.Text, c);
                // Only counted here. The expectations are checked on the main thread, once the
                // joins below have made the counts final.
                if (Art(c) != job.Expected)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
