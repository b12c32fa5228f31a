// The barcode control: symbologies, pattern tables, encoders, the module bitmap and the
// published component.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/controls.h"
#include "host/graphics.h"
#include "host/system.h"

#if TARVIK_VCL >= 5
#define TARVIK_HAS_EAN8 1
#else
#define TARVIK_HAS_EAN8 0
#endif

namespace barcode {

using host::String;
using host::TColor;

enum TBarcodeType : std::uint8_t {
    btInterleaved2of5,
    btCode39,
    btEAN13,
#if TARVIK_HAS_EAN8
    btEAN8,
#endif
};
inline constexpr int BarcodeTypeCount = TARVIK_HAS_EAN8 ? 4 : 3;
// The value names, in order, as form files store them.
extern const char* const BarcodeTypeNames[BarcodeTypeCount];

enum TUnitType : std::uint8_t { cm, inch };

// A counted text of capacity N: a length byte followed by the characters.
template <std::size_t N>
struct TShortString {
    std::uint8_t Length;
    char Chars[N];
    constexpr std::string_view View() const { return {Chars, Length}; }
};

}  // namespace barcode

// The exported pattern tables, with C names.
extern "C" {
extern const barcode::TShortString<5> ITF[10];
extern const barcode::TShortString<15> C39[44];
extern const barcode::TShortString<7> EANA[10];
extern const barcode::TShortString<7> EANB[10];
extern const barcode::TShortString<7> EANC[10];
}

namespace barcode {

// ---- Encoders: content in, module string out ("B" a bar module, "E" a space module) ----------
// Interleaved 2 of 5 of digit-only content; EConvertError on a non-digit.
String EncodeInterleaved2of5(String content);
// One interleaved pair: the bars carry `a`, the spaces `b`.
String MakePair(int a, int b);
// Code 39; characters without a pattern are skipped.
String EncodeCode39(std::string_view content);
// EAN-13 of 12 digits and EAN-8 of 7, with their check digit.
String EncodeEAN13(const String& content);
String EAN13DV(const String& content);
#if TARVIK_HAS_EAN8
String EncodeEAN8(const String& content);
String EAN8DV(const String& content);
#endif
// The encoder of one symbology.
String Encode(TBarcodeType type, const String& content);
// The same into `modules`, replacing what it held and reusing its storage; after an exception
// it holds what it held before.
void Encode(TBarcodeType type, std::string_view content, String& modules);
// The symbology that can encode `upperContent`, starting from `type`.
TBarcodeType CorrectType(TBarcodeType type, std::string_view upperContent);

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
#if TARVIK_VCL >= 5
using TPrintReal = double;
#else
using TPrintReal = host::Real48;
#endif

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
    const String& Version() const { return FVersion; }
    void SetVersion(const String& v);
    TAuthor* Author() const { return FAuthor.get(); }
    bool BarCaption() const { return FBarCaption; }
    void SetBarCaption(bool v);
    bool RescaleEAN() const { return FRescaleEAN; }
    void SetRescaleEAN(bool v);

    // The module string and the module bitmap as the last encoding and rendering left them.
    const String& BarStr() const { return FBarStr; }
    const host::TBitmap& Bitmap() const { return *FBitmap; }

    void BarcodeCopy();
    bool SaveBarcode(const String& fileName);
    void BarcodeCustomPrint(TPrintReal left, TPrintReal top, TPrintReal width, TPrintReal height, TUnitType unit);
    void BarcodePrint(TPrintReal left, TPrintReal top, TUnitType unit);

    void Loaded() override;

protected:
    void Paint() override;

private:
    void SetBarStr(const String& content);
    void DrawBars(bool redraw);
    void DrawCaption(int w, int h);
    void FontChange(host::TObject* sender);

    String FBarStr;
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
};

// The fixed version label.
extern const char* const VersionLabel;

}  // namespace barcode

// The unit's registration procedure.
extern "C" TARVIK_API void Register();
