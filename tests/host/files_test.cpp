// host::ReplaceFile and TReplacingFile: what replacing does to each kind of target.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
