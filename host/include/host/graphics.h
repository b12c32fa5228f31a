// Colours, brushes, fonts, canvases and bitmaps. A canvas draws onto a device context: a
// bitmap's pixels, a form's surface or a printer's page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "host/classes.h"
#include "host/limits.h"

namespace host {

// ---- Geometry ---------------------------------------------------------------------------------
struct TPoint {
    int X = 0, Y = 0;
};
struct TSize {
    int Width = 0, Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};
// Right and bottom edges are exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
TARVIK_API TRect IntersectRect(const TRect& a, const TRect& b);

// ---- Colours ----------------------------------------------------------------------------------
// 0x00BBGGRR; values with the top byte 0x80 name system colours.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF;
constexpr TColor clScrollBar = static_cast<TColor>(0x80000000), clBackground = static_cast<TColor>(0x80000001),
                 clWindow = static_cast<TColor>(0x80000005), clWindowText = static_cast<TColor>(0x80000008),
                 clBtnFace = static_cast<TColor>(0x8000000F), clBtnText = static_cast<TColor>(0x80000012),
                 clHighlight = static_cast<TColor>(0x8000000D), clHighlightText = static_cast<TColor>(0x8000000E),
                 clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// The RGB value of a colour; system colours map to fixed values.
TARVIK_API TColor ColorToRGB(TColor c);
// "clBlack" for a named colour, else "$00BBGGRR".
TARVIK_API String ColorToString(TColor c);
// The one reading of a colour's text, for form files, the designer and the command line: the
// control's names (clRed, clBtnFace, case ignored), the CSS colour names (steelblue), #RRGGBB and
// #RGB as on the web, $00BBGGRR in the control's byte order (any value the control can hold, as
// form files store it) and a decimal RGB value in that order (0 to 16777215). 0x... is refused as ambiguous between the two byte
// orders. False,
// with the reason in `why` when given, for any other text; `c` is then unchanged.
TARVIK_API bool ReadColor(std::string_view s, TColor& c, String* why = nullptr);
// ReadColor, with EConvertError and the reason for text that is not a colour.
TARVIK_API TColor StringToColor(std::string_view s);
TARVIK_API bool IdentToColor(std::string_view s, TColor& c);

// ---- Runs into rectangles ---------------------------------------------------------------------
// Joins the runs of ink of successive rows into rectangles, for outputs that draw shapes (SVG,
// PDF): a run with the left and right of one in the row before grows that rectangle down, any
// other run starts one. Rows come top to bottom, each row's runs left to right and apart; `emit`
// gets (left, top, right, bottom) of each rectangle once it is closed.
template <class TEmit>
class TRunRectangles {
public:
    explicit TRunRectangles(TEmit emit) : FEmit(std::move(emit)) {}

    // Starts the row whose top is `top` (the bottom of the rectangles the row before ends).
    void BeginRow(int top) {
        FTop = top;
        FAt = 0;
        FNext.clear();
    }
    // The next run [left, right) of the current row.
    void Run(int left, int right) {
        while (FAt < FOpen.size() && FOpen[FAt].Left < left)
            Close(FOpen[FAt++], FTop);
        if (FAt < FOpen.size() && FOpen[FAt].Left == left && FOpen[FAt].Right == right)
            FNext.push_back(FOpen[FAt++]);
        else
            FNext.push_back({left, right, FTop});
    }
    void EndRow() {
        while (FAt < FOpen.size())
            Close(FOpen[FAt++], FTop);
        std::swap(FOpen, FNext);
    }
    // Closes every rectangle still open at `bottom`.
    void Finish(int bottom) {
        for (const TOpen& r : FOpen)
            Close(r, bottom);
        FOpen.clear();
    }

private:
    struct TOpen {
        int Left, Right, Top;
    };
    void Close(const TOpen& r, int bottom) { FEmit(r.Left, r.Top, r.Right, bottom); }

