#include "ModuleWidth.h"

#include <algorithm>
#include <cmath>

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

}  // namespace barcode
