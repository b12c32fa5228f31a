#include "Barcode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/clipbrd.h"
#include "TarvikSettings.h"
#include "host/packages.h"

namespace barcode {

using namespace host;

const char* const VersionLabel = "Version 1.1";

namespace {

constexpr int QuietMargin = 14;  // space modules on each side while the caption is shown
constexpr int CaptionBand = 6;   // background rows above the bars and below the caption

// Characters [start, start + count) of a text, counted from 0; what lies beyond its end is left out.
String Sub(const String& s, std::size_t start, std::size_t count) {
    return start < s.size() ? s.substr(start, count) : String();
}

constexpr int Half(int n) { return n / 2; }  // truncates toward zero, negative values included

}  // namespace

// ---- TAuthor ---------------------------------------------------------------------------------
TAuthor::TAuthor() : FName(TARVIK_AUTHOR_NAME), FPhone(TARVIK_AUTHOR_PHONE), FEmail(TARVIK_AUTHOR_EMAIL) {}

const TClassInfo& TAuthor::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TAuthor", &TPersistent::StaticClassInfo(), {}, false, nullptr};
        i.Props.push_back(StrProp<TAuthor>("Name", &TAuthor::Name, &TAuthor::SetName));
        i.Props.push_back(StrProp<TAuthor>("Phone", &TAuthor::Phone, &TAuthor::SetPhone));
        i.Props.push_back(StrProp<TAuthor>("Email", &TAuthor::Email, &TAuthor::SetEmail));
        return i;
    }();
    return info;
}

// ---- Published properties --------------------------------------------------------------------
namespace {

template <class V>
TPropInfo ControlProp(const char* name, TTypeKind kind, V (TControl::*get)() const, void (TControl::*set)(V)) {
    return OrdProp<TControl, V>(name, kind, get, set);
}

TPropInfo ColorProp(const char* name, TColor (TBarcode::*get)() const, void (TBarcode::*set)(TColor)) {
    TPropInfo p = OrdProp<TBarcode, TColor>(name, TTypeKind::Color, get, set);
    p.OrdToText = [](long long v) { return ColorToString(static_cast<TColor>(v)); };
    p.TextToOrd = [](std::string_view s) -> long long { return StringToColor(s); };
    return p;
}

}  // namespace

const TClassInfo& TBarcode::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TBarcode", &TGraphicControl::StaticClassInfo(), {}, false,
                     [](TComponent* owner) -> TComponent* { return new TBarcode(owner); }};
        auto& p = i.Props;
        // Properties of the base control made visible as they are.
        p.push_back(ObjProp<TControl, TFont>("Font", &TControl::Font));
        p.push_back(WithDefault(ControlProp<bool>("Enabled", TTypeKind::Boolean, &TControl::Enabled, &TControl::SetEnabled), 1));
        p.push_back(WithDefault(ControlProp<bool>("ParentShowHint", TTypeKind::Boolean, &TControl::ParentShowHint,
                                                  &TControl::SetParentShowHint),
                                1));
        TPropInfo popup;
        popup.Name = "PopupMenu";
        popup.Kind = TTypeKind::Component;
        popup.GetObject = [](TPersistent& o) -> TPersistent* { return static_cast<TControl&>(o).PopupMenu(); };
        popup.SetComponent = [](TPersistent& o, TComponent* c) {
            static_cast<TControl&>(o).SetPopupMenu(dynamic_cast<TPopupMenu*>(c));
        };
        popup.ComponentClass = &TPopupMenu::StaticClassInfo();
        popup.Stored = [](const TPersistent& o) { return static_cast<const TControl&>(o).PopupMenu() != nullptr; };
        p.push_back(popup);
        p.push_back(WithDefault(ControlProp<bool>("ShowHint", TTypeKind::Boolean, &TControl::ShowHint, &TControl::SetShowHint), 0));
        p.push_back(WithDefault(ControlProp<bool>("Visible", TTypeKind::Boolean, &TControl::Visible, &TControl::SetVisible), 1));
        for (const char* event : {"OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnMouseDown",
                                  "OnMouseMove", "OnMouseUp", "OnStartDrag"})
            p.push_back(MethodProp(event));
        // Its own, none with a default: all are stored with every control.
        p.push_back(OrdProp<TBarcode, bool>("AutoWidth", TTypeKind::Boolean, &TBarcode::AutoWidth, &TBarcode::SetAutoWidth));
        p.push_back(ColorProp("BarColor", &TBarcode::BarColor, &TBarcode::SetBarColor));
        p.push_back(ColorProp("BackgroundColor", &TBarcode::BackgroundColor, &TBarcode::SetBackgroundColor));
        p.push_back(OrdProp<TBarcode, TBarcodeType>("BarcodeType", TTypeKind::Enumeration, &TBarcode::BarcodeType,
                                                    &TBarcode::SetBarcodeType, BarcodeTypeNames));
        p.push_back(StrProp<TBarcode>("Digits", &TBarcode::Digits, &TBarcode::SetDigits));
        p.push_back(StrProp<TBarcode>("Version", &TBarcode::Version, &TBarcode::SetVersion));
        p.push_back(ObjProp<TBarcode, TAuthor>("Author", &TBarcode::Author));
        p.push_back(OrdProp<TBarcode, bool>("BarCaption", TTypeKind::Boolean, &TBarcode::BarCaption, &TBarcode::SetBarCaption));
        p.push_back(OrdProp<TBarcode, bool>("RescaleEAN", TTypeKind::Boolean, &TBarcode::RescaleEAN, &TBarcode::SetRescaleEAN));
        return i;
    }();
    return info;
}