    TEmit FEmit;
    std::vector<TOpen> FOpen, FNext;
    std::size_t FAt = 0;
    int FTop = 0;
};

// ---- Pixels -----------------------------------------------------------------------------------
// A read-only view of 24-bit pixels, bytes blue, green, red; Stride is the distance from one row
// to the next and is negative for bottom-up images.
struct TImageView {
    int Width = 0, Height = 0;
    const std::uint8_t* Row0 = nullptr;  // the top row
    std::ptrdiff_t Stride = 0;
    const std::uint8_t* Row(int y) const { return Row0 + static_cast<std::ptrdiff_t>(y) * Stride; }
};

// 8-bit coverage of text: Width x Height values, 0 (none) to 255 (full), row-major.
struct TCoverage {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Alpha;
};

// ---- Device contexts --------------------------------------------------------------------------
// Indices for GetDeviceCaps.
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90;

// A drawing surface. Coordinates are device pixels; everything is clipped to ClipRect.
class TARVIK_API TDeviceContext {
public:
    TDeviceContext() = default;
    TDeviceContext(const TDeviceContext&) = delete;
    TDeviceContext& operator=(const TDeviceContext&) = delete;
    virtual ~TDeviceContext();

    virtual int GetDeviceCaps(int index) const = 0;
    virtual void FillRect(const TRect& r, TColor color) = 0;
    // Glyph coverage at (x, y), blended in `color` over what is there.
    virtual void DrawCoverage(int x, int y, const TCoverage& mask, TColor color) = 0;
    // The same on an opaque cell: the mask's rectangle is filled with `cell` first. Devices that
    // can do both in one pass override it.
    virtual void DrawCoverageOnCell(int x, int y, const TCoverage& mask, TColor color, TColor cell);
    // Scales `src` to fill `dst` exactly, nearest neighbour; dst may reach outside the clip.
    virtual void StretchImage(const TRect& dst, const TImageView& src) = 0;
    virtual TRect ClipRect() const = 0;
    // Where (0, 0) of the canvas lies on the device, and the clip of a control within it.
    TPoint Origin;
};
using HDC = TDeviceContext*;

// The device context over a block of 24-bit pixels (top-down rows, Stride bytes apart).
class TARVIK_API TRasterDC : public TDeviceContext {
public:
    TRasterDC(std::uint8_t* bits, int width, int height, std::ptrdiff_t stride, int pixelsPerInch = 96);
    int GetDeviceCaps(int index) const override;
    void FillRect(const TRect& r, TColor color) override;
    void DrawCoverage(int x, int y, const TCoverage& mask, TColor color) override;
    void DrawCoverageOnCell(int x, int y, const TCoverage& mask, TColor color, TColor cell) override;
    void StretchImage(const TRect& dst, const TImageView& src) override;
    TRect ClipRect() const override;
    void SetClip(const TRect& r) { FClip = IntersectRect(r, Rect(0, 0, FWidth, FHeight)); }
    void Reset(std::uint8_t* bits, int width, int height, std::ptrdiff_t stride);
    TImageView View() const { return {FWidth, FHeight, FBits, FStride}; }

private:
    // The pixel of each coverage value of one colour on one cell colour, with a spare fourth byte.
    struct TCellBlend {
        TColor Color, Cell;
        std::uint8_t Pixels[256][4];
        // Four pixels of no or full coverage each, bit k for pixel k: their twelve bytes and
        // four spare ones.
        std::uint8_t Quads[16][16];
    };

    std::uint8_t* FBits;
    int FWidth, FHeight;
    std::ptrdiff_t FStride;
    int FPixelsPerInch;
    TRect FClip;
    std::unique_ptr<TCellBlend> FCellBlend;  // for the colours text was last drawn in
};

// ---- Brush and font ---------------------------------------------------------------------------
enum TBrushStyle : std::uint8_t { bsSolid, bsClear };

class TARVIK_API TBrush : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    TColor Color() const { return FColor; }
    void SetColor(TColor c) { FColor = c; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle s) { FStyle = s; }
    void Assign(TPersistent* source) override;

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

// The name of the face compiled into the host; any other name is looked up on the system.
inline constexpr const char* DefaultFontName = "Tarvik Sans";

class TARVIK_API TFont : public TPersistent {
public:
    TFont();
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    // < 0: character height in pixels; > 0: cell height; 0: the default height.
    int Height() const { return FHeight; }
    void SetHeight(int h);
    // The em in pixels (what a font size means to SVG and cairo): the character height when Height
    // gives it; a cell height without its internal leading, in the built-in face's proportion of a
    // character height of 11 pixels in a 13-pixel cell; 11 for the default height, as in every face
    // of the host.
    double EmPixels() const;
    const String& Name() const { return FName; }
    void SetName(const String& n);
    // Points at PixelsPerInch.
    int Size() const;
    void SetSize(int points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles s);
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int ppi) { FPixelsPerInch = ppi > 0 ? ppi : 96; }

