// The clipboard when things go wrong: the process that serves the copied picture is killed or
// stopped in the middle of a paste, the X server goes away in the middle of a transfer. Nothing
// hangs, the next copy works and pastes whole, and an owner whose server is gone ends by itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Barcode.h"
#include "faults_support.h"
#include "support.h"

// Xlib last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status  // a member of RunResult below

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An X server of this test alone, that it can take away at any moment.
using TServer = testing_support::XServer;

// Waits for a child of this process (the owners become ours, see SetUp); nullopt after `limit`.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// A requestor that takes a picture off the clipboard one INCR chunk at a time, so that a test can
// stop in the middle of the transfer.
class TRequestor {
public:
    explicit TRequestor(const std::string& display) : FDisplay(XOpenDisplay(display.c_str())) {
        if (FDisplay == nullptr)
            return;
        FWindow = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(FDisplay, FWindow, PropertyChangeMask);
        FProperty = XInternAtom(FDisplay, "TARVIK_FAULT_PASTE", False);
    }
    ~TRequestor() {
        if (FDisplay != nullptr)
            XCloseDisplay(FDisplay);
    }
    TRequestor(const TRequestor&) = delete;
    TRequestor& operator=(const TRequestor&) = delete;
    bool Open() const { return FDisplay != nullptr; }

    pid_t OwnerPid() {
        const Window owner = XGetSelectionOwner(FDisplay, XInternAtom(FDisplay, "CLIPBOARD", False));
        if (owner == None)
            return 0;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(FDisplay, owner, XInternAtom(FDisplay, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return pid;
    }

    // Asks for image/bmp and takes the first chunk of an INCR transfer: its size, or "" with
    // what went wrong.
    std::string StartIncr(std::size_t& chunk) {
        XConvertSelection(FDisplay, XInternAtom(FDisplay, "CLIPBOARD", False), XInternAtom(FDisplay, "image/bmp", False),
                          FProperty, FWindow, CurrentTime);
        XFlush(FDisplay);
        XEvent e;
        if (!WaitFor(SelectionNotify, e))
            return "no answer to the request";
        if (e.xselection.property == None)
            return "the request was refused";
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(FDisplay, FWindow, FProperty, 0, 1, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data != nullptr)
            XFree(data);
        if (type != XInternAtom(FDisplay, "INCR", False))
            return "the picture did not go by INCR";
        XFlush(FDisplay);  // the deletion asks for the first chunk
        for (;;) {
            if (!WaitFor(PropertyNotify, e))
                return "no chunk came";
            if (e.xproperty.atom == FProperty && e.xproperty.state == PropertyNewValue)
                break;
        }
        data = nullptr;
        XGetWindowProperty(FDisplay, FWindow, FProperty, 0, 1 << 24, False, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr)
            XFree(data);
        chunk = count;
        return count > 0 ? "" : "the first chunk was empty";
    }

private:
    bool WaitFor(int type, XEvent& e) {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            while (XPending(FDisplay) > 0) {
                XNextEvent(FDisplay, &e);
                if (e.type == type)
                    return true;
            }
            pollfd p{ConnectionNumber(FDisplay), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        return false;
    }

    Display* FDisplay;
    Window FWindow = 0;
    Atom FProperty = 0;
};

// A control whose picture is far too large for one X request: it goes by INCR.
struct TLargeBarcode {
    barcode::TBarcode Control{nullptr};
    std::vector<std::uint8_t> Bmp;
    explicit TLargeBarcode(const char* content) {
        Control.SetHeight(3000);
        Control.SetDigits(content);
        Control.Bitmap().SaveToStream(Bmp);
    }
};

// Copies in a child process, bounded in time: "" or what went wrong.
std::string CopyInChild(barcode::TBarcode& control) {
    return faults::InChild(
        [&] {
            try {
                control.BarcodeCopy();
                return std::string();
            } catch (const host::Exception& e) {
                return "BarcodeCopy raised: " + e.Message();
            }
        },
        30);
}

// What xclip pastes as image/bmp (and whether it finished in time).
std::string Paste(std::vector<std::uint8_t>& out) {
    TempDir dir;
    RunResult r = RunCommand("timeout 30 xclip -selection clipboard -t image/bmp -o > " + Quote(dir / "paste"));
    out = ReadFile(dir / "paste");
    return r.Status == 0 ? "" : "xclip ended with " + std::to_string(r.Status);
}

class ClipboardFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner processes, orphaned when the copying process ends, become our children.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start (install it with scripts/setup.sh)";
        const char* old = std::getenv("DISPLAY");
        FOldDisplay = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("DISPLAY", Server.Display().c_str(), 1);
    }
    void TearDown() override {
        if (FOldDisplay)
            ::setenv("DISPLAY", FOldDisplay->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        Server.Kill();
        // Reap whatever owner is left; they end with their server.
        for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
            pid_t got = ::waitpid(-1, nullptr, WNOHANG);
            if (got < 0)
                break;
            if (got == 0)
                std::this_thread::sleep_for(20ms);
        }
    }

    // Display numbers of their own: after a test has killed its server, a copy onto that name
    // must find nobody, not the server of a test running beside it.
    TServer Server{600};
    std::optional<std::string> FOldDisplay;
};

}  // namespace

