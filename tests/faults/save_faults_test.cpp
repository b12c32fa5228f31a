// SaveBarcode where the file cannot be written: a full disk, the file-size limit, a read-only
// folder, a missing folder, an empty name, a folder as the name. Each time it returns false,
// raises nothing, leaves the file that was there byte for byte as it was, leaves no temporary
// file behind and changes nothing in the control.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>

#include "Barcode.h"
#include "faults_support.h"
#include "support.h"

using namespace barcode;
using namespace testing_support;
using faults::InChild;

namespace {

// A control whose last picture went to `file`, and that now holds a larger picture, so that the
// failed save would have replaced the file with different bytes.
struct TSaved {
    TBarcode Control{nullptr};
    std::vector<unsigned char> Before;
    String ModulesBefore;
    std::vector<std::uint8_t> PictureBefore;

    explicit TSaved(const std::string& file) {
        Control.SetDigits("123456");
        if (!file.empty()) {
            if (!Control.SaveBarcode(file))
                std::abort();
            Before = ReadFile(file);
        }
        Control.SetDigits("CODE 39 TEXT THAT IS LONGER");
        Control.SetBarCaption(true);
        ModulesBefore = Control.BarStr();
        Control.Bitmap().SaveToStream(PictureBefore);
    }

    // What is wrong after a save that should have failed: "" when nothing.
    std::string CheckFailed(bool result, const std::string& file, const std::string& folder) {
        std::string wrong;
        if (result)
            wrong += "SaveBarcode returned true; ";
        if (!file.empty() && !Before.empty() && ReadFile(file) != Before)
            wrong += "the file that was there changed; ";
        if (!folder.empty()) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(".", 0) == 0)
                    wrong += "a temporary file stayed: " + name + "; ";
            }
        }
        std::vector<std::uint8_t> picture;
        Control.Bitmap().SaveToStream(picture);
        if (Control.BarStr() != ModulesBefore || picture != PictureBefore)
            wrong += "the control changed; ";
        return wrong;
    }
};

// Fills the file system that holds `folder` until a write fails for want of space.
std::string FillUp(const std::string& folder) {
    int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string("cannot make the filler: ") + std::strerror(errno);
    std::vector<char> block(4096, 'x');
    for (;;) {
        ssize_t n = ::write(fd, block.data(), block.size());
        if (n > 0)
            continue;
        int err = errno;
        ::close(fd);
        return err == ENOSPC ? std::string() : std::string("filling up: ") + std::strerror(err);
    }
}

}  // namespace

TEST(SaveFaults, FullDisk) {
    TempDir dir;
    if (!faults::CanMountPrivately()) {
        // Mounting is not permitted here: the full disk is the /dev/full device behind a link.
        // SaveToFile writes a device in place, so nothing is replaced; the save must still fail.
        std::cout << "mounting a small file system is not permitted here; using /dev/full" << std::endl;
        const std::string link = dir / "full.bmp";
        ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
        TSaved s("");
        EXPECT_EQ(s.CheckFailed(s.Control.SaveBarcode(link), "", ""), "");
        struct stat st{};
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full stays a device";
        return;
    }
    const std::string mnt = dir / "small";
    fs::create_directory(mnt);
    EXPECT_EQ(InChild([&] {
                  if (!faults::PrivateMounts() || ::mount("tarvik-full", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
                      return std::string("mount: ") + std::strerror(errno);
                  const std::string file = mnt + "/barcode.bmp";
                  TSaved s(file);
                  if (std::string e = FillUp(mnt); !e.empty())
                      return e;
                  std::string wrong = s.CheckFailed(s.Control.SaveBarcode(file), file, mnt);
                  // And where the file did not exist yet: nothing is left under the name.
                  if (s.Control.SaveBarcode(mnt + "/new.bmp"))
                      wrong += "a new file on a full disk was reported saved; ";
                  if (fs::exists(mnt + "/new.bmp"))
                      wrong += "a partial new file stayed; ";
                  return wrong;
              }),
              "");
}

TEST(SaveFaults, OverTheFileSizeLimit) {
    TempDir dir;
    const std::string file = dir / "barcode.bmp";
    EXPECT_EQ(InChild([&] {
                  TSaved s(file);
                  // Well under the new picture's size; the process must survive the write.
                  rlimit lim{1000, 1000};
                  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                      return std::string("setrlimit: ") + std::strerror(errno);
                  return s.CheckFailed(s.Control.SaveBarcode(file), file, dir.Path().string());
              }),
              "");
    EXPECT_FALSE(ReadFile(file).empty());
}

TEST(SaveFaults, ReadOnlyFolder) {
    TempDir dir;
    const std::string folder = dir / "ro";
    fs::create_directory(folder);
    const std::string file = folder + "/barcode.bmp";
    // Root ignores permission bits: the folder is made read-only by a read-only mount where
    // mounting is allowed, else the save runs as an unprivileged user.
    const bool mount = faults::CanMountPrivately();
    if (!mount) {
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        std::cout << "mounting is not permitted here; saving as an unprivileged user" << std::endl;
    }
    EXPECT_EQ(InChild([&] {
                  TSaved s(file);
                  if (mount) {
                      if (!faults::PrivateMounts() ||
                          ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                          ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                          return std::string("read-only mount: ") + std::strerror(errno);
                  } else {
                      ::chmod(folder.c_str(), 0555);
                      ::chmod(file.c_str(), 0644);
                      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                          return std::string("setuid: ") + std::strerror(errno);
                  }
                  if (::access(folder.c_str(), W_OK) == 0)
                      return std::string("the folder is still writable");
                  std::string wrong = s.CheckFailed(s.Control.SaveBarcode(file), file, folder);
                  if (s.Control.SaveBarcode(folder + "/new.bmp") || fs::exists(folder + "/new.bmp"))
                      wrong += "a new file appeared in a read-only folder; ";
                  return wrong;
              }),
              "");
}

TEST(SaveFaults, NamesThatCannotBeAFile) {
    TempDir dir;
    const std::string file = dir / "barcode.bmp";
    const std::string sub = dir / "folder";
    fs::create_directory(sub);
    struct Case {
        std::string Name;
        const char* Why;
    } cases[] = {
        {dir / "missing/barcode.bmp", "a folder that does not exist"},
        {dir / "missing/deeper/barcode.bmp", "two folders that do not exist"},
        {"", "an empty name"},
        {sub, "an existing folder"},
        {sub + "/", "a folder with a slash"},
        {file + "/", "the file with a slash after it"},
        {file + "/x.bmp", "a file used as a folder"},
        {dir / std::string(300, 'n'), "a name longer than the file system allows"},
    };
    for (const Case& c : cases) {
        TSaved s(file);
        bool result = true;
        EXPECT_NO_THROW(result = s.Control.SaveBarcode(c.Name)) << c.Why;
        EXPECT_EQ(s.CheckFailed(result, file, dir.Path().string()), "") << c.Why;
        EXPECT_FALSE(fs::exists(dir / "missing")) << c.Why << ": no folder is made";
        EXPECT_TRUE(fs::is_directory(sub)) << c.Why;
        EXPECT_TRUE(fs::is_empty(sub)) << c.Why;
    }
}
