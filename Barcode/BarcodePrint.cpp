// Printing: the module bitmap stretched onto the page of the open print job, at a position and
// size in centimetres or inches, or at the size the control has on screen.
#include <cmath>
#include <cstdint>

#include "Barcode.h"
#include "host/gdi.h"
#include "host/printers.h"

namespace barcode {

namespace {

using host::HDC;

// The four resolution values of a device.
struct TDeviceMetrics {
    int HorzRes, HorzSize, VertRes, VertSize;
};

TDeviceMetrics ReadMetrics(HDC dc) {
    return {host::GetDeviceCaps(dc, host::HORZRES), host::GetDeviceCaps(dc, host::HORZSIZE),
            host::GetDeviceCaps(dc, host::VERTRES), host::GetDeviceCaps(dc, host::VERTSIZE)};
}

// Extended-precision division that fails like the floating-point unit does: a finite value by
// zero is a division by zero, zero by zero an invalid operation.
long double Divide(long double a, long double b) {
    if (b == 0.0L) {
        if (a == 0.0L || std::isnan(a))
            throw host::EInvalidOp("Invalid floating point operation");
        throw host::EZeroDivide("Floating point division by zero");
    }
    return a / b;
}

long double Ext(TPrintReal v) { return static_cast<long double>(v); }
TPrintReal Store(long double v) { return static_cast<TPrintReal>(v); }

// Device pixels per unit, horizontally and vertically; each step is computed in extended
// precision and stored in the print real type.
struct TScale {
    TPrintReal X, Y;
};

TScale ScaleFactors(const TDeviceMetrics& m, TUnitType unit) {
    TScale f;
    f.X = Store(Divide(m.HorzRes, m.HorzSize) * 10.0L);  // pixels per centimetre
    f.Y = Store(Divide(m.VertRes, m.VertSize) * 10.0L);
    if (unit == inch) {
        f.X = Store(Ext(f.X) * 2.54L);
        f.Y = Store(Ext(f.Y) * 2.54L);
    }
    return f;
}

// 32-bit integer arithmetic that wraps like the host's does, without undefined behaviour.
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(v); }

// The control's canvas lock, held while the picture is copied out.
class TCanvasLock {
public:
    explicit TCanvasLock(host::TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
    ~TCanvasLock() { FCanvas.Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    host::TCanvas& FCanvas;
};

// A zero-filled block from AllocMem, freed with FreeMem.
class TPrintBuffer {
public:
    explicit TPrintBuffer(std::size_t size) : FData(host::AllocMem(size)) {}
    ~TPrintBuffer() { host::FreeMem(FData); }
    TPrintBuffer(const TPrintBuffer&) = delete;
    TPrintBuffer& operator=(const TPrintBuffer&) = delete;
    void* Data() const { return FData; }

private:
    void* FData;
};

// A device context of the display, released again at the end of the scope.
class TDisplayContext {
public:
    explicit TDisplayContext(host::TControl& control) : FControl(control), FDC(control.GetDeviceContext()) {}
    ~TDisplayContext() { FControl.ReleaseDeviceContext(FDC); }
    TDisplayContext(const TDisplayContext&) = delete;
    TDisplayContext& operator=(const TDisplayContext&) = delete;
    HDC Handle() const { return FDC; }

private:
    host::TControl& FControl;
    HDC FDC;
};

}  // namespace

void TBarcode::BarcodeCustomPrint(TPrintReal left, TPrintReal top, TPrintReal width, TPrintReal height,
                                  TUnitType unit) {
    host::TPrinter* printer = host::Printer();
    if (!printer->Printing())
        return;
    const TScale f = ScaleFactors(ReadMetrics(printer->Handle()), unit);

    const std::int32_t x0 = host::Round(Ext(left) * Ext(f.X));
    const std::int32_t y0 = host::Round(Ext(top) * Ext(f.Y));
    const std::int32_t x1 = Wrap(std::int64_t{host::Round(Ext(width) * Ext(f.X) + x0)} + 1);
    const std::int32_t y1 = Wrap(std::int64_t{host::Round(Ext(height) * Ext(f.Y) + y0)} + 1);

    // Released in the reverse order: the pixels, the header, then the lock.
    TCanvasLock lock(Canvas());
    const host::TBitmap& picture = Picture();
    const host::HBITMAP bitmap = host::BitmapHandle(picture);
    host::DWORD headerSize = 0, imageSize = 0;
    host::GetDIBSizes(bitmap, headerSize, imageSize);
    TPrintBuffer header(headerSize);
    TPrintBuffer bits(imageSize);
    host::GetDIB(bitmap, nullptr, header.Data(), bits.Data());
    host::StretchDIBits(printer->Canvas().Handle(), x0, y0, Wrap(std::int64_t{x1} - x0 + 1),
                        Wrap(std::int64_t{y1} - y0 + 1), 0, 0, picture.Width(), picture.Height(), bits.Data(),
                        static_cast<const host::BITMAPINFO*>(header.Data()), host::DIB_RGB_COLORS, host::SRCCOPY);
}

void TBarcode::BarcodePrint(TPrintReal left, TPrintReal top, TUnitType unit) {
    TDeviceMetrics display;
    {
        TDisplayContext dc(*this);
        display = ReadMetrics(dc.Handle());
    }
    const TScale f = ScaleFactors(display, unit);
    const TPrintReal w = Store(Divide(Width(), Ext(f.X)));
    const TPrintReal h = Store(Divide(Height(), Ext(f.Y)));
    BarcodeCustomPrint(left, top, w, h, unit);
}

}  // namespace barcode
