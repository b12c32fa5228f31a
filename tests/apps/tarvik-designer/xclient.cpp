/*
 * Finds, resizes and closes windows of another client through the X server. Each function opens
 * its own connection to the named display and drops it on return, so no state is kept between
 * calls except the window id the caller passes on. An id is valid only on the server it was found
 * on.
 */
#include "xclient.h"

#include <X11/Xlib.h>

namespace testing_support {

namespace {

struct TConnection {
    ::Display* Dpy;
    explicit TConnection(const std::string& name) : Dpy(XOpenDisplay(name.c_str())) {}
    ~TConnection() {
        if (Dpy != nullptr)
            XCloseDisplay(Dpy);
    }
    // A copy would close the same display twice.
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
};

}  // namespace

// Looks only at direct children of the root, lowest in the stacking order first, and returns the
// first exact match.
unsigned long FindWindowNamed(const std::string& display, const std::string& title) {
    TConnection c(display);
    if (c.Dpy == nullptr)
        return 0;
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (XQueryTree(c.Dpy, DefaultRootWindow(c.Dpy), &root, &parent, &children, &n) == 0)
        return 0;
    for (unsigned i = 0; i < n && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(c.Dpy, children[i], &name) && name != nullptr) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool ResizeWindow(const std::string& display, unsigned long window, int width, int height) {
    TConnection c(display);
    if (c.Dpy == nullptr)
        return false;
    XResizeWindow(c.Dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Waits until the server has processed the request; the window's owner still has to handle the
    // resulting event itself.
    XSync(c.Dpy, False);
    return true;
}

bool CloseWindow(const std::string& display, unsigned long window) {
    TConnection c(display);
    if (c.Dpy == nullptr)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(c.Dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(c.Dpy, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(c.Dpy, window, False, NoEventMask, &e);
    XSync(c.Dpy, False);
    return true;
}

}  // namespace testing_support
