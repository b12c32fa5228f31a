#include "verify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Render.h"
#include "Symbology.h"
#include "host/limits.h"
#include "host/modules.h"
#include "host/modules/reader.h"

namespace cli {

using namespace barcode;
using host::modules::TReadFormat;

const char* const VerifyHelp =
    "read each symbol back with ZXing from the picture it is made from (a quiet zone added where the picture has "
    "none) before it is kept: a symbol that does not read as what was encoded fails (exit 1, nothing written; in a "
    "batch its line, whose file is not written; on a sheet its line, whose label is left blank). Needs the reader "
    "module libtarvik-reader.so and ZXing-C++ (libZXing.so): without them --verify is exit 1 and nothing is written";

bool VerifyAsked(const TArgs& args) { return args.Has("--verify"); }

namespace {

host::modules::ISymbolReader& LoadReader() {
    try {
        return host::ModuleService<host::modules::TReaderModule>();
    } catch (const host::Exception& e) {
        throw host::Exception("--verify needs the reader module libtarvik-reader.so and ZXing-C++: " + e.Message());
    }
}

// Looked up once: the jobs of a batch then read without taking the loader's lock (a failed load
// is tried again the next time).
host::modules::ISymbolReader& Reader() {
    static host::modules::ISymbolReader& reader = LoadReader();
    return reader;
}

TReadFormat FormatOf(TBarcodeType type) {
    switch (type) {
    case btInterleaved2of5: return TReadFormat::Interleaved2of5;
    case btCode39: return TReadFormat::Code39;
    case btEAN13: return TReadFormat::EAN13;
#if TARVIK_HAS_EAN8
    case btEAN8: return TReadFormat::EAN8;
#endif
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    case btCode128:
    case btGS1128: return TReadFormat::Code128;
    case btUPCA: return TReadFormat::UPCA;
    case btUPCE: return TReadFormat::UPCE;
    case btITF14: return TReadFormat::Interleaved2of5;
    case btQRCode:
    case btGS1QRCode: return TReadFormat::QRCode;
    case btDataMatrix:
    case btGS1DataMatrix: return TReadFormat::DataMatrix;
#endif
    default: break;
    }
    throw host::Exception(String("--verify cannot read ") + SymbologyOf(type).Title);
}

// ZXing's own weights: a grey level as its reader would make it from the colour.
std::uint8_t Grey(const std::uint8_t* bgr) {
    return static_cast<std::uint8_t>((306u * bgr[2] + 601u * bgr[1] + 117u * bgr[0] + 0x200u) >> 10);
}

std::uint8_t BackgroundGrey(const TBarcode& control) {
    const auto rgb = static_cast<std::uint32_t>(host::ColorToRGB(control.BackgroundColor()));
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                 static_cast<std::uint8_t>(rgb)};
    return Grey(bgr);
}

// The picture the reader gets, one per job, kept from one symbol to the next.
struct TScratch {
    std::vector<std::uint8_t> Pixels;  // grey, Width x Height
    std::vector<std::uint8_t> Source;  // VerifyPrinted: the control's picture in grey
    std::vector<int> Columns;          // VerifyPrinted: the source column of each device column
    std::vector<std::uint8_t> Larger;  // Pixels magnified for the reader (Magnify)
    int Width = 0, Height = 0;
    host::modules::TReadResult Result;
};

TScratch& Scratch() {
    thread_local TScratch scratch;
    return scratch;
}

// Makes the scratch picture `width` x `height`, filled with `fill`; host::Exception past the
// picture size bound.
void Reset(TScratch& s, long long width, long long height, std::uint8_t fill) {
    if (!host::PictureSizeAllowed(width, height))
        throw host::Exception(host::Format("--verify: the picture to read back would be %lld x %lld pixels, past the bound",
                                           width, height));
    s.Width = static_cast<int>(width);
    s.Height = static_cast<int>(height);
    s.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

// ZXing finds no Data Matrix whose modules are one pixel (it needs about three), where a scanner
// looking at the picture at any size would: a matrix symbol's picture is read magnified by whole
// pixels until its modules are that large. Every pixel stays what it was; a module a picture has
// lost (less than a pixel) stays lost.
constexpr double ReadableModule = 3;

int Magnification(const TBarcode& control, double pixelsPerModule) {
    if (!SymbologyOf(control.BarcodeType()).TwoDimensional || pixelsPerModule < 1 || pixelsPerModule >= ReadableModule)
        return 1;
    return static_cast<int>(std::ceil(ReadableModule / pixelsPerModule));
}

// The picture the reader is given: the scratch picture, or its magnification `f` times.
host::modules::TReadPicture Magnify(TScratch& s, int f) {
    if (f <= 1)
        return {s.Pixels.data(), s.Width, s.Height, s.Width, 1};
    const auto w = static_cast<std::size_t>(s.Width) * static_cast<std::size_t>(f);
    s.Larger.resize(w * static_cast<std::size_t>(s.Height) * static_cast<std::size_t>(f));
    for (int y = 0; y < s.Height; ++y) {
        const std::uint8_t* in = s.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.Width);
        std::uint8_t* row = s.Larger.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f) * w;
        for (int x = 0; x < s.Width; ++x)
            std::fill_n(row + static_cast<std::size_t>(x) * static_cast<std::size_t>(f), f, in[x]);
        for (int k = 1; k < f; ++k)
            std::copy_n(row, w, row + static_cast<std::size_t>(k) * w);
    }
    return {s.Larger.data(), s.Width * f, s.Height * f, static_cast<std::ptrdiff_t>(w), 1};
}

