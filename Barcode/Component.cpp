// The component: its published properties, construction, the setters, painting and the
// registration procedure.
#include "Barcode.h"

#include <algorithm>
#include <limits>

#include "Render.h"
#include "TarvikSettings.h"
#include "host/packages.h"

namespace barcode {

using namespace host;

const char* const VersionLabel = "Version 1.1";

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
        p.push_back(PopupMenuProp());
        p.push_back(WithDefault(ControlProp<bool>("ShowHint", TTypeKind::Boolean, &TControl::ShowHint, &TControl::SetShowHint), 0));
        p.push_back(WithDefault(ControlProp<bool>("Visible", TTypeKind::Boolean, &TControl::Visible, &TControl::SetVisible), 1));
        for (const char* event : {"OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnMouseDown",
                                  "OnMouseMove", "OnMouseUp", "OnStartDrag"})
            p.push_back(MethodProp(event));
        // Its own, none with a default: all are stored with every control.
        p.push_back(OrdProp<TBarcode, bool>("AutoWidth", TTypeKind::Boolean, &TBarcode::AutoWidth, &TBarcode::SetAutoWidth));
        p.push_back(ColorProp("BarColor", &TBarcode::BarColor, &TBarcode::SetBarColor));
        p.push_back(ColorProp("BackgroundColor", &TBarcode::BackgroundColor, &TBarcode::SetBackgroundColor));
        TPropInfo type = OrdProp<TBarcode, TBarcodeType>("BarcodeType", TTypeKind::Enumeration, &TBarcode::BarcodeType,
                                                         &TBarcode::SetBarcodeType, BarcodeTypeNames);
        // The names the command line takes (ean13, gs1-128, qr) name the values in the designer too.
        type.ValueNamed = [](std::string_view name) -> const char* {
            const TSymbology* s = SymbologyNamed(name);
            return s != nullptr ? s->Name : nullptr;
        };
        p.push_back(std::move(type));
        p.push_back(StrProp<TBarcode>("Digits", &TBarcode::Digits, &TBarcode::SetDigits));
        p.push_back(StrProp<TBarcode>("Version", &TBarcode::Version, &TBarcode::SetVersion));
        p.push_back(ObjProp<TBarcode, TAuthor>("Author", &TBarcode::Author));
        p.push_back(OrdProp<TBarcode, bool>("BarCaption", TTypeKind::Boolean, &TBarcode::BarCaption, &TBarcode::SetBarCaption));
        p.push_back(OrdProp<TBarcode, bool>("RescaleEAN", TTypeKind::Boolean, &TBarcode::RescaleEAN, &TBarcode::SetRescaleEAN));
        // Added after the first release: stored only when set, so older forms are written as before.
        if constexpr (flavour::HasLabelSymbologies) {
            TPropInfo addOn = StrProp<TBarcode>("AddOn", &TBarcode::AddOn, &TBarcode::SetAddOn);
            addOn.Stored = [](const TPersistent& o) { return !static_cast<const TBarcode&>(o).AddOn().empty(); };
            p.push_back(std::move(addOn));
            TPropInfo ecc = OrdProp<TBarcode, TErrorCorrection>("ErrorCorrection", TTypeKind::Enumeration, &TBarcode::ErrorCorrection,
                                                                &TBarcode::SetErrorCorrection, ErrorCorrectionNames);
            p.push_back(WithDefault(std::move(ecc), ecM));
            TPropInfo shape = OrdProp<TBarcode, TMatrixShape>("MatrixShape", TTypeKind::Enumeration, &TBarcode::MatrixShape,
                                                              &TBarcode::SetMatrixShape, MatrixShapeNames);
            p.push_back(WithDefault(std::move(shape), msSquare));
        }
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
    FAutoWidth = flavour::AutoWidthByDefault;
    SetWidth(static_cast<int>(FBarStr.size()));
    SetHeight(70);
    // The pipeline runs once more and its picture is owed: made when it is first needed, or
    // replaced by the first change (see DrawBars).
    if constexpr (flavour::VisualSettersEncodeAgain)
        StoreDigits(FDigits);
    OwePicture();
    Invalidate();
}

TBarcode::~TBarcode() {
    Font()->OnChange = nullptr;
    FAuthor.reset();
    FBitmap.reset();
}

// ---- Content and symbology -------------------------------------------------------------------
void TBarcode::StoreDigits(const String& value) {
    const TCorrection corrected = Correct(FBarcodeType, value, FEncoders);
    FBarcodeType = corrected.Type;
    // Stored in the storage the content already has: a warm control allocates nothing here.
    if (&value != &FDigits)
        FDigits.assign(value);
    if (corrected.UpperCase)
        for (char& c : FDigits)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    SetBarStr(FDigits);
    if (FDigits.empty()) {
        FBarStr.clear();
        FAddOnStr.clear();
    }
}

