// Shared helpers of the test suites: temporary folders, running programs, scanners.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tarvik-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        FPath = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

struct RunResult {
    int Status = -1;  // exit code, or -1 when the program did not exit normally
    std::string Out;
};

// Runs a shell command line; standard output is captured (standard error too when asked).
inline RunResult RunCommand(const std::string& command, bool withStderr = false) {
    RunResult r;
    std::string cmd = command + (withStderr ? " 2>&1" : "");
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.Out.append(buf.data(), n);
    int st = ::pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The same, for code outside test bodies (inside them Run names the test's own method).
inline RunResult Run(const std::string& command, bool withStderr = false) { return RunCommand(command, withStderr); }

inline std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'')
            r += "'\\''";
        else
            r += c;
    }
    return r + "'";
}

inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The folder of the built programs.
inline std::string BinDir() {
    const char* dir = std::getenv("TARVIK_BIN");
    return dir != nullptr ? dir : TARVIK_BINARY_DIR "/bin";
}

// A built program run as a user runs it from a terminal without a display (the screen is then the
// fixed one): its standard output and error together.
inline RunResult RunProgram(const std::string& program, const std::string& args) {
    return RunCommand("env -u DISPLAY " + Quote(BinDir() + "/" + program) + " " + args, true);
}

// What zbarimg reads from a picture: "EAN-13:1234567890128" lines, or "" when nothing.
inline std::string Zbar(const std::string& picture) {
    RunResult r = Run("zbarimg --quiet -Sdisable -Sean13.enable -Sean8.enable -Si25.enable -Scode39.enable "
                      "-Si25.min-length=2 -Scode39.min-length=1 " + Quote(picture));
    while (!r.Out.empty() && (r.Out.back() == '\n' || r.Out.back() == '\r'))
        r.Out.pop_back();
    return r.Out;
}

// What ZXingReader reads: the text of the first symbol, or "" when nothing. `options` tune the
// reader ("-fast" for small pictures).
inline std::string Zxing(const std::string& picture, const std::string& format,
                         const std::string& options = "-fast") {
    RunResult r = Run("ZXingReader " + options + " -format " + format + " " + Quote(picture));
    auto pos = r.Out.find("Text:");
    if (pos == std::string::npos)
        return "";
    auto start = r.Out.find('"', pos);
    auto end = r.Out.find('"', start + 1);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    return r.Out.substr(start + 1, end - start - 1);
}

// A page of a PDF in shades of grey, as pdftoppm renders it; empty when it could not.
struct TPage {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Grey;
    unsigned char At(int x, int y) const { return Grey[static_cast<std::size_t>(y) * Width + x]; }
};

// Page `page` of `pdf` at `dpi`, rendered by pdftoppm into "<stem>.pgm".
inline TPage RenderGreyPage(const std::string& pdf, const std::string& stem, int dpi, int page = 1) {
    RunCommand("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
               std::to_string(page) + " -singlefile " + Quote(pdf) + " " + Quote(stem));
    std::ifstream in(stem + ".pgm", std::ios::binary);
    TPage p;
    std::string magic;
    int max = 0;
    in >> magic >> p.Width >> p.Height >> max;
    in.get();
    p.Grey.resize(static_cast<std::size_t>(p.Width) * p.Height);
    in.read(reinterpret_cast<char*>(p.Grey.data()), static_cast<std::streamsize>(p.Grey.size()));
    if (magic != "P5" || !in)
        p = {};
    return p;
}

}  // namespace testing_support

namespace testing_support {

// A private X server on a free display number, for the length of a test.
// Starts Xvfb on the first display number at `lowest` or above that nothing uses, with
// `options` after the display; its process id, or -1, and ":N" in `display`. A number given
// explicitly makes the server take the display's lock file, so servers that several tests start
// at once never share a number (with -displayfd alone they take none, and one could remove the
// socket of another). Each kind of test uses a range of its own.
inline bool DisplayInUse(int n) {
    const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(n);
    if (::access(socketPath.c_str(), F_OK) == 0 || ::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketPath.size())) == 0;
    ::close(fd);
    return listening;
}

inline pid_t StartXvfb(int lowest, const std::vector<std::string>& options, std::string& display) {
    display.clear();
    for (int n = lowest; n < lowest + 100; ++n) {
        if (DisplayInUse(n))
            continue;
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string number = ":" + std::to_string(n), fd = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", number, "-displayfd", fd, "-nolisten", "tcp"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return -1;
        }
        // The server writes its number once it is ready; it ends at once when the number is taken.
        std::string said;
        pollfd p{fds[0], POLLIN, 0};
        while (said.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char chunk[32];
            const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            said.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (said.find('\n') != std::string::npos) {
            display = number;
            return pid;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return -1;
}

class XServer {
public:
    // Servers of these helpers take numbers from 200 on; pass another range for a test that
    // kills its server and then must find its number unserved (the fault tests use 600 on).
    explicit XServer(int lowest = 200, const std::vector<std::string>& options = {"-screen", "0", "1024x768x24"}) {
        // -noreset: the server stays up between clients; one that resets when its last client
        // leaves refuses whoever connects in that moment.
        std::vector<std::string> all{"-noreset"};
        all.insert(all.end(), options.begin(), options.end());
        FPid = StartXvfb(lowest, all, FDisplay);
    }
    ~XServer() { Stop(SIGTERM); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", or "" when the server did not start.
    const std::string& Display() const { return FDisplay; }
    pid_t Pid() const { return FPid; }
    // Takes the server away at once, as when it dies; what it leaves behind (its socket and lock
    // file) goes with this object, so the number stays unserved until then.
    void Kill() {
        FKilled = FKilled || FPid > 0;
        Stop(SIGKILL);
    }
    // Ends the server as a user would (it cleans up after itself) and waits for it.
    void Stop() { Stop(SIGTERM); }

private:
    void Stop(int signal) {
        if (FPid > 0) {
            ::kill(FPid, signal);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
        if (signal != SIGKILL && FKilled && !FDisplay.empty()) {
            ::unlink(("/tmp/.X11-unix/X" + FDisplay.substr(1)).c_str());
            ::unlink(("/tmp/.X" + FDisplay.substr(1) + "-lock").c_str());
            FKilled = false;
        }
    }
    pid_t FPid = -1;
    std::string FDisplay;
    bool FKilled = false;
};

}  // namespace testing_support
