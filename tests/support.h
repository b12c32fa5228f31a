// Shared helpers of the test suites: temporary folders, running programs, scanners.
#pragma once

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

}  // namespace testing_support

namespace testing_support {

// A private X server on a free display number, for the length of a test.
class XServer {
public:
    // A server on the lowest display number free at the time.
    XServer() { Start(""); }
    // A server on a number of its own at `lowest` or above, a range the servers of the other
    // tests (which take the lowest free numbers) do not reach: once this one is killed, its
    // number stays unserved, and connecting to Display() finds nobody rather than another
    // test's server.
    explicit XServer(int lowest) {
        for (int n = lowest; n < lowest + 200 && FDisplay.empty(); ++n)
            if (!InUse(n))
                Start(":" + std::to_string(n));
        FOwnNumber = !FDisplay.empty();
    }
    ~XServer() {
        Stop(SIGTERM);
        if (FOwnNumber && FKilled)
            ::unlink(("/tmp/.X11-unix/X" + FDisplay.substr(1)).c_str());
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N", or "" when the server did not start.
    const std::string& Display() const { return FDisplay; }
    pid_t Pid() const { return FPid; }
    // Takes the server away at once, as when it dies.
    void Kill() {
        FKilled = FKilled || FPid > 0;
        Stop(SIGKILL);
    }

private:
    // A socket, a lock file or a listener for display `n`.
    static bool InUse(int n) {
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

    // Starts Xvfb on `display` ("" for any free number); Display() stays "" when it did not start.
    void Start(const std::string& display) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (display.empty())
                ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                         static_cast<char*>(nullptr));
            else
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                         "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[32] = {};
        std::size_t n = 0;
        while (n < sizeof buf - 1) {
            ssize_t r = ::read(fds[0], buf + n, sizeof buf - 1 - n);
            if (r <= 0 || std::memchr(buf, '\n', n + static_cast<std::size_t>(r)) != nullptr) {
                if (r > 0)
                    n += static_cast<std::size_t>(r);
                break;
            }
            n += static_cast<std::size_t>(r);
        }
        ::close(fds[0]);
        if (n > 0 && buf[0] >= '0' && buf[0] <= '9')
            FDisplay = ":" + std::string(buf, std::strcspn(buf, "\n"));
        else
            Stop(SIGKILL);  // it did not start (another server took the number meanwhile)
    }

    void Stop(int signal) {
        if (FPid > 0) {
            ::kill(FPid, signal);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }
    pid_t FPid = -1;
    std::string FDisplay;
    bool FOwnNumber = false, FKilled = false;
};

}  // namespace testing_support
