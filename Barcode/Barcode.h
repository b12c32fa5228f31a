// The published component TBarcode and its TAuthor. The symbologies and encoders it uses are in
// Encoders.h, which this header brings; the module bitmap and its caption are drawn by Render.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "Encoders.h"
#include "Flavour.h"
#include "Matrix.h"
#include "MatrixSymbols.h"
#include "Picture.h"
#include "Render.h"
#include "host/controls.h"
#include "host/graphics.h"
#include "host/system.h"

namespace barcode {

using host::String;
using host::TColor;

enum TUnitType : std::uint8_t { cm, inch };

class TBarcode;

class TAuthor : public host::TPersistent {
public:
    TAuthor();
    static const host::TClassInfo& StaticClassInfo();
    const host::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    const String& Name() const { return FName; }
    const String& Phone() const { return FPhone; }
    const String& Email() const { return FEmail; }
    void SetName(const String&) {}
    void SetPhone(const String&) {}
    void SetEmail(const String&) {}

private:
    String FName, FPhone, FEmail;
};

// The print argument type: double in the current build, the 48-bit real in the older one.
using TPrintReal = flavour::TPrintReal;

class TBarcode : public host::TGraphicControl {
public:
    explicit TBarcode(host::TComponent* owner);
    ~TBarcode() override;
    static const host::TClassInfo& StaticClassInfo();
    const host::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Published properties of their own.
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool v);
    TColor BarColor() const { return FBarColor; }
    void SetBarColor(TColor v);
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor v);
    TBarcodeType BarcodeType() const { return FBarcodeType; }
    void SetBarcodeType(TBarcodeType v);
    const String& Digits() const { return FDigits; }
    void SetDigits(const String& v);
    // The content and the symbology at once: the content assigned under `type`, as SetDigits
    // assigns it under the symbology the control has. What ReportEncoding(type, content) tells is
    // what the control then holds; setting the two one after the other may correct the first
    // against the other's old value.
    void SetContent(TBarcodeType type, const String& content);
    const String& Version() const { return FVersion; }
    void SetVersion(const String& v);
    TAuthor* Author() const { return FAuthor.get(); }
    bool BarCaption() const { return FBarCaption; }
    void SetBarCaption(bool v);
    bool RescaleEAN() const { return FRescaleEAN; }
    void SetRescaleEAN(bool v);
    // The EAN-2 or EAN-5 add-on of EAN-13, EAN-8, UPC-A and UPC-E symbols: its digits, drawn
    // beside the symbol when they are 2 or 5 and the symbology takes one; empty for none. The
    // current build's only; stored only when not empty.
    const String& AddOn() const { return FAddOn; }
    void SetAddOn(const String& v);
    // The add-on's modules as the last encoding left them; empty when none is drawn.
    const String& AddOnStr() const { return FAddOnStr; }
    // QR Code's error correction level and Data Matrix's shape (the current build's only; stored
    // only when not the default, ecM and msSquare).
    TErrorCorrection ErrorCorrection() const { return FMatrixOptions.ErrorCorrection; }
    void SetErrorCorrection(TErrorCorrection v);
    TMatrixShape MatrixShape() const { return FMatrixOptions.Shape; }
    void SetMatrixShape(TMatrixShape v);
    const TMatrixOptions& MatrixOptions() const { return FMatrixOptions; }
    // A two-dimensional symbol's modules and what it came to be, as the last encoding left them;
    // for the linear symbologies an empty matrix. BarStr() then holds its rows one after the other.
    const TModuleMatrix& Matrix() const { return FMatrix; }
    const TMatrixEncoding& MatrixInfo() const { return FMatrixInfo; }

    // The module string and the module bitmap as the last encoding and rendering left them. A
    // rendering the control still owes (see DrawBars) is made first, so the bitmap is always the
    // picture that rendering at once would have left; EOutOfResources or EOutOfMemory when it
    // cannot be made.
    const String& BarStr() const { return FBarStr; }
    // What the picture shows of the symbol: the module string and what the symbology adds to it.
    TSymbolParts Parts() const;
    const host::TBitmap& Bitmap() const { return Picture(); }
    host::TSize PictureSize() const override;

    void BarcodeCopy();
    bool SaveBarcode(const String& fileName);
    void BarcodeCustomPrint(TPrintReal left, TPrintReal top, TPrintReal width, TPrintReal height, TUnitType unit);
    void BarcodePrint(TPrintReal left, TPrintReal top, TUnitType unit);

    void Loaded() override;

protected:
    void Paint() override;

private:
    // What a rendering reads besides the module string's length, kept when the rendering is owed
    // instead of made: the picture is then made from these, whatever happened to the control since.
    struct TOwedPicture {
        long long Width = 0;  // the module string's length and the caption's margins
        String Modules;       // empty when Width is past the picture bound: it is never drawn
        String AddOnModules, AddOn;
        TModuleMatrix Matrix;
        bool IsMatrix = false;
        String Digits;
        TBarcodeType Type = btInterleaved2of5;
        bool Caption = false;
        TColor Bar = 0, Background = 0;
        int Height = 0;
        std::unique_ptr<host::TFont> Font;  // a copy of the control's font, with the caption only
    };

    // Steps 1 to 8 of the content assignment: upper-cased, corrected, stored and encoded.
    void StoreDigits(const String& value);
    void SetBarStr(const String& content);
    void EncodeMatrix(const String& content);
    // What a visual setter does once the value is set (see flavour::VisualSettersEncodeAgain).
    void RenderAgain();
    void DrawBars(bool redraw);
    // Keeps what the rendering at this moment would read, to be made later (MakeOwedPicture).
    void OwePicture();
    // The module bitmap with an owed rendering made.
    host::TBitmap& Picture() const;
    void MakeOwedPicture() const;
    void FontChange(host::TObject* sender);

    String FBarStr;
    String FAddOn, FAddOnStr;
    TMatrixOptions FMatrixOptions;
    TModuleMatrix FMatrix;
    TMatrixEncoding FMatrixInfo;
    std::unique_ptr<TMatrixEncoder> FMatrixEncoder;
    // What the linear encoders keep from one content to the next (Code 128's tables, the last
    // element string parsed): a control encoding again and again allocates nothing.
    TEncoderWorkspace FEncoders;
    std::unique_ptr<host::TBitmap> FBitmap;
    TBarcodeType FBarcodeType = btInterleaved2of5;
    String FDigits;
    String FVersion;
    std::unique_ptr<TAuthor> FAuthor;
    bool FBarCaption = false;
    bool FRescaleEAN = false;
    bool FAutoWidth = false;
    TColor FBarColor = 0;
    TColor FBackgroundColor = 0;
    // Storage of the rendering, kept from one to the next.
    mutable TPicturePlan FPlan;
    mutable std::vector<int> FBands;
    mutable TKeptFace FCaptionFace;  // the caption font's face, looked up again only when it changes
    // Rendering is deferred while the control is being read from a form, and from then until its
    // picture is first needed (painted, saved, copied, printed, Bitmap): a form is read without
    // making a picture. A new control owes its first picture the same way, until the first
    // change outside a form renders at once.
    mutable std::optional<TOwedPicture> FOwed;
    mutable bool FDeferring = true;
    bool FReadFromForm = false;
};

// The fixed version label.
extern const char* const VersionLabel;

}  // namespace barcode

// The unit's registration procedure.
extern "C" TARVIK_API void Register();
