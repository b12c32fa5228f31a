// The system clipboard as other programs see it. Every test process runs its own Xvfb; pictures
// are copied by a child process that has ended before anything is pasted, then read back with
// xclip, decoded with ImageMagick and requested through the X protocol directly.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/clipbrd.h"
#include "support.h"
#include "host/graphics.h"

// Xlib last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// ---- Processes --------------------------------------------------------------------------------
struct Fd {
    int Value = -1;
    Fd() = default;
    explicit Fd(int v) : Value(v) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    void Close() {
        if (Value >= 0)
            close(Value);
        Value = -1;
    }
};

void MakePipe(Fd& readEnd, Fd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    readEnd.Value = ends[0];
    writeEnd.Value = ends[1];
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts a program found on PATH with `in` as its standard input (the others go to `out` and
// `err` when given, else to /dev/null); a missing program fails the test.
pid_t Spawn(const std::vector<std::string>& args, int in, int out = -1, int err = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    auto argv = Argv(args);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(rc) + " (install it with scripts/setup.sh)");
    return pid;
}

// Waits for a child of this process to end; nullopt when it is still running after `limit`.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got < 0 && errno != EINTR)
            throw std::runtime_error("waitpid " + std::to_string(pid) + ": " + std::strerror(errno));
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

struct RunResult {
    int ExitCode = -1;  // the exit code; -1 when the program did not end in time or died of a signal
    std::string Out, Err;
};

// Runs a program to its end with `input` on its standard input and collects what it prints.
RunResult RunTool(const std::vector<std::string>& args, const std::string& input = {}) {
    Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    MakePipe(inRead, inWrite);
    MakePipe(outRead, outWrite);
    MakePipe(errRead, errWrite);
    const pid_t pid = Spawn(args, inRead.Value, outWrite.Value, errWrite.Value);
    inRead.Close();
    outWrite.Close();
    errWrite.Close();
    fcntl(inWrite.Value, F_SETFL, O_NONBLOCK);

    RunResult result;
    std::size_t written = 0;
    if (input.empty())
        inWrite.Close();
    const auto deadline = Clock::now() + 60s;
    while (outRead.Value >= 0 || errRead.Value >= 0) {
        std::vector<pollfd> fds;
        if (outRead.Value >= 0)
            fds.push_back({outRead.Value, POLLIN, 0});
        if (errRead.Value >= 0)
            fds.push_back({errRead.Value, POLLIN, 0});
        if (inWrite.Value >= 0)
            fds.push_back({inWrite.Value, POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (const pollfd& p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == inWrite.Value) {
                const ssize_t n = write(p.fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size())
                    inWrite.Close();
                continue;
            }
            char chunk[65536];
            const ssize_t n = read(p.fd, chunk, sizeof chunk);
            if (n <= 0) {
                (p.fd == outRead.Value ? outRead : errRead).Close();
                continue;
            }
            (p.fd == outRead.Value ? result.Out : result.Err).append(chunk, static_cast<std::size_t>(n));
        }
    }
    const auto status = WaitForExit(pid, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::max(deadline - Clock::now(), Clock::duration(1s))));
    if (!status) {
        kill(pid, SIGKILL);
        WaitForExit(pid, 10s);
        result.Err += "\n(" + args[0] + " did not end in time)";
        return result;
    }
    result.ExitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

// The children of this process (it inherits the orphans of its descendants, see the fixture),
// zombies included.
std::set<pid_t> Children() {
    std::set<pid_t> children;
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        throw std::runtime_error("cannot list /proc");
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        // Read with plain calls: a process that ends meanwhile makes the read fail (ESRCH), which
        // only means it is no child of ours any more.
        const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[1024];
        const ssize_t got = read(fd, buffer, sizeof buffer - 1);
        close(fd);
        if (got <= 0)
            continue;
        const std::string text(buffer, static_cast<std::size_t>(got));
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            children.insert(static_cast<pid_t>(pid));
    }
    closedir(dir);
    return children;
}

// ---- Xvfb -------------------------------------------------------------------------------------
// The suite's X servers: from display 300 on, 640 x 480, with `extra` options.
class XServer : public testing_support::XServer {
public:
    explicit XServer(const std::vector<std::string>& extra = {}) : testing_support::XServer(300, Options(extra)) {
        if (Display().empty())
            throw std::runtime_error("Xvfb did not start (install it with scripts/setup.sh)");
    }
    const std::string& Name() const { return Display(); }

private:
    static std::vector<std::string> Options(const std::vector<std::string>& extra) {
        std::vector<std::string> options{"-screen", "0", "640x480x24"};
        options.insert(options.end(), extra.begin(), extra.end());
        return options;
    }
};

// Sets an environment variable (or removes it, for nullopt) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : FName(name) {
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// ---- Pictures ---------------------------------------------------------------------------------
// Every channel of every pixel differs from its neighbours, so a swapped channel, a flipped row
// order or a lost padding byte shows. `noisy` makes the picture incompressible.
std::unique_ptr<host::TBitmap> MakePicture(int width, int height, bool noisy = false) {
    auto picture = std::make_unique<host::TBitmap>();
    picture->SetSize(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            if (noisy) {
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    row[3 * x + c] = static_cast<std::uint8_t>(seed >> 24);
                }
            } else {
                row[3 * x + 0] = static_cast<std::uint8_t>(x * 37 + y * 11);
                row[3 * x + 1] = static_cast<std::uint8_t>(x * 5 + y * 71 + 100);
                row[3 * x + 2] = static_cast<std::uint8_t>(x * 13 ^ y * 3);
            }
        }
    }
    return picture;
}

