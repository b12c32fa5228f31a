// Forms in X11 windows, with Xlib: top-level windows that show the host's 24-bit surfaces.
#include "host/modules/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace xwindow {

using host::modules::IDisplay;
using host::modules::IWindow;
using host::modules::TWindowEvent;

namespace {

void CopyError(char* error, std::size_t size, const char* text) {
    if (error != nullptr && size > 0)
        std::snprintf(error, size, "%s", text);
}

// Protocol errors of a request are reported to this handler; the default one would end the
// program. The windows here make only requests that cannot fail on a working display, so an
// error is noted and otherwise ignored.
int gLastError = 0;
int NoteError(Display*, XErrorEvent* e) {
    gLastError = e->error_code;
    return 0;
}

// Where the bits of one colour channel go in a pixel of the visual.
struct TChannel {
    int Shift = 0, Bits = 8;
    explicit TChannel(unsigned long mask) {
        if (mask == 0)
            return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++Shift;
        }
        Bits = 0;
        while (mask & 1) {
            mask >>= 1;
            ++Bits;
        }
    }
    unsigned long Place(std::uint8_t v) const {
        unsigned long x = Bits >= 8 ? static_cast<unsigned long>(v) << (Bits - 8) : static_cast<unsigned long>(v) >> (8 - Bits);
        return x << Shift;
    }
};

class TDisplay;

class TWindow final : public IWindow {
public:
    TWindow(TDisplay& display, Window id, int width, int height) : FWidth(width), FHeight(height), FDisplay(display), FId(id) {}
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    unsigned long Id() const noexcept override { return FId; }
    void SetTitle(const char* title) noexcept override;
    void SetBounds(int left, int top, int width, int height) noexcept override;
    bool Map(int timeoutMs) noexcept override;
    void Put(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int x, int y, int w, int h) noexcept override;

    int FWidth, FHeight;  // as last told by the server or asked for by the program

private:
    TDisplay& FDisplay;
    Window FId;
    GC FGC = nullptr;
    std::vector<std::uint8_t> FBuffer;
};

class TDisplay final : public IDisplay {
public:
    explicit TDisplay(::Display* dpy)
        : FDpy(dpy), FScreen(DefaultScreen(dpy)), FVisual(DefaultVisual(dpy, FScreen)), FDepth(DefaultDepth(dpy, FScreen)),
          FRed(FVisual->red_mask), FGreen(FVisual->green_mask), FBlue(FVisual->blue_mask) {
        FDeleteWindow = XInternAtom(FDpy, "WM_DELETE_WINDOW", False);
        FProtocols = XInternAtom(FDpy, "WM_PROTOCOLS", False);
        FNetWmName = XInternAtom(FDpy, "_NET_WM_NAME", False);
        FUtf8 = XInternAtom(FDpy, "UTF8_STRING", False);
    }
    ~TDisplay() override { XCloseDisplay(FDpy); }
    TDisplay(const TDisplay&) = delete;
    TDisplay& operator=(const TDisplay&) = delete;

    void Metrics(int& width, int& height, int& widthMM, int& heightMM) const noexcept override {
        width = DisplayWidth(FDpy, FScreen);
        height = DisplayHeight(FDpy, FScreen);
        widthMM = DisplayWidthMM(FDpy, FScreen);
        heightMM = DisplayHeightMM(FDpy, FScreen);
    }

    IWindow* CreateWindow(int left, int top, int width, int height, const char* title, char* error,
                          std::size_t errorSize) noexcept override {
        if (FVisual->c_class != TrueColor) {
            CopyError(error, errorSize, "the display's default visual is not a true-colour visual");
            return nullptr;
        }
        if (width < 1) width = 1;
        if (height < 1) height = 1;
        XSetWindowAttributes attrs{};
        attrs.background_pixmap = None;  // the form paints every pixel itself
        attrs.event_mask = ExposureMask | StructureNotifyMask;
        attrs.bit_gravity = NorthWestGravity;
        Window w = XCreateWindow(FDpy, RootWindow(FDpy, FScreen), left, top, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, FDepth, InputOutput, FVisual,
                                 CWBackPixmap | CWEventMask | CWBitGravity, &attrs);
        if (w == 0) {
            CopyError(error, errorSize, "the X server made no window");
            return nullptr;
        }
        XSetWMProtocols(FDpy, w, &FDeleteWindow, 1);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = left;
        hints.y = top;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(FDpy, w, &hints);
        XClassHint cls{const_cast<char*>("tarvik"), const_cast<char*>("Tarvik")};
        XSetClassHint(FDpy, w, &cls);
        auto* window = new (std::nothrow) TWindow(*this, w, width, height);
        if (window == nullptr) {
            XDestroyWindow(FDpy, w);
            CopyError(error, errorSize, "out of memory");
            return nullptr;
        }
        try {
            FWindows[w] = window;
        } catch (const std::bad_alloc&) {
            delete window;  // destroys the X window too
            CopyError(error, errorSize, "out of memory");
            return nullptr;
        }
        window->SetTitle(title);
        return window;
    }