// One row of 24-bit pixels in grey. A picture of a symbol has two colours and a few more in a
// smoothed caption, in long runs: each pixel that has the colour of the one before it takes its grey.
void GreyRow(const std::uint8_t* bgr, int width, std::uint8_t* out) {
    std::uint32_t last = 0xFFFFFFFFu;
    std::uint8_t grey = 0;
    for (int x = 0; x < width; ++x, bgr += 3) {
        const std::uint32_t colour = bgr[0] | static_cast<std::uint32_t>(bgr[1]) << 8 | static_cast<std::uint32_t>(bgr[2]) << 16;
        if (colour != last) {
            last = colour;
            grey = Grey(bgr);
        }
        out[x] = grey;
    }
}

// The first `rows` rows of the picture in grey, each `stride` bytes after the one above it. The
// rows of a linear symbol's bars are all alike: a row the same as the one above it is copied.
void GreyRows(const host::TBitmap& picture, int rows, std::uint8_t* out, int stride) {
    const int width = picture.Width();
    const auto bytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < rows; ++y, out += stride) {
        const std::uint8_t* row = picture.ScanLine(y);
        if (y > 0 && std::memcmp(row, picture.ScanLine(y - 1), bytes) == 0)
            std::memcpy(out, out - stride, static_cast<std::size_t>(width));
        else
            GreyRow(row, width, out);
    }
}

String Shown(const char* text, std::size_t size) { return QuotedText(std::string_view(text, size)); }

// Reads the scratch picture and compares what it holds with what the control encoded.
void ReadAndCompare(const TBarcode& control, TScratch& s, double pixelsPerModule) {
    const TBarcodeType type = control.BarcodeType();
    const TSymbology& symbology = SymbologyOf(type);
    String expected = ScannedText(type, control.Digits());
    if (symbology.TwoDimensional && !control.MatrixInfo().Fitted)
        expected.resize(std::min(expected.size(), control.MatrixInfo().Taken));
    const bool gs1 = symbology.Content == TContentRule::ElementString;
    const bool addOn = !control.AddOnStr().empty();

    const host::modules::TReadPicture picture = Magnify(s, Magnification(control, pixelsPerModule));
    const host::modules::TReadRequest request{FormatOf(type), addOn};
    host::modules::TReadResult& r = s.Result;
    char error[512] = "";
    if (!Reader().Read(picture, request, r, error, sizeof error))
        throw host::Exception("--verify: " + String(error[0] != '\0' ? error : "the picture cannot be read"));
    const String what = String(symbology.Title) + " '" + QuotedText(gs1 ? CaptionText(type, control.Digits()) : expected) + "'";
    if (!r.Found)
        throw host::Exception("--verify: the " + what + " was not read back from its picture");
    const std::size_t kept = std::min(r.Size, host::modules::TReadResult::MaxText);
    const bool same = r.Size == expected.size() && std::string_view(r.Text, kept) == expected;
    String read = "'" + Shown(r.Text, kept) + (r.Size > kept ? "..." : "") + "'";
    if (r.AddOnSize > 0)
        read += " with the add-on '" + Shown(r.AddOn, r.AddOnSize) + "'";
    if (!same || (r.AddOnSize > 0 && std::string_view(r.AddOn, r.AddOnSize) != control.AddOn()))
        throw host::Exception("--verify: the " + what + (addOn ? " with the add-on '" + QuotedText(control.AddOn()) + "'" : String()) +
                              " was read back as " + read);
    if (r.GS1 != gs1)
        throw host::Exception("--verify: the " + what + " was read back as " + read +
                              (gs1 ? " without its GS1 identifier (FNC1)" : " marked as a GS1 element string"));
}

}  // namespace

