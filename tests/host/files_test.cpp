// host::ReplaceFile and TReplacingFile: what replacing does to each kind of target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>

#include "host/files.h"
#include "support.h"

using namespace host;
using namespace testing_support;

namespace {

constexpr uid_t OtherUser = 1234;
constexpr gid_t OtherGroup = 1234;

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string Text(const std::string& path) {
    auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Names in the folder that a replace could have left behind.
std::vector<std::string> Leftovers(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename().string()[0] == '.')
            found.push_back(e.path().filename().string());
    return found;
}

// An existing file of another user, with permissions of its own.
void Existing(const std::string& path, mode_t mode) {
    WriteFile(path, "old contents");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), OtherUser, OtherGroup), 0);
    }
}

}  // namespace

TEST(ReplaceFile, EachKindOfTarget) {
    const std::string longName(255, 'n');
    struct Case {
        const char* Name;
        std::function<void(const TempDir&)> Make;  // sets the target up
        std::string Target;                         // the name written
        std::string Error;                          // what the message says after "cannot write PATH: ", or "" for success
        char KindAfter;                             // of Target, not following links: f l p c d, or '-' for absent
        std::string Landed = {};                    // the file that holds the new contents on success
        mode_t Mode = 0;                            // of Landed
        bool KeepsOwner = false;                    // Landed stays the other user's
    } cases[] = {
        {"regular", [](const TempDir& d) { Existing(d / "a.bmp", 0640); }, "a.bmp", "", 'f', "a.bmp", 0640, true},
        {"symlink",
         [](const TempDir& d) {
             Existing(d / "real.bmp", 0604);
             ASSERT_EQ(::symlink("real.bmp", (d / "link.bmp").c_str()), 0);
         },
         "link.bmp", "", 'l', "real.bmp", 0604, true},
        {"dangling symlink", [](const TempDir& d) { ASSERT_EQ(::symlink("made.bmp", (d / "link.bmp").c_str()), 0); },
         "link.bmp", "", 'l', "made.bmp", NewFileMode(), false},
        {"FIFO", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0); }, "fifo", "a FIFO", 'p'},
        {"character device",
         [](const TempDir& d) {
             ASSERT_EQ(::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
         },
         "null", "a character device", 'c'},
        {"directory", [](const TempDir& d) { fs::create_directory(d.Path() / "folder"); }, "folder", "a directory", 'd'},
        {"link to a directory",
         [](const TempDir& d) {
             fs::create_directory(d.Path() / "folder");
             ASSERT_EQ(::symlink("folder", (d / "link").c_str()), 0);
         },
         "link", "a directory", 'l'},
        {"255-character name", [](const TempDir&) {}, longName, "", 'f', longName, NewFileMode(), false},
        {"missing folder", [](const TempDir&) {}, "missing/x.bmp", "No such file or directory", '-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        c.Make(dir);
        const std::string target = dir / c.Target;
        std::string error;
        try {
            // Written in two pieces, as a streaming writer does.
            ReplaceFile(target, [](TReplacingFile& f) {
                f.Write("new ", 4);
                f.Write("contents", 8);
            });
        } catch (const EStreamError& e) {
            error = e.Message();
        }
        if (c.Error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error, "cannot write " + target + ": " + c.Error);

        struct stat st{};
        if (c.KindAfter == '-') {
            EXPECT_NE(::lstat(target.c_str(), &st), 0);
        } else {
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            const char kind = S_ISREG(st.st_mode)    ? 'f'
                              : S_ISLNK(st.st_mode)  ? 'l'
                              : S_ISFIFO(st.st_mode) ? 'p'
                              : S_ISCHR(st.st_mode)  ? 'c'
                              : S_ISDIR(st.st_mode)  ? 'd'
                                                     : '?';
            EXPECT_EQ(kind, c.KindAfter);
        }
        if (c.Error.empty()) {
            const std::string landed = dir / c.Landed;
            EXPECT_EQ(Text(landed), "new contents");
            ASSERT_EQ(::stat(landed.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.Mode);
            if (c.KeepsOwner && ::geteuid() == 0) {
                EXPECT_EQ(st.st_uid, OtherUser);
                EXPECT_EQ(st.st_gid, OtherGroup);
            } else {
                EXPECT_EQ(st.st_uid, ::geteuid());
            }
        }
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    }
}

// A group: nothing has its name before Commit, each file lands or fails on its own, with the
// rule of a single replace (mode and owner kept, other kinds refused untouched).
TEST(ReplacingGroup, EachFileLandsOrFailsOnItsOwn) {
    TempDir dir;
    Existing(dir / "old.bmp", 0640);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir.Path() / "folder");
    TReplacingGroup group(5);
    const std::string names[] = {"new.bmp", "fifo", "old.bmp", "folder", "last.bmp"};
    for (const std::string& name : names) {
        EXPECT_FALSE(group.Full());
        EXPECT_TRUE(group.Add(dir / name, name.data(), name.size())) << name;
    }
    EXPECT_TRUE(group.Full());
    EXPECT_FALSE(fs::exists(dir / "new.bmp"));
    EXPECT_EQ(Text(dir / "old.bmp"), "old contents");

    const std::vector<String> result = group.Commit();
    EXPECT_EQ(result, (std::vector<String>{"", "cannot write " + dir / "fifo" + ": a FIFO", "",
                                           "cannot write " + dir / "folder" + ": a directory", ""}));
    EXPECT_EQ(group.Size(), 0u);
    EXPECT_EQ(Text(dir / "new.bmp"), "new.bmp");
    EXPECT_EQ(Text(dir / "last.bmp"), "last.bmp");
    EXPECT_EQ(Text(dir / "old.bmp"), "old.bmp");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "old.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, OtherUser);
    }
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // What cannot even be made is raised at once and nothing is held.
    EXPECT_THROW(group.Add(dir / "missing/x.bmp", "x", 1), EFCreateError);
    EXPECT_EQ(group.Size(), 0u);
    EXPECT_EQ(group.Commit(), std::vector<String>{});
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

