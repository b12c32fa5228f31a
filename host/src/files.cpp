// Replacing a file as a whole (files.h).
//
// The rule: the old file or the new one, complete, whatever happens. The new contents go to a
// file without a name in the target's folder (O_TMPFILE) and are flushed to the disk (fsync);
// a name that nothing has is then given to the file in one step (linkat fails when the name is
// taken), and only otherwise is the name looked at: the file gets a short name for the moment of
// the rename and is renamed over the target. A failed write,
// a killed program or a crash of the system therefore leaves the old file; a rename that has
// happened leaves the new one whole. The fsync is what makes the last part true on every file
// system (without it, a crash soon after the rename can leave an empty or partial new file); it
// costs a wait on the disk per file, which bench/ measures (limit/save_ean13_fsync), and which a
// TReplacingGroup shares among the files of a batch.
#include "host/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace host {

namespace {

String SysError(int err) { return std::strerror(err); }

String Quoted(const String& path) { return path.empty() ? String("''") : path; }

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The file a name stands for: the name itself, or where it is a symbolic link, the file the link
// leads to (for a dangling link, the name at its end, relative to the folder of each link).
// `found` tells what the name itself is: nothing (errno says why), a link, or another file,
// whose lstat in `st` is then its stat.
enum class TFound { Nothing, Link, File };
String ResolveTarget(const String& name, struct stat& st, TFound& found) {
    found = TFound::Nothing;
    if (::lstat(name.c_str(), &st) != 0)
        return name;
    found = S_ISLNK(st.st_mode) ? TFound::Link : TFound::File;
    if (found == TFound::File)
        return name;
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        String r = real;
        std::free(real);
        return r;
    }
    String target = name;
    for (int depth = 0; depth < 40; ++depth) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            break;
        String next(buf, static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') {
            auto slash = target.rfind('/');
            next = (slash == String::npos ? String() : target.substr(0, slash + 1)) + next;
        }
        target = next;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
    }
    return target;
}

// Writes all of `data` to fd; false with errno set when it could not. A write past the file-size
// limit fails with EFBIG instead of ending the process: SIGXFSZ is held back for the duration
// and a signal it raised is taken off again.
std::atomic<bool> FileSizeSignalIgnored{false};

bool WriteAllUnmasked(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    if (FileSizeSignalIgnored.load(std::memory_order_relaxed))
        return WriteAllUnmasked(fd, data, size);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const bool ok = WriteAllUnmasked(fd, data, size);
    int saved = errno;
    if (!sigismember(&old, SIGXFSZ)) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGXFSZ)) {
            timespec zero{0, 0};
            sigtimedwait(&block, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return ok;
}

// ---- Temporary names that the signal handlers remove -------------------------------------------
// A fixed table written and read with lock-free atomics only, so that a handler may read it at any
// moment: a slot is claimed (1), its path written, then published (2).
constexpr int SlotCount = 16;
struct TSlot {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
TSlot Slots[SlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

int Register(const String& path) noexcept {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = 0;
        if (Slots[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(Slots[i].Path, path.c_str(), path.size() + 1);
            Slots[i].State.store(2);
            return i;
        }
    }
    return -1;
}

void Unregister(int slot) noexcept {
    if (slot >= 0)
        Slots[slot].State.store(0);
}

extern "C" void RemoveTemporaryFilesAndEnd(int sig) {
    for (TSlot& s : Slots)
        if (s.State.load() == 2)
            ::unlink(s.Path);
    // The handler was installed with SA_RESETHAND: the signal now ends the program as it would have.
    ::raise(sig);
}

// Holds SIGINT and SIGTERM back between making a temporary name and entering it in the table.
class THoldSignals {
public:
    THoldSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &FOld);
    }
    ~THoldSignals() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    THoldSignals(const THoldSignals&) = delete;
    THoldSignals& operator=(const THoldSignals&) = delete;

private:
    sigset_t FOld;
};

// ".t" and six letters or digits, different on every call.
String ShortName() {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    String name = ".t";
    for (int i = 0; i < 6; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        name += digits[(x >> 33) % 62];
    }
    return name;
}

// The process's file mode creation mask, read once: from /proc, which reads it without changing
// it, or else by setting it and putting it back, once, under a lock. Setting it, even for a
// moment, would let a file that another thread creates then get the wrong mode, so it is never
// done per file.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, f) != nullptr)
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(f);
            if (found)
                return static_cast<mode_t>(value & 0777);
        }
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

