// The calling side of the X11 clipboard: checks the display, starts the owner process and waits
// until it holds the selection or has failed.
#include "host/modules/clipboard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "owner.h"

namespace x11clip {
namespace {

// How long the caller waits for the owner to take the selection.
constexpr auto OwnerStartLimit = std::chrono::seconds(2);
constexpr const char* OwnerStartLimitText = "2 seconds";
// The program that serves the selection (owner_main.cpp), in the module's folder.
constexpr const char* OwnerProgramName = "tarvik-clipboard-owner";

std::string ErrnoText(int error) {
    return std::strerror(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : FFd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    ~FileDescriptor() { Reset(); }
    int Get() const { return FFd; }
    void Reset() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// ---- The display name -------------------------------------------------------------------------
// [protocol/][host]:number[.screen]; only a display on this machine's local socket is checked
// before the owner starts, since a remote one may need a name look-up that can take long.
struct DisplayAddress {
    bool Local = false;
    std::string Number;
};

DisplayAddress ParseDisplay(const std::string& name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos)
        throw Failure("DISPLAY '" + name + "' is not an X display name (it has no ':number')");
    std::string number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        throw Failure("DISPLAY '" + name + "' is not an X display name (the display number is missing)");

    std::string host = name.substr(0, colon);
    std::string protocol;
    if (!host.empty() && host.front() != '/') {
        if (const auto slash = host.find('/'); slash != std::string::npos) {
            protocol = host.substr(0, slash);
            host = host.substr(slash + 1);
        }
    }
    DisplayAddress address;
    address.Number = number;
    address.Local = (host.empty() || host == "unix") && (protocol.empty() || protocol == "unix" || protocol == "local");
    return address;
}

// Whether a server listens on the local socket of the display, first in the abstract
// namespace, then in the file system; `failure` gets the reason when none does.
bool LocalServerListens(const DisplayAddress& address, std::string& failure) {
    const std::string path = "/tmp/.X11-unix/X" + address.Number;
    int lastError = 0;
    for (bool abstract : {true, false}) {
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(socketAddress.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.Get() < 0) {
            failure = "cannot make a socket: " + ErrnoText(errno);
            return false;
        }
        if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0)
            return true;
        // A full backlog still means a server is there.
        if (errno == EAGAIN || errno == EINPROGRESS)
            return true;
        lastError = errno;
    }
    failure = "cannot connect to " + path + ": " + ErrnoText(lastError);
    return false;
}

// ---- Starting the owner -----------------------------------------------------------------------
struct OwnerReport {
    std::optional<pid_t> OwnerPid;
    bool Owned = false;
    std::optional<std::string> Error;
    bool Ended = false;     // every writer has closed the pipe
    bool TimedOut = false;
};

OwnerReport ReadReports(int fd) {
    OwnerReport report;
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + OwnerStartLimit;
    for (;;) {
        // Complete records first.
        while (buffer.size() >= 5) {
            std::uint32_t length;
            std::memcpy(&length, buffer.data() + 1, 4);
            if (buffer.size() < 5 + static_cast<std::size_t>(length))
                break;
            const char kind = buffer[0];
            std::string payload = buffer.substr(5, length);
            buffer.erase(0, 5 + static_cast<std::size_t>(length));
            if (kind == ReportOwnerPid && payload.size() == sizeof(pid_t)) {
                pid_t pid;
                std::memcpy(&pid, payload.data(), sizeof pid);
                report.OwnerPid = pid;
            } else if (kind == ReportOwned) {
                report.Owned = true;
            } else if (kind == ReportError && !report.Error) {
                report.Error = payload.empty() ? std::string("The clipboard owner process failed") : payload;
            }
        }
        if (report.Owned && report.OwnerPid)
            return report;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            report.TimedOut = true;
            return report;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw Failure("Cannot wait for the clipboard owner process: " + ErrnoText(errno));
        if (ready <= 0)
            continue;
        char chunk[512];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            report.Ended = true;
            return report;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void WaitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Reaps what is left of the owner's process group, when this process is the one that inherits
// orphans (a subreaper); elsewhere the owner is not our child and there is nothing to reap.
void ReapGroup(pid_t group) {
    for (;;) {
        if (waitpid(-group, nullptr, 0) >= 0)
            continue;
        if (errno != EINTR)
            return;
    }
}

// The owner program, beside this module.
std::string OwnerProgram() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&tarvik_module_clipboard), &info) == 0 || info.dli_fname == nullptr)
        throw Failure("Cannot start the clipboard owner process: the clipboard module does not know where it lies");
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + OwnerProgramName;
}

