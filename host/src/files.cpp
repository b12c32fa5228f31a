// Replacing a file as a whole (files.h).
//
// The rule: the old file or the new one, complete, whatever happens. The new contents go to a
// file without a name in the target's folder (O_TMPFILE) and are flushed to the disk (fsync);
// a name that nothing has is then given to the file in one step (linkat fails when the name is
// taken), and only otherwise is the name looked at: the file gets a temporary name for the moment
// of the rename (see "Temporary names" below) and is renamed over the target. A failed write,
// a killed program or a crash of the system therefore leaves the old file; a rename that has
// happened leaves the new one whole. The fsync is what makes the last part true on every file
// system (without it, a crash soon after the rename can leave an empty or partial new file); it
// costs a wait on the disk per file, which bench/ measures (limit/save_ean13_fsync), and which a
// TReplacingGroup shares among the files of a batch.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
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

// ---- Temporary names ---------------------------------------------------------------------------
// A new file has a name before it takes the target's only where something has the target's name
// (for the moment of the rename) or where the file system cannot make a file without a name (for
// the whole write). That name says which writer made it:
//
//     .tarvik-PID-START-BOOT-MACHINE-NS-XXXXXX
//
// the process's id, its start time (clock ticks since the system started, as /proc tells it), the
// first eight hexadecimal digits of the boot's id and of the machine's id, the inode of its pid
// namespace in hexadecimal, and six random letters or digits. A pid alone does not tell a writer,
// as pids are reused: the writer is the process with that pid and that start time, in that boot
// and that pid namespace. Such a name is removed when its writer cannot remove it:
// - SIGINT and SIGTERM (RemoveTemporaryFilesOnSignal): the handler removes its own process's
//   names, from the table below, and only then ends the program;
// - SIGKILL, a crash, the system going down: a later run removes, from the folder it writes in,
//   the names whose writer is gone, and only those (RemoveLeftTemporaryFiles).

// The table of the names this process has in flight, for the handler. Written and read with
// lock-free atomics only, so that a handler may read it at any moment: an entry is claimed (1)
// before its name is made, and published (2) with its path once the name exists. It grows by a
// chunk when every entry is claimed (chunks are kept for the life of the process), so that any
// number of writers have an entry each.
constexpr int SlotsPerChunk = 16;
struct TTempSlot {
    std::atomic<int> State{0};
    char Path[PATH_MAX];
};
struct TTempChunk {
    TTempSlot Slots[SlotsPerChunk];
    std::atomic<TTempChunk*> Next{nullptr};
};
TTempChunk FirstChunk;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<TTempChunk*>::is_always_lock_free);

TTempSlot& SlotAt(int index) noexcept {
    TTempChunk* chunk = &FirstChunk;
    for (int i = index / SlotsPerChunk; i > 0; --i)
        chunk = chunk->Next.load();
    return chunk->Slots[index % SlotsPerChunk];
}

// An entry for a name about to be made; std::bad_alloc, before anything is made, when a new
// chunk is needed and there is no memory for it.
int ClaimSlot() {
    int base = 0;
    for (TTempChunk* chunk = &FirstChunk;; chunk = chunk->Next.load(), base += SlotsPerChunk) {
        for (int i = 0; i < SlotsPerChunk; ++i) {
            int expected = 0;
            if (chunk->Slots[i].State.compare_exchange_strong(expected, 1))
                return base + i;
        }
        if (chunk->Next.load() == nullptr) {
            auto fresh = std::make_unique<TTempChunk>();
            TTempChunk* none = nullptr;
            if (chunk->Next.compare_exchange_strong(none, fresh.get()))
                (void)fresh.release();  // the table owns it from now on; else another thread added one
        }
    }
}

void PublishSlot(int slot, const String& path) noexcept {
    if (slot < 0 || path.size() >= PATH_MAX)
        return;
    TTempSlot& s = SlotAt(slot);
    std::memcpy(s.Path, path.c_str(), path.size() + 1);
    s.State.store(2);
}

void Unregister(int slot) noexcept {
    if (slot >= 0)
        SlotAt(slot).State.store(0);
}

// Threads between the making of a name and its entry in the table, and whether a handler is
// removing the names. The handler sets Ending, waits until no thread is between the two, and only
// then reads the table: a name made by another thread while it read would stay behind.
std::atomic<int> NamingThreads{0};
std::atomic<bool> Ending{false};

