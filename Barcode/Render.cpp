// The module bitmap and its caption.
#include "Render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/text.h"

namespace barcode {

using namespace host;

namespace {

constexpr int Half(int n) { return n / 2; }  // truncates toward zero, negative values included

// The cells of each caption, in drawing order: EAN-13 its two halves and then the leading digit
// in the margin, EAN-8 its two halves, UPC-A its two groups and then the small first and last
// digits, UPC-E its group and the small number system and check digits, the others the whole text.
constexpr std::size_t Whole = String::npos;
constexpr std::array<TCaptionCell, 3> EAN13Cells = {{{1, 6}, {7, 6}, {0, 1}}};
constexpr std::array<TCaptionCell, 2> EAN8Cells = {{{0, 4}, {4, 4}}};
constexpr std::array<TCaptionCell, 4> UPCACells = {{{1, 5}, {6, 5}, {0, 1, true}, {11, 1, true}}};
constexpr std::array<TCaptionCell, 3> UPCECells = {{{1, 6}, {0, 1, true}, {7, 1, true}}};
constexpr std::array<TCaptionCell, 1> TextCells = {{{0, Whole}}};

TCaptionStyle StyleOf(TBarcodeType type) { return SymbologyOf(type).Caption; }

}  // namespace

// ---- Caption geometry --------------------------------------------------------------------------
std::array<TCaptionRect, 2> CaptionBands(int w, int h) { return {{{0, 0, w, CaptionBand}, {0, h - CaptionBand, w, h}}}; }


String CaptionCellText(const String& text, TCaptionCell cell) {
    return cell.First < text.size() ? text.substr(cell.First, cell.Count) : String();
}

std::span<const TCaptionCell> CaptionCells(TBarcodeType type) {
    switch (StyleOf(type)) {
    case TCaptionStyle::EAN13: return EAN13Cells;
    case TCaptionStyle::EAN8: return EAN8Cells;
    case TCaptionStyle::UPCA: return UPCACells;
    case TCaptionStyle::UPCE: return UPCECells;
    case TCaptionStyle::Centred:
    case TCaptionStyle::Matrix: break;
    }
    return TextCells;
}

void SmallCaptionFont(const TFont& font, TFont& small) {
    small.Assign(const_cast<TFont*>(&font));  // Assign reads its source only
    // Three quarters, rounded, at least one pixel or point: of the height in pixels where the font
    // gives one, else of its size in points.
    auto three = [](int v) { return v == 0 ? 0 : (v > 0 ? 1 : -1) * std::max(1, (3 * std::abs(v) + 2) / 4); };
    if (font.Height() != 0)
        small.SetHeight(three(font.Height()));
    else
        small.SetSize(three(font.Size()));
}

TCaptionLayout CaptionLayout(TBarcodeType type, std::span<const int> cellWidths, int w, int h, int textHeight,
                             int smallHeight) {
    const std::span<const TCaptionCell> cells = CaptionCells(type);
    if (cellWidths.size() != cells.size())
        throw std::invalid_argument("A caption of this symbology has " + std::to_string(cells.size()) +
                               " text cells, not " + std::to_string(cellWidths.size()));
    TCaptionLayout r;
    r.Bands = CaptionBands(w, h);
    const int y = h - textHeight;
    const int smallY = h - (smallHeight < 0 ? textHeight : smallHeight);
    auto blank = [&](int left, int right) { r.BlankStore[r.BlankCount++] = {left, y, right, h}; };
    auto text = [&](int x) {
        const TCaptionCell& cell = cells[r.TextCount];
        r.TextStore[r.TextCount] = {cell, x, cell.Small ? smallY : y};
        ++r.TextCount;
    };
    const TCaptionStyle style = StyleOf(type);
    if (style == TCaptionStyle::UPCA) {
        blank(UPCALeftCellStart, UPCALeftCellStart + UPCACellWidth);
        blank(UPCARightCellStart, UPCARightCellStart + UPCACellWidth);
        text(UPCALeftCellStart + Half(UPCACellWidth - cellWidths[0]));
        text(UPCARightCellStart + Half(UPCACellWidth - cellWidths[1]));
        text(Half(QuietMargin - cellWidths[2]));
        text(UPCATrailStart + Half(QuietMargin - cellWidths[3]));
    } else if (style == TCaptionStyle::UPCE) {
        blank(UPCECellStart, UPCECellStart + UPCECellWidth);
        text(UPCECellStart + Half(UPCECellWidth - cellWidths[0]));
        text(Half(QuietMargin - cellWidths[1]));
        text(UPCETrailStart + Half(QuietMargin - cellWidths[2]));
    } else if (style == TCaptionStyle::EAN13) {
        constexpr TEANCaptionGeometry g = EAN13Caption;
        blank(g.LeftCellStart(), g.LeftCellEnd());
        blank(g.RightCellStart(), g.RightCellEnd());
        text(g.LeftCellStart() + flavour::EAN13LeftTextShift + Half(g.CellWidth() - cellWidths[0]));
        text(g.RightCellStart() + Half(g.CellWidth() - cellWidths[1]));
        text(Half(TEANCaptionGeometry::LeadCellWidth - cellWidths[2]));
    } else if (style == TCaptionStyle::EAN8) {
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

// The columns [first, second) that the text of a caption's cell may cover without touching a
// bar: the digits' own between the guards (with the outer space of the guard beside them), and
// for the digits in the margins the margin itself.
std::pair<int, int> TextRoom(TCaptionStyle style, std::size_t cell) {
    if (style == TCaptionStyle::UPCA) {
        switch (cell) {
        case 0: return {UPCALeftCellStart, UPCALeftCellStart + UPCACellWidth + 1};
        case 1: return {UPCARightCellStart - 1, UPCARightCellStart + UPCACellWidth};
        case 2: return {0, QuietMargin};
        default: return {UPCATrailStart, UPCATrailStart + QuietMargin};
        }
    }
    if (style == TCaptionStyle::UPCE) {
        switch (cell) {
        case 0: return {UPCECellStart, UPCECellStart + UPCECellWidth + 1};
        case 1: return {0, QuietMargin};
        default: return {UPCETrailStart, UPCETrailStart + QuietMargin};
        }
    }
    const TEANCaptionGeometry g = style == TCaptionStyle::EAN13 ? EAN13Caption : EAN8Caption;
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
    // A matrix symbol's caption has rows of its own below the symbol and is cut to its width.
    if (StyleOf(type) == TCaptionStyle::Matrix)
        return {};
    const std::shared_ptr<const text::TFace> face = text::GetFace(font);
    const int th = face->TextHeight();
    if (height < CaptionPictureHeight(th))
        return {false,
                Format("the caption is %d pixels high and the picture %d: the bars keep no row of their own above "
                       "the caption; the picture needs at least %d rows, or the caption a smaller font",
                       th, height, CaptionPictureHeight(th))};
    // The guard bars reach down to the bottom band: a caption no taller than the band covers none.
    const TCaptionStyle style = StyleOf(type);
    if (style == TCaptionStyle::Centred || th <= CaptionBand)
        return {};
    const String text = CaptionText(type, digits);
    const std::span<const TCaptionCell> cells = CaptionCells(type);
    TFont smallFont;
    SmallCaptionFont(font, smallFont);
    const std::shared_ptr<const text::TFace> small = text::GetFace(smallFont);
    std::array<int, 4> widths{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        widths[i] = (cells[i].Small ? *small : *face).TextWidth(CaptionCellText(text, cells[i]));
    // The cells stand at fixed columns: the picture's width plays no part here.
    const TCaptionLayout layout =
        CaptionLayout(type, std::span<const int>(widths.data(), cells.size()), 0, height, th, small->TextHeight());
    for (std::size_t i = 0; i < layout.Texts().size(); ++i) {
        const TCaptionPlacement& placed = layout.Texts()[i];
        const auto [left, right] = TextRoom(style, i);
        const int width = widths[i];
        if (width > 0 && (placed.X < left || placed.X + width > right)) {
            const String shown = CaptionCellText(text, placed.Cell);
            const bool margin = placed.Cell.Small || (style == TCaptionStyle::EAN13 && i == 2);
            return {false, Format("the caption's '%s' is %d pixels wide in this font and %d columns lie %s: it would "
                                  "be drawn over the guard bars; the caption needs a smaller or narrower font",
                                  shown.c_str(), width, right - left,
                                  margin ? "in the margin beside the bars" : "between the guard bars beside it")};
        }
    }
    return {};
}

// ---- The picture of a symbol --------------------------------------------------------------------
TPictureColumns PictureColumns(const TSymbolParts& parts, bool caption) {
    const TSymbology& s = SymbologyOf(parts.Type);
    TPictureColumns c;
    if (parts.Matrix != nullptr) {
        // A matrix symbol's picture is the matrix at one pixel a module, its caption under it.
        c.SymbolRight = c.BoxLeft = c.BoxRight = parts.Matrix->Width;
        c.Width = parts.Matrix->Width;
        return c;
    }
    c.Margin = caption ? QuietMargin : 0;
    const int box = s.Bearer > 0 ? s.Bearer + s.BoxQuiet : 0;
    c.BoxLeft = c.Margin;
    c.SymbolLeft = c.BoxLeft + box;
    const long long symbolRight = static_cast<long long>(c.SymbolLeft) + static_cast<long long>(parts.Modules.size());
    // A width past what a picture may have is reported as it is; nothing is laid out in it.
    if (symbolRight > MaxPictureSide) {
        c.Width = symbolRight + box + c.Margin;
        return c;
    }
    c.SymbolRight = static_cast<int>(symbolRight);
    c.BoxRight = s.Bearer > 0 ? c.SymbolRight + box : c.BoxLeft;
    if (s.Bearer == 0)
        c.BoxLeft = c.BoxRight;
    int right = s.Bearer > 0 ? c.BoxRight : c.SymbolRight;
    if (!parts.AddOn.empty() && s.AddOnGap > 0) {
        c.AddOnLeft = right + s.AddOnGap;
        c.AddOnRight = c.AddOnLeft + static_cast<int>(parts.AddOn.size());
        right = c.AddOnRight;
    }
    c.Width = static_cast<long long>(right) + c.Margin;
    return c;
}

TQuietZone PictureQuietZone(const TSymbolParts& parts) {
    TQuietZone zone = SymbologyOf(parts.Type).QuietZone;
    if (parts.Matrix != nullptr && parts.Matrix->Empty())
        return {};
    if (!parts.AddOn.empty() && TakesAddOn(parts.Type))
        zone.Right = AddOnRightQuietZone;
    return zone;
}

namespace {

// The picture of a matrix symbol: its rows, and with the caption the first line of the content
// below them, after the symbol's quiet zone, cut to the symbol's width and centred.
void PlanMatrixPicture(const TSymbolParts& parts, const String& digits, const text::TFace* face, TPicturePlan& plan) {
    const TModuleMatrix& m = *parts.Matrix;
    // The caption stands clear of the symbol by its quiet zone, and by four modules at the least:
    // a scanner looking for a small Data Matrix's edges must not take the text for modules.
    const int gap = std::max(SymbologyOf(parts.Type).QuietZone.Bottom, 4);
    const int th = face != nullptr && !m.Empty() ? face->TextHeight() : 0;
    plan.Clear(m.Width, m.Height + (th > 0 ? gap + th : 0));
    // The rows cover the symbol; below it the caption's rows are background.
    if (plan.Height > m.Height)
        plan.Add(TPaintKind::Light, {0, m.Height, plan.Width, plan.Height});
    for (int y = 0; y < m.Height; ++y)
        plan.AddCells(0, y, y + 1, m.Cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m.Width), m.Width);
    if (th == 0)
        return;
    String text = CaptionText(parts.Type, digits);
    while (!text.empty() && face->TextWidth(text) > m.Width)
        text.pop_back();
    if (text.empty())
        return;
    const int tw = face->TextWidth(text);
    plan.Texts.push_back({Half(m.Width - tw), m.Height + gap, std::move(text), false});
}

}  // namespace

void PlanPicture(const TSymbolParts& parts, const String& digits, const text::TFace* face, const text::TFace* small,
                 int height, TPicturePlan& plan) {
    if (parts.Matrix != nullptr) {
        PlanMatrixPicture(parts, digits, face, plan);
        return;
    }
    const bool caption = face != nullptr;
    const TPictureColumns c = PictureColumns(parts, caption);
    if (c.Width > MaxPictureSide)
        throw EOutOfResources(Format("a picture of %lld x %d pixels is past the bound of %d pixels a side", c.Width, height,
                                     MaxPictureSide));
    const int w = static_cast<int>(c.Width), h = height;
    plan.Clear(w, h);
    const bool plain = c.SymbolLeft == 0 && c.SymbolRight == w;
    // What the module string does not cover is background: the margins, a bearer box's quiet
    // zones, the gap before an add-on.
    if (!plain) {
        plan.Add(TPaintKind::Light, {0, 0, c.SymbolLeft, h});
        plan.Add(TPaintKind::Light, {c.SymbolRight, 0, w, h});
    }
    plan.AddModules(c.SymbolLeft, 0, h, parts.Modules);

    // Without the caption every bar runs over the whole height. With it, the bars run from the
    // top band down to the caption, and the add-on's from below its digits, which stand above it.
    const int th = caption ? face->TextHeight() : 0;
    const int y = h - th;
    const bool addOn = c.AddOnRight > c.AddOnLeft;
    if (addOn)
        plan.AddModules(c.AddOnLeft, caption ? CaptionBand + th : 0, caption ? y : h, parts.AddOn);

    if (caption) {
        const String text = CaptionText(parts.Type, digits);
        const std::span<const TCaptionCell> cells = CaptionCells(parts.Type);
        // Each cell's text and width, measured once: the layout places the cells in this order.
        std::array<String, 4> texts;
        std::array<int, 4> widths{};
        auto faceOf = [&](const TCaptionCell& cell) -> const text::TFace& { return cell.Small && small != nullptr ? *small : *face; };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            texts[i] = CaptionCellText(text, cells[i]);
            widths[i] = faceOf(cells[i]).TextWidth(texts[i]);
        }
        const TCaptionLayout layout = CaptionLayout(parts.Type, std::span<const int>(widths.data(), cells.size()), w, h, th,
                                                    small != nullptr ? small->TextHeight() : th);
        for (const TCaptionRect& band : layout.Bands)
            plan.Add(TPaintKind::Light, band);
        for (const TCaptionRect& blank : layout.Blanks())
            plan.Add(TPaintKind::Light, blank);
        // A text's cell is opaque: the background under it whatever it covers.
        for (std::size_t i = 0; i < layout.Texts().size(); ++i) {
            const TCaptionPlacement& placed = layout.Texts()[i];
            const int tw = widths[i];
            if (tw > 0)
                plan.Add(TPaintKind::TextCell, {placed.X, placed.Y, placed.X + tw, placed.Y + faceOf(placed.Cell).TextHeight()});
            plan.Texts.push_back({placed.X, placed.Y, std::move(texts[i]), placed.Cell.Small && small != nullptr});
        }
        if (addOn && !parts.AddOnText.empty()) {
            const int tw = face->TextWidth(parts.AddOnText);
            const int x = c.AddOnLeft + Half(c.AddOnRight - c.AddOnLeft - tw);
            plan.Add(TPaintKind::TextCell, {x, CaptionBand, x + tw, CaptionBand + th});
            plan.Texts.push_back({x, CaptionBand, String(parts.AddOnText), false});
        }
    }

    // The bearer box: bars of its width above and below the symbol and at its two ends, around
    // the quiet zones it encloses; with the caption it ends above the caption's rows.
    const int bearer = SymbologyOf(parts.Type).Bearer;
    if (bearer > 0) {
        const int top = caption ? CaptionBand : 0, bottom = caption ? std::max(top, y) : h;
        plan.Add(TPaintKind::Dark, {c.BoxLeft, top, c.BoxRight, std::min(bottom, top + bearer)});
        plan.Add(TPaintKind::Dark, {c.BoxLeft, std::max(top, bottom - bearer), c.BoxRight, bottom});
        plan.Add(TPaintKind::Dark, {c.BoxLeft, top, c.BoxLeft + bearer, bottom});
        plan.Add(TPaintKind::Dark, {c.BoxRight - bearer, top, c.BoxRight, bottom});
    }
}

const text::TFace& TKeptFace::Of(const TFont& font) {
    if (!FFace || FHeight != font.Height() || FStyle != font.Style() || FPixelsPerInch != font.PixelsPerInch() ||
        FName != font.Name()) {
        FFace.reset();
        std::shared_ptr<const text::TFace> face = text::GetFace(font);
        FName = font.Name();
        FHeight = font.Height();
        FStyle = font.Style();
        FPixelsPerInch = font.PixelsPerInch();
        FFace = std::move(face);
    }
    return *FFace;
}

void RenderPicture(TBitmap& bitmap, const TSymbolParts& parts, const String& digits, bool caption, TFont& font,
                   TColor barColor, TColor backgroundColor, int height, TPicturePlan& plan, std::vector<int>& scratch) {
    thread_local TKeptFace kept;
    RenderPicture(bitmap, parts, digits, caption, font, barColor, backgroundColor, height, plan, scratch, kept);
}

void RenderPicture(TBitmap& bitmap, const TSymbolParts& parts, const String& digits, bool caption, TFont& font,
                   TColor barColor, TColor backgroundColor, int height, TPicturePlan& plan, std::vector<int>& scratch,
                   TKeptFace& kept) {
    const text::TFace* face = nullptr;
    std::shared_ptr<const text::TFace> small;
    // Made only for a caption with small texts: a rendering without one allocates nothing here.
    std::optional<TFont> smallFont;
    if (caption) {
        face = &kept.Of(font);
        const std::span<const TCaptionCell> cells = CaptionCells(parts.Type);
        if (parts.Matrix == nullptr && std::any_of(cells.begin(), cells.end(), [](const TCaptionCell& cell) { return cell.Small; })) {
            smallFont.emplace();
            SmallCaptionFont(font, *smallFont);
            small = text::GetFace(*smallFont);
        }
    }
    PlanPicture(parts, digits, face, small.get(), height, plan);
    if (plan.Width > 0 && plan.Height > MaxPictureSide)
        throw EOutOfResources(Format("a picture of %d x %d pixels is past the bound of %d pixels a side", plan.Width, plan.Height,
                                     MaxPictureSide));
    bitmap.SetSize(plan.Width, plan.Height);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    RasterisePlan(plan, bitmap, barColor, backgroundColor, scratch);
    if (!caption) {
        // The brush ends in the colour of the last column, as filling column by column leaves it.
        if (plan.Width > 0)
            canvas.Brush().SetColor(PlanDarkAt(plan, plan.Width - 1, 0) ? barColor : backgroundColor);
        return;
    }
    canvas.Brush().SetColor(backgroundColor);
    canvas.Font().Assign(&font);
    canvas.Font().SetColor(barColor);
    bool smallSet = false;
    for (const TPaintText& t : plan.Texts) {
        if (t.Small != smallSet) {
            canvas.Font().Assign(t.Small && smallFont ? &*smallFont : &font);
            canvas.Font().SetColor(barColor);
            smallSet = t.Small;
        }
        canvas.TextOut(t.X, t.Y, t.Text);
    }
}

}  // namespace barcode
