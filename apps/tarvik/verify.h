// --verify: each symbol read back from the picture it is written from, before the file gets its
// name or the label its place on the page. The reader (libtarvik-reader, ZXing-C++) is a module
// of its own, loaded when a command asks for it: a program that does not verify never loads it.
#pragma once

#include "Barcode.h"
#include "cli.h"
#include "output.h"

namespace cli {

// The help text of --verify, for the commands that take it.
extern const char* const VerifyHelp;

// Whether the command asks for --verify.
bool VerifyAsked(const TArgs& args);

// Loads the reader; host::Exception naming the library that is missing or cannot be loaded
// (exit 1). Called before anything is written, so that a run without its reader writes nothing.
void RequireReader();

// The quiet zone the reader gets around a picture, in pixels: none where the picture has its own.
struct TMargin {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};

// Reads the control's symbol back from `picture` with `margin` added around it in the background
// colour, and compares it with what the control encoded (barcode::ScannedText, with its add-on
// when the reader sees one); the picture shows a module in `pixelsPerModule` pixels, and only its
// first `rows` rows are read (all when negative). host::Exception when it does not read, or reads
// as something else.
void VerifyPicture(const barcode::TBarcode& control, const host::TBitmap& picture, const TMargin& margin,
                   double pixelsPerModule, int rows = -1);

// A file's picture, `picture` (BMP, PNG: the very pixels written), with the symbology's quiet zone
// at the file's scale unless the file has its own.
void VerifyFilePicture(const barcode::TBarcode& control, const host::TBitmap& picture, const TOutputOptions& o);
// An SVG file: the raster the same layout gives (ComposePicture, at no more than 4 pixels a
// module), read as VerifyFilePicture does.
void VerifyComposed(const barcode::TBarcode& control, const TOutputOptions& o);

// The same for the control's picture as printing stretches it over a rectangle of `widthMM` x
// `heightMM` on a device of `dpi` pixels an inch, with the symbology's quiet zone at that scale.
void VerifyPrinted(const barcode::TBarcode& control, double widthMM, double heightMM, int dpi);

}  // namespace cli