extern "C" void RemoveTemporaryFilesAndEnd(int sig) {
    const int savedErrno = errno;
    Ending.store(true);
    // A thread stuck in the file system is not waited for past two seconds.
    for (int i = 0; i < 2000 && NamingThreads.load() != 0; ++i) {
        timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    for (TTempChunk* chunk = &FirstChunk; chunk != nullptr; chunk = chunk->Next.load())
        for (TTempSlot& s : chunk->Slots)
            if (s.State.load() == 2)
                ::unlink(s.Path);
    errno = savedErrno;
    // The handler was installed with SA_RESETHAND: the signal now ends the program as it would have.
    ::raise(sig);
}

// Held from before a temporary name is made until it is in the table (or was not made). SIGINT
// and SIGTERM are held back in this thread, so that the handler never runs inside it, and the
// thread is counted, so that a handler running in another thread waits for it. Once a handler
// is removing the names, no thread makes another: the program is ending, and the thread waits
// for that.
class TNaming {
public:
    TNaming() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &FOld);
        NamingThreads.fetch_add(1);
        if (Ending.load()) {
            NamingThreads.fetch_sub(1);
            for (;;)
                ::pause();
        }
    }
    ~TNaming() {
        NamingThreads.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }
    TNaming(const TNaming&) = delete;
    TNaming& operator=(const TNaming&) = delete;

private:
    sigset_t FOld;
};

constexpr char TempPrefix[] = ".tarvik-";
constexpr std::size_t TempPrefixSize = sizeof TempPrefix - 1;
constexpr std::size_t IdDigits = 8;  // of the boot's and the machine's id

// Up to `size` - 1 bytes of a small file, NUL-terminated; false when it cannot be read.
bool ReadSmallFile(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t got = 0;
    while (got + 1 < size) {
        const ssize_t n = ::read(fd, buffer + got, size - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[got] = '\0';
    return got > 0;
}

// The start time of a process in clock ticks since the system started (the 22nd field of
// /proc/PID/stat, counted after the name in parentheses, which may hold anything); 0 when it
// cannot be read.
unsigned long long StartTimeOf(const String& statPath) {
    char text[1024];
    if (!ReadSmallFile(statPath.c_str(), text, sizeof text))
        return 0;
    const char* p = std::strrchr(text, ')');
    if (p == nullptr)
        return 0;
    // Fields 3 to 21 come first.
    for (int field = 3; field <= 22; ++field) {
        while (*p != '\0' && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            return 0;
    }
    return std::strtoull(p, nullptr, 10);
}

// The first IdDigits hexadecimal digits of an id file (dashes skipped, lower case); zeros when
// there is none.
String IdOf(const char* path) {
    String id;
    char text[128];
    if (ReadSmallFile(path, text, sizeof text))
        for (const char* p = text; *p != '\0' && id.size() < IdDigits; ++p)
            if (std::isxdigit(static_cast<unsigned char>(*p)))
                id += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return id.size() == IdDigits ? id : String(IdDigits, '0');
}

// What a temporary name says of its writer.
struct TWriter {
    unsigned long long Pid = 0, Start = 0, Namespace = 0;
    String Boot, Machine;
};

TWriter ThisWriterNow() {
    TWriter w;
    w.Pid = static_cast<unsigned long long>(::getpid());
    w.Start = StartTimeOf("/proc/self/stat");
    w.Boot = IdOf("/proc/sys/kernel/random/boot_id");
    w.Machine = IdOf("/etc/machine-id");
    struct stat st{};
    if (::stat("/proc/self/ns/pid", &st) == 0)
        w.Namespace = static_cast<unsigned long long>(st.st_ino);
    return w;
}

// This process as a writer: read once, and again in a child made by fork.
TWriter ThisWriter() {
    static std::mutex lock;
    static TWriter cached;
    std::lock_guard guard(lock);
    if (cached.Pid != static_cast<unsigned long long>(::getpid()))
        cached = ThisWriterNow();
    return cached;
}

// ".tarvik-PID-START-BOOT-MACHINE-NS-": a temporary name of this process, without its random part.
String TemporaryNameStem() {
    const TWriter w = ThisWriter();
    return TempPrefix + std::to_string(w.Pid) + "-" + std::to_string(w.Start) + "-" + w.Boot + "-" + w.Machine + "-" +
           Format("%llx", w.Namespace) + "-";
}

// The stem and six letters or digits, different on every call.
String TemporaryName() {
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                           (static_cast<unsigned long long>(::getpid()) << 20) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ULL);
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    String name = TemporaryNameStem();
    for (int i = 0; i < 6; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        name += digits[(x >> 33) % 62];
    }
    return name;
}

// Reads a temporary name of this writer's form; false for any other name.
bool ParseTemporaryName(const char* name, TWriter& w) {
    if (std::strncmp(name, TempPrefix, TempPrefixSize) != 0)
        return false;
    const char* p = name + TempPrefixSize;
    auto number = [&](int base, std::size_t maxDigits, unsigned long long& out) {
        const char* begin = p;
        while (std::isxdigit(static_cast<unsigned char>(*p)) && (base == 16 || std::isdigit(static_cast<unsigned char>(*p))))
            ++p;
        const auto digits = static_cast<std::size_t>(p - begin);
        if (digits == 0 || digits > maxDigits || *p != '-')
            return false;
        out = std::strtoull(begin, nullptr, base);
        ++p;
        return true;
    };
    auto id = [&](String& out) {
        for (std::size_t i = 0; i < IdDigits; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(p[i])) || std::isupper(static_cast<unsigned char>(p[i])))
                return false;
        if (p[IdDigits] != '-')
            return false;
        out.assign(p, IdDigits);
        p += IdDigits + 1;
        return true;
    };
    if (!number(10, 10, w.Pid) || !number(10, 20, w.Start) || !id(w.Boot) || !id(w.Machine) || !number(16, 16, w.Namespace))
        return false;
    for (int i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(p[i])))
            return false;
    return p[6] == '\0';
}

