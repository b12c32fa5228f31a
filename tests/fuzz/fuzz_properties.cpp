// A sequence of property assignments to one control, decoded from the input; after each, the
// control must hold the state its content assignment promises:
//   - Digits holds no ASCII lower-case letter;
//   - BarcodeType can encode Digits (Interleaved 2 of 5: digits only, EAN-13: 12 digits,
//     EAN-8: 7 digits, Code 39: anything);
//   - the module string is the encoding of Digits under BarcodeType, empty for empty content;
//   - the module bitmap is as wide as the module string (28 more with the caption), as high as
//     the control was when it was last rendered, and without the caption shows the modules;
//   - with the caption, the bars of Interleaved 2 of 5 and Code 39 end above it across the whole
//     width, and where CaptionFit says the font fits, the row below the top band shows the
//     modules; where it does not, it says why.
//
// The input is a list of operations: one byte chooses the operation (modulo their number), the
// bytes after it are its argument. tests/data/fuzz/fuzz_properties/ holds examples.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Barcode.h"
#include "Render.h"
#include "Symbology.h"
#include "fuzz_input.h"
#include "host/text.h"

using namespace barcode;
using namespace host;

namespace {

enum TOp : std::uint8_t {
    opDigits,        // length byte, then that many bytes of content (any values)
    opDigitsOnly,    // length byte (modulo 20), then one byte per digit (modulo 10)
    opType,          // a byte, modulo the number of symbologies
    opCaption,       // a byte, its low bit
    opRescaleEAN,    // a byte, its low bit
    opAutoWidth,     // a byte, its low bit
    opBarColor,      // four bytes, any colour value
    opBackgroundColor,
    opFontName,      // a byte choosing the built-in face, a system face or an unknown name
    opFontHeight,    // two bytes: -200 to 200 pixels
    opFontSize,      // a byte: 0 to 120 points
    opFontStyle,     // a byte, the four style bits
    opHeight,        // two bytes: -200 to 1200 pixels (the control's, without a render)
    opWidth,         // two bytes: -200 to 4000 pixels
    opPaint,         // paints the form the control is on
    opLargeHeight,   // two bytes: a height near the picture bound or past it (a byte chooses it, one
                     // moves it by -128 to 127); the next render may raise EOutOfResources
    opCount
};

[[noreturn]] void Fail(const char* what, const TBarcode& c) {
    std::fprintf(stderr, "invariant broken: %s\n  type %d, digits (%zu bytes), modules %zu, bitmap %dx%d, height %d, caption %d\n",
                 what, static_cast<int>(c.BarcodeType()), c.Digits().size(), c.BarStr().size(), c.Bitmap().Width(),
                 c.Bitmap().Height(), c.Height(), c.BarCaption() ? 1 : 0);
    std::abort();
}

#define CHECK(cond, c)          \
    do {                        \
        if (!(cond))            \
            Fail(#cond, c);     \
    } while (0)

bool AllDigits(const String& s) {
    for (char ch : s)
        if (ch < '0' || ch > '9')
            return false;
    return true;
}

void CheckContent(const TBarcode& c) {
    const String& d = c.Digits();
    const TBarcodeType t = c.BarcodeType();
    const TSymbology& s = SymbologyOf(t);
    // Lower case only where the symbology keeps it; what is held, the symbology takes.
    if (!s.KeepsCase)
        for (char ch : d)
            CHECK(!(ch >= 'a' && ch <= 'z'), c);
    CHECK(static_cast<int>(t) < BarcodeTypeCount, c);
    CHECK(ContentRefusal(t, d).empty(), c);
    // Text reaches no symbology but Code 39 from the first four, and no other but those that
    // take every byte from the rest.
    if (!AllDigits(d))
        CHECK(t == btCode39 || s.Content == TContentRule::Bytes || s.Content == TContentRule::ElementString, c);
    if (t == btInterleaved2of5)
        CHECK(AllDigits(d), c);
    if (t == btEAN13)
        CHECK(AllDigits(d) && d.size() == 12, c);
#if TARVIK_HAS_EAN8
    if (t == btEAN8)
        CHECK(AllDigits(d) && d.size() == 7, c);
#endif
    if (d.empty())
        CHECK(c.BarStr().empty(), c);
    else if (s.TwoDimensional)
        CHECK(c.BarStr().size() == c.Matrix().Cells.size(), c);  // its rows, at the control's own level and shape
    else
        CHECK(c.BarStr() == Encode(t, d), c);
    for (char ch : c.BarStr())
        CHECK(ch == 'B' || ch == 'E', c);
}

void CheckCaption(const TBarcode& c) {
    const TBitmap& b = c.Bitmap();
    const int w = b.Width(), h = b.Height();
    if (h == 0)
        return;
    const TColor bar = ColorToRGB(c.BarColor()), space = ColorToRGB(c.BackgroundColor());
    const String modules = String(QuietMargin, 'E') + c.BarStr() + String(QuietMargin, 'E');
    const TCaptionFit fit = CaptionFit(c.BarcodeType(), c.Digits(), *c.Font(), h);
    CHECK(fit.Fits == fit.Reason.empty(), c);
    if (fit.Fits)
        for (int x = 0; x < w; ++x)
            CHECK(b.Pixel(x, CaptionBand) == (modules[static_cast<std::size_t>(x)] == 'B' ? bar : space), c);
    if (c.BarcodeType() != btInterleaved2of5 && c.BarcodeType() != btCode39)
        return;
    const auto face = text::GetFace(*c.Font());
    const int tw = face->TextWidth(CaptionText(c.BarcodeType(), c.Digits())), left = (w - tw) / 2;
    for (int y = std::max(h - face->TextHeight(), 0); y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < left || x >= left + tw)
                CHECK(b.Pixel(x, y) == space, c);
}

void CheckPicture(const TBarcode& c, int renderedHeight) {
    const TBitmap& b = c.Bitmap();
    const TColor bar = ColorToRGB(c.BarColor()), space = ColorToRGB(c.BackgroundColor());
    // A matrix symbol: the matrix at one pixel a module, its caption's rows below it.
    if (SymbologyOf(c.BarcodeType()).TwoDimensional) {
        const TModuleMatrix& m = c.Matrix();
        CHECK(b.Width() == m.Width && b.Height() >= m.Height, c);
        CHECK(c.BarStr().size() == m.Cells.size(), c);
        for (int y = 0; y < m.Height; ++y)
            for (int x = 0; x < m.Width; ++x)
                CHECK(b.Pixel(x, y) == (m.Dark(x, y) ? bar : space), c);
        return;
    }
    const TPictureColumns columns = PictureColumns(c.Parts(), c.BarCaption());
    CHECK(b.Width() == columns.Width, c);
    CHECK(b.Height() == renderedHeight, c);
    // With an add-on or a bearer box the picture is more than the module string: it is the plan's.
    if (!c.AddOnStr().empty() || SymbologyOf(c.BarcodeType()).Bearer > 0) {
        if (c.BarCaption() || b.Height() == 0)
            return;
        TPicturePlan plan;
        PlanPicture(c.Parts(), c.Digits(), nullptr, nullptr, b.Height(), plan);
        const int y = b.Height() / 2;
        for (int x = 0; x < b.Width(); ++x)
            CHECK(b.Pixel(x, y) == (PlanDarkAt(plan, x, y) ? bar : space), c);
        return;
    }
    const int w = static_cast<int>(c.BarStr().size()) + (c.BarCaption() ? 28 : 0);
    if (c.BarCaption()) {
        CheckCaption(c);
        return;
    }
    if (b.Height() == 0)
        return;
    const int y = b.Height() / 2;
    for (int x = 0; x < w; ++x)
        CHECK(b.Pixel(x, y) == (c.BarStr()[static_cast<std::size_t>(x)] == 'B' ? bar : space), c);
}

struct TFontState {
    String Name;
    int Height;
    TFontStyles Style;
    bool operator==(const TFontState&) const = default;
};
TFontState FontState(TBarcode& c) { return {c.Font()->Name(), c.Font()->Height(), c.Font()->Style()}; }

const char* const FontNames[] = {DefaultFontName, "DejaVu Sans", "DejaVu Serif", "No Such Face 7"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::TInput in(data, size);
    TForm form(nullptr);
    form.SetBounds(0, 0, 320, 240);
    auto* c = new TBarcode(&form);  // the form frees it
    c->SetParent(&form);
    int renderedHeight = c->Height();
    CheckContent(*c);
    CheckPicture(*c, renderedHeight);

    for (int steps = 0; !in.AtEnd() && steps < 64; ++steps) {
        const auto op = static_cast<TOp>(in.Byte() % opCount);
        const TFontState fontBefore = FontState(*c);
        bool renders = true;
        try {
            switch (op) {
            case opDigits:
                c->SetDigits(in.Bytes(in.Byte()));
                break;
            case opDigitsOnly: {
                String s;
                for (int n = in.Byte() % 20; n > 0; --n)
                    s += static_cast<char>('0' + in.Byte() % 10);
                c->SetDigits(s);
                break;
            }
            case opType:
                c->SetBarcodeType(static_cast<TBarcodeType>(in.Byte() % BarcodeTypeCount));
                break;
            case opCaption:
                c->SetBarCaption(in.Byte() & 1);
                break;
            case opRescaleEAN:
                c->SetRescaleEAN(in.Byte() & 1);
                break;
            case opAutoWidth:
                c->SetAutoWidth(in.Byte() & 1);
                break;
            case opBarColor:
                c->SetBarColor(static_cast<TColor>(in.U32()));
                break;
            case opBackgroundColor:
                c->SetBackgroundColor(static_cast<TColor>(in.U32()));
                break;
            case opFontName:
                c->Font()->SetName(FontNames[in.Byte() % std::size(FontNames)]);
                break;
            case opFontHeight:
                c->Font()->SetHeight(in.U16() % 401 - 200);
                break;
            case opFontSize:
                c->Font()->SetSize(in.Byte() % 121);
                break;
            case opFontStyle:
                c->Font()->SetStyle(static_cast<TFontStyles>(in.Byte() & 0x0F));
                break;
            case opHeight:
                c->SetHeight(in.U16() % 1401 - 200);
                renders = false;
                break;
            case opWidth:
                c->SetWidth(in.U16() % 4201 - 200);
                renders = false;
                break;
            case opPaint: {
                const bool fitWidth = c->AutoWidth() || c->Width() == 0;
                Application().ProcessMessages();
                CHECK(!Application().PaintPending(), *c);
                CHECK(c->Canvas().LockCount() == 0, *c);
                if (fitWidth)
                    CHECK(c->Width() == c->Bitmap().Width(), *c);
                renders = false;
                break;
            }
            case opLargeHeight: {
                static constexpr int Heights[] = {4096, 16384, 65535, 65536, 100000, 1 << 24, 2147483520};
                const int base = Heights[in.Byte() % std::size(Heights)];
                c->SetHeight(base + (static_cast<int>(in.Byte()) - 128));
                renders = false;
                break;
            }
            case opCount:
                break;
            }
        } catch (const EOutOfResources& e) {
            // A render past the picture bound: refused with the sizes before anything was
            // allocated. The control has kept its last picture and renders again once the
            // height is one it can hold.
            CHECK(e.Message().find(" pixels is larger than the host makes") != String::npos, *c);
            CHECK(c->Bitmap().Height() == renderedHeight, *c);
            CHECK(c->Canvas().LockCount() == 0, *c);
            c->SetHeight(70);
            c->SetDigits(c->Digits());
            renderedHeight = 70;
            CheckContent(*c);
            CheckPicture(*c, renderedHeight);
            continue;
        }
        if (op == opFontName || op == opFontHeight || op == opFontSize || op == opFontStyle) {
            // A font change renders again only when it changed something and the caption is shown.
            renders = !(FontState(*c) == fontBefore) && c->BarCaption();
        }
        // A negative height renders no rows; a matrix symbol's picture has its own height.
        if (renders)
            renderedHeight = SymbologyOf(c->BarcodeType()).TwoDimensional ? c->Bitmap().Height() : std::max(c->Height(), 0);
        CheckContent(*c);
        CheckPicture(*c, renderedHeight);
    }
    return 0;
}
