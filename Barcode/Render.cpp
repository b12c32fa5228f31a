// The module bitmap and its caption.
#include "Render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/text.h"

namespace barcode {

using namespace host;

namespace {

constexpr int Half(int n) { return n / 2; }  // truncates toward zero, negative values included

// A colour as the bytes of one pixel of the module bitmap (blue, green, red) and one spare byte.
using TPixelBytes = std::array<std::uint8_t, 4>;

TPixelBytes PixelOf(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return {static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
            static_cast<std::uint8_t>(rgb & 0xFF), 0};
}

// Paints the top row of the module bitmap: `margin` space pixels, one pixel per module (a bar
// for "B", a space for anything else), and `margin` space pixels again.
void PaintTopRow(TBitmap& bitmap, std::string_view modules, int margin, TColor barColor, TColor spaceColor) {
    const TPixelBytes space = PixelOf(spaceColor);
    // Indexed by "is a bar": bars and spaces follow each other at random, and a table costs no
    // branch that the processor would mispredict at every other module.
    const TPixelBytes colours[2] = {space, PixelOf(barColor)};
    std::uint8_t* p = bitmap.ScanLine(0);
    std::uint8_t* const last = p + 3 * (static_cast<std::ptrdiff_t>(modules.size()) + 2 * margin - 1);
    // Every pixel but the last is stored as four bytes, its own three and the spare one, which the
    // next pixel overwrites: one store instead of three.
    auto put = [&p, last](const TPixelBytes& pixel) {
        if (p != last)
            std::memcpy(p, pixel.data(), 4);
        else
            std::memcpy(p, pixel.data(), 3);
        p += 3;
    };
    for (int i = 0; i < margin; ++i)
        put(space);
    for (char module : modules)
        put(colours[module == 'B']);
    for (int i = 0; i < margin; ++i)
        put(space);
}

// Copies the top row of a picture into every row below it. Each copy takes all the rows done so
// far, so a picture of H rows costs about log2(H) large copies instead of H small ones.
void RepeatTopRow(TBitmap& bitmap) {
    const auto stride = static_cast<std::size_t>(bitmap.Stride());
    const auto rows = static_cast<std::size_t>(bitmap.Height());
    std::uint8_t* const top = bitmap.ScanLine(0);
    for (std::size_t done = 1; done < rows;) {
        const std::size_t count = std::min(done, rows - done);
        std::memcpy(top + done * stride, top, count * stride);
        done += count;
    }
}

// The cells of each caption, in drawing order: EAN-13 its two halves and then the leading digit
// in the margin, EAN-8 its two halves, the others the whole text.
constexpr std::size_t Whole = String::npos;
constexpr std::array<TCaptionCell, 3> EAN13Cells = {{{1, 6}, {7, 6}, {0, 1}}};
constexpr std::array<TCaptionCell, 2> EAN8Cells = {{{0, 4}, {4, 4}}};
constexpr std::array<TCaptionCell, 1> TextCells = {{{0, Whole}}};

}  // namespace

// ---- Caption geometry --------------------------------------------------------------------------
std::array<TCaptionRect, 2> CaptionBands(int w, int h) { return {{{0, 0, w, CaptionBand}, {0, h - CaptionBand, w, h}}}; }

String CaptionText(TBarcodeType type, const String& digits) { return digits + CheckDigitOf(type, digits); }

String CaptionCellText(const String& text, TCaptionCell cell) {
    return cell.First < text.size() ? text.substr(cell.First, cell.Count) : String();
}

std::span<const TCaptionCell> CaptionCells(TBarcodeType type) {
    if (type == btEAN13)
        return EAN13Cells;
    if (IsEAN8(type))
        return EAN8Cells;
    return TextCells;
}

TCaptionLayout CaptionLayout(TBarcodeType type, std::span<const int> cellWidths, int w, int h, int textHeight) {
    const std::span<const TCaptionCell> cells = CaptionCells(type);
    if (cellWidths.size() != cells.size())
        throw std::invalid_argument("A caption of this symbology has " + std::to_string(cells.size()) +
                               " text cells, not " + std::to_string(cellWidths.size()));
    TCaptionLayout r;
    r.Bands = CaptionBands(w, h);
    const int y = h - textHeight;
    auto blank = [&](int left, int right) { r.BlankStore[r.BlankCount++] = {left, y, right, h}; };
    auto text = [&](int x) {
        r.TextStore[r.TextCount] = {cells[r.TextCount], x, y};
        ++r.TextCount;
    };
    if (type == btEAN13) {
        constexpr TEANCaptionGeometry g = EAN13Caption;
        blank(g.LeftCellStart(), g.LeftCellEnd());
        blank(g.RightCellStart(), g.RightCellEnd());
        text(g.LeftCellStart() + flavour::EAN13LeftTextShift + Half(g.CellWidth() - cellWidths[0]));
        text(g.RightCellStart() + Half(g.CellWidth() - cellWidths[1]));
        text(Half(TEANCaptionGeometry::LeadCellWidth - cellWidths[2]));
    } else if (IsEAN8(type)) {
        constexpr TEANCaptionGeometry g = EAN8Caption;
        blank(g.LeftCellStart(), g.LeftCellEnd());
        blank(g.RightCellStart(), g.RightCellEnd());
        text(g.LeftCellStart() + Half(g.CellWidth() - cellWidths[0]));
        text(g.RightCellStart() + Half(g.CellWidth() - cellWidths[1]));
    } else {
        // The bars end above the caption across the whole symbol, and the text is centred under
        // them. A strip blanked only under the text would leave the bars on either side of it
        // running down to the bottom band, and a scan line through those rows would meet two
        // pieces of the symbol with a gap between them: a shorter symbol that scanners can read
        // as another valid one.
        const int c = Half(w - cellWidths[0]);
        blank(0, w);
        text(c);
    }
    return r;
}

// ---- Whether a caption font fits ----------------------------------------------------------------
namespace {

// The columns [first, second) that the text of an EAN caption's cell may cover: the digits' own
// between the guards, and for the leading digit of EAN-13 the quiet margin before the start guard.
std::pair<int, int> EANTextRoom(TBarcodeType type, std::size_t cell) {
    const TEANCaptionGeometry g = type == btEAN13 ? EAN13Caption : EAN8Caption;
    switch (cell) {
    case 0:
        return {g.LeftRoomStart(), g.LeftRoomEnd()};
    case 1:
        return {g.RightRoomStart(), g.RightRoomEnd()};
    default:
        return {0, TEANCaptionGeometry::LeadCellWidth};
    }
}

}  // namespace

int CaptionPictureHeight(int textHeight) { return CaptionBand + std::max(textHeight, CaptionBand) + 1; }

TCaptionFit CaptionFit(TBarcodeType type, const String& digits, const TFont& font, int height) {
    const std::shared_ptr<const text::TFace> face = text::GetFace(font);
    const int th = face->TextHeight();
    if (height < CaptionPictureHeight(th))
        return {false,
                Format("the caption is %d pixels high and the picture %d: the bars keep no row of their own above "
                       "the caption; the picture needs at least %d rows, or the caption a smaller font",
                       th, height, CaptionPictureHeight(th))};
    // The guard bars reach down to the bottom band: a caption no taller than the band covers none.
    if ((type != btEAN13 && !IsEAN8(type)) || th <= CaptionBand)
        return {};
    const String text = CaptionText(type, digits);
    const std::span<const TCaptionCell> cells = CaptionCells(type);
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        widths[i] = face->TextWidth(CaptionCellText(text, cells[i]));
    // The EAN cells stand at fixed columns: the picture's width plays no part here.
    const TCaptionLayout layout = CaptionLayout(type, std::span<const int>(widths.data(), cells.size()), 0, height, th);
    for (std::size_t i = 0; i < layout.Texts().size(); ++i) {
        const TCaptionPlacement& placed = layout.Texts()[i];
        const auto [left, right] = EANTextRoom(type, i);
        const int width = widths[i];
        if (width > 0 && (placed.X < left || placed.X + width > right)) {
            const String shown = CaptionCellText(text, placed.Cell);
            return {false, Format("the caption's '%s' is %d pixels wide in this font and %d columns lie %s: it would "
                                  "be drawn over the guard bars; the caption needs a smaller or narrower font",
                                  shown.c_str(), width, right - left,
                                  i < 2 ? "between the guard bars beside it" : "before the start guard")};
        }
    }
    return {};
}

// ---- Drawing -----------------------------------------------------------------------------------
int RenderBars(TBitmap& bitmap, std::string_view modules, int margin, int height, TColor barColor,
               TColor spaceColor) {
    // The margin is painted as if it were part of the module string, which is itself left untouched.
    const int w = static_cast<int>(modules.size()) + 2 * margin;
    bitmap.SetSize(w, height);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    // Every column is one colour from top to bottom, so the top row is painted module by module
    // and copied down: the same pixels as filling each column over the whole height, at the cost
    // of one row.
    if (!bitmap.Empty()) {
        PaintTopRow(bitmap, modules, margin, barColor, spaceColor);
        RepeatTopRow(bitmap);
    }
    // The brush ends in the colour of the last column, as filling column by column leaves it.
    if (w > 0)
        canvas.Brush().SetColor(margin == 0 && modules.back() == 'B' ? barColor : spaceColor);
    return w;
}

void RenderCaption(TBitmap& bitmap, TFont& font, TBarcodeType type, const String& digits, TColor barColor,
                   TColor backgroundColor, int w, int h) {
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(backgroundColor);
    for (const TCaptionRect& band : CaptionBands(w, h))
        canvas.FillRect(Rect(band.Left, band.Top, band.Right, band.Bottom));

    const String text = CaptionText(type, digits);
    canvas.Font().Assign(&font);
    canvas.Brush().SetColor(backgroundColor);
    canvas.Font().SetColor(barColor);

    const std::span<const TCaptionCell> cells = CaptionCells(type);
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        widths[i] = canvas.TextWidth(CaptionCellText(text, cells[i]));
    const TCaptionLayout layout =
        CaptionLayout(type, std::span<const int>(widths.data(), cells.size()), w, h, canvas.TextHeight(text));

    for (const TCaptionRect& blank : layout.Blanks())
        canvas.FillRect(Rect(blank.Left, blank.Top, blank.Right, blank.Bottom));
    for (const TCaptionPlacement& placed : layout.Texts())
        canvas.TextOut(placed.X, placed.Y, CaptionCellText(text, placed.Cell));
}

}  // namespace barcode
