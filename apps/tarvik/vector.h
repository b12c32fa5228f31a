// A symbol drawn on a printer's page as shapes and text instead of as its picture: the bars as
// rectangles at exact positions, the caption as text of the PDF, so that the page is as sharp at
// any resolution as the device that prints it.
#pragma once

#include "Barcode.h"
#include "host/printers.h"

namespace cli {

// Draws the symbol of `control` on the page of `printer`'s open job so that its picture fills
// the rectangle of `widthMM` x `heightMM` millimetres whose top-left corner is `leftMM`, `topMM`
// from the page's: each pixel of the control's picture becomes a cell of the rectangle, as
// BarcodeCustomPrint stretches the picture over it. The picture's background is filled first,
// each run of dark modules of a row is one rectangle (grown down over the rows where it stays the
// same), and the caption's texts are drawn where the picture has them, each on its cell in the
// background colour (TPrinter::DrawText: real text, or the built-in face's pixels as shapes when
// the font's family is not installed). EPrinter outside a job; an empty picture draws nothing.
void DrawSymbol(host::TPrinter& printer, barcode::TBarcode& control, double leftMM, double topMM, double widthMM,
                double heightMM);

}  // namespace cli