// ---- Construction ----------------------------------------------------------------------------
TBarcode::TBarcode(TComponent* owner) : TGraphicControl(owner) {
    SetControlStyle(static_cast<TControlStyle>(ControlStyle() | csReplicatable));
    FBitmap = std::make_unique<TBitmap>();
    FAuthor = std::make_unique<TAuthor>();
    FDigits = "000000000000";
    FRescaleEAN = true;
    FVersion = VersionLabel;
    FBarColor = clBlack;
    FBackgroundColor = clWhite;
    Font()->SetHeight(Height() / 9);
    Font()->OnChange = [this](TObject* sender) { FontChange(sender); };
    SetBarStr(FDigits);
#if TARVIK_VCL >= 5
    FAutoWidth = true;
#else
    FAutoWidth = false;
#endif
    SetWidth(static_cast<int>(FBarStr.size()));
    SetHeight(70);
#if TARVIK_VCL >= 5
    SetDigits(FDigits);
#else
    DrawBars(true);
#endif
}

TBarcode::~TBarcode() {
    Font()->OnChange = nullptr;
    FAuthor.reset();
    FBitmap.reset();
}

// ---- Content and symbology -------------------------------------------------------------------
void TBarcode::SetDigits(const String& value) {
    const String content = UpperCase(value);
    FBarcodeType = CorrectType(FBarcodeType, content);
    FDigits = content;
    SetBarStr(content);
    if (content.empty())
        FBarStr.clear();
    DrawBars(true);
}

// Encoded into the module string the control already has: a warm control allocates nothing here.
void TBarcode::SetBarStr(const String& content) { Encode(FBarcodeType, content, FBarStr); }

void TBarcode::SetBarcodeType(TBarcodeType value) {
    FBarcodeType = value;
    // While a stored form is read the content may still be the initial one; the symbology is
    // checked against the stored content once everything is read (Loaded).
    if (ComponentState() & csLoading)
        return;
    SetDigits(FDigits);
}

void TBarcode::Loaded() {
    TGraphicControl::Loaded();
    SetDigits(FDigits);
}

// The visual setters render again: the current build through the whole content path, the older
// one from the module string it has.
#if TARVIK_VCL >= 5
#define TARVIK_RENDER_AGAIN() SetDigits(FDigits)
#else
#define TARVIK_RENDER_AGAIN() DrawBars(true)
#endif

void TBarcode::SetBarCaption(bool v) {
    FBarCaption = v;
    TARVIK_RENDER_AGAIN();
}

void TBarcode::SetRescaleEAN(bool v) {
    FRescaleEAN = v;
    TARVIK_RENDER_AGAIN();
}

void TBarcode::SetBarColor(TColor v) {
    FBarColor = v;
    TARVIK_RENDER_AGAIN();
}

void TBarcode::SetAutoWidth(bool v) {
    FAutoWidth = v;
    TARVIK_RENDER_AGAIN();
}

void TBarcode::SetBackgroundColor(TColor v) {
    FBackgroundColor = v;
    TARVIK_RENDER_AGAIN();
}

void TBarcode::FontChange(TObject*) {
    if (FBarCaption)
        TARVIK_RENDER_AGAIN();
}

#undef TARVIK_RENDER_AGAIN

void TBarcode::SetVersion(const String&) { FVersion = VersionLabel; }

// ---- The module bitmap -----------------------------------------------------------------------
namespace {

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

}  // namespace

