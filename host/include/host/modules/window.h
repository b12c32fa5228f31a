// The window module, libtarvik-xwindow.so: forms in X11 windows. The host loads it the first time
// a program shows a form. Every call on a display and its windows happens on the thread that
// opened the display. The conventions of every module contract are those of png.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

// What happened on the display, for one window.
struct TWindowEvent {
    enum TKind : int {
        EventNone,
        EventExpose,  // the area X, Y, Width, Height of the window must be drawn again
        EventResize,  // the window is now Width by Height pixels
        EventClose,   // the user asked to close the window (or it was destroyed)
    };
    TKind Kind = EventNone;
    unsigned long Window = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// A top-level window; deleting it destroys it.
class IWindow {
public:
    virtual ~IWindow() = default;
    virtual unsigned long Id() const noexcept = 0;
    virtual void SetTitle(const char* title) noexcept = 0;
    // Moves and resizes the window as the program asks (not the user).
    virtual void SetBounds(int left, int top, int width, int height) noexcept = 0;
    // Maps the window and waits (at most `timeoutMs`) until the server shows it; false when
    // the server did not within that time.
    virtual bool Map(int timeoutMs) noexcept = 0;
    // Draws the area x, y, w, h of a picture at the same place in the window. `pixels` holds
    // `height` rows of `width` 24-bit pixels, bytes blue, green, red, the top row first and
    // rows `stride` bytes apart.
    virtual void Put(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int x, int y, int w,
                     int h) noexcept = 0;
};

// An open display; deleting it closes it (after its windows).
class IDisplay {
public:
    virtual ~IDisplay() = default;
    // The default screen's size in pixels and millimetres.
    virtual void Metrics(int& width, int& height, int& widthMM, int& heightMM) const noexcept = 0;
    // A new top-level window, not yet mapped; null with the reason in `error` on failure.
    virtual IWindow* CreateWindow(int left, int top, int width, int height, const char* title, char* error,
                                  std::size_t errorSize) noexcept = 0;
    // Takes the next event of a window made here, waiting at most `timeoutMs` (0: only what
    // has arrived; negative: without limit); false when there was none.
    virtual bool NextEvent(TWindowEvent& event, int timeoutMs) noexcept = 0;
    // Sends everything drawn to the server and waits until it has been handled.
    virtual void Sync() noexcept = 0;
};

class IWindowSystem {
public:
    // Opens the display `name` (null: the one DISPLAY names); null with the reason in `error`
    // when there is none. The caller deletes the display.
    virtual IDisplay* OpenDisplay(const char* name, char* error, std::size_t errorSize) noexcept = 0;

protected:
    ~IWindowSystem() = default;
};

struct TWindowModule {
    using TService = IWindowSystem;
    static constexpr const char* Library = "tarvik-xwindow";
    static constexpr const char* Factory = "tarvik_module_window";
    static constexpr int Contract = 1;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::IWindowSystem* tarvik_module_window(
    int contract) noexcept;