TEST(ReplaceFile, AWriterThatThrowsLeavesTheOldFile) {
    TempDir dir;
    const std::string target = dir / "form.txt";
    Existing(target, 0600);
    EXPECT_THROW(ReplaceFile(target,
                             [](TReplacingFile& f) {
                                 f.Write("half", 4);
                                 throw EInvalidOperation("the writer gave up");
                             }),
                 EInvalidOperation);
    EXPECT_EQ(Text(target), "old contents");
    // An object dropped without Commit discards what it wrote, too.
    {
        TReplacingFile f(target);
        f.Write("never", 5);
    }
    EXPECT_EQ(Text(target), "old contents");
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

TEST(ReplaceFile, EndedBySignalMidWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string target = dir / "a.bmp";
    Existing(target, 0644);
    for (int sig : {SIGINT, SIGTERM}) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RemoveTemporaryFilesOnSignal();
            TReplacingFile f(target);
            f.Write("part", 4);
            ::raise(sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program ends by the signal";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Text(target), "old contents");
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    }
}

namespace {

// The start time of a process in clock ticks since boot, as /proc/PID/stat gives it.
std::string StartTimeOf(pid_t pid) {
    const std::string stat = Text("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')');
    for (int field = 3; field <= 22 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    return at == std::string::npos ? std::string() : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// The first eight hexadecimal digits of an id file, or zeros.
std::string IdOf(const std::string& path) {
    std::string id;
    for (char c : Text(path))
        if (std::isxdigit(static_cast<unsigned char>(c)) && id.size() < 8)
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id.size() == 8 ? id : "00000000";
}

}  // namespace

// What a later run removes of the temporary names in a folder: those whose writer is surely gone
// (its pid free, or taken by a process that started at another time; an earlier boot of this
// machine) and nothing else: not a live writer's, not one it cannot tell (another machine,
// another pid namespace, an unknown boot), not a name of another form, not what is no file.
TEST(ReplaceFile, TheTemporaryFilesOfAGoneWriterAreRemovedAndOnlyThose) {
    struct stat nsStat{};
    ASSERT_EQ(::stat("/proc/self/ns/pid", &nsStat), 0);
    char ns[32];
    std::snprintf(ns, sizeof ns, "%llx", static_cast<unsigned long long>(nsStat.st_ino));
    char otherNs[32];
    std::snprintf(otherNs, sizeof otherNs, "%llx", static_cast<unsigned long long>(nsStat.st_ino) + 1);
    const std::string boot = IdOf("/proc/sys/kernel/random/boot_id"), machine = IdOf("/etc/machine-id");
    const bool machineKnown = machine != "00000000";
    const std::string otherBoot = boot == "12345678" ? "87654321" : "12345678";
    const std::string me = std::to_string(::getpid()), myStart = StartTimeOf(::getpid());
    ASSERT_FALSE(myStart.empty());
    auto name = [&](const std::string& pid, const std::string& start, const std::string& b, const std::string& m,
                    const std::string& n) { return ".tarvik-" + pid + "-" + start + "-" + b + "-" + m + "-" + n + "-Ab12Cd"; };

    // A process that has ended, and one that runs (and ends with the test).
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    std::string liveStart;
    for (int i = 0; i < 100 && liveStart.empty(); ++i)
        liveStart = StartTimeOf(live);
    const std::string goneId = std::to_string(gone), liveId = std::to_string(live);

    timespec real{}, up{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &up);
    const time_t beforeBoot = real.tv_sec - up.tv_sec - 3600;
    struct Case {
        std::string Name;
        bool Removed;
        char Kind = 'f';        // f a file, d a folder, l a link
        bool Old = false;       // written an hour before this boot
    } cases[] = {
        {name(me, myStart, boot, machine, ns), false},                           // this very process
        {name(me, myStart + "1", boot, machine, ns), true},                      // an earlier process of this pid
        {name(goneId, "4711", boot, machine, ns), true},                         // no process has the pid now
        {name(liveId, liveStart, boot, machine, ns), false},                     // a live writer
        {name(liveId, liveStart + "0", boot, machine, ns), true},                // its pid, taken again
        {name(goneId, "4711", boot, machine, otherNs), false},                   // another pid namespace
        {name(goneId, "4711", otherBoot, machine, ns), machineKnown, 'f', true}, // an earlier boot
        {name(goneId, "4714", otherBoot, machine, ns), false},                   // newer than this boot: elsewhere
        {name(goneId, "4715", otherBoot, "00000000", ns), false, 'f', true},     // a machine not told
        {name(goneId, "4711", "00000000", machine, ns), false},                  // a boot not told
        {name(goneId, "0", boot, machine, ns), false},                           // a start not told
        {name("0", "4711", boot, machine, ns), false},                           // no pid
        {name(goneId, "4711", boot, machine, ns) + "x", false},                  // other forms
        {name(goneId, "4711", "1234567A", machine, ns), false},
        {".tarvik-" + goneId + "-4711-" + boot + "-" + machine + "-Ab12Cd", false},
        {".tAb12Cd", false},
        {name(goneId, "4712", boot, machine, ns), false, 'd'},                   // not files
        {name(goneId, "4713", boot, machine, ns), false, 'l'},
    };
    TempDir dir;
    std::size_t removed = 0;
    for (const Case& c : cases) {
        const std::string path = dir / c.Name;
        if (c.Kind == 'd')
            fs::create_directory(path);
        else if (c.Kind == 'l')
            ASSERT_EQ(::symlink("x", path.c_str()), 0);
        else
            WriteFile(path, "a temporary file");
        if (c.Old) {
            const timespec times[2] = {{beforeBoot, 0}, {beforeBoot, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        removed += c.Removed ? 1 : 0;
    }
    EXPECT_EQ(RemoveLeftTemporaryFiles(dir.Path().string()), removed);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.Name)), !c.Removed) << c.Name;
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
}