    bool NextEvent(TWindowEvent& event, int timeoutMs) noexcept override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        for (;;) {
            while (XPending(FDpy) > 0) {
                XEvent e;
                XNextEvent(FDpy, &e);
                if (Translate(e, event))
                    return true;
            }
            int wait = -1;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    return false;
                wait = static_cast<int>(left);
            }
            pollfd fd{ConnectionNumber(FDpy), POLLIN, 0};
            if (poll(&fd, 1, wait) <= 0 && timeoutMs >= 0)
                return false;
        }
    }

    void Sync() noexcept override { XSync(FDpy, False); }

    ::Display* FDpy;
    int FScreen;
    Visual* FVisual;
    int FDepth;
    TChannel FRed, FGreen, FBlue;
    Atom FDeleteWindow, FProtocols, FNetWmName, FUtf8;
    std::map<Window, TWindow*> FWindows;

private:
    bool Translate(const XEvent& e, TWindowEvent& out) {
        auto it = FWindows.find(e.xany.window);
        if (it == FWindows.end())
            return false;
        TWindow& w = *it->second;
        out = TWindowEvent{};
        out.Window = e.xany.window;
        switch (e.type) {
        case Expose:
            out.Kind = TWindowEvent::EventExpose;
            out.X = e.xexpose.x;
            out.Y = e.xexpose.y;
            out.Width = e.xexpose.width;
            out.Height = e.xexpose.height;
            return true;
        case ConfigureNotify:
            if (e.xconfigure.width == w.FWidth && e.xconfigure.height == w.FHeight)
                return false;  // moved, or the size the program asked for
            w.FWidth = e.xconfigure.width;
            w.FHeight = e.xconfigure.height;
            out.Kind = TWindowEvent::EventResize;
            out.Width = w.FWidth;
            out.Height = w.FHeight;
            return true;
        case ClientMessage:
            if (e.xclient.message_type != FProtocols || static_cast<Atom>(e.xclient.data.l[0]) != FDeleteWindow)
                return false;
            out.Kind = TWindowEvent::EventClose;
            return true;
        case DestroyNotify:
            out.Kind = TWindowEvent::EventClose;
            return true;
        default:
            return false;
        }
    }
};

TWindow::~TWindow() {
    FDisplay.FWindows.erase(FId);
    if (FGC != nullptr)
        XFreeGC(FDisplay.FDpy, FGC);
    XDestroyWindow(FDisplay.FDpy, FId);
    XFlush(FDisplay.FDpy);
}

void TWindow::SetTitle(const char* title) noexcept {
    const char* t = title != nullptr ? title : "";
    XStoreName(FDisplay.FDpy, FId, t);
    XChangeProperty(FDisplay.FDpy, FId, FDisplay.FNetWmName, FDisplay.FUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t), static_cast<int>(std::strlen(t)));
    XFlush(FDisplay.FDpy);
}

void TWindow::SetBounds(int left, int top, int width, int height) noexcept {
    FWidth = width < 1 ? 1 : width;
    FHeight = height < 1 ? 1 : height;
    XMoveResizeWindow(FDisplay.FDpy, FId, left, top, static_cast<unsigned>(FWidth), static_cast<unsigned>(FHeight));
    XFlush(FDisplay.FDpy);
}