// The picture in a memory file that the owner reads: the BMP, then the PNG.
FileDescriptor PictureFile(const Offer& offer) {
    FileDescriptor fd(memfd_create("tarvik-clipboard", MFD_CLOEXEC));
    if (fd.Get() < 0)
        throw Failure("Cannot hand the picture to the clipboard owner process: " + ErrnoText(errno));
    for (std::span<const std::uint8_t> part : {offer.Bmp, offer.Png}) {
        std::size_t done = 0;
        while (done < part.size()) {
            const ssize_t n = write(fd.Get(), part.data() + done, part.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Failure("Cannot hand the picture to the clipboard owner process: " +
                              ErrnoText(n < 0 ? errno : ENOSPC));
            done += static_cast<std::size_t>(n);
        }
    }
    return fd;
}

// The owner program, checked to be there before the picture is made ready for it.
std::string StartableOwner() {
    std::string program = OwnerProgram();
    if (access(program.c_str(), X_OK) != 0)
        throw Failure("Cannot start the clipboard owner process " + program + ": " + ErrnoText(errno));
    return program;
}

void StartOwner(const std::string& program, const Offer& offer, const std::string& displayName, bool reachable) {
    FileDescriptor picture = PictureFile(offer);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw Failure("Cannot start the clipboard owner process: " + ErrnoText(errno));
    FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);

    // Everything the two processes below need is made here: between fork and exec they may only
    // call what is safe in a copy of a program whose other threads may hold locks.
    const std::string reportArg = std::to_string(ends[1]), dataArg = std::to_string(picture.Get()),
                      bmpArg = std::to_string(offer.Bmp.size()), pngArg = std::to_string(offer.Png.size()),
                      reachableArg = reachable ? "1" : "0";
    const char* const argv[] = {OwnerProgramName, reportArg.c_str(),    dataArg.c_str(),     bmpArg.c_str(),
                                pngArg.c_str(),   reachableArg.c_str(), displayName.c_str(), nullptr};
    static const char forkFailed[] = "Cannot start the clipboard owner process (fork failed)";
    static const char execFailed[] = "Cannot start the clipboard owner process (exec failed)";
    const int dataFd = picture.Get();
    const char* const programPath = program.c_str();

    const pid_t middle = fork();
    if (middle < 0)
        throw Failure("Cannot start the clipboard owner process: " + ErrnoText(errno));
    if (middle == 0) {
        // The intermediate process: leaves the caller's terminal (setsid), starts the owner and
        // ends at once, so the owner is nobody's zombie in this program.
        close(ends[0]);
        setsid();
        const pid_t owner = fork();
        if (owner < 0) {
            WriteReport(ends[1], ReportError, forkFailed, sizeof forkFailed - 1);
            _exit(1);
        }
        if (owner == 0) {
            // The report pipe and the picture stay open across exec; nothing else does.
            fcntl(ends[1], F_SETFD, 0);
            fcntl(dataFd, F_SETFD, 0);
            execv(programPath, const_cast<char* const*>(argv));
            WriteReport(ends[1], ReportError, execFailed, sizeof execFailed - 1);
            _exit(127);
        }
        WriteReport(ends[1], ReportOwnerPid, &owner, sizeof owner);
        _exit(0);
    }
    writeEnd.Reset();

    OwnerReport report;
    try {
        report = ReadReports(readEnd.Get());
    } catch (...) {
        report.TimedOut = true;
    }

    if (report.Owned) {
        WaitForChild(middle);
        return;
    }
    if (!report.Error) {
        // Stuck or gone without a word: end the whole process group that the intermediate
        // process made, owner included, so nothing is left half started.
        kill(-middle, SIGKILL);
        kill(middle, SIGKILL);
        if (report.OwnerPid)
            kill(*report.OwnerPid, SIGKILL);
    }
    WaitForChild(middle);
    ReapGroup(middle);
    if (report.Error)
        throw Failure(*report.Error);
    if (report.TimedOut)
        throw Failure("The X display '" + displayName + "' did not answer within " + OwnerStartLimitText +
                      " (the clipboard owner process could not take the clipboard)");
    throw Failure("The clipboard owner process ended before it took the clipboard");
}

void OfferPicture(host::modules::IClipboardPicture& picture) {
    const host::modules::TBytes bmp = picture.Bmp();
    if (bmp.Data == nullptr && bmp.Size != 0)
        throw Failure("The picture's BMP data is missing");
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        throw Failure("There is no X display to put the clipboard on (DISPLAY is not set)");
    const std::string displayName = display;
    const DisplayAddress address = ParseDisplay(displayName);
    bool reachable = false;
    if (address.Local) {
        std::string failure;
        if (!LocalServerListens(address, failure))
            throw Failure("There is no X display to put the clipboard on: nobody serves DISPLAY '" + displayName +
                          "' (" + failure + ")");
        reachable = true;
    }
    const std::string program = StartableOwner();

    // The PNG is asked for only now that the copy can be made.
    host::modules::TBytes png;
    char error[1024] = "";
    if (!picture.Png(png, error, sizeof error))
        throw Failure(error[0] != '\0' ? error : "Cannot encode the picture as PNG");
    if (png.Data == nullptr && png.Size != 0)
        throw Failure("The picture's PNG data is missing");
    Offer offer;
    offer.Bmp = std::span<const std::uint8_t>(bmp.Data, bmp.Size);
    offer.Png = std::span<const std::uint8_t>(png.Data, png.Size);
    StartOwner(program, offer, displayName, reachable);
}

void CopyMessage(const char* text, char* error, std::size_t errorSize) {
    if (error == nullptr || errorSize == 0)
        return;
    const std::size_t n = std::min(std::strlen(text), errorSize - 1);
    std::memcpy(error, text, n);
    error[n] = '\0';
}

}  // namespace
}  // namespace x11clip

namespace x11clip {
namespace {

class TClipboard final : public host::modules::IClipboard {
public:
    bool OfferPicture(host::modules::IClipboardPicture& picture, char* error, std::size_t errorSize) noexcept override {
        try {
            x11clip::OfferPicture(picture);
            CopyMessage("", error, errorSize);
            return true;
        } catch (const std::bad_alloc&) {
            CopyMessage("Not enough memory to put the picture on the clipboard", error, errorSize);
        } catch (const std::exception& e) {
            CopyMessage(e.what(), error, errorSize);
        } catch (...) {
            CopyMessage("The picture could not be put on the clipboard", error, errorSize);
        }
        return false;
    }
};

}  // namespace
}  // namespace x11clip

host::modules::IClipboard* tarvik_module_clipboard(int contract) noexcept {
    static x11clip::TClipboard clipboard;
    return contract == host::modules::TClipboardModule::Contract ? &clipboard : nullptr;
}