// True only when the writer of a temporary file is surely gone; whatever cannot be told (another
// machine, another pid namespace, a process whose start time cannot be read) counts as alive.
bool WriterGone(const TWriter& w, const TWriter& me, const struct stat& st) {
    const String unknown(IdDigits, '0');
    if (w.Pid == 0 || w.Start == 0 || w.Boot == unknown || me.Boot == unknown || me.Start == 0)
        return false;
    if (w.Boot != me.Boot) {
        // Another boot of this machine is over; a machine of the same id elsewhere (a copied
        // system sharing the folder) is told apart by the time: its file is newer than this boot.
        if (w.Machine == unknown || w.Machine != me.Machine)
            return false;
        timespec real{}, boot{};
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_BOOTTIME, &boot);
        return st.st_mtime + 60 < real.tv_sec - boot.tv_sec;
    }
    if (w.Namespace == 0 || w.Namespace != me.Namespace)
        return false;
    if (w.Pid == me.Pid)
        return w.Start != me.Start;
    if (w.Pid > static_cast<unsigned long long>(std::numeric_limits<pid_t>::max()))
        return true;  // no process has such a pid
    if (::kill(static_cast<pid_t>(w.Pid), 0) != 0 && errno == ESRCH)
        return true;
    // A process has that pid: the writer if it started at the same time.
    const unsigned long long start = StartTimeOf("/proc/" + std::to_string(w.Pid) + "/stat");
    return start != 0 && start != w.Start;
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
    String temp = targetPrefix + TemporaryNameStem() + "XXXXXX";
    FSlot = ClaimSlot();
    int err = 0;
    {
        TNaming naming;
        FFd = ::mkostemp(temp.data(), O_CLOEXEC);
        err = errno;
        if (FFd >= 0)
            PublishSlot(FSlot, temp);
    }
    if (FFd < 0)
        Fail(err, true);
    FTemp = std::move(temp);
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
    // Without allocating: a temporary name is made between TNaming's ends, where a handler may
    // wait for this thread.
    char self[32] = "/proc/self/fd/";
    const std::size_t prefix = std::strlen(self);
    *std::to_chars(self + prefix, self + sizeof self - 1, fd).ptr = '\0';
    const int r = ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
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
        if (FSlot < 0)
            FSlot = ClaimSlot();
        for (int attempt = 0; !FNamed; ++attempt) {
            String temp = prefix + TemporaryName();
            int r = 0, err = 0;
            {
                TNaming naming;
                r = LinkAnonymous(FFd, temp);
                err = errno;
                if (r == 0)
                    PublishSlot(FSlot, temp);
            }
            if (r == 0) {
                FTemp = std::move(temp);
                FNamed = true;
            } else if (err == EXDEV) {
                // A link that leads to another file system: the contents are copied into a file
                // made there.
                CopyTo(FTarget);
                return;
            } else if (err != EEXIST || attempt > 100) {
                Fail(err, false);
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

std::size_t RemoveLeftTemporaryFiles(const String& folder) {
    try {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return 0;
        }
        const TWriter me = ThisWriter();
        std::size_t removed = 0;
        while (const dirent* entry = ::readdir(dir)) {
            TWriter writer;
            struct stat st{};
            if (ParseTemporaryName(entry->d_name, writer) && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && WriterGone(writer, me, st) && ::unlinkat(fd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::closedir(dir);
        return removed;
    } catch (const std::exception&) {
        return 0;
    }
}

const char* FileKindName(unsigned mode) { return KindOf(static_cast<mode_t>(mode)); }

}  // namespace host
