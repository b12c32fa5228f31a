// Helpers of the printing suites: a printer whose device a test describes and whose page records
// what reaches it, a counting allocator that can be told to fail, and page pictures read back
// from pdftoppm.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/controls.h"
#include "host/gdi.h"
#include "host/printers.h"
#include "host/system.h"
#include "support.h"

namespace print_support {

// One stretched picture that reached the page: where it went and its pixels, top row first.
struct TStretch {
    host::TRect Dst;
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;  // Width * 3 bytes per row, blue, green, red
};

// A device context with the capabilities a test sets, recording what is drawn on it.
class TRecordingDC : public host::TDeviceContext {
public:
    std::map<int, int> Caps;
    std::vector<TStretch> Stretches;
    int Fills = 0, Glyphs = 0;
    std::function<void()> OnStretch;  // runs while a picture is being drawn

    void SetResolution(int horzRes, int horzSize, int vertRes, int vertSize) {
        Caps[host::HORZRES] = horzRes;
        Caps[host::HORZSIZE] = horzSize;
        Caps[host::VERTRES] = vertRes;
        Caps[host::VERTSIZE] = vertSize;
    }
    int GetDeviceCaps(int index) const override {
        auto it = Caps.find(index);
        return it == Caps.end() ? 0 : it->second;
    }
    void FillRect(const host::TRect&, host::TColor) override { ++Fills; }
    void DrawCoverage(int, int, const host::TCoverage&, host::TColor) override { ++Glyphs; }
    void StretchImage(const host::TRect& dst, const host::TImageView& src) override {
        if (OnStretch)
            OnStretch();
        TStretch s{dst, src.Width, src.Height, {}};
        for (int y = 0; y < src.Height; ++y)
            s.Pixels.insert(s.Pixels.end(), src.Row(y), src.Row(y) + src.Width * 3);
        Stretches.push_back(std::move(s));
    }
    host::TRect ClipRect() const override {
        return host::Rect(0, 0, GetDeviceCaps(host::HORZRES), GetDeviceCaps(host::VERTRES));
    }
};

// A printer whose page is a TRecordingDC: jobs open and close without any output.
class TTestPrinter : public host::TPrinter {
public:
    TRecordingDC DC;

protected:
    host::HDC GetHandle() override { return &DC; }
    void DoBeginDoc() override {}
    void DoNewPage() override {}
    void DoEndDoc() override {}
    void DoAbort() override {}
    std::vector<host::String> DoListQueues() override { return {}; }
};

// Installs a printer for the lifetime of the object.
class TPrinterScope {
public:
    explicit TPrinterScope(host::TPrinter* printer) : FPrevious(host::SetPrinter(printer)) {}
    ~TPrinterScope() { host::SetPrinter(FPrevious); }
    TPrinterScope(const TPrinterScope&) = delete;
    TPrinterScope& operator=(const TPrinterScope&) = delete;

private:
    host::TPrinter* FPrevious;
};

// The allocator behind AllocMem and FreeMem, counting blocks; FailAt = n makes the n-th request
// (from 1) fail, 0 lets every one succeed.
class TCountingMemory {
public:
    static inline int Requests = 0, Allocated = 0, Freed = 0, FailAt = 0;
    static inline std::vector<std::size_t> Sizes;

    TCountingMemory() : FPrevious(host::GetMemoryManager()) {
        Requests = Allocated = Freed = FailAt = 0;
        Sizes.clear();
        host::SetMemoryManager({&Get, &Free});
    }
    ~TCountingMemory() { host::SetMemoryManager(FPrevious); }
    TCountingMemory(const TCountingMemory&) = delete;
    TCountingMemory& operator=(const TCountingMemory&) = delete;

private:
    static void* Get(std::size_t size) {
        ++Requests;
        Sizes.push_back(size);
        if (Requests == FailAt)
            return nullptr;
        ++Allocated;
        return std::malloc(size);
    }
    static void Free(void* p) {
        ++Freed;
        std::free(p);
    }
    host::TMemoryManager FPrevious;
};

// The screen's metrics for the lifetime of the object.
class TScreenScope {
public:
    TScreenScope(int width, int height, int widthMM, int heightMM)
        : FWidth(host::Screen().Width()), FHeight(host::Screen().Height()), FWidthMM(host::Screen().WidthMM()),
          FHeightMM(host::Screen().HeightMM()) {
        host::Screen().SetMetrics(width, height, widthMM, heightMM);
    }
    ~TScreenScope() { host::Screen().SetMetrics(FWidth, FHeight, FWidthMM, FHeightMM); }
    TScreenScope(const TScreenScope&) = delete;
    TScreenScope& operator=(const TScreenScope&) = delete;

private:
    int FWidth, FHeight, FWidthMM, FHeightMM;
};

// An 8-bit grey picture read from a PGM file (what `pdftoppm -gray` writes).
struct TGrey {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
    std::uint8_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

inline TGrey ReadPgm(const std::string& path) {
    auto data = testing_support::ReadFile(path);
    TGrey g;
    std::size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (std::isspace(data[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos]))
            t += static_cast<char>(data[pos++]);
        return t;
    };
    if (token() != "P5")
        return g;
    g.Width = std::stoi(token());
    g.Height = std::stoi(token());
    int maxValue = std::stoi(token());
    ++pos;  // the single white space before the pixels
    std::size_t n = static_cast<std::size_t>(g.Width) * g.Height;
    if (maxValue != 255 || data.size() < pos + n)
        return TGrey{};
    g.Pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return g;
}

// Renders page `page` of a PDF at 600 dpi: "<stem>.png" (colour) or "<stem>.pgm" (grey) beside
// `stem`; returns the picture's path, or "" when pdftoppm failed.
inline std::string RenderPage(const std::string& pdf, const std::string& stem, bool grey, int page = 1) {
    using testing_support::Quote;
    std::string p = std::to_string(page);
    auto r = testing_support::Run("pdftoppm -r 600 -f " + p + " -l " + p + " -singlefile " + (grey ? "-gray " : "-png ") +
                                      Quote(pdf) + " " + Quote(stem),
                                  true);
    if (r.Status != 0) {
        ADD_FAILURE() << "pdftoppm failed on " << pdf << ": " << r.Out;
        return "";
    }
    return stem + (grey ? ".pgm" : ".png");
}

// What ZXingReader reads from a whole page: the text of the first symbol, or "". Downscaled
// detection is off: on pictures of page size it finds nothing or stops on an assertion of its
// own, while the page at full size reads.
inline std::string ZxingPage(const std::string& picture, const std::string& format) {
    return testing_support::Zxing(picture, format, "-noscale");
}

// The smallest rectangle holding every pixel darker than `threshold`; empty when there is none.
inline host::TRect DarkBounds(const TGrey& g, int threshold = 128) {
    host::TRect r{g.Width, g.Height, 0, 0};
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
            if (g.At(x, y) < threshold) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r.Empty() ? host::TRect{} : r;
}

}  // namespace print_support