    void Assign(TPersistent* source) override;
    TNotifyEvent OnChange;

protected:
    void Changed();

private:
    TColor FColor = clWindowText;
    int FHeight = 0;
    String FName = DefaultFontName;
    TFontStyles FStyle = 0;
    int FPixelsPerInch;
};

// The pixels-per-inch that new fonts take (the screen's).
TARVIK_API int DefaultPixelsPerInch();
TARVIK_API void SetDefaultPixelsPerInch(int ppi);

// ---- Canvas -----------------------------------------------------------------------------------
class TBitmap;
namespace text {
class TFace;
}

class TARVIK_API TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TBrush& Brush() { return FBrush; }
    TFont& Font() { return FFont; }
    // The device context drawn on; EInvalidOperation when the canvas has none.
    HDC Handle();
    void SetHandle(HDC dc) { FHandle = dc; }
    bool HandleAllocated() const { return FHandle != nullptr; }

    void FillRect(const TRect& r);
    // Draws text with its cell's top-left corner at (x, y): glyphs in the font colour on a cell
    // filled with the brush colour (unless the brush is clear).
    void TextOut(int x, int y, std::string_view text);
    int TextWidth(std::string_view text);
    int TextHeight(std::string_view text);
    void StretchDraw(const TRect& r, TBitmap* bitmap);
    void Draw(int x, int y, TBitmap* bitmap);
    TColor Pixel(int x, int y);

    // The lock under which a control's painting draws; it may be taken again by its holder.
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return FLockCount; }

protected:
    virtual void RequireHandle() {}

private:
    // The face of the font, kept from one text call to the next and looked up again only when
    // the font's name, height, style or resolution has changed.
    const text::TFace& Face();

    HDC FHandle = nullptr;
    TBrush FBrush;
    TFont FFont;
    std::recursive_mutex FLock;
    int FLockCount = 0;
    std::shared_ptr<const text::TFace> FFace;
    String FFaceName;
    int FFaceHeight = 0;
    TFontStyles FFaceStyle = 0;
    int FFacePixelsPerInch = 0;
};

// ---- Bitmap -----------------------------------------------------------------------------------
class TARVIK_API TBitmap : public TPersistent {
public:
    TBitmap();
    ~TBitmap() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int w) { SetSize(w, FHeight); }
    void SetHeight(int h) { SetSize(FWidth, h); }
    // Resizes the picture; the pixels after resizing are unspecified. Negative sizes count as 0.
    // A size past the host's bound (limits.h) raises EOutOfResources and changes nothing.
    void SetSize(int w, int h);
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    TCanvas& Canvas();

    // 24-bit pixels, top row first, rows padded to 4 bytes.
    std::ptrdiff_t Stride() const { return FStride; }
    std::uint8_t* ScanLine(int y) {
        return FBits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FStride);
    }
    const std::uint8_t* ScanLine(int y) const {
        return FBits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FStride);
    }
    TImageView View() const { return {FWidth, FHeight, FBits.data(), FStride}; }
    TColor Pixel(int x, int y) const;

    // The Windows bitmap file of the picture: uncompressed 24-bit BMP.
    void SaveToStream(std::vector<std::uint8_t>& out) const;
    // Replaces the file with host::ReplaceFile (files.h): a failed save leaves the old file as it
    // was; a device, a FIFO or a folder is refused. EFCreateError or EWriteError on failure.
    void SaveToFile(const String& fileName) const;
    // Reads an uncompressed BMP of 1, 4, 8, 24 or 32 bits; EInvalidGraphic for anything else.
    void LoadFromStream(const std::uint8_t* data, std::size_t size);
    void LoadFromFile(const String& fileName);

    void Assign(TPersistent* source) override;

private:
    int FWidth = 0, FHeight = 0;
    std::ptrdiff_t FStride = 0;
    std::vector<std::uint8_t> FBits;
    std::unique_ptr<TCanvas> FCanvas;
    std::unique_ptr<TRasterDC> FDC;
};

}  // namespace host