void TBarcode::DrawBars(bool redraw) {
    // With the caption the picture has a quiet margin of space modules on each side. The margin is
    // painted as if it were part of the module string, which is itself left untouched.
    const int margin = FBarCaption ? QuietMargin : 0;
    const int modules = static_cast<int>(FBarStr.size());
    const int w = modules + 2 * margin;
    const int h = Height();
    FBitmap->SetSize(w, h);
    TCanvas& canvas = FBitmap->Canvas();
    canvas.Brush().SetStyle(bsSolid);
    // Every column is one colour from top to bottom, so the top row is painted module by module
    // and copied down: the same pixels as filling each column over the whole height, at the cost
    // of one row.
    if (!FBitmap->Empty()) {
        PaintTopRow(*FBitmap, FBarStr, margin, FBarColor, FBackgroundColor);
        RepeatTopRow(*FBitmap);
    }
    // The brush ends in the colour of the last column, as filling column by column leaves it.
    if (w > 0)
        canvas.Brush().SetColor(margin == 0 && FBarStr.back() == 'B' ? FBarColor : FBackgroundColor);
    if (FBarCaption)
        DrawCaption(w, h);
    if (redraw)
        Invalidate();
}

void TBarcode::DrawCaption(int w, int h) {
    TCanvas& canvas = FBitmap->Canvas();
    canvas.Brush().SetColor(FBackgroundColor);
    canvas.FillRect(Rect(0, 0, w, CaptionBand));
    canvas.FillRect(Rect(0, h - CaptionBand, w, h));

    String text = FDigits;
    if (FBarcodeType == btEAN13)
        text += EAN13DV(FDigits);
#if TARVIK_HAS_EAN8
    else if (FBarcodeType == btEAN8)
        text += EAN8DV(FDigits);
#endif

    canvas.Font().Assign(Font());
    canvas.Brush().SetColor(FBackgroundColor);
    canvas.Font().SetColor(FBarColor);
    const int tw = canvas.TextWidth(text);
    const int th = canvas.TextHeight(text);
    const int y = h - th;

    if (FBarcodeType == btEAN13) {
        canvas.FillRect(Rect(17, y, 59, h));
        canvas.FillRect(Rect(64, y, 106, h));
        const String left = Sub(text, 1, 6), right = Sub(text, 7, 6), lead = Sub(text, 0, 1);
#if TARVIK_VCL >= 5
        const int leftStart = 18;
#else
        const int leftStart = 17;
#endif
        canvas.TextOut(leftStart + Half(42 - canvas.TextWidth(left)), y, left);
        canvas.TextOut(64 + Half(42 - canvas.TextWidth(right)), y, right);
        canvas.TextOut(Half(14 - canvas.TextWidth(lead)), y, lead);
        return;
    }
#if TARVIK_HAS_EAN8
    if (FBarcodeType == btEAN8) {
        canvas.FillRect(Rect(17, y, 46, h));
        canvas.FillRect(Rect(49, y, 78, h));
        const String left = Sub(text, 0, 4), right = Sub(text, 4, 4);
        canvas.TextOut(17 + Half(29 - canvas.TextWidth(left)), y, left);
        canvas.TextOut(49 + Half(29 - canvas.TextWidth(right)), y, right);
        return;
    }
#endif
    const int c = Half(w - tw);
    canvas.FillRect(Rect(c - 2, y, c + tw + 2, h));
    canvas.TextOut(c, y, text);
}

// ---- Painting --------------------------------------------------------------------------------
namespace {

// Round(0.7 * width) and Round(0.8 * width), halves to even, in integer arithmetic.
int SevenTenths(int width) {
    const long long p = 7LL * width, q = p / 10, r = p % 10;
    return static_cast<int>(r > 5 || (r == 5 && q % 2 != 0) ? q + 1 : q);
}

#if TARVIK_HAS_EAN8
int FourFifths(int width) {
    const long long p = 4LL * width, q = p / 5, r = p % 5;
    return static_cast<int>(r >= 3 ? q + 1 : q);
}
#endif

}  // namespace

void TBarcode::Paint() {
    if (FAutoWidth || Width() == 0)
        SetWidth(FBitmap->Width());
    if (FRescaleEAN && FBarcodeType == btEAN13)
        SetHeight(SevenTenths(Width()));
#if TARVIK_HAS_EAN8
    if (FRescaleEAN && FBarcodeType == btEAN8)
        SetHeight(FourFifths(Width()));
#endif
    Canvas().StretchDraw(Rect(0, 0, Width(), Height()), FBitmap.get());
}

// ---- Clipboard and file ----------------------------------------------------------------------
void TBarcode::BarcodeCopy() { Clipboard()->Assign(FBitmap.get()); }

bool TBarcode::SaveBarcode(const String& fileName) {
    try {
        FBitmap->SaveToFile(fileName);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace barcode

// ---- Registration ----------------------------------------------------------------------------
extern "C" void Register() { host::RegisterComponents("Barcodes", {&barcode::TBarcode::StaticClassInfo()}); }