Bytes BmpOf(const host::TBitmap& picture) {
    Bytes bytes;
    picture.SaveToStream(bytes);
    return bytes;
}

// The pixels as ImageMagick's raw RGB: top row first, red, green, blue.
std::string RgbOf(const host::TBitmap& picture) {
    std::string rgb;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            rgb.push_back(static_cast<char>(row[3 * x + 2]));
            rgb.push_back(static_cast<char>(row[3 * x + 1]));
            rgb.push_back(static_cast<char>(row[3 * x + 0]));
        }
    }
    return rgb;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- The test's own X client ------------------------------------------------------------------
struct Property {
    Atom Type = None;
    int Format = 0;
    Bytes Data;               // format 8
    std::vector<long> Items;  // format 32
};

Property ReadProperty(Display* display, Window window, Atom property) {
    Property result;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &result.Type,
                           &result.Format, &count, &after, &raw) != Success)
        throw std::runtime_error("XGetWindowProperty failed");
    if (raw != nullptr) {
        if (result.Format == 8)
            result.Data.assign(raw, raw + count);
        else if (result.Format == 32)
            result.Items.assign(reinterpret_cast<long*>(raw), reinterpret_cast<long*>(raw) + count);
        XFree(raw);
    }
    return result;
}

// A requestor window of the test's own: asks the clipboard owner for conversions.
class Requestor {
public:
    explicit Requestor(Display* display) : FDisplay(display) {
        FWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, FWindow, PropertyChangeMask);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;
    ~Requestor() {
        XDestroyWindow(FDisplay, FWindow);
        XSync(FDisplay, False);
    }
    Window Handle() const { return FWindow; }

    // The property the owner answered in, or None when it refused.
    Atom Convert(Atom target, Atom property, Time time = CurrentTime) {
        const Atom clipboard = XInternAtom(FDisplay, "CLIPBOARD", False);
        XConvertSelection(FDisplay, clipboard, target, property, FWindow, time);
        XFlush(FDisplay);
        const auto deadline = Clock::now() + 10s;
        XEvent event;
        while (!XCheckTypedWindowEvent(FDisplay, FWindow, SelectionNotify, &event)) {
            if (Clock::now() > deadline)
                throw std::runtime_error("the clipboard owner did not answer");
            pollfd p{ConnectionNumber(FDisplay), POLLIN, 0};
            poll(&p, 1, 100);
        }
        return event.xselection.property;
    }
    Property Read(Atom property) { return ReadProperty(FDisplay, FWindow, property); }

private:
    Display* FDisplay;
    Window FWindow;
};

// A clipboard that keeps what it is given instead of putting it on the system.
class RecordingClipboard : public host::TClipboard {
public:
    int Calls = 0;
    Bytes Picture;

protected:
    void SetPicture(const host::TBitmap& picture) override {
        ++Calls;
        picture.SaveToStream(Picture);
    }
};