TEST_F(ClipboardFaults, OwnerKilledInTheMiddleOfAPaste) {
    TLargeBarcode first("FIRST PICTURE ON THE CLIPBOARD");
    ASSERT_EQ(CopyInChild(first.Control), "");
    TRequestor requestor(Server.Display());
    ASSERT_TRUE(requestor.Open());
    const pid_t owner = requestor.OwnerPid();
    ASSERT_GT(owner, 0);
    std::size_t chunk = 0;
    ASSERT_EQ(requestor.StartIncr(chunk), "");
    ASSERT_LT(chunk, first.Bmp.size()) << "the transfer is under way, not done";

    ::kill(owner, SIGKILL);
    ASSERT_TRUE(WaitForExit(owner, 10s).has_value());

    // The next copy neither waits for nor minds the dead owner, and pastes whole.
    TLargeBarcode second("SECOND PICTURE");
    ASSERT_EQ(CopyInChild(second.Control), "");
    std::vector<std::uint8_t> pasted;
    EXPECT_EQ(Paste(pasted), "");
    EXPECT_TRUE(pasted == second.Bmp) << "pasted " << pasted.size() << " bytes of " << second.Bmp.size();
}

TEST_F(ClipboardFaults, AStoppedOwnerDoesNotHoldUpTheNextCopy) {
    TLargeBarcode first("A PICTURE WHOSE OWNER STOPS");
    ASSERT_EQ(CopyInChild(first.Control), "");
    TRequestor requestor(Server.Display());
    ASSERT_TRUE(requestor.Open());
    const pid_t owner = requestor.OwnerPid();
    ASSERT_GT(owner, 0);
    std::size_t chunk = 0;
    ASSERT_EQ(requestor.StartIncr(chunk), "");
    ::kill(owner, SIGSTOP);

    TLargeBarcode second("THE NEXT PICTURE");
    EXPECT_EQ(CopyInChild(second.Control), "") << "the copy must not wait for the stopped owner";
    std::vector<std::uint8_t> pasted;
    EXPECT_EQ(Paste(pasted), "");
    EXPECT_TRUE(pasted == second.Bmp) << "pasted " << pasted.size() << " bytes of " << second.Bmp.size();

    // Let go again, the old owner finds the clipboard taken and ends by itself.
    ::kill(owner, SIGCONT);
    const auto status = WaitForExit(owner, 20s);
    ASSERT_TRUE(status.has_value()) << "the old owner is still running";
    EXPECT_TRUE(WIFEXITED(*status)) << "the old owner died of signal " << WTERMSIG(*status);
}

TEST_F(ClipboardFaults, TheServerGoesAwayInTheMiddleOfATransfer) {
    TLargeBarcode first("A PICTURE WHOSE SERVER GOES AWAY");
    ASSERT_EQ(CopyInChild(first.Control), "");
    // The paste runs in a child, which takes the server away after the first chunk. Its own
    // connection dies with the server and is never closed: the child ends without cleaning up.
    const pid_t server = Server.Pid();
    const std::string name = Server.Display();
    const std::string verdict = faults::InChild([&] {
        auto* requestor = new TRequestor(name);
        const pid_t pid = requestor->Open() ? requestor->OwnerPid() : 0;
        if (pid <= 0)
            return std::string("no owner");
        std::size_t chunk = 0;
        if (std::string e = requestor->StartIncr(chunk); !e.empty())
            return e;
        ::kill(server, SIGKILL);
        return "owner " + std::to_string(pid);
    });
    ASSERT_EQ(verdict.rfind("owner ", 0), 0u) << verdict;
    const pid_t owner = static_cast<pid_t>(std::stol(verdict.substr(6)));
    Server.Kill();  // reaps it

    const auto status = WaitForExit(owner, 10s);
    ASSERT_TRUE(status.has_value()) << "the owner outlived its server";
    EXPECT_TRUE(WIFEXITED(*status)) << "the owner died of signal " << WTERMSIG(*status);

    // A copy onto the server that is gone fails at once, with a message.
    const std::string copied = CopyInChild(first.Control);
    EXPECT_EQ(copied.rfind("BarcodeCopy raised: ", 0), 0u) << copied;
    EXPECT_GT(copied.size(), std::string("BarcodeCopy raised: ").size() + 10) << copied;
}
