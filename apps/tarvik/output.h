// The files the command line writes: the control's picture as BMP (exactly SaveBarcode's file),
// PNG (the same pixels) or SVG (the same picture drawn as rectangles and text), scaled by whole
// pixels per module and with the symbology's quiet zone when asked, written atomically or to
// standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Barcode.h"
#include "cli.h"

namespace cli {

using host::String;

enum class TFormat { Bmp, Png, Svg };

struct TOutputOptions {
    TFormat Format = TFormat::Bmp;
    int Scale = 1;           // whole pixels per module, 1 to MaxScale; the height is scaled too
    bool QuietZone = false;  // the symbology's quiet zone, outside the control's picture
    bool Verify = false;     // the symbol read back from the picture before the file is made (verify.h)
    int Dpi = 0;             // the resolution the file records (BMP, PNG); 0: none given
    double ModuleMM = 0;     // --module: the width of a module in millimetres; 0: none given
    String ModuleNote;       // when the module was made whole pixels: the width that gives
};

inline constexpr int MaxScale = 100;
inline constexpr int MaxDpi = 100000;

// The format of a file name by its extension (.bmp, .png, .svg, any case) or of a --format value
// (bmp, png, svg); nullopt for anything else.
std::optional<TFormat> FormatFromName(const String& pathOrFormat);
// "bmp, png, svg": for messages.
const char* KnownFormats();
const char* FormatName(TFormat f);

// The quiet zone of the control's picture, in modules (barcode::PictureQuietZone).
barcode::TQuietZone QuietZoneOf(const barcode::TBarcode& control);

// The size in pixels of the file's picture: the control's picture, plus the quiet zone, times
// the scale. TUsageError naming the sizes when it is past the picture size bound.
struct TPictureSize {
    int Width = 0, Height = 0;
};
TPictureSize OutputSize(const barcode::TBarcode& control, const TOutputOptions& o);

// The options of a file written to `path` from --format, --scale, --quiet-zone, --dpi and
// --module: the format is --format's when given, else the extension's (BMP for a name without
// one, and for "-"). --module makes the scale the module's whole pixels at --dpi, which a BMP or
// PNG file needs; an SVG file takes it as its size in millimetres. TUsageError for an unknown
// format or extension, naming the known ones, and for --module beside --scale or without --dpi.
TOutputOptions OutputOptions(const TArgs& args, const String& path);
// The command options that OutputOptions reads, for a command's option list.
const std::vector<TOptionInfo>& OutputOptionList();

// The bytes of the file of the control's picture as the last rendering left it.
std::vector<std::uint8_t> RenderFile(const barcode::TBarcode& control, const TOutputOptions& o);

// The raster the file holds: the control's picture with the quiet zone in the background colour
// around it, each pixel made Scale x Scale.
void ComposePicture(const barcode::TBarcode& control, const TOutputOptions& o, host::TBitmap& out);

// Writes a file through the host's file writer (the old file or the new one, complete; a device,
// FIFO or directory is refused); "-" is standard output. host::EStreamError "cannot write PATH:
// REASON" with the system's reason on failure. With `group`, a file is written and left in the
// group to be put in place with the others (the group's Commit tells its failures then).
void WriteOutput(const String& path, const std::vector<std::uint8_t>& bytes, host::TReplacingGroup* group = nullptr);

}  // namespace cli
