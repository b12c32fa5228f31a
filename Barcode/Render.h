// The module bitmap: one pixel column per module, and the caption under the bars. The caption's
// geometry is given apart from the drawing, so that other pictures of a symbol (vector ones) put
// their texts where the bitmap has them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "Encoders.h"
#include "Matrix.h"
#include "Picture.h"
#include "Symbology.h"
#include "UPC.h"
#include "host/graphics.h"

namespace host::text {
class TFace;
}

namespace barcode {

using host::TColor;

inline constexpr int QuietMargin = 14;  // space modules on each side while the caption is shown
inline constexpr int CaptionBand = 6;   // background rows above the bars and below the caption

// Where the caption of an EAN symbol goes, in columns of the picture with its quiet margins: a
// text cell under each half of the digits, and the leading digit of EAN-13 in the left margin.
struct TEANCaptionGeometry {
    int DigitsPerHalf;
    // Columns of the centre guard's outer spaces that each text cell takes in.
    int CentreSpill;

    constexpr int HalfWidth() const { return DigitsPerHalf * EANDigitWidth; }
    constexpr int CellWidth() const { return HalfWidth() + CentreSpill; }
    constexpr int LeftCellStart() const { return QuietMargin + EANEndGuardWidth; }
    constexpr int LeftCellEnd() const { return LeftCellStart() + CellWidth(); }
    constexpr int RightCellStart() const { return LeftCellStart() + HalfWidth() + EANCentreGuardWidth - CentreSpill; }
    constexpr int RightCellEnd() const { return RightCellStart() + CellWidth(); }
    // The leading digit is centred in the left quiet margin.
    static constexpr int LeadCellWidth = QuietMargin;

    // The columns a text may cover without touching a guard bar: from the start guard's last bar
    // to the centre guard's first (its outer spaces are spaces), and from there to the end guard.
    constexpr int CentreGuardStart() const { return LeftCellStart() + HalfWidth(); }
    constexpr int LeftRoomStart() const { return LeftCellStart(); }
    constexpr int LeftRoomEnd() const { return CentreGuardStart() + 1; }
    constexpr int RightRoomStart() const { return CentreGuardStart() + EANCentreGuardWidth - 1; }
    constexpr int RightRoomEnd() const { return CentreGuardStart() + EANCentreGuardWidth + HalfWidth(); }
};

inline constexpr TEANCaptionGeometry EAN13Caption{EAN13DigitsPerHalf, 0};
inline constexpr TEANCaptionGeometry EAN8Caption{EAN8DigitsPerHalf, 1};

static_assert(EAN13Caption.LeftCellStart() == 17 && EAN13Caption.LeftCellEnd() == 59 &&
              EAN13Caption.RightCellStart() == 64 && EAN13Caption.RightCellEnd() == 106 &&
              EAN13Caption.CellWidth() == 42 && TEANCaptionGeometry::LeadCellWidth == 14);
static_assert(EAN8Caption.LeftCellStart() == 17 && EAN8Caption.LeftCellEnd() == 46 &&
              EAN8Caption.RightCellStart() == 49 && EAN8Caption.RightCellEnd() == 78 && EAN8Caption.CellWidth() == 29);
static_assert(EAN13Caption.LeftRoomStart() == 17 && EAN13Caption.LeftRoomEnd() == 60 &&
              EAN13Caption.RightRoomStart() == 63 && EAN13Caption.RightRoomEnd() == 106);
static_assert(EAN8Caption.LeftRoomStart() == 17 && EAN8Caption.LeftRoomEnd() == 46 &&
              EAN8Caption.RightRoomStart() == 49 && EAN8Caption.RightRoomEnd() == 78);

// UPC-A is the EAN-13 symbol of its digits behind a zero: its number system digit and its check
// digit stand in a smaller size outside the bars, whose patterns reach down as the guards do, and
// the ten digits between them in two groups of five (GS1 General Specifications, 5.2.5).
inline constexpr int UPCADigitsPerGroup = 5;
inline constexpr int UPCALeftCellStart = EAN13Caption.LeftCellStart() + EANDigitWidth;
inline constexpr int UPCARightCellStart = EAN13Caption.RightCellStart();
inline constexpr int UPCACellWidth = UPCADigitsPerGroup * EANDigitWidth;
inline constexpr int UPCATrailStart = QuietMargin + EANSymbolWidth(EAN13DigitsPerHalf);
// UPC-E: a start guard, six digits and an end guard of six modules; its number system digit and
// check digit small outside.
inline constexpr int UPCEGroupDigits = 6;
inline constexpr int UPCECellStart = QuietMargin + EANEndGuardWidth;
inline constexpr int UPCECellWidth = UPCEGroupDigits * EANDigitWidth;
inline constexpr int UPCETrailStart = QuietMargin + UPCEWidth;
static_assert(UPCALeftCellStart == 24 && UPCARightCellStart == 64 && UPCACellWidth == 35 && UPCATrailStart == 109);
static_assert(UPCECellStart == 17 && UPCETrailStart == 65);

// ---- Caption geometry --------------------------------------------------------------------------
// A rectangle of picture pixels: columns [Left, Right), rows [Top, Bottom).
using TCaptionRect = TPictureRect;

// A run of characters of the caption text: [First, First + Count), cut at its end.
struct TCaptionCell {
    std::size_t First, Count;
    bool Small = false;  // drawn in the caption's small size (SmallCaptionFont)
};

// A cell of the caption text placed in the picture: its left column and its top row.
struct TCaptionPlacement {
    TCaptionCell Cell;
    int X, Y;
};

// The caption of one picture, in the order it is drawn: the background bands, the columns cleared
// under the texts, then the texts.
struct TCaptionLayout {
    std::array<TCaptionRect, 2> Bands;  // above the bars and below the caption, over the whole width
    std::array<TCaptionRect, 2> BlankStore;
    std::size_t BlankCount = 0;
    std::array<TCaptionPlacement, 4> TextStore;
    std::size_t TextCount = 0;