mode_t NewFileMode() { return 0666 & ~ProcessUmask(); }

}  // namespace

TReplacingFile::TReplacingFile(const String& path) : FPath(path) {
    if (path.empty())
        throw EFCreateError("cannot write '': the name is empty");
    const auto slash = path.rfind('/');
    const String prefix = slash == String::npos ? String() : path.substr(0, slash + 1);
    if (prefix.size() == path.size()) {
        // A name of a folder: what it names is told ("a directory"), or that a file cannot have it.
        struct stat st{};
        LookUp(st);
        Fail(EISDIR, true);
    }
    // First a file without a name in the folder of the name as given, before anything is looked
    // up: a name that is free (the usual case; a batch makes thousands) is then taken at Commit in
    // one step, without a look-up that would wait for every other file being made in the folder.
    // What has the name, when something has, is seen to at Commit as below.
    FTarget = path;
    // Made with the mode of a new file (0666 less the umask, as the system applies it).
    FFd = ::open(prefix.empty() ? "." : prefix.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (FFd >= 0) {
        FUnlooked = true;
        return;
    }
    // EISDIR or EOPNOTSUPP: a system or a file system that cannot make a file without a name.
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)
        Fail(errno, true);
    struct stat st{};
    const bool replacing = LookUp(st);
    const auto targetSlash = FTarget.rfind('/');
    const String targetPrefix = targetSlash == String::npos ? String() : FTarget.substr(0, targetSlash + 1);
    THoldSignals hold;
    String temp = targetPrefix + ".tXXXXXX";
    FFd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (FFd < 0)
        Fail(errno, true);
    FTemp = std::move(temp);  // no allocation between making the file and knowing its name
    FSlot = Register(FTemp);
    FNamed = true;
    KeepOwnerAndMode(replacing, st);
}

bool TReplacingFile::LookUp(struct stat& st) {
    // One look-up for a name that is a file or nothing, a second one only behind a link.
    TFound found;
    FTarget = ResolveTarget(FPath, st, found);
    const bool replacing = found == TFound::File || (found == TFound::Link && ::stat(FTarget.c_str(), &st) == 0);
    if (replacing && !S_ISREG(st.st_mode)) {
        Discard();
        throw EFCreateError("cannot write " + FPath + ": " + KindOf(st.st_mode));
    }
    if (!replacing && errno != ENOENT)
        Fail(errno, true);
    if (FTarget.back() == '/')
        Fail(EISDIR, true);
    return replacing;
}

void TReplacingFile::KeepOwnerAndMode(bool replacing, const struct stat& st) {
    if (replacing) {
        // Keeping the owner needs privileges; keeping the group needs membership. Neither is an
        // error when it is not permitted: the new file is then this user's, as any file they write.
        if (::fchown(FFd, st.st_uid, st.st_gid) != 0 && ::fchown(FFd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        }
    }
    // After fchown, which clears the set-id bits.
    if (::fchmod(FFd, replacing ? st.st_mode & 07777 : NewFileMode()) != 0)
        Fail(errno, true);
}

TReplacingFile::~TReplacingFile() { Discard(); }

void TReplacingFile::Discard() noexcept {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        FTemp.clear();
    }
    Unregister(FSlot);
    FSlot = -1;
}

void TReplacingFile::Fail(int err, bool create) {
    Discard();
    const String message = "cannot write " + Quoted(FPath) + ": " + SysError(err);
    if (create)
        throw EFCreateError(message);
    throw EWriteError(message);
}

void TReplacingFile::Write(const void* data, std::size_t size) {
    if (FFd < 0)
        throw EWriteError("cannot write " + Quoted(FPath) + ": the file is closed");
    if (!WriteAll(FFd, static_cast<const std::uint8_t*>(data), size))
        Fail(errno, false);
}

namespace {

// Gives the file without a name open as `fd` the name `name`: 0, or -1 with errno (EEXIST when
// the name is taken).
// The file's own descriptor names it where the process may (CAP_DAC_READ_SEARCH): one step, no
// walk through /proc. Without that capability the system answers ENOENT, and the name through
// /proc/self/fd is used from then on.
std::atomic<bool> LinkByDescriptor{true};

int LinkAnonymous(int fd, const String& name) {
    if (LinkByDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT)
            return -1;
    }
    const String self = "/proc/self/fd/" + std::to_string(fd);
    const int r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (r == 0 && LinkByDescriptor.load(std::memory_order_relaxed))
        LinkByDescriptor.store(false, std::memory_order_relaxed);
    return r;
}

}  // namespace

