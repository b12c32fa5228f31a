#include "vector.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Render.h"
#include "host/text.h"

namespace cli {

namespace {

// Which pixels of row `y` the plan's steps paint dark (1) or light (0), each step over the ones
// before it: what PlanDarkAt says of each pixel, in one pass over the steps.
void DarkRow(const barcode::TPicturePlan& plan, int y, std::vector<std::uint8_t>& row) {
    using barcode::TPaintKind;
    row.assign(static_cast<std::size_t>(plan.Width), 0);
    for (const barcode::TPaintStep& s : plan.Steps) {
        if (y < s.Rect.Top || y >= s.Rect.Bottom)
            continue;
        const int from = std::max(s.Rect.Left, 0), to = std::min(s.Rect.Right, plan.Width);
        for (int x = from; x < to; ++x) {
            const auto i = static_cast<std::size_t>(x - s.Rect.Left);
            std::uint8_t dark = 0;
            switch (s.Kind) {
            case TPaintKind::Modules:
                dark = s.Modules[i] == 'B' ? 1 : 0;
                break;
            case TPaintKind::Cells:
                dark = s.Cells[i] != 0 ? 1 : 0;
                break;
            case TPaintKind::Dark:
                dark = 1;
                break;
            case TPaintKind::Light:
            case TPaintKind::TextCell:
                dark = 0;
                break;
            }
            row[static_cast<std::size_t>(x)] = dark;
        }
    }
}

}  // namespace

void DrawSymbol(host::TPrinter& printer, barcode::TBarcode& control, double leftMM, double topMM, double widthMM,
                double heightMM) {
    if (!printer.Printing())
        throw host::EPrinter("Printer is not printing");
    const host::TBitmap& picture = control.Bitmap();
    const int h = picture.Height();
    const bool caption = control.BarCaption();
    const host::TFont& font = *control.Font();
    host::TFont smallFont;
    std::shared_ptr<const host::text::TFace> face, small;
    if (caption) {
        face = host::text::GetFace(font);
        barcode::SmallCaptionFont(font, smallFont);
        small = host::text::GetFace(smallFont);
    }
    barcode::TPicturePlan plan;
    barcode::PlanPicture(control.Parts(), control.Digits(), face.get(), small.get(), h, plan);
    if (plan.Width <= 0 || h <= 0 || !(widthMM > 0) || !(heightMM > 0))
        return;

    // Device pixels: the rectangle's corner and one picture pixel's width and height.
    const double perMM = host::TPrinter::Resolution / 25.4;
    const double x0 = leftMM * perMM, y0 = topMM * perMM;
    const double sx = widthMM * perMM / plan.Width, sy = heightMM * perMM / h;
    auto fill = [&](double left, double top, double right, double bottom, host::TColor color) {
        printer.FillArea(x0 + left * sx, y0 + top * sy, x0 + right * sx, y0 + bottom * sy, color);
    };
    const host::TColor bar = control.BarColor(), background = control.BackgroundColor();
    fill(0, 0, plan.Width, h, background);

    // The dark runs of each band of rows; a run that the next band has too grows down into it,
    // so that a bar is one rectangle from its top to its bottom.
    host::TRunRectangles rectangles(
        [&](int left, int top, int right, int bottom) { fill(left, top, right, bottom, bar); });
    std::vector<int> scratch;
    std::vector<std::uint8_t> row;
    barcode::ForEachBand(plan, scratch, [&](int top, int) {
        DarkRow(plan, top, row);
        rectangles.BeginRow(top);
        for (int x = 0; x < plan.Width;) {
            if (row[static_cast<std::size_t>(x)] == 0) {
                ++x;
                continue;
            }
            const int left = x;
            while (x < plan.Width && row[static_cast<std::size_t>(x)] != 0)
                ++x;
            rectangles.Run(left, x);
        }
        rectangles.EndRow();
    });
    rectangles.Finish(h);

    if (!caption)
        return;
    // Each text on its cell in the background colour, as the picture draws it: a text may reach
    // over the bars beside it.
    for (const barcode::TPaintText& t : plan.Texts) {
        if (t.Text.empty())
            continue;
        const host::text::TFace& tf = t.Small ? *small : *face;
        const int right = std::min(t.X + tf.TextWidth(t.Text), plan.Width);
        const int bottom = std::min(t.Y + tf.TextHeight(), h);
        if (right > std::max(t.X, 0) && bottom > std::max(t.Y, 0))
            fill(std::max(t.X, 0), std::max(t.Y, 0), right, bottom, background);
        printer.DrawText(x0 + t.X * sx, y0 + t.Y * sy, t.Text, t.Small ? smallFont : font, sx, sy, bar);
    }
}

}  // namespace cli
