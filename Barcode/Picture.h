// The picture of a symbol as the steps that paint it, at one pixel per module: the columns of a
// module string over a range of rows, rectangles of one colour, and the caption's texts last.
// The module bitmap is rasterised from it; SVG, vector pages and the Qt layer draw the same plan
// as rectangles and text, so every picture of a symbol has its bars and texts in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/graphics.h"
#include "host/system.h"

namespace barcode {

using host::String;

// A rectangle of picture pixels: columns [Left, Right), rows [Top, Bottom).
struct TPictureRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TPictureRect&, const TPictureRect&) = default;
};

enum class TPaintKind : std::uint8_t {
    Modules,  // column Rect.Left + i shows module i: a bar for 'B', a space for anything else
    Cells,    // the same for a row of matrix cells: dark for a non-zero byte
    Dark,     // the rectangle in the bar colour
    Light,    // the rectangle in the background colour
    TextCell,  // the cell of a caption text, background under its glyphs: painted with the text
};

struct TPaintStep {
    TPaintKind Kind = TPaintKind::Light;
    TPictureRect Rect;
    std::string_view Modules;            // Modules: Rect.Right - Rect.Left of them
    const std::uint8_t* Cells = nullptr;  // Cells: as many
};

// A caption text: its cell's top-left corner; the cell is opaque in the background colour and
// the glyphs are in the bar colour. `Small` texts are drawn in the caption's small size.
struct TPaintText {
    int X = 0, Y = 0;
    String Text;
    bool Small = false;
};

struct TPicturePlan {
    int Width = 0, Height = 0;
    std::vector<TPaintStep> Steps;  // in painting order; each covers what it paints
    std::vector<TPaintText> Texts;  // drawn after the steps

    void Clear(int width, int height) {
        Width = width;
        Height = height;
        Steps.clear();
        Texts.clear();
    }
    // Made in place: a step built on the stack and copied in would be read back before its
    // bytes had left the store buffer, at every step of every picture.
    void Add(TPaintKind kind, TPictureRect rect) { Put(kind, rect, {}, nullptr); }
    void AddModules(int left, int top, int bottom, std::string_view modules) {
        Put(TPaintKind::Modules, {left, top, left + static_cast<int>(modules.size()), bottom}, modules, nullptr);
    }
    void AddCells(int left, int top, int bottom, const std::uint8_t* cells, int count) {
        Put(TPaintKind::Cells, {left, top, left + count, bottom}, {}, cells);
    }

private:
    void Put(TPaintKind kind, TPictureRect rect, std::string_view modules, const std::uint8_t* cells) {
        TPaintStep& s = Steps.emplace_back();
        s.Kind = kind;
        s.Rect = rect;
        s.Modules = modules;
        s.Cells = cells;
    }
};

// Rows of the picture that look the same from the first to the last: [Top, Bottom).
struct TRowBand {
    int Top = 0, Bottom = 0;
};

// Calls `band(top, bottom)` for each range of rows that the plan's steps paint alike, top to
// bottom, covering [0, Height). `boundaries` is scratch storage, reused.
template <class F>
void ForEachBand(const TPicturePlan& plan, std::vector<int>& boundaries, F band);

// Whether the plan paints pixel (x, y) dark, the texts left out.
bool PlanDarkAt(const TPicturePlan& plan, int x, int y);

// Paints the plan's steps into `bitmap`, which has the plan's size: each band of rows painted
// once and copied down. Texts are left to the caller (they need the caption font).
void RasterisePlan(const TPicturePlan& plan, host::TBitmap& bitmap, host::TColor barColor, host::TColor spaceColor,
                   std::vector<int>& scratch);

// The dark runs of one row band: calls `run(left, right)` for each run of dark columns.
template <class F>
void ForEachDarkRun(const TPicturePlan& plan, int row, F run);

// ---- Implementations of the templates ----------------------------------------------------------
void CollectBandBoundaries(const TPicturePlan& plan, std::vector<int>& boundaries);

template <class F>
void ForEachBand(const TPicturePlan& plan, std::vector<int>& boundaries, F band) {
    CollectBandBoundaries(plan, boundaries);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
        band(boundaries[i], boundaries[i + 1]);
}

template <class F>
void ForEachDarkRun(const TPicturePlan& plan, int row, F run) {
    int start = -1;
    for (int x = 0; x <= plan.Width; ++x) {
        const bool dark = x < plan.Width && PlanDarkAt(plan, x, row);
        if (dark && start < 0)
            start = x;
        else if (!dark && start >= 0) {
            run(start, x);
            start = -1;
        }
    }
}

}  // namespace barcode