void TReplacingFile::Commit() {
    Flush();
    if (FUnlooked) {
        // A free name is taken as it is: the new file appears whole, or not at all.
        if (LinkAnonymous(FFd, FPath) == 0) {
            const int fd = FFd;
            FFd = -1;
            if (::close(fd) != 0) {
                const int err = errno;
                ::unlink(FPath.c_str());
                Fail(err, false);
            }
            return;
        }
        if (errno != EEXIST)
            Fail(errno, true);
        // Something has the name: a file replaced (its mode and owner kept), a link followed, or
        // another kind refused, as when it is looked up first.
        FUnlooked = false;
        struct stat st{};
        const bool replacing = LookUp(st);
        KeepOwnerAndMode(replacing, st);
    }
    if (!FNamed) {
        const auto slash = FTarget.rfind('/');
        const String prefix = slash == String::npos ? String() : FTarget.substr(0, slash + 1);
        for (int attempt = 0; !FNamed; ++attempt) {
            THoldSignals hold;
            String temp = prefix + ShortName();
            const int r = LinkAnonymous(FFd, temp);
            if (r == 0) {
                FTemp = std::move(temp);  // no allocation between making the name and knowing it
                FSlot = Register(FTemp);
                FNamed = true;
            } else if (errno == EXDEV) {
                // A link that leads to another file system: the contents are copied into a file
                // made there.
                CopyTo(FTarget);
                return;
            } else if (errno != EEXIST || attempt > 100) {
                Fail(errno, false);
            }
        }
    }
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        Fail(errno, false);
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        Fail(errno, true);
    FTemp.clear();
    Unregister(FSlot);
    FSlot = -1;
}

void TReplacingFile::CopyTo(const String& target) {
    TReplacingFile there(target);
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(FFd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno, false);
        if (n == 0)
            break;
        there.Write(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    there.Commit();
    Discard();
}

void TReplacingFile::StartFlush() noexcept {
    if (FFd >= 0 && !FFlushed)
        ::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TReplacingFile::Flush() {
    if (FFd < 0)
        throw EWriteError("cannot write " + Quoted(FPath) + ": the file is closed");
    if (!FFlushed && ::fsync(FFd) != 0)
        Fail(errno, false);
    FFlushed = true;
}

bool TReplacingGroup::Add(const String& path, const void* data, std::size_t size) {
    auto file = std::make_unique<TReplacingFile>(path);
    file->Write(data, size);
    if (!file->Unnamed()) {
        file->Commit();
        return false;
    }
    FFiles.push_back(std::move(file));
    return true;
}

// All writes are started before the first wait, and every file is on the disk before the first
// gets its name: a name given between two flushes would be one more change for the next flush to
// wait for. The group is empty from the start, so that whatever is raised leaves it usable.
std::vector<String> TReplacingGroup::Commit() {
    std::vector<std::unique_ptr<TReplacingFile>> files = std::move(FFiles);
    FFiles.clear();
    std::vector<String> result(files.size());
    for (auto& file : files)
        file->StartFlush();
    for (void (TReplacingFile::*step)() : {&TReplacingFile::Flush, &TReplacingFile::Commit}) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!files[i])
                continue;
            try {
                (files[i].get()->*step)();
            } catch (const std::exception& e) {
                result[i] = e.what();
                files[i].reset();
            }
        }
    }
    return result;
}

void ReplaceFile(const String& path, const void* data, std::size_t size) {
    TReplacingFile file(path);
    file.Write(data, size);
    file.Commit();
}

void ReplaceFile(const String& path, const std::function<void(TReplacingFile&)>& write) {
    TReplacingFile file(path);
    write(file);
    file.Commit();
}

void IgnoreFileSizeSignal() {
    struct sigaction sa{};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(SIGXFSZ, &sa, nullptr) == 0)
        FileSizeSignalIgnored.store(true, std::memory_order_relaxed);
}

void RemoveTemporaryFilesOnSignal() {
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa{};
        sa.sa_handler = RemoveTemporaryFilesAndEnd;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

const char* FileKindName(unsigned mode) { return KindOf(static_cast<mode_t>(mode)); }

}  // namespace host
