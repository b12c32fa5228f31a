// How a scanner sees the colours of a symbol: its symbol contrast and the grade ISO/IEC 15416
// gives it. Scanners of linear symbols read by red light (about 660 nm, a laser or red LEDs), in
// which a colour reflects what its red part does: red bars on white reflect as the white does and
// cannot be seen, blue or black bars on white are seen best.
#pragma once

#include "host/graphics.h"

namespace barcode {

// The symbol contrast SC = Rmax - Rmin of the reflectances of the bars and the background, in
// percent (0 to 100), each reflectance taken as the red channel of its colour (0 to 255 as 0 to
// 100 %). A system colour counts as the colour it stands for.
double SymbolContrast(host::TColor bar, host::TColor background);

// ISO/IEC 15416's grades of symbol contrast: A from 70 %, B from 55 %, C from 40 %, D from 20 %,
// and F below: a symbol graded F is not readable.
inline constexpr double ReadableSymbolContrast = 20;
char SymbolContrastGrade(double contrast);

}  // namespace barcode
