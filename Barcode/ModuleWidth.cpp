#include "ModuleWidth.h"

#include <algorithm>
#include <cmath>

#include "Barcode.h"
#include "Render.h"
#include "Symbology.h"
#include "host/text.h"

namespace barcode {

TModuleWidth WholeModuleWidth(double width, double pixelsPerUnit, const char* unit) {
    TModuleWidth m;
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(pixelsPerUnit) || !(pixelsPerUnit > 0)) {
        m.Pixels = 0;
        m.Exact = false;
        m.Note = "a module width must be a positive number";
        return m;
    }
    const double pixels = width * pixelsPerUnit;
    // Past any device's page: refused as not a width a device holds.
    if (pixels > 1e6) {
        m.Pixels = 0;
        m.Exact = false;
        m.Note = host::Format("a module of %g %s is %.0f device pixels wide: no page holds that", width, unit, pixels);
        return m;
    }
    m.Pixels = std::max(1, static_cast<int>(std::lround(pixels)));
    m.Width = m.Pixels / pixelsPerUnit;
    m.Exact = std::fabs(pixels - m.Pixels) <= 1e-3 * pixels;
    if (!m.Exact)
        m.Note = host::Format("a module of %g %s is %.3g device pixels; made %d pixel%s wide, %.4g %s", width, unit, pixels,
                              m.Pixels, m.Pixels == 1 ? "" : "s", m.Width, unit);
    return m;
}

double NominalHeight(const TBarcode& control, double module, double unitMM) {
    const TSymbology& s = SymbologyOf(control.BarcodeType());
    const host::TBitmap& picture = control.Bitmap();
    if (s.TwoDimensional)
        return picture.Height() * module;
    // Where the symbology sets no height: what the linear symbologies' standards recommend.
    constexpr double WidthShare = 0.15, LeastMM = 6.35;
    // A bearer box's bars above and below the symbol come on top of the bars' own height.
    const double bars =
        (s.NominalBars > 0 ? s.NominalBars * module : std::max(WidthShare * picture.Width() * module, LeastMM / unitMM)) +
        2 * s.Bearer * module;
    if (!control.BarCaption())
        return bars;
    if (s.NominalCaption > 0)
        return bars + s.NominalCaption * module;
    const int text = host::text::GetFace(*control.Font())->TextHeight();
    return bars + (CaptionPictureHeight(text) - 1) * module;
}

}  // namespace barcode
