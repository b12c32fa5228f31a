// The owner process: holds the CLIPBOARD selection and answers the requests of other programs
// until one of them takes the selection or the display goes away.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "owner.h"

namespace x11clip {
namespace {

using Clock = std::chrono::steady_clock;

// An INCR transfer that has not seen progress for this long is given up: its requestor has
// gone or stopped reading.
constexpr auto IdleTransferLimit = std::chrono::seconds(10);

// Until the owner has reported, a broken connection is reported to the caller; afterwards it
// simply ends the owner.
int gReportFd = -1;
std::string* gDisplayName = nullptr;
// Windows named by BadWindow errors: requestors that went away in the middle of a transfer.
std::vector<XID> gFailedWindows;

int OnXError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow)
        gFailedWindows.push_back(error->resourceid);
    return 0;
}

[[noreturn]] int OnIOError(Display*) {
    if (gReportFd >= 0)
        WriteReport(gReportFd, ReportError,
                    "The X display '" + (gDisplayName ? *gDisplayName : std::string()) +
                        "' closed the connection before the clipboard could be taken");
    _exit(gReportFd >= 0 ? 1 : 0);
}

// Closes every inherited descriptor but the report pipe, puts /dev/null on the standard ones
// (so nothing Xlib says reaches the caller's terminal) and restores default signal handling.
int DetachFromCaller(int reportFd) {
    int report = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    if (report < 0)
        throw Failure(std::string("Cannot prepare the clipboard owner process: ") + std::strerror(errno));
    if ((report > 3 && close_range(3, static_cast<unsigned>(report) - 1, 0) != 0) ||
        close_range(static_cast<unsigned>(report) + 1, ~0U, 0) != 0) {
        // Kernels without close_range: close what /proc lists.
        std::vector<int> open;
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(dir)) {
                char* end = nullptr;
                long fd = std::strtol(entry->d_name, &end, 10);
                if (end != entry->d_name && *end == '\0' && fd > 2 && fd != report && fd != dirfd(dir))
                    open.push_back(static_cast<int>(fd));
            }
            closedir(dir);
        }
        for (int fd : open)
            close(fd);
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            if (fd != null)
                dup2(null, fd);
        if (null > 2)
            close(null);
    }

    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &standard, nullptr);
    signal(SIGPIPE, SIG_IGN);

    prctl(PR_SET_NAME, "tarvik-clip", 0, 0, 0);
    if (chdir("/") != 0) {
        // Staying in the caller's folder only keeps it busy; nothing else depends on it.
    }
    return report;
}

struct XFreeDeleter {
    void operator()(unsigned char* p) const {
        if (p != nullptr)
            XFree(p);
    }
};