bool TWindow::Map(int timeoutMs) noexcept {
    ::Display* dpy = FDisplay.FDpy;
    XMapRaised(dpy, FId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        XEvent e;
        if (XCheckTypedWindowEvent(dpy, FId, MapNotify, &e))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

void TWindow::Put(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int x, int y, int w,
                  int h) noexcept {
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (x + w > width) w = width - x;
    if (y + h > height) h = height - y;
    if (w <= 0 || h <= 0 || pixels == nullptr)
        return;
    ::Display* dpy = FDisplay.FDpy;
    if (FGC == nullptr)
        FGC = XCreateGC(dpy, FId, 0, nullptr);
    // In bands of rows, so that the buffer stays small however large the form is; every offset
    // is taken in 64 bits (a form of 2^28 pixels spans more bytes than an int counts).
    const int bandRows = std::max(1, static_cast<int>((std::size_t{4} << 20) / (static_cast<std::size_t>(w) * 4)));
    for (int top = y; top < y + h; top += bandRows) {
        const int rows = std::min(bandRows, y + h - top);
        XImage* image = XCreateImage(dpy, FDisplay.FVisual, static_cast<unsigned>(FDisplay.FDepth), ZPixmap, 0,
                                     nullptr, static_cast<unsigned>(w), static_cast<unsigned>(rows), 32, 0);
        if (image == nullptr)
            return;
        const auto lineBytes = static_cast<std::size_t>(image->bytes_per_line);
        try {
            FBuffer.assign(lineBytes * static_cast<std::size_t>(rows), 0);
        } catch (const std::bad_alloc&) {
            XDestroyImage(image);  // out of memory: the area stays as it was, as when Xlib has none
            return;
        }
        image->data = reinterpret_cast<char*>(FBuffer.data());
        const bool fast = image->bits_per_pixel == 32;
        if (fast)
            image->byte_order = LSBFirst;  // Xlib converts to the server's order
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* src =
                pixels + static_cast<std::ptrdiff_t>(top + row) * stride + static_cast<std::ptrdiff_t>(x) * 3;
            std::uint8_t* dst = FBuffer.data() + static_cast<std::size_t>(row) * lineBytes;
            for (int col = 0; col < w; ++col, src += 3) {
                const unsigned long v =
                    FDisplay.FRed.Place(src[2]) | FDisplay.FGreen.Place(src[1]) | FDisplay.FBlue.Place(src[0]);
                if (fast) {
                    std::uint8_t* p = dst + static_cast<std::size_t>(col) * 4;
                    p[0] = static_cast<std::uint8_t>(v);
                    p[1] = static_cast<std::uint8_t>(v >> 8);
                    p[2] = static_cast<std::uint8_t>(v >> 16);
                    p[3] = static_cast<std::uint8_t>(v >> 24);
                } else {
                    XPutPixel(image, col, row, v);
                }
            }
        }
        XPutImage(dpy, FId, FGC, image, 0, 0, x, top, static_cast<unsigned>(w), static_cast<unsigned>(rows));
        image->data = nullptr;  // the buffer is ours
        XDestroyImage(image);
    }
    XFlush(dpy);
}

}  // namespace

}  // namespace xwindow

namespace xwindow {
namespace {

class TWindowSystem final : public host::modules::IWindowSystem {
public:
    IDisplay* OpenDisplay(const char* name, char* error, std::size_t errorSize) noexcept override {
        const char* shown = name != nullptr ? name : std::getenv("DISPLAY");
        if (shown == nullptr || *shown == '\0') {
            CopyError(error, errorSize, "no X display (DISPLAY is not set)");
            return nullptr;
        }
        Display* dpy = XOpenDisplay(name);
        if (dpy == nullptr) {
            char text[512];
            std::snprintf(text, sizeof text, "cannot open the X display %s", shown);
            CopyError(error, errorSize, text);
            return nullptr;
        }
        XSetErrorHandler(NoteError);
        auto* display = new (std::nothrow) TDisplay(dpy);
        if (display == nullptr) {
            XCloseDisplay(dpy);
            CopyError(error, errorSize, "out of memory");
        }
        return display;
    }
};

}  // namespace
}  // namespace xwindow

host::modules::IWindowSystem* tarvik_module_window(int contract) noexcept {
    static xwindow::TWindowSystem system;
    return contract == host::modules::TWindowModule::Contract ? &system : nullptr;
}
