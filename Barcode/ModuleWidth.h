// The rule for a module width that a device cannot hold in whole pixels: the nearest whole
// number of pixels, at least one, with a note of the width that gives. Printing by module width
// (the command line, the Qt widget) goes through it, so every output rounds the same way.
#pragma once

#include "host/system.h"

namespace barcode {
class TBarcode;
}

namespace barcode {

struct TModuleWidth {
    int Pixels = 1;       // whole device pixels a module
    double Width = 0;     // the width those pixels give, in the unit asked in
    bool Exact = true;    // the width asked is a whole number of pixels (to a thousandth)
    host::String Note;    // when not exact: what was asked, and the width it gives
};

// `width` in a unit of which the device has `pixelsPerUnit` pixels; `unit` names it in the note
// ("mm"). Pixels is 0 and Note says why for a width or resolution that is not a positive number.
TModuleWidth WholeModuleWidth(double width, double pixelsPerUnit, const char* unit);

// The height of the symbol of `control` at `module` (in any unit) a module when no height is
// given, in that unit. A linear symbol: its symbology's nominal bar height (where it sets none, 15 %
// of the picture's width, and at least 6.35 mm, `unitMM` millimetres a unit) and a bearer box's
// bars above and below it, and with the
// caption the nominal digits below them (where the symbology has none, the rows the caption
// takes in the picture at one pixel a module). A matrix symbol: its picture's rows, which are
// its modules and the caption's rows.
double NominalHeight(const TBarcode& control, double module, double unitMM);

}  // namespace barcode