void TBarcode::SetDigits(const String& value) {
    StoreDigits(value);
    DrawBars(true);
}

// Encoded into the module string the control already has: a warm control allocates nothing here.
void TBarcode::SetBarStr(const String& content) {
    if (IsMatrixSymbology(FBarcodeType)) {
        EncodeMatrix(content);
        return;
    }
    FMatrix.Resize(0, 0);
    Encode(FBarcodeType, content, FBarStr, FEncoders);
    if (!FAddOn.empty())
        EncodeAddOnOf(FBarcodeType, FAddOn, FAddOnStr);
    else
        FAddOnStr.clear();
}

void TBarcode::SetContent(TBarcodeType type, const String& content) {
    FBarcodeType = type;
    SetDigits(content);
}

void TBarcode::SetBarcodeType(TBarcodeType value) {
    FBarcodeType = value;
    // While a stored form is read the content may still be the initial one; the symbology is
    // checked against the stored content once everything is read (Loaded).
    if (ComponentState() & csLoading)
        return;
    SetDigits(FDigits);
}

// The one picture of a control read from a form is the one of the state read, at the height
// read: owed here, made when it is first needed. Nothing is rendered while a form is read, and
// nothing is checked against the picture bound either: a reading command reads any form, and
// the painting that makes the picture refuses one past the bound (TForm::CheckPictureSizes
// before a form is painted, the bitmap's own check when it is made).
void TBarcode::Loaded() {
    TGraphicControl::Loaded();
    FReadFromForm = true;
    StoreDigits(FDigits);
    OwePicture();
    Invalidate();
}

void TBarcode::RenderAgain() {
    if constexpr (flavour::VisualSettersEncodeAgain)
        SetDigits(FDigits);
    else
        DrawBars(true);
}

void TBarcode::SetBarCaption(bool v) {
    FBarCaption = v;
    RenderAgain();
}

void TBarcode::SetErrorCorrection(TErrorCorrection v) {
    FMatrixOptions.ErrorCorrection = v;
    RenderAgain();
}

void TBarcode::SetMatrixShape(TMatrixShape v) {
    FMatrixOptions.Shape = v;
    RenderAgain();
}

void TBarcode::SetAddOn(const String& v) {
    FAddOn = v;
    RenderAgain();
}

void TBarcode::SetRescaleEAN(bool v) {
    FRescaleEAN = v;
    RenderAgain();
}

void TBarcode::SetBarColor(TColor v) {
    FBarColor = v;
    RenderAgain();
}

void TBarcode::SetAutoWidth(bool v) {
    FAutoWidth = v;
    RenderAgain();
}

void TBarcode::SetBackgroundColor(TColor v) {
    FBackgroundColor = v;
    RenderAgain();
}

void TBarcode::FontChange(TObject*) {
    if (FBarCaption)
        RenderAgain();
}

void TBarcode::SetVersion(const String&) { FVersion = VersionLabel; }

// ---- The module bitmap -----------------------------------------------------------------------
// A two-dimensional symbol: its matrix, and its rows one after the other as the module string.
void TBarcode::EncodeMatrix(const String& content) {
    if (!FMatrixEncoder)
        FMatrixEncoder = std::make_unique<TMatrixEncoder>();
    FAddOnStr.clear();
    FMatrixEncoder->Encode(FBarcodeType, SymbolDataView(FBarcodeType, content, FEncoders), FMatrixOptions, FMatrix, FMatrixInfo);
    FBarStr.resize(FMatrix.Cells.size());
    static constexpr char Module[2] = {'E', 'B'};
    for (std::size_t i = 0; i < FMatrix.Cells.size(); ++i)
        FBarStr[i] = Module[FMatrix.Cells[i] != 0];
}

TSymbolParts TBarcode::Parts() const {
    if (IsMatrixSymbology(FBarcodeType))
        return {FBarcodeType, {}, {}, {}, &FMatrix};
    if (FAddOnStr.empty())
        return {FBarcodeType, FBarStr, {}, {}};
    return {FBarcodeType, FBarStr, FAddOnStr, FAddOn};
}