// ---- The fixture ------------------------------------------------------------------------------
class ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Orphans of our descendants (the clipboard owners) become our children, so the tests
        // can wait for them and see that none is left behind.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
        Server = new XServer();
        setenv("DISPLAY", Server->Name().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
        // Owners still serving end with their display; reap them, and end any that did not.
        const auto deadline = Clock::now() + 10s;
        for (auto children = Children(); !children.empty(); children = Children()) {
            for (pid_t child : children) {
                if (Clock::now() > deadline)
                    kill(child, SIGKILL);
                waitpid(child, nullptr, WNOHANG);
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    void SetUp() override {
        FDisplay = XOpenDisplay(Server->Name().c_str());
        ASSERT_NE(FDisplay, nullptr) << "cannot open " << Server->Name();
        Clipboard = Intern("CLIPBOARD");
    }
    void TearDown() override {
        if (FDisplay != nullptr)
            XCloseDisplay(FDisplay);
    }

    ::Atom Intern(const char* name) const { return XInternAtom(FDisplay, name, False); }

    // Copies in a child process that has ended when this returns: "" or the error it raised.
    static std::string CopyInChild(host::TBitmap& picture) {
        Fd readEnd, writeEnd;
        MakePipe(readEnd, writeEnd);
        const pid_t child = fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0) {
            std::string message;
            try {
                host::Clipboard()->Assign(&picture);
                _exit(0);
            } catch (const host::Exception& e) {
                message = std::string(typeid(e).name()) + ": " + e.Message();
            } catch (...) {
                message = "an unknown exception";
            }
            if (write(writeEnd.Value, message.data(), message.size()) < 0)
                _exit(2);
            _exit(1);
        }
        writeEnd.Close();
        const auto status = WaitForExit(child, 30s);
        if (!status)
            return "the copying process did not end";
        // Read what the child wrote without waiting for the end of the pipe: processes the copy
        // started may hold it open, which another test checks.
        std::string message;
        fcntl(readEnd.Value, F_SETFL, O_NONBLOCK);
        char chunk[1024];
        for (ssize_t n; (n = read(readEnd.Value, chunk, sizeof chunk)) > 0;)
            message.append(chunk, static_cast<std::size_t>(n));
        if (!WIFEXITED(*status) || (WEXITSTATUS(*status) != 0 && message.empty()))
            return "the copying process failed";
        return message;
    }

    Window ClipboardOwner() const { return XGetSelectionOwner(FDisplay, Clipboard); }

    // The process that serves the clipboard, by the _NET_WM_PID of the owner window.
    pid_t OwnerPid() const {
        const Window owner = ClipboardOwner();
        if (owner == None)
            return 0;
        const Property pid = ReadProperty(FDisplay, owner, Intern("_NET_WM_PID"));
        return pid.Format == 32 && pid.Items.size() == 1 ? static_cast<pid_t>(pid.Items[0]) : 0;
    }

    static RunResult Paste(const std::string& target) {
        return RunTool({"xclip", "-selection", "clipboard", "-t", target, "-o"});
    }

    // Waits until the clipboard has another owner than `old`.
    bool WaitForOwnerOtherThan(Window old) const {
        const auto deadline = Clock::now() + 10s;
        while (ClipboardOwner() == old) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    static inline XServer* Server = nullptr;
    Display* FDisplay = nullptr;
    ::Atom Clipboard = None;
};

TEST_F(ClipboardTest, PasteAfterTheCopyingProgramEnded) {
    struct Size {
        int Width, Height;
    };
    // A new barcode control's picture, the smallest one, and widths whose rows need padding.
    for (const Size size : {Size{117, 70}, Size{1, 1}, Size{3, 5}, Size{33, 2}}) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        auto picture = MakePicture(size.Width, size.Height);
        ASSERT_EQ(CopyInChild(*picture), "");

        const pid_t owner = OwnerPid();
        ASSERT_GT(owner, 0) << "the clipboard owner names no process";
        EXPECT_EQ(kill(owner, 0), 0) << "the owner process is not running";
        // Detached from the copying program's terminal (setsid): closing that does not end it.
        EXPECT_NE(getsid(owner), getsid(0));

        const RunResult targets = Paste("TARGETS");
        ASSERT_EQ(targets.ExitCode, 0) << targets.Err;
        std::set<std::string> listed;
        std::istringstream lines(targets.Out);
        for (std::string line; std::getline(lines, line);)
            listed.insert(line);
        for (const char* target : {"TARGETS", "TIMESTAMP", "image/bmp", "image/png"})
            EXPECT_TRUE(listed.count(target)) << target << " missing from\n" << targets.Out;

        const RunResult bmp = Paste("image/bmp");
        ASSERT_EQ(bmp.ExitCode, 0) << bmp.Err;
        EXPECT_TRUE(AsBytes(bmp.Out) == BmpOf(*picture)) << "the pasted BMP differs from the saved one";

        const RunResult png = Paste("image/png");
        ASSERT_EQ(png.ExitCode, 0) << png.Err;
        const RunResult format = RunTool({"identify", "-format", "%m %w %h", "png:-"}, png.Out);
        ASSERT_EQ(format.ExitCode, 0) << format.Err;
        EXPECT_EQ(format.Out, "PNG " + std::to_string(size.Width) + " " + std::to_string(size.Height));
        const RunResult rgb = RunTool({"convert", "png:-", "-depth", "8", "rgb:-"}, png.Out);
        ASSERT_EQ(rgb.ExitCode, 0) << rgb.Err;
        EXPECT_TRUE(rgb.Out == RgbOf(*picture)) << "the pasted PNG has other pixels";
    }

    // A format that is not offered is refused, not answered with something else.
    const RunResult text = Paste("text/plain");
    EXPECT_NE(text.ExitCode, 0);
    EXPECT_EQ(text.Out, "");
}

TEST_F(ClipboardTest, OwnerHoldsNothingOfTheCopyingProgram) {
    // A copy made in a pipeline (`prog | cat`) must not keep the pipe open after the program
    // ended, or the pipeline never finishes: the owner keeps only /dev/null and its X connection.
    Fd readEnd, writeEnd;
    MakePipe(readEnd, writeEnd);
    fcntl(writeEnd.Value, F_SETFD, 0);  // inherited like a shell's pipe
    auto picture = MakePicture(20, 10);
    ASSERT_EQ(CopyInChild(*picture), "");
    const pid_t owner = OwnerPid();
    ASSERT_GT(owner, 0);

    std::vector<std::string> others;
    const std::string fdDir = "/proc/" + std::to_string(owner) + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        char target[PATH_MAX] = "";
        const ssize_t n = readlink((fdDir + "/" + name).c_str(), target, sizeof target - 1);
        const std::string points = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
        if (name == "0" || name == "1" || name == "2")
            EXPECT_EQ(points, "/dev/null") << "descriptor " << name;
        else
            others.push_back(points);
    }
    closedir(dir);
    ASSERT_EQ(others.size(), 1u) << "the owner keeps descriptors it inherited";
    EXPECT_EQ(others[0].rfind("socket:", 0), 0u) << others[0];

    // With the copying program gone, the read end sees the end of the pipe.
    writeEnd.Close();
    char byte;
    EXPECT_EQ(read(readEnd.Value, &byte, 1), 0);
}