class Owner {
public:
    Owner(Display* display, const Offer& offer) : FDisplay(display), FOffer(offer) {
        FClipboard = Intern("CLIPBOARD");
        FTargets = Intern("TARGETS");
        FTimestamp = Intern("TIMESTAMP");
        FMultiple = Intern("MULTIPLE");
        FIncr = Intern("INCR");
        FAtomPair = Intern("ATOM_PAIR");
        FBmp = Intern("image/bmp");
        FPng = Intern("image/png");
        FWmPid = Intern("_NET_WM_PID");

        // The largest property one request of the core protocol carries, less the request's
        // header. Longer data goes by INCR in chunks of this size: big requests would allow
        // more, but one request of many megabytes holds up the server for every other client.
        const long units = XMaxRequestSize(FDisplay);
        FChunk = (static_cast<std::size_t>(units) * 4 - 32) & ~std::size_t{3};
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    void TakeSelection() {
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(FDisplay, FWindow, PropertyChangeMask);
        XStoreName(FDisplay, FWindow, "Tarvik clipboard");
        // The process id lets other programs see who serves the clipboard.
        const long pid = getpid();
        XChangeProperty(FDisplay, FWindow, FWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        // The selection is taken at the server time of that property change, not CurrentTime.
        XEvent event;
        XWindowEvent(FDisplay, FWindow, PropertyChangeMask, &event);
        FOwnedSince = event.xproperty.time;

        XSetSelectionOwner(FDisplay, FClipboard, FWindow, FOwnedSince);
        if (XGetSelectionOwner(FDisplay, FClipboard) != FWindow)
            throw Failure("The X display did not give the clipboard (the CLIPBOARD selection) to this program");
    }

    [[noreturn]] void Serve() {
        const int connection = ConnectionNumber(FDisplay);
        for (;;) {
            while (XPending(FDisplay) > 0) {
                XEvent event;
                XNextEvent(FDisplay, &event);
                Handle(event);
            }
            DropFailedTransfers();
            DropIdleTransfers();
            if (FLost && FTransfers.empty()) {
                XCloseDisplay(FDisplay);
                _exit(0);
            }
            XFlush(FDisplay);
            if (XQLength(FDisplay) > 0)
                continue;
            pollfd wait{connection, POLLIN, 0};
            poll(&wait, 1, FTransfers.empty() ? -1 : 1000);
        }
    }

private:
    struct Transfer {
        Window Requestor;
        Atom Property;
        Atom Type;
        std::span<const std::uint8_t> Data;
        std::size_t Offset;
        Clock::time_point LastProgress;
    };

    Atom Intern(const char* name) { return XInternAtom(FDisplay, name, False); }

    void Handle(const XEvent& event) {
        switch (event.type) {
        case SelectionRequest:
            Answer(event.xselectionrequest);
            break;
        case SelectionClear:
            // Another program took the clipboard: finish the transfers under way, then end.
            if (event.xselectionclear.selection == FClipboard && event.xselectionclear.window == FWindow)
                FLost = true;
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                Continue(event.xproperty.window, event.xproperty.atom);
            break;
        case DestroyNotify:
            DropWindow(event.xdestroywindow.window, false);
            break;
        default:
            break;
        }
    }

    // Requests made before the selection was ours are refused, as the protocol asks; server
    // time is 32 bits and wraps.
    bool TooEarly(Time time) const {
        if (time == CurrentTime)
            return false;
        const auto delta = static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(FOwnedSince);
        return static_cast<std::int32_t>(delta) < 0;
    }

    void Answer(const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = FDisplay;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (!FLost && request.selection == FClipboard && request.owner == FWindow && !TooEarly(request.time)) {
            if (request.target == FMultiple) {
                if (request.property != None && ConvertMultiple(request.requestor, request.property))
                    reply.xselection.property = request.property;
            } else {
                // Clients of old protocol versions name no property: the target is used.
                const Atom property = request.property != None ? request.property : request.target;
                if (Convert(request.requestor, request.target, property))
                    reply.xselection.property = property;
            }
        }
        XSendEvent(FDisplay, request.requestor, False, NoEventMask, &reply);
    }

    bool Convert(Window requestor, Atom target, Atom property) {
        if (target == FTargets) {
            std::vector<Atom> targets{FTargets, FTimestamp, FMultiple, FBmp};
            if (!FOffer.Png.empty())
                targets.push_back(FPng);
            XChangeProperty(FDisplay, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
            return true;
        }
        if (target == FTimestamp) {
            const long time = static_cast<long>(FOwnedSince);
            XChangeProperty(FDisplay, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&time), 1);
            return true;
        }
        if (target == FBmp)
            return Send(requestor, property, FBmp, FOffer.Bmp);
        if (target == FPng && !FOffer.Png.empty())
            return Send(requestor, property, FPng, FOffer.Png);
        return false;
    }

    // MULTIPLE: the property holds (target, property) pairs; a pair that cannot be converted
    // gets None as its property.
    bool ConvertMultiple(Window requestor, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        if (XGetWindowProperty(FDisplay, requestor, property, 0, 0x10000, False, AnyPropertyType, &type, &format,
                               &count, &after, &raw) != Success)
            return false;
        std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
        if (raw == nullptr || format != 32 || count % 2 != 0)
            return false;
        // Xlib hands 32-bit items over as longs.
        const Atom* items = reinterpret_cast<const Atom*>(raw);
        std::vector<Atom> pairs(items, items + count);
        for (std::size_t i = 0; i < pairs.size(); i += 2)
            if (pairs[i] == FMultiple || pairs[i + 1] == None || !Convert(requestor, pairs[i], pairs[i + 1]))
                pairs[i + 1] = None;
        XChangeProperty(FDisplay, requestor, property, FAtomPair, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    bool Send(Window requestor, Atom property, Atom type, std::span<const std::uint8_t> data) {
        if (data.size() <= FChunk) {
            XChangeProperty(FDisplay, requestor, property, type, 8, PropModeReplace, data.data(),
                            static_cast<int>(data.size()));
            return true;
        }
        // INCR: the property first holds the size; each time the requestor deletes it, the
        // next chunk goes in, and an empty chunk ends the transfer.
        DropTransfer(requestor, property);
        XSelectInput(FDisplay, requestor, PropertyChangeMask | StructureNotifyMask);
        const long size = static_cast<long>(std::min<std::size_t>(data.size(), LONG_MAX));
        XChangeProperty(FDisplay, requestor, property, FIncr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        FTransfers.push_back({requestor, property, type, data, 0, Clock::now()});
        return true;
    }

    void Continue(Window window, Atom property) {
        auto it = std::find_if(FTransfers.begin(), FTransfers.end(), [&](const Transfer& t) {
            return t.Requestor == window && t.Property == property;
        });
        if (it == FTransfers.end())
            return;
        const std::size_t count = std::min(FChunk, it->Data.size() - it->Offset);
        XChangeProperty(FDisplay, window, property, it->Type, 8, PropModeReplace, it->Data.data() + it->Offset,
                        static_cast<int>(count));
        if (count == 0) {
            FTransfers.erase(it);
            StopWatching(window);
        } else {
            it->Offset += count;
            it->LastProgress = Clock::now();
        }
    }

    void DropTransfer(Window window, Atom property) {
        const auto before = FTransfers.size();
        std::erase_if(FTransfers, [&](const Transfer& t) { return t.Requestor == window && t.Property == property; });
        if (FTransfers.size() != before)
            StopWatching(window);
    }

    // Drops every transfer to a window; `exists` is false for a window that is gone.
    void DropWindow(Window window, bool exists) {
        const auto before = FTransfers.size();
        std::erase_if(FTransfers, [&](const Transfer& t) { return t.Requestor == window; });
        if (exists && FTransfers.size() != before)
            XSelectInput(FDisplay, window, NoEventMask);
    }

    void StopWatching(Window window) {
        const bool busy = std::any_of(FTransfers.begin(), FTransfers.end(),
                                      [&](const Transfer& t) { return t.Requestor == window; });
        if (!busy)
            XSelectInput(FDisplay, window, NoEventMask);
    }

    void DropFailedTransfers() {
        std::vector<XID> failed;
        failed.swap(gFailedWindows);
        for (XID window : failed)
            DropWindow(window, false);
    }

    void DropIdleTransfers() {
        const auto now = Clock::now();
        std::vector<Window> idle;
        for (const Transfer& t : FTransfers)
            if (now - t.LastProgress > IdleTransferLimit)
                idle.push_back(t.Requestor);
        for (Window window : idle)
            DropWindow(window, true);
    }

    Display* FDisplay;
    const Offer& FOffer;
    Window FWindow = None;
    Time FOwnedSince = CurrentTime;
    std::size_t FChunk = 0;
    bool FLost = false;
    std::vector<Transfer> FTransfers;
    Atom FClipboard, FTargets, FTimestamp, FMultiple, FIncr, FAtomPair, FBmp, FPng, FWmPid;
};

}  // namespace

void RunOwner(int reportFd, const Offer& offer, const std::string& displayName, bool reachable) noexcept {
    int report = reportFd;
    try {
        report = DetachFromCaller(reportFd);
        std::string name = displayName;
        gDisplayName = &name;
        gReportFd = report;
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnIOError);

        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr)
            throw Failure(reachable ? "The X display '" + name +
                                          "' refused the connection (this program is not allowed to use it: "
                                          "check XAUTHORITY and the display's access control)"
                                    : "Cannot open the X display '" + name +
                                          "': no X server answers there, or it refused the connection");
        Owner owner(display, offer);
        owner.TakeSelection();

        WriteReport(report, ReportOwned, nullptr, 0);
        gReportFd = -1;
        close(report);
        owner.Serve();
    } catch (const std::bad_alloc&) {
        WriteReport(report, ReportError, "Not enough memory to serve the clipboard");
    } catch (const std::exception& e) {
        WriteReport(report, ReportError, e.what());
    } catch (...) {
        WriteReport(report, ReportError, "The clipboard owner process failed");
    }
    _exit(1);
}

}  // namespace x11clip
