// The built-in bitmap face "Tarvik Sans". Its glyphs are drawn for a 13-pixel cell (ascent 10,
// descent 3, internal leading 2, so a character height of 11) with digits 6 pixels wide; other
// heights scale that design, and the styles are synthesised from it.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/text.h"

namespace host::text {

namespace {

constexpr int kCellRows = 13;     // the cell the glyphs are drawn for
constexpr int kCharRows = 11;     // the cell without the internal leading
constexpr int kBaselineRow = 10;  // the first row below the baseline
constexpr int kUnderlineRow = 11;
constexpr int kStrikeOutRow = 6;  // the middle of the lower-case letters

struct TGlyphArt {
    char Code;
    const char* Rows[kCellRows];
};

constexpr TGlyphArt kArt[] = {
#include "text_builtin_glyphs.inc"
};

constexpr int kGlyphCount = static_cast<int>(std::size(kArt));
constexpr int kBoxGlyph = kGlyphCount - 1;

constexpr int Length(const char* s) {
    int n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

constexpr bool ArtIsWellFormed() {
    if (kGlyphCount != 127 - 32 + 1)
        return false;
    for (int i = 0; i < kGlyphCount; ++i) {
        const TGlyphArt& glyph = kArt[i];
        if (glyph.Code != (i == kBoxGlyph ? '\0' : static_cast<char>(' ' + i)))
            return false;
        for (const char* row : glyph.Rows) {
            if (row == nullptr || Length(row) == 0 || Length(row) != Length(glyph.Rows[0]))
                return false;
            for (int x = 0; row[x] != '\0'; ++x)
                if (row[x] != '.' && row[x] != '#')
                    return false;
        }
    }
    return true;
}
static_assert(ArtIsWellFormed(), "every glyph has 13 rows of '.' and '#', all as long as its advance");

constexpr int DesignAdvance(int glyph) { return Length(kArt[glyph].Rows[0]); }

constexpr bool DigitsAreSixWide() {
    for (char c = '0'; c <= '9'; ++c)
        if (DesignAdvance(c - ' ') != 6)
            return false;
    return true;
}
static_assert(DigitsAreSixWide(), "captions are laid out for digits 6 pixels wide");

constexpr int GlyphOf(unsigned char c) { return c >= 32 && c <= 126 ? c - 32 : kBoxGlyph; }

// Which positions of a design `from` pixels long each of `to` output pixels shows, as
// [Begin, End): the nearest one when enlarging; when reducing, every design position whose
// centre falls into the output pixel, so that no stroke of the design is lost.
struct TSpan {
    int Begin = 0, End = 0;
};

std::vector<TSpan> ScaleMap(int from, int to) {
    std::vector<TSpan> map(static_cast<std::size_t>(to));
    const long long f = from, t = to;
    if (to >= from) {
        for (long long y = 0; y < t; ++y) {
            const int s = static_cast<int>((2 * y + 1) * f / (2 * t));
            map[static_cast<std::size_t>(y)] = {s, s + 1};
        }
    } else {
        for (auto& span : map)
            span = {from, 0};
        for (long long s = 0; s < f; ++s) {
            TSpan& span = map[static_cast<std::size_t>((2 * s + 1) * t / (2 * f))];
            if (span.Begin > s)
                span.Begin = static_cast<int>(s);
            span.End = static_cast<int>(s + 1);
        }
    }
    return map;
}

int CellHeight(int height) {
    if (height < -MaxFontHeight || height > MaxFontHeight)
        throw Exception("The font height " + std::to_string(height) + " is out of range: a face is made for at most " +
                        std::to_string(MaxFontHeight) + " pixels");
    if (height == 0)
        return kCellRows;
    if (height > 0)
        return height;
    // The character height asked for, and the leading above it in the design's proportion.
    return (-height * 2 * kCellRows + kCharRows) / (2 * kCharRows);
}

class TBuiltinFace final : public TFace {
public:
    TBuiltinFace(int cell, TFontStyles style)
        : FCell(cell), FBold((style & fsBold) != 0 ? 1 : 0), FItalic((style & fsItalic) != 0),
          FRows(ScaleMap(kCellRows, cell)) {
        for (int y = 0; y < FCell; ++y) {
            const TSpan& span = FRows[static_cast<std::size_t>(y)];
            if (span.Begin < kBaselineRow)
                FAscent = y + 1;
            if ((style & fsUnderline) != 0 && span.Begin <= kUnderlineRow && kUnderlineRow < span.End)
                FLineRows.push_back(y);
            if ((style & fsStrikeOut) != 0 && span.Begin <= kStrikeOutRow && kStrikeOutRow < span.End)
                FLineRows.push_back(y);
        }
        FOverhang = FItalic ? Lean(0) : 0;
        for (int g = 0; g < kGlyphCount; ++g) {
            // The design advance times cell / 13, rounded; at least two pixels, so that the
            // column of spacing survives, unless the design is narrower.
            const int design = DesignAdvance(g);
            const int scaled = (design * FCell * 2 + kCellRows) / (2 * kCellRows);
            FAdvance[static_cast<std::size_t>(g)] = std::max(scaled, std::min(design, 2)) + FBold;
        }
    }

    int TextWidth(std::string_view text) const override {
        long long width = text.empty() ? 0 : FOverhang;
        for (unsigned char c : text)
            width += FAdvance[static_cast<std::size_t>(GlyphOf(c))];
        if (width > INT_MAX)
            throw Exception("The text of " + std::to_string(text.size()) + " characters is too wide to draw");
        return static_cast<int>(width);
    }

    int TextHeight() const override { return FCell; }
    int Ascent() const override { return FAscent; }

    const TCoverage* GlyphCoverage(unsigned char c) const override {
        return FItalic || !FLineRows.empty() ? nullptr : &Mask(GlyphOf(c));
    }

    void Render(std::string_view text, TCoverage& out) const override {
        const int width = TextWidth(text);
        out.Width = width;
        out.Height = FCell;
        out.Alpha.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(FCell), 0);
        if (width == 0)
            return;
        std::uint8_t* const cell = out.Alpha.data();
        const std::size_t stride = static_cast<std::size_t>(width);
        int pen = 0;
        for (unsigned char c : text) {
            const int g = GlyphOf(c);
            const std::vector<std::uint8_t>& mask = Mask(g).Alpha;
            const int advance = FAdvance[static_cast<std::size_t>(g)];
            for (int y = 0; y < FCell; ++y) {
                const int shift = FItalic ? Lean(y) : 0;
                std::uint8_t* dst = cell + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(pen + shift);
                const std::uint8_t* src = mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(advance);
                for (int x = 0; x < advance; ++x)
                    dst[x] |= src[x];
            }
            pen += advance;
        }
        for (int y : FLineRows)
            std::memset(cell + static_cast<std::size_t>(y) * stride, 255, static_cast<std::size_t>(pen));
    }

private:
    // Italic leans the rows above the baseline: each four rows up move a pixel to the right.
    int Lean(int y) const { return y < FAscent ? (FAscent - 1 - y) / 4 : 0; }

    // The scaled glyph, advance x cell values, made the first time the glyph is drawn.
    const TCoverage& Mask(int g) const {
        const std::size_t i = static_cast<std::size_t>(g);
        // A mask made is seen by its flag alone: the once call stores the thread's callable in
        // thread-locals every time, which costs more than drawing a small glyph.
        if (!FMaskMade[i].load(std::memory_order_acquire)) {
            std::call_once(FMaskOnce[i], [this, g, i] { FMasks[i] = BuildMask(g); });
            FMaskMade[i].store(true, std::memory_order_release);
        }
        return FMasks[i];
    }

    TCoverage BuildMask(int g) const {
        const TGlyphArt& art = kArt[g];
        const int advance = FAdvance[static_cast<std::size_t>(g)];
        const int plain = advance - FBold;
        // Reducing keeps the glyph's last column, its spacing, apart from the others.
        const int design = DesignAdvance(g);
        std::vector<TSpan> columns;
        if (plain >= design || plain < 2) {
            columns = ScaleMap(design, plain);
        } else {
            columns = ScaleMap(design - 1, plain - 1);
            columns.push_back({design - 1, design});
        }
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(advance) * static_cast<std::size_t>(FCell), 0);
        for (int y = 0; y < FCell; ++y) {
            const TSpan& rows = FRows[static_cast<std::size_t>(y)];
            std::uint8_t* line = mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(advance);
            for (int x = 0; x < plain; ++x) {
                const TSpan& cols = columns[static_cast<std::size_t>(x)];
                bool ink = false;
                for (int r = rows.Begin; r < rows.End && !ink; ++r)
                    for (int s = cols.Begin; s < cols.End && !ink; ++s)
                        ink = art.Rows[r][s] == '#';
                line[x] = ink ? 255 : 0;
            }
            // Bold: the glyph once more, a pixel to the right.
            if (FBold != 0)
                for (int x = advance - 1; x > 0; --x)
                    line[x] |= line[x - 1];
        }
        return {advance, FCell, std::move(mask)};
    }

    const int FCell;
    const int FBold;  // extra advance of a bold glyph
    const bool FItalic;
    int FOverhang = 0;  // how far the top row of an italic text leans past its advances
    int FAscent = 0;
    const std::vector<TSpan> FRows;
    std::vector<int> FLineRows;  // rows of the underline and the strike-out line
    std::array<int, kGlyphCount> FAdvance{};
    mutable std::array<std::once_flag, kGlyphCount> FMaskOnce;
    mutable std::array<std::atomic<bool>, kGlyphCount> FMaskMade{};
    mutable std::array<TCoverage, kGlyphCount> FMasks;
};

}  // namespace

std::shared_ptr<const TFace> BuiltinFace(const TFaceRequest& request) {
    return std::make_shared<const TBuiltinFace>(CellHeight(request.Height), request.Style);
}

}  // namespace host::text