TEST_F(ClipboardTest, OwnerIsASmallProgramOfItsOwn) {
    // A copying program that holds much memory: the owner that outlives it holds none of it
    // (it is started afresh, not a copy of the program), and it is the owner program.
    auto picture = MakePicture(20, 10);
    constexpr std::size_t held = 256u << 20;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<unsigned char> big(held, 1);
        try {
            host::Clipboard()->Assign(picture.get());
        } catch (...) {
            _exit(1);
        }
        _exit(big[held / 2] == 1 ? 0 : 3);
    }
    const auto status = WaitForExit(child, 30s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const pid_t owner = OwnerPid();
    ASSERT_GT(owner, 0);

    char exe[PATH_MAX] = "";
    const ssize_t n = readlink(("/proc/" + std::to_string(owner) + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(exe, static_cast<std::size_t>(n)).find("/tarvik-clipboard-owner"), std::string::npos) << exe;
    std::ifstream statusFile("/proc/" + std::to_string(owner) + "/status");
    long residentKiB = -1;
    for (std::string line; std::getline(statusFile, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            residentKiB = std::stol(line.substr(6));
    ASSERT_GT(residentKiB, 0);
    EXPECT_LT(residentKiB, 64 * 1024) << "the owner holds " << residentKiB << " KiB";
    EXPECT_EQ(Paste("image/bmp").ExitCode, 0);
}

TEST_F(ClipboardTest, LargePictureGoesByIncrAndPastesWhole) {
    // Several thousand pixels high: far beyond what one request of the server may carry.
    auto picture = MakePicture(117, 6000, true);
    const Bytes expected = BmpOf(*picture);
    ASSERT_GT(expected.size(), static_cast<std::size_t>(XMaxRequestSize(FDisplay)) * 4);
    ASSERT_EQ(CopyInChild(*picture), "");

    {
        // Asked directly, both formats announce INCR with their full size. This requestor then
        // goes away in the middle of the transfer, which must not disturb the next one.
        Requestor requestor(FDisplay);
        for (const char* target : {"image/bmp", "image/png"}) {
            SCOPED_TRACE(target);
            const ::Atom property = Intern("TARVIK_TEST_DATA");
            ASSERT_EQ(requestor.Convert(Intern(target), property), property);
            const Property announced = requestor.Read(property);
            EXPECT_EQ(announced.Type, Intern("INCR"));
            ASSERT_EQ(announced.Items.size(), 1u);
            if (std::string(target) == "image/bmp")
                EXPECT_EQ(static_cast<std::size_t>(announced.Items[0]), expected.size());
            else
                EXPECT_GT(static_cast<std::size_t>(announced.Items[0]), static_cast<std::size_t>(XMaxRequestSize(FDisplay)) * 4);
        }
    }

    const RunResult bmp = Paste("image/bmp");
    ASSERT_EQ(bmp.ExitCode, 0) << bmp.Err;
    EXPECT_EQ(bmp.Out.size(), expected.size());
    EXPECT_TRUE(AsBytes(bmp.Out) == expected) << "the pasted BMP differs from the saved one";

    const RunResult png = Paste("image/png");
    ASSERT_EQ(png.ExitCode, 0) << png.Err;
    const RunResult rgb = RunTool({"convert", "png:-", "-depth", "8", "rgb:-"}, png.Out);
    ASSERT_EQ(rgb.ExitCode, 0) << rgb.Err;
    EXPECT_TRUE(rgb.Out == RgbOf(*picture)) << "the pasted PNG has other pixels";
}

TEST_F(ClipboardTest, AnswersTheProtocolsOtherRequests) {
    auto picture = MakePicture(30, 4);
    ASSERT_EQ(CopyInChild(*picture), "");
    Requestor requestor(FDisplay);

    // TIMESTAMP: the server time at which the picture was put on the clipboard.
    const ::Atom stamp = Intern("TARVIK_TEST_STAMP");
    ASSERT_EQ(requestor.Convert(Intern("TIMESTAMP"), stamp), stamp);
    const Property time = requestor.Read(stamp);
    EXPECT_EQ(time.Type, XA_INTEGER);
    ASSERT_EQ(time.Items.size(), 1u);
    EXPECT_GT(time.Items[0], 1);

    // A request dated before the copy is refused.
    EXPECT_EQ(requestor.Convert(Intern("image/bmp"), Intern("TARVIK_TEST_OLD"), 1), static_cast<::Atom>(None));

    // MULTIPLE: several conversions in one request; the one not offered gets None.
    const ::Atom bmp = Intern("TARVIK_TEST_BMP"), text = Intern("TARVIK_TEST_TEXT"), targets = Intern("TARVIK_TEST_TARGETS");
    const ::Atom multiple = Intern("TARVIK_TEST_MULTIPLE");
    std::vector<long> pairs{static_cast<long>(Intern("image/bmp")), static_cast<long>(bmp),
                            static_cast<long>(Intern("text/plain")), static_cast<long>(text),
                            static_cast<long>(Intern("TARGETS")), static_cast<long>(targets)};
    XChangeProperty(FDisplay, requestor.Handle(), multiple, Intern("ATOM_PAIR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    ASSERT_EQ(requestor.Convert(Intern("MULTIPLE"), multiple), multiple);
    const Property answered = requestor.Read(multiple);
    ASSERT_EQ(answered.Items.size(), 6u);
    EXPECT_EQ(answered.Items[1], static_cast<long>(bmp));
    EXPECT_EQ(answered.Items[3], static_cast<long>(None));
    EXPECT_EQ(answered.Items[5], static_cast<long>(targets));
    EXPECT_TRUE(requestor.Read(bmp).Data == BmpOf(*picture));
    const Property listed = requestor.Read(targets);
    EXPECT_EQ(listed.Type, XA_ATOM);
    EXPECT_NE(std::find(listed.Items.begin(), listed.Items.end(), static_cast<long>(Intern("image/png"))),
              listed.Items.end());
}

TEST_F(ClipboardTest, EmptyPictureOffersItsBmpOnly) {
    // PNG has no empty picture; the BMP is what saving the picture would write.
    auto picture = MakePicture(0, 0);
    ASSERT_EQ(CopyInChild(*picture), "");
    const RunResult targets = Paste("TARGETS");
    ASSERT_EQ(targets.ExitCode, 0) << targets.Err;
    EXPECT_NE(targets.Out.find("image/bmp"), std::string::npos) << targets.Out;
    EXPECT_EQ(targets.Out.find("image/png"), std::string::npos) << targets.Out;
    const RunResult bmp = Paste("image/bmp");
    ASSERT_EQ(bmp.ExitCode, 0) << bmp.Err;
    EXPECT_TRUE(AsBytes(bmp.Out) == BmpOf(*picture));
}

TEST_F(ClipboardTest, OwnerEndsWhenAnotherProgramTakesTheClipboard) {
    for (const bool byXclip : {true, false}) {
        SCOPED_TRACE(byXclip ? "taken by xclip" : "taken by XSetSelectionOwner");
        auto picture = MakePicture(40, 8);
        ASSERT_EQ(CopyInChild(*picture), "");
        const Window window = ClipboardOwner();
        const pid_t owner = OwnerPid();
        ASSERT_GT(owner, 0);
        ASSERT_FALSE(WaitForExit(owner, 0ms).has_value()) << "the owner ended before anyone took the clipboard";

        pid_t xclip = 0;
        Window mine = None;
        if (byXclip) {
            Fd readEnd, writeEnd;
            MakePipe(readEnd, writeEnd);
            const std::string text = "taken by another program";
            ASSERT_EQ(write(writeEnd.Value, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            writeEnd.Close();
            xclip = Spawn({"xclip", "-selection", "clipboard", "-quiet", "-i"}, readEnd.Value);
        } else {
            mine = XCreateSimpleWindow(FDisplay, DefaultRootWindow(FDisplay), 0, 0, 1, 1, 0, 0, 0);
            XSetSelectionOwner(FDisplay, Clipboard, mine, CurrentTime);
            XSync(FDisplay, False);
        }
        EXPECT_TRUE(WaitForOwnerOtherThan(window));

        const auto status = WaitForExit(owner, 10s);
        ASSERT_TRUE(status.has_value()) << "the owner process is still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the owner did not end by itself";

        if (byXclip) {
            const RunResult pasted = Paste("UTF8_STRING");
            EXPECT_EQ(pasted.Out, "taken by another program");
            kill(xclip, SIGTERM);
            WaitForExit(xclip, 10s);
        } else {
            XDestroyWindow(FDisplay, mine);
            XSync(FDisplay, False);
        }
    }
}

TEST_F(ClipboardTest, OwnerEndsWithItsDisplay) {
    XServer other;
    auto picture = MakePicture(10, 10);
    pid_t owner = 0;
    {
        ScopedEnv display("DISPLAY", other.Name());
        ASSERT_EQ(CopyInChild(*picture), "");
        Display* connection = XOpenDisplay(other.Name().c_str());
        ASSERT_NE(connection, nullptr);
        const Window window = XGetSelectionOwner(connection, XInternAtom(connection, "CLIPBOARD", False));
        ASSERT_NE(window, static_cast<Window>(None));
        owner = static_cast<pid_t>(ReadProperty(connection, window, XInternAtom(connection, "_NET_WM_PID", False)).Items.at(0));
        XCloseDisplay(connection);
    }
    ASSERT_GT(owner, 0);
    other.Stop();
    const auto status = WaitForExit(owner, 10s);
    ASSERT_TRUE(status.has_value()) << "the owner outlived its display";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the owner did not end quietly";
}

// An X display address that nothing serves: no local socket, abstract or in the file system.
std::string UnservedDisplay() {
    for (int n = 400; n < 1000; ++n) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 || stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0)
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connect(fd.Value, reinterpret_cast<sockaddr*>(&address),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0)
            continue;
        return ":" + std::to_string(n);
    }
    throw std::runtime_error("no free display number");
}

// A TCP listener on an X port that accepts connections and never answers them.
class SilentServer {
public:
    SilentServer() {
        for (int n = 300; n < 1000; ++n) {
            FSocket.Value = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(FSocket.Value, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(FSocket.Value, 8) == 0) {
                FName = "127.0.0.1:" + std::to_string(n);
                return;
            }
            FSocket.Close();
        }
        throw std::runtime_error("no free X port");
    }
    const std::string& Name() const { return FName; }

private:
    Fd FSocket;
    std::string FName;
};

// An Xauthority file with one cookie for any display.
void WriteCookieFile(const std::string& path, const std::string& cookie) {
    std::string file;
    auto put16 = [&](std::size_t v) {
        file.push_back(static_cast<char>(v >> 8));
        file.push_back(static_cast<char>(v & 0xFF));
    };
    auto field = [&](const std::string& s) {
        put16(s.size());
        file += s;
    };
    put16(0xFFFF);  // any address
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    std::ofstream(path, std::ios::binary) << file;
}

TEST_F(ClipboardTest, WithoutADisplayAssignRaisesAndLeavesNoProcess) {
    char folder[] = "/tmp/tarvik-clipboard-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string cookies = std::string(folder) + "/server-cookies", none = std::string(folder) + "/no-cookies";
    WriteCookieFile(cookies, std::string(16, '\x5a'));
    std::ofstream(none).close();
    XServer guarded({"-auth", cookies});
    SilentServer silent;

    struct Case {
        const char* What;
        std::optional<std::string> Display;
        std::string Expected;  // a part of the message
    };
    const std::string unserved = UnservedDisplay();
    const std::vector<Case> cases{
        {"DISPLAY not set", std::nullopt, "There is no X display to put the clipboard on (DISPLAY is not set)"},
        {"DISPLAY empty", std::string(), "DISPLAY is not set"},
        {"nobody serves the display", unserved, "nobody serves DISPLAY '" + unserved + "'"},
        {"not an X display name", std::string("nonsense"), "is not an X display name"},
        {"the display refuses this program", guarded.Name(), "refused the connection"},
        {"the display never answers", silent.Name(), "did not answer"},
    };
    auto picture = MakePicture(16, 16);
    const Window before = ClipboardOwner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::set<pid_t> children = Children();
        {
            ScopedEnv display("DISPLAY", c.Display);
            ScopedEnv authority("XAUTHORITY", none);
            try {
                host::Clipboard()->Assign(picture.get());
                ADD_FAILURE() << "Assign did not raise";
            } catch (const host::EClipboardException& e) {
                EXPECT_NE(e.Message().find(c.Expected), std::string::npos) << e.Message();
            }
        }
        EXPECT_EQ(Children(), children) << "a process was left behind";
    }
    EXPECT_EQ(ClipboardOwner(), before);
    std::remove(cookies.c_str());
    std::remove(none.c_str());
    rmdir(folder);
}

TEST_F(ClipboardTest, AssignOfAnythingButAPictureRaisesEConvertError) {
    host::TFont font;
    host::TBrush brush;
    struct Case {
        host::TPersistent* Source;
        const char* Message;
    };
    const Window before = ClipboardOwner();
    for (const Case& c : {Case{&font, "Cannot assign a TFont to a TClipboard"},
                          Case{&brush, "Cannot assign a TBrush to a TClipboard"},
                          Case{nullptr, "Cannot assign a nil to a TClipboard"}}) {
        SCOPED_TRACE(c.Message);
        try {
            host::Clipboard()->Assign(c.Source);
            ADD_FAILURE() << "Assign did not raise";
        } catch (const host::EConvertError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    EXPECT_EQ(ClipboardOwner(), before);
}

TEST_F(ClipboardTest, ReplacementClipboardTakesTheCopies) {
    host::TClipboard* system = host::Clipboard();
    EXPECT_EQ(system->ClassName(), "TClipboard");
    EXPECT_EQ(host::Clipboard(), system);

    RecordingClipboard recording;
    EXPECT_EQ(host::SetClipboard(&recording), system);
    EXPECT_EQ(host::Clipboard(), &recording);
    const Window before = ClipboardOwner();
    auto picture = MakePicture(12, 3);
    host::Clipboard()->Assign(picture.get());
    EXPECT_EQ(recording.Calls, 1);
    EXPECT_TRUE(recording.Picture == BmpOf(*picture));
    EXPECT_THROW(host::Clipboard()->Assign(&recording), host::EConvertError);
    EXPECT_EQ(recording.Calls, 1);
    EXPECT_EQ(ClipboardOwner(), before) << "the replacement reached the system clipboard";

    EXPECT_EQ(host::SetClipboard(nullptr), &recording);
    EXPECT_EQ(host::Clipboard(), system);
}

}  // namespace
