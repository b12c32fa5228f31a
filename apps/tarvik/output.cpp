/*
 * Turns the picture of a rendered barcode control into the bytes of a file and sends them to a
 * path or to standard output. OutputOptions settles the format, scale and resolution from the
 * command line, and RenderFile follows them either to SVG text or through ComposePicture to a
 * raster that is then encoded. Both routes pass the size bound in OutputSize, and a read-back that
 * was asked for runs before the bytes are made. The control must have been rendered before, since
 * its bitmap is the source of the size and the pixels. WriteOutput comes last and knows nothing of
 * formats.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Svg.h"
#include "cli.h"
#include "host/files.h"
#include "host/limits.h"
#include "host/picture.h"
#include "verify.h"
#include "printing.h"

namespace cli {

using namespace barcode;

const char* KnownFormats() { return "bmp, png, svg"; }

// The names double as the extensions that FormatFromName matches, so changing one changes which
// file names are accepted.
const char* FormatName(TFormat f) {
    switch (f) {
    case TFormat::Png: return "png";
    case TFormat::Svg: return "svg";
    default: return "bmp";
    }
}

// Only a dot after the last slash starts an extension: "a.b/c.PNG" gives Png, while "a.b/c" gives
// nullopt. A text with neither dot nor slash, such as "svg", is compared whole.
std::optional<TFormat> FormatFromName(const String& pathOrFormat) {
    String ext = pathOrFormat;
    const auto slash = ext.rfind('/');
    const auto dot = ext.rfind('.');
    if (dot != String::npos && (slash == String::npos || dot > slash))
        ext = ext.substr(dot + 1);
    else if (slash != String::npos || pathOrFormat.find('.') != String::npos)
        return std::nullopt;
    for (TFormat f : {TFormat::Bmp, TFormat::Png, TFormat::Svg})
        if (host::SameText(ext, FormatName(f)))
            return f;
    return std::nullopt;
}

// The format is settled first because the rules for --dpi and --module below depend on it.
TOutputOptions OutputOptions(const TArgs& args, const String& path) {
    TOutputOptions o;
    if (args.Has("--format")) {
        const String& f = args.Option("--format");
        // A value with a dot is refused before the lookup, which would otherwise take "x.png" for
        // png.
        auto format = f.find('.') == String::npos ? FormatFromName(f) : std::nullopt;
        if (!format)
            throw TUsageError("--format: unknown format '" + f + "' (one of " + KnownFormats() + ")");
        o.Format = *format;
    } else {
        // Looking at the base name alone keeps a dot in a directory from counting: "v1.2/code" has
        // no extension and stays BMP. A leading dot is no extension either, so ".png" is BMP too,
        // but "code." has an empty one and is refused.
        const auto slash = path.rfind('/');
        const String base = slash == String::npos ? path : path.substr(slash + 1);
        const auto dot = base.rfind('.');
        if (dot != String::npos && dot > 0) {
            auto format = FormatFromName(base);
            if (!format)
                throw TUsageError("cannot tell the format of '" + path + "' from its extension (known: " + KnownFormats() +
                                  "; or give --format)");
            o.Format = *format;
        }
    }
    if (args.Has("--scale"))
        o.Scale = ParseInt("--scale", args.Option("--scale"), 1, MaxScale);
    o.QuietZone = args.Has("--quiet-zone");
    o.Verify = VerifyAsked(args);
    if (args.Has("--dpi"))
        o.Dpi = ParseInt("--dpi", args.Option("--dpi"), 1, MaxDpi);
    const std::optional<double> module = ModuleOption(args);
    // Without --module the resolution is only recorded in a BMP or PNG file and changes no pixels.
    if (!module) {
        if (o.Dpi != 0 && o.Format == TFormat::Svg)
            throw TUsageError(
                "--dpi: an SVG file records no resolution; give --module LENGTH for its size in millimetres");
        return o;
    }
    if (args.Has("--scale"))
        throw TUsageError("--module and --scale both give the pixels of a module: give one of them");
    if (o.Dpi == 0 && o.Format != TFormat::Svg)
        throw TUsageError(String("--module: a ") + (o.Format == TFormat::Png ? "PNG" : "BMP") +
                          " file has whole pixels a module: give --dpi N, the resolution it is printed at");
    o.ModuleMM = *module;
    // At 300 dpi 0.33 mm is 3.9 pixels, so the module becomes 4 pixels and ModuleMM 0.339. An SVG
    // without --dpi skips this and keeps the width exactly as asked.
    if (o.Dpi != 0) {
        const TModuleSize m = SnapModule(args, *module, o.Dpi);
        // The bound holds for an SVG with --dpi as well: 5 mm at 600 dpi is 118 pixels and is
        // refused.
        if (m.Pixels > MaxScale)
            throw TUsageError(host::Format("--module: %s is %d pixels at %d dpi, more than the %d a module can be",
                                           args.Option("--module").c_str(), m.Pixels, o.Dpi, MaxScale));
        o.ModuleMM = m.Width;
        o.ModuleNote = m.Note;
        // An SVG keeps Scale at 1, because ModuleMM alone carries its size.
        if (o.Format != TFormat::Svg)
            o.Scale = m.Pixels;
    }
    return o;
}

// Built on the first call and kept for the life of the program, so callers may hold on to the
// reference.
const std::vector<TOptionInfo>& OutputOptionList() {
    static const std::vector<TOptionInfo> options = {
        {"--format", true, "bmp, png or svg: the file's format (default: from the extension of -o; BMP without one)"},
        {"--scale", true, "N: whole pixels per module, 1 to 100; the height is scaled too (default 1: the picture's own size)"},
        {"--quiet-zone", false,
         "add the symbology's quiet zone in the background colour outside the control's picture: Interleaved 2 of 5 and "
         "Code 39 10 modules each side, EAN-13 11 left and 7 right, EAN-8 7 each side (added to the caption's margin when "
         "there is one)"},
        {"--verify", false, VerifyHelp},
        {"--module", true,
         "LENGTH: the width of a module (the X dimension), such as 0.33mm (a bare number is in --unit): the picture "
         "in the symbology's nominal proportions unless --height gives its rows; a BMP or PNG file has the nearest whole "
         "number of pixels a module at --dpi, which it needs (with a note of the width that gives), an SVG file its size "
         "in millimetres. Not with --scale"},
        {"--unit", true, "cm (the default), mm or inch: the unit of a --module given without one"},
        {"--dpi", true,
         "N: the resolution the file is printed at, recorded in a BMP or PNG file; with --module the pixels of a "
         "module are the nearest whole number at it"},
    };
    return options;
}

TQuietZone QuietZoneOf(const TBarcode& control) { return PictureQuietZone(control.Parts()); }

// Computed in long long so that the product cannot overflow before the bound is checked. A picture
// 95 pixels wide with a zone of 11 and 7 at scale 4 is (95 + 18) * 4 = 452 wide.
TPictureSize OutputSize(const TBarcode& control, const TOutputOptions& o) {
    const TQuietZone zone = o.QuietZone ? QuietZoneOf(control) : TQuietZone{};
    const long long w = (static_cast<long long>(control.Bitmap().Width()) + zone.Left + zone.Right) * o.Scale;
    const long long h = (static_cast<long long>(control.Bitmap().Height()) + zone.Top + zone.Bottom) * o.Scale;
    if (!host::PictureSizeAllowed(w, h))
        throw TUsageError(host::Format("the picture would be %lld x %lld pixels, past the bound of %d pixels a side and %lld in all",
                                       w, h, host::MaxPictureSide, static_cast<long long>(host::MaxPicturePixels)));
    return {static_cast<int>(w), static_cast<int>(h)};
}

// Sizes `out` itself, then fills it in two passes that together write every pixel: first the
// background rows above and below, then the picture's rows with their left and right zones.
void ComposePicture(const TBarcode& control, const TOutputOptions& o, host::TBitmap& out) {
    const TPictureSize size = OutputSize(control, o);
    const TQuietZone zone = o.QuietZone ? QuietZoneOf(control) : TQuietZone{};
    const host::TBitmap& in = control.Bitmap();
    out.SetSize(size.Width, size.Height);
    const auto bg = static_cast<std::uint32_t>(host::ColorToRGB(control.BackgroundColor()));
    // Bits 16 to 23 of the colour go first: 0x123456 is stored as the bytes 12, 34, 56, in the
    // order the three bytes of a pixel have in a row.
    const std::uint8_t fill[3] = {static_cast<std::uint8_t>(bg >> 16), static_cast<std::uint8_t>(bg >> 8), static_cast<std::uint8_t>(bg)};
    const int s = o.Scale;
    // Widths in bytes, at three bytes a pixel: a zone of 11 modules at scale 4 is 11 * 4 * 3 =
    // 132.
    const auto left = static_cast<std::size_t>(zone.Left) * static_cast<std::size_t>(s) * 3;
    const auto right = static_cast<std::size_t>(zone.Right) * static_cast<std::size_t>(s) * 3;
    const int top = zone.Top * s;
    // The rows above and below the picture (a matrix symbol's quiet zone) are background.
    for (int y = 0; y < size.Height; ++y)
        if (y < top || y >= top + in.Height() * s) {
            std::uint8_t* p = out.ScanLine(y);
            for (int x = 0; x < size.Width; ++x, p += 3)
                std::memcpy(p, fill, 3);
        }
    // Each source row is widened once into the first of its `s` output rows, and the others are
    // copies of that row.
    for (int y = 0; y < in.Height(); ++y) {
        std::uint8_t* row = out.ScanLine(top + y * s);
        std::uint8_t* p = row;
        for (std::size_t i = 0; i < left; i += 3, p += 3)
            std::memcpy(p, fill, 3);
        const std::uint8_t* src = in.ScanLine(y);
        for (int x = 0; x < in.Width(); ++x, src += 3)
            for (int k = 0; k < s; ++k, p += 3)
                std::memcpy(p, src, 3);
        for (std::size_t i = 0; i < right; i += 3, p += 3)
            std::memcpy(p, fill, 3);
        // Counts just the pixels written, which is the output width times 3, so padding at the end
        // of a row is left out of the copy.
        const auto bytes = static_cast<std::size_t>(p - row);
        for (int k = 1; k < s; ++k)
            std::memcpy(out.ScanLine(top + y * s + k), row, bytes);
    }
}

// Checks the scale again because the options need not have come from OutputOptions.
std::vector<std::uint8_t> RenderFile(const TBarcode& control, const TOutputOptions& o) {
    if (o.Scale < 1 || o.Scale > MaxScale)
        throw TUsageError(host::Format("--scale: %d is out of range (1 to %d)", o.Scale, MaxScale));
    std::vector<std::uint8_t> bytes;
    if (o.Format == TFormat::Svg) {
        // Called for its exception alone, so an SVG is held to the same size bound as a raster.
        OutputSize(control, o);
        const TQuietZone zone = o.QuietZone ? QuietZoneOf(control) : TQuietZone{};
        if (o.Verify)
            VerifyComposed(control, o);
        const String svg = BarcodeSvg(control, {o.Scale, zone.Left, zone.Right, zone.Top, zone.Bottom, o.ModuleMM});
        bytes.assign(svg.begin(), svg.end());
        return bytes;
    }
    // With nothing to add or enlarge, the control's own bitmap is encoded without a copy.
    // OutputSize is then called directly, as ComposePicture would have done it.
    const bool plain = o.Scale == 1 && !o.QuietZone;
    host::TBitmap composed;
    if (plain)
        OutputSize(control, o);
    else
        ComposePicture(control, o, composed);
    // `composed` is declared outside the branch because this reference has to stay valid until the
    // bytes are made.
    const host::TBitmap& picture = plain ? control.Bitmap() : composed;
    if (o.Verify)
        VerifyFilePicture(control, picture, o);
    // Pixels a metre, as both formats record the resolution.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(o.Dpi / 0.0254));
    // Dpi 0 means that none was given, and the encoder is then called without a resolution.
    if (o.Format == TFormat::Png)
        return o.Dpi != 0 ? host::EncodePNG(picture, perMetre) : host::EncodePNG(picture);
    picture.SaveToStream(bytes);
    // Patches the finished BMP in place, low byte first: 300 dpi is 11811 pixels a metre, 0x2E23,
    // written as 23 2E 00 00 at offsets 38 and 42. Without --dpi the bytes stay as the bitmap
    // saved them.
    if (o.Dpi != 0) {
        // biXPelsPerMeter and biYPelsPerMeter of the info header after the 14-byte file header.
        for (const std::size_t at : {std::size_t{14 + 24}, std::size_t{14 + 28}})
            for (int i = 0; i < 4; ++i)
                bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(perMetre >> (8 * i));
    }
    return bytes;
}

namespace {

// write may take fewer bytes than offered, as a pipe often does, so the loop goes on from where it
// stopped. No bytes at all counts as success.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // A signal came before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

// Standard output is written at once even when a group is given, so those bytes do not wait for
// the group's Commit and cannot be taken back.
void WriteOutput(const String& path, const std::vector<std::uint8_t>& bytes, host::TReplacingGroup* group) {
    if (path == "-") {
        if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()))
            throw host::EWriteError("cannot write to standard output: " + String(std::strerror(errno)));
        return;
    }
    if (group != nullptr)
        group->Add(path, bytes.data(), bytes.size());
    else
        host::ReplaceFile(path, bytes);
}

}  // namespace cli