void RequireReader() { Reader(); }

void VerifyPicture(const TBarcode& control, const host::TBitmap& picture, const TMargin& margin, double pixelsPerModule,
                   int rows) {
    rows = rows < 0 ? picture.Height() : std::min(rows, picture.Height());
    TScratch& s = Scratch();
    Reset(s, static_cast<long long>(picture.Width()) + margin.Left + margin.Right,
          static_cast<long long>(rows) + margin.Top + margin.Bottom, BackgroundGrey(control));
    GreyRows(picture, rows, s.Pixels.data() + static_cast<std::size_t>(margin.Top) * static_cast<std::size_t>(s.Width) +
                                static_cast<std::size_t>(margin.Left),
             s.Width);
    ReadAndCompare(control, s, pixelsPerModule);
}

void VerifyFilePicture(const TBarcode& control, const host::TBitmap& picture, const TOutputOptions& o) {
    const TQuietZone zone = QuietZoneOf(control);
    const int s = o.Scale;
    TMargin m;
    if (!o.QuietZone)
        m = {zone.Left * s, zone.Right * s, zone.Top * s, zone.Bottom * s};
    // A matrix symbol is read without the caption under it, in its quiet zone.
    int rows = -1;
    if (SymbologyOf(control.BarcodeType()).TwoDimensional) {
        rows = (o.QuietZone ? zone.Top * s : 0) + control.Matrix().Height * s;
        m.Bottom = zone.Bottom * s;
    }
    VerifyPicture(control, picture, m, s, rows);
}

void VerifyComposed(const TBarcode& control, const TOutputOptions& o) {
    // An SVG file has no pixels of its own: the raster of its layout at a few pixels a module
    // reads as the file would at any size, without a picture of hundreds of megabytes at --scale 100.
    TOutputOptions raster = o;
    raster.Scale = std::min(o.Scale, 4);
    host::TBitmap composed;
    ComposePicture(control, raster, composed);
    VerifyFilePicture(control, composed, raster);
}

void VerifyPrinted(const TBarcode& control, double widthMM, double heightMM, int dpi) {
    const host::TBitmap& picture = control.Bitmap();
    const int sw = picture.Width(), ph = picture.Height();
    const long long dw = std::max(1LL, std::llround(widthMM * dpi / 25.4));
    const long long pdh = std::max(1LL, std::llround(heightMM * dpi / 25.4));
    // A matrix symbol is read without the caption under it: the rows of its modules.
    const int sh = SymbologyOf(control.BarcodeType()).TwoDimensional ? std::min(ph, control.Matrix().Height) : ph;
    const long long dh = std::max(1LL, pdh * sh / ph);
    // The quiet zone at the scale the rectangle gives the picture's modules.
    const TQuietZone zone = PictureQuietZone(control.Parts());
    const double kx = static_cast<double>(dw) / sw, ky = static_cast<double>(pdh) / ph;
    const TMargin m{static_cast<int>(std::ceil(zone.Left * kx)), static_cast<int>(std::ceil(zone.Right * kx)),
                    static_cast<int>(std::ceil(zone.Top * ky)), static_cast<int>(std::ceil(zone.Bottom * ky))};
    TScratch& s = Scratch();
    Reset(s, dw + m.Left + m.Right, dh + m.Top + m.Bottom, BackgroundGrey(control));
    s.Source.resize(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh));
    GreyRows(picture, sh, s.Source.data(), sw);
    // Each device pixel shows the picture's pixel under its centre, as the stretch draws it.
    s.Columns.resize(static_cast<std::size_t>(dw));
    for (long long x = 0; x < dw; ++x)
        s.Columns[static_cast<std::size_t>(x)] = static_cast<int>(std::min<long long>(sw - 1, (2 * x + 1) * sw / (2 * dw)));
    for (long long y = 0; y < dh; ++y) {
        const auto sy = static_cast<std::size_t>(std::min<long long>(sh - 1, (2 * y + 1) * ph / (2 * pdh)));
        const std::uint8_t* row = s.Source.data() + sy * static_cast<std::size_t>(sw);
        std::uint8_t* out = s.Pixels.data() + static_cast<std::size_t>(y + m.Top) * static_cast<std::size_t>(s.Width) +
                            static_cast<std::size_t>(m.Left);
        for (long long x = 0; x < dw; ++x)
            out[x] = row[s.Columns[static_cast<std::size_t>(x)]];
    }
    ReadAndCompare(control, s, std::min(kx, ky));
}

}  // namespace cli