// Renders the module bitmap, or owes the rendering. A control renders at once, as the pipeline
// says, once it has been changed outside a form; while it is read from a form and until its
// picture is first needed afterwards it keeps what this rendering reads instead (OwePicture), and
// the picture is made from that when painting, saving, copying, printing or Bitmap ask for it:
// the same pixels at the height the control had here, whatever its size became since (a size
// change alone never renders again), with the font it had here.
void TBarcode::DrawBars(bool redraw) {
    // The properties of a form arrive one by one, and a picture of a state in between (a height
    // read while the content is still the initial one) is no picture of the form, nor one to be
    // refused: Loaded owes the picture of the state read.
    if (ComponentState() & csLoading) {
        FReadFromForm = true;
        return;
    }
    const int h = Height();
    // Refused before anything is made or owed, as rendering at once refuses it: the control keeps
    // the picture it made or owes last.
    // A matrix symbol's picture is as high as its matrix (and caption), not as the control.
    CheckPictureSize(PictureColumns(Parts(), FBarCaption).Width, IsMatrixSymbology(FBarcodeType) ? FMatrix.Height : std::max(h, 0));
    if (FDeferring && !FReadFromForm)
        FDeferring = false;  // made by program code: the first change renders at once
    if (FDeferring) {
        OwePicture();
    } else {
        RenderPicture(*FBitmap, Parts(), FDigits, FBarCaption, *Font(), FBarColor, FBackgroundColor, h, FPlan, FBands,
                      FCaptionFace);
        FOwed.reset();
    }
    if (redraw)
        Invalidate();
}

void TBarcode::OwePicture() {
    const long long width = PictureColumns(Parts(), FBarCaption).Width;
    TOwedPicture owed;
    owed.Width = width;
    if (width <= MaxPictureSide) {
        owed.Modules = FBarStr;
        owed.AddOnModules = FAddOnStr;
        owed.AddOn = FAddOn;
        owed.IsMatrix = IsMatrixSymbology(FBarcodeType);
        if (owed.IsMatrix)
            owed.Matrix = FMatrix;
    }
    owed.Digits = FDigits;
    owed.Type = FBarcodeType;
    owed.Caption = FBarCaption;
    owed.Bar = FBarColor;
    owed.Background = FBackgroundColor;
    owed.Height = Height();
    if (FBarCaption) {
        owed.Font = std::make_unique<TFont>();
        owed.Font->Assign(Font());
    }
    FOwed = std::move(owed);
}

void TBarcode::MakeOwedPicture() const {
    const TOwedPicture& o = *FOwed;
    CheckPictureSize(o.Width, o.IsMatrix ? o.Matrix.Height : std::max(o.Height, 0));
    const TSymbolParts parts{o.Type, o.Modules, o.AddOnModules, o.AddOnModules.empty() ? std::string_view() : std::string_view(o.AddOn),
                             o.IsMatrix ? &o.Matrix : nullptr};
    TFont plain;
    RenderPicture(*FBitmap, parts, o.Digits, o.Caption, o.Caption ? *o.Font : plain, o.Bar, o.Background, o.Height, FPlan, FBands,
                  FCaptionFace);
    // Made: from now on the control renders at once. Should making it fail, it stays owed.
    FOwed.reset();
    FDeferring = false;
}

TBitmap& TBarcode::Picture() const {
    if (FOwed)
        MakeOwedPicture();
    return *FBitmap;
}

TSize TBarcode::PictureSize() const {
    if (!FOwed)
        return {FBitmap->Width(), FBitmap->Height()};
    // A module string wider than an int can count is past the bound all the same.
    return {static_cast<int>(std::min<long long>(FOwed->Width, std::numeric_limits<int>::max())),
            FOwed->IsMatrix ? FOwed->Matrix.Height : std::max(FOwed->Height, 0)};
}

// ---- Painting --------------------------------------------------------------------------------
namespace {

// Round(0.7 * width) and Round(0.8 * width), halves to even, in integer arithmetic.
int SevenTenths(int width) {
    const long long p = 7LL * width, q = p / 10, r = p % 10;
    return static_cast<int>(r > 5 || (r == 5 && q % 2 != 0) ? q + 1 : q);
}

int FourFifths(int width) {
    const long long p = 4LL * width, q = p / 5, r = p % 5;
    return static_cast<int>(r >= 3 ? q + 1 : q);
}

}  // namespace

void TBarcode::Paint() {
    TBitmap& picture = Picture();
    if (FAutoWidth || Width() == 0)
        SetWidth(picture.Width());
    if (FRescaleEAN && FBarcodeType == btEAN13)
        SetHeight(SevenTenths(Width()));
    if (FRescaleEAN && IsEAN8(FBarcodeType))
        SetHeight(FourFifths(Width()));
    // A matrix symbol keeps its modules square: its height follows the width it is shown at.
    if (IsMatrixSymbology(FBarcodeType) && picture.Width() > 0)
        SetHeight(static_cast<int>((static_cast<long long>(Width()) * picture.Height() + picture.Width() / 2) / picture.Width()));
    Canvas().StretchDraw(Rect(0, 0, Width(), Height()), &picture);
}

}  // namespace barcode

// ---- Registration ----------------------------------------------------------------------------
extern "C" void Register() { host::RegisterComponents("Barcodes", {&barcode::TBarcode::StaticClassInfo()}); }
