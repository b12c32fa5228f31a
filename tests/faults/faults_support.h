// Helpers of the fault tests: running a scenario in a child process (with its own mounts or
// limits) and reading its verdict back.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

namespace faults {

// Runs `body` in a forked child and returns what it returned: "" when the scenario went as it
// should, else what went wrong. A child that dies or hangs past `seconds` is a failure too.
inline std::string InChild(const std::function<std::string()>& body, unsigned seconds = 60) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    pid_t pid = ::fork();
    if (pid < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        std::string verdict;
        try {
            verdict = body();
        } catch (const std::exception& e) {
            verdict = std::string("the scenario raised: ") + e.what();
        }
        const char* p = verdict.data();
        std::size_t left = verdict.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no exit handlers: the child's leaks are the parent's to report
    }
    ::close(fds[1]);
    std::string verdict;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            verdict.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return "the child died of signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")" + (verdict.empty() ? "" : ": " + verdict);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child exited with " + std::to_string(WEXITSTATUS(status));
    return verdict;
}

// In a child: gives it mounts of its own, so that what it mounts stays invisible to every other
// process and goes away with it. False (errno set) where the system does not allow it.
inline bool PrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether this machine lets a process mount in a namespace of its own (tried in a child).
inline bool CanMountPrivately() {
    static const bool can = InChild([] {
        if (!PrivateMounts())
            return std::string("no");
        char dir[] = "/tmp/tarvik-mount-probe-XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            return std::string("no");
        bool ok = ::mount("tarvik-probe", dir, "tmpfs", 0, "size=16k") == 0;
        if (ok)
            ::umount(dir);
        ::rmdir(dir);
        return std::string(ok ? "" : "no");
    }).empty();
    return can;
}

}  // namespace faults
