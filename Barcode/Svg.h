// The control's picture as an SVG document: the same picture as the module bitmap, drawn as one
// rectangle per bar and the caption as text in the caption font.
#pragma once

#include "Barcode.h"

namespace barcode {

struct TSvgOptions {
    int Scale = 1;                       // the document's width and height: the picture's pixels times this
    int QuietLeft = 0, QuietRight = 0;   // background columns added outside the picture
    int QuietTop = 0, QuietBottom = 0;   // background rows added above and below it
    double ModuleMM = 0;                // > 0: the width and height in millimetres, this a pixel
};

// The picture as the last rendering left it (its own width and height), from the module string,
// the caption layout and the colours and font of the control.
String BarcodeSvg(const TBarcode& control, const TSvgOptions& options);

}  // namespace barcode