    std::span<const TCaptionRect> Blanks() const { return {BlankStore.data(), BlankCount}; }
    std::span<const TCaptionPlacement> Texts() const { return {TextStore.data(), TextCount}; }
};

// The background bands above the bars and below the caption of a w x h picture.
std::array<TCaptionRect, 2> CaptionBands(int w, int h);
// The characters of `text` that a cell holds.
String CaptionCellText(const String& text, TCaptionCell cell);
// The cells of the caption of `type`, in the order they are drawn.
std::span<const TCaptionCell> CaptionCells(TBarcodeType type);
// The caption layout of a picture of w x h pixels whose caption font is `textHeight` pixels high
// (its small size `smallHeight`, or the same when negative); `cellWidths` holds the width of each
// cell of CaptionCells(type), in that order.
TCaptionLayout CaptionLayout(TBarcodeType type, std::span<const int> cellWidths, int w, int h, int textHeight,
                             int smallHeight = -1);
// The caption's small size: three quarters of the font's.
void SmallCaptionFont(const host::TFont& font, host::TFont& small);

// ---- Whether a caption font fits ----------------------------------------------------------------
// A caption font can be too large for its picture: its text then covers what a scanner needs.
// The bars must keep rows of their own between the top band and the caption, and each text of an
// EAN caption must stay between the guard bars beside it (a digit group wider than its cell is
// drawn over them: its cell is opaque). The control draws such a caption all the same; a program
// that makes symbols for others asks this first.
struct TCaptionFit {
    bool Fits = true;
    String Reason;  // when it does not fit: what the caption covers, and what would make it fit
};

// The rows a picture with the caption needs for the bars to keep one row of their own, with a
// caption `textHeight` pixels high.
int CaptionPictureHeight(int textHeight);

// Whether the caption of `digits` in `font` fits a picture `height` rows high.
TCaptionFit CaptionFit(TBarcodeType type, const String& digits, const host::TFont& font, int height);

// ---- The picture of a symbol --------------------------------------------------------------------
// What the encoders made of a symbol, as a picture shows it: the module string, and the add-on
// with its digits where the symbology has one. Bearer bars come from the symbology's facts.
struct TSymbolParts {
    TBarcodeType Type = btInterleaved2of5;
    std::string_view Modules;
    std::string_view AddOn;      // the add-on's module string; empty for none
    std::string_view AddOnText;  // the add-on's digits, shown above it with the caption
    const TModuleMatrix* Matrix = nullptr;  // a two-dimensional symbol's modules (Modules unused)
};

// The columns of a picture, left to right: the caption's quiet margin, the bearer box (its bar
// and its quiet zone), the module string, the box again, the gap and the add-on, the margin.
struct TPictureColumns {
    long long Width = 0;
    int Margin = 0;
    int BoxLeft = 0, BoxRight = 0;        // [BoxLeft, BoxRight): the bearer box, empty without one
    int SymbolLeft = 0, SymbolRight = 0;  // the module string
    int AddOnLeft = 0, AddOnRight = 0;    // the add-on, empty without one
};
TPictureColumns PictureColumns(const TSymbolParts& parts, bool caption);
// The quiet zone a picture of `parts` needs outside it, in modules: the symbology's own, and on
// the right five modules after an add-on.
TQuietZone PictureQuietZone(const TSymbolParts& parts);

// The plan of the picture of `parts`, `height` rows high: with the caption when `face` is given,
// the caption of `digits` measured in it (and its small texts in `small`).
void PlanPicture(const TSymbolParts& parts, const String& digits, const host::text::TFace* face,
                 const host::text::TFace* small, int height, TPicturePlan& plan);

// Renders the picture into `bitmap`: sized to the plan, the steps painted, the caption's texts
// drawn in `font` (its colour not used: glyphs in the bar colour on cells of the background) when
// `caption` is set. `plan` and `scratch` are storage reused from one rendering to the next. The
// canvas brush is left in the colour of the last column, or the background with the caption.
void RenderPicture(host::TBitmap& bitmap, const TSymbolParts& parts, const String& digits, bool caption,
                   host::TFont& font, TColor barColor, TColor backgroundColor, int height, TPicturePlan& plan,
                   std::vector<int>& scratch);

// The face of a caption's font, kept from one rendering to the next and looked up again only
// when the font's name, height, style or resolution changes, as a canvas keeps its own: a control
// renders its caption at every change of content, in the same font, and keeps one of these.
class TKeptFace {
public:
    const host::text::TFace& Of(const host::TFont& font);

private:
    std::shared_ptr<const host::text::TFace> FFace;
    String FName;
    int FHeight = 0, FPixelsPerInch = 0;
    host::TFontStyles FStyle = 0;
};

// RenderPicture with the caption's face kept in `face` (the calls without one keep the thread's).
void RenderPicture(host::TBitmap& bitmap, const TSymbolParts& parts, const String& digits, bool caption,
                   host::TFont& font, TColor barColor, TColor backgroundColor, int height, TPicturePlan& plan,
                   std::vector<int>& scratch, TKeptFace& face);

}  // namespace barcode
