// What the programs write, as a hostile user would aim them: every command that writes a file,
// at every kind of target; designer edits running side by side; forms and pictures at and past
// the picture bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <sstream>

#include "support.h"

using namespace testing_support;

namespace {

std::string Bin(const std::string& name) { return BinDir() + "/" + name; }

std::string Text(const std::string& path) {
    auto bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

const std::string FormText = "object Form1: TForm\n  Width = 160\n  Height = 90\n  Caption = 'Old'\nend\n";

// A command that writes one file: the command line for a target, what the new file begins with,
// and whether it reads the target first (a designer edit needs the form that is there).
struct TWriter {
    const char* Name;
    std::function<std::string(const std::string& target, const std::string& dir)> Command;
    const char* Magic;
    bool ReadsTarget;
    const char* Suffix;  // of the target's name: save takes the format from it
};

const TWriter Writers[] = {
    {"tarvik save (BMP)",
     [](const std::string& t, const std::string&) { return Bin("tarvik") + " save --type ean13 -o " + Quote(t) + " 590123412345"; },
     "BM", false, ".bmp"},
    {"tarvik save (PNG)",
     [](const std::string& t, const std::string&) { return Bin("tarvik") + " save --type ean13 -o " + Quote(t) + " 590123412345"; },
     "\x89PNG", false, ".png"},
    {"tarvik save (SVG)",
     [](const std::string& t, const std::string&) { return Bin("tarvik") + " save --type ean13 -o " + Quote(t) + " 590123412345"; },
     "<?xml", false, ".svg"},
    {"tarvik print -o",
     [](const std::string& t, const std::string&) { return Bin("tarvik") + " print --at 1,1 -o " + Quote(t) + " 123456"; },
     "%PDF", false, ".pdf"},
    {"tarvik-designer palette --glyph",
     [](const std::string& t, const std::string&) { return Bin("tarvik-designer") + " palette --glyph TBarcode -o " + Quote(t); },
     "BM", false, ".bmp"},
    {"tarvik-designer render",
     [](const std::string& t, const std::string& dir) {
         return Bin("tarvik-designer") + " render " + Quote(dir + "/source.dfm") + " -o " + Quote(t);
     },
     "BM", false, ".bmp"},
    {"tarvik-designer set",
     [](const std::string& t, const std::string&) { return Bin("tarvik-designer") + " set " + Quote(t) + " Form1.Caption=New"; },
     "object Form1: TForm", true, ".dfm"},
};

enum class TKind { Regular, Symlink, Dangling, Fifo, CharDevice, Directory, LongName };

struct TTarget {
    const char* Name;
    TKind Kind;
};

const TTarget Targets[] = {
    {"a regular file", TKind::Regular},         {"a symbolic link to a file", TKind::Symlink},
    {"a dangling symbolic link", TKind::Dangling}, {"a FIFO", TKind::Fifo},
    {"a character device", TKind::CharDevice},  {"a directory", TKind::Directory},
    {"a new 255-character name", TKind::LongName},
};

bool CanMakeDevices() {
    TempDir dir;
    const std::string node = dir / "probe";
    const bool ok = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // a /dev/null
    return ok;
}

}  // namespace

// One table: each command that writes a file, at each kind of target. A regular file is replaced
// keeping its mode and owner; a link stays a link and its target gets the new file (a dangling
// link: the file it names is made); a FIFO, a device and a directory are refused with exit 1 and
// their kind, and stay what they were; a name of 255 characters is written as it is.
TEST(OutputTargets, EveryCommandThatWritesAFileAtEveryKindOfTarget) {
    const bool devices = CanMakeDevices();
    const bool root = ::geteuid() == 0;
    for (const TWriter& w : Writers) {
        for (const TTarget& t : Targets) {
            if (t.Kind == TKind::CharDevice && !devices)
                continue;  // reported below
            SCOPED_TRACE(std::string(w.Name) + " at " + t.Name);
            TempDir dir;
            WriteFile(dir / "source.dfm", FormText);
            const std::string old = w.ReadsTarget ? FormText : std::string("the old contents\n");
            std::string target = dir / (std::string("out") + w.Suffix);
            std::string real = target;  // the file that gets the contents
            switch (t.Kind) {
            case TKind::Regular:
                WriteFile(target, old);
                break;
            case TKind::Symlink:
                real = dir / (std::string("real") + w.Suffix);
                WriteFile(real, old);
                ASSERT_EQ(::symlink((std::string("real") + w.Suffix).c_str(), target.c_str()), 0);
                break;
            case TKind::Dangling:
                real = dir / (std::string("made") + w.Suffix);
                ASSERT_EQ(::symlink((std::string("made") + w.Suffix).c_str(), target.c_str()), 0);
                break;
            case TKind::Fifo:
                ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
                break;
            case TKind::CharDevice:
                ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // a /dev/full
                break;
            case TKind::Directory:
                ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
                break;
            case TKind::LongName:
                target = real = dir / (std::string(255 - std::strlen(w.Suffix), 'n') + w.Suffix);
                break;
            }
            const bool existing = t.Kind == TKind::Regular || t.Kind == TKind::Symlink;
            if (existing) {
                ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
                if (root) {
                    ASSERT_EQ(::chown(real.c_str(), 4321, 4322), 0);
                }
            }
            struct stat before{};
            ::lstat(target.c_str(), &before);

            const RunResult r = testing_support::Run(w.Command(target, dir.Path().string()), true);
            struct stat after{}, realAfter{};
            const bool refused = t.Kind == TKind::Fifo || t.Kind == TKind::CharDevice || t.Kind == TKind::Directory;
            // An edit needs a form to read: a name that leads to none is refused, and nothing is made.
            const bool nothingToEdit = w.ReadsTarget && (t.Kind == TKind::Dangling || t.Kind == TKind::LongName);
            if (nothingToEdit && t.Kind == TKind::LongName) {
                EXPECT_EQ(r.Status, 1) << r.Out;
                EXPECT_NE(::access(target.c_str(), F_OK), 0) << "a file was made for an edit of nothing";
                continue;
            }
            ASSERT_EQ(::lstat(target.c_str(), &after), 0) << "the target is gone";
            if (refused || nothingToEdit) {
                EXPECT_EQ(r.Status, 1) << r.Out;
                EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the target changed its kind";
                EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
                if (refused) {
                    const std::string kind = t.Kind == TKind::Fifo         ? "a FIFO"
                                             : t.Kind == TKind::Directory ? "directory"
                                                                          : "a character device";
                    EXPECT_NE(r.Out.find(kind), std::string::npos) << r.Out;
                }
                if (nothingToEdit) {
                    EXPECT_NE(::access(real.c_str(), F_OK), 0) << "a file was made for an edit of nothing";
                }
                // Nothing else appeared in the folder (no temporary file is left).
                std::set<std::string> names;
                for (const auto& e : fs::directory_iterator(dir.Path()))
                    names.insert(e.path().filename().string());
                EXPECT_EQ(names.size(), t.Kind == TKind::LongName ? 1u : 2u) << "left behind in the folder";
                continue;
            }
            ASSERT_EQ(r.Status, 0) << r.Out;
            if (t.Kind == TKind::Symlink || t.Kind == TKind::Dangling) {
                EXPECT_TRUE(S_ISLNK(after.st_mode)) << "the link was replaced by a file";
            }
            ASSERT_EQ(::stat(real.c_str(), &realAfter), 0);
            EXPECT_TRUE(S_ISREG(realAfter.st_mode));
            const std::string contents = Text(real);
            EXPECT_EQ(contents.rfind(w.Magic, 0), 0u) << contents.substr(0, 40);
            if (w.ReadsTarget) {
                EXPECT_NE(contents.find("Caption = 'New'"), std::string::npos) << contents;
            }
            if (existing) {
                EXPECT_EQ(realAfter.st_mode & 07777, 0640u) << "the mode was not kept";
                if (root) {
                    EXPECT_EQ(realAfter.st_uid, 4321u) << "the owner was not kept";
                    EXPECT_EQ(realAfter.st_gid, 4322u) << "the group was not kept";
                }
            } else {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                EXPECT_EQ(realAfter.st_mode & 07777, 0666u & ~mask) << "a new file has the usual mode";
                EXPECT_EQ(realAfter.st_uid, ::geteuid());
            }
        }
    }
    if (!devices)
        GTEST_SKIP() << "the character device rows need mknod, which this user may not do; the others ran";
}

// Twenty adds to one form at the same time: every control is in the file and no name was
// handed out twice.
TEST(ParallelEdits, TwentyAddsAllLandWithDistinctNames) {
    constexpr int Count = 20;
    TempDir dir;
    const std::string form = dir / "form.dfm";
    ASSERT_EQ(testing_support::Run(Bin("tarvik-designer") + " new " + Quote(form)).Status, 0);
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < Count; ++i)
        runs.push_back(std::async(std::launch::async,
                                  [&] { return testing_support::Run(Bin("tarvik-designer") + " add " + Quote(form) + " TBarcode"); }));
    std::set<std::string> printed;
    for (auto& f : runs) {
        RunResult r = f.get();
        EXPECT_EQ(r.Status, 0) << r.Out;
        printed.insert(r.Out);
    }
    EXPECT_EQ(printed.size(), static_cast<std::size_t>(Count)) << "a name was handed out twice";
    const std::string text = Text(form);
    for (int i = 1; i <= Count; ++i)
        EXPECT_NE(text.find("object Barcode" + std::to_string(i) + ": TBarcode\n"), std::string::npos) << i;
    std::size_t objects = 0;
    for (std::size_t at = text.find("object "); at != std::string::npos; at = text.find("object ", at + 1))
        ++objects;
    EXPECT_EQ(objects, static_cast<std::size_t>(Count) + 1);
}

// Forms at and past the picture bound, through the designer in 1 GiB of address space: a get
// reads a form without making its pictures, whether the form claims 30000 x 30000 pixels of its
// own or holds eight barcodes each near the bound (2^31 pixels in all: it once took 6.3 GB), and
// reads 100,000 barcodes (they once took 2.7 GB, a picture each); render and show of a form
// past the bound are exit 2 with the sizes and write nothing; the largest form allowed renders,
// its BMP's header sizes equal to the file's length.
TEST(PictureBound, TheDesignerAtAndPastTheBound) {
    TempDir dir;
    const auto form = [&](const std::string& name, int w, int h, const std::string& controls = std::string()) {
        WriteFile(dir / name, "object Form1: TForm\n  Width = " + std::to_string(w) + "\n  Height = " + std::to_string(h) +
                                  "\n  Caption = 'Large'\n" + controls + "end\n");
        return dir / name;
    };
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;  // the sanitizer's shadow memory needs more address space than any limit
#else
    const std::string limit = "ulimit -v 1048576; ";  // KiB
#endif
    const auto designer = [&](const std::string& args) {
        return testing_support::Run("bash -c " + Quote(limit + "exec " + Bin("tarvik-designer") + " " + args), true);
    };
    // Eight barcodes of 4095 modules (454 digits of Interleaved 2 of 5) by 65535 rows.
    std::string near;
    for (int i = 1; i <= 8; ++i)
        near += "  object Barcode" + std::to_string(i) + ": TBarcode\n    Height = 65535\n    Digits = '" +
                std::string(454, '7') + "'\n  end\n";
    std::string many;
    for (int i = 1; i <= 100000; ++i)
        many += "  object Barcode" + std::to_string(i) + ": TBarcode\n    Left = " + std::to_string(i % 500) +
                "\n    BarcodeType = btEAN13\n    Digits = '" + std::to_string(100000000000LL + i) + "'\n  end\n";
    struct TPast {
        std::string Form, Get, Value, Says;
    } const pasts[] = {
        {form("past.dfm", 30000, 30000), "Form1.Width", "30000", "30000 by 30000 pixels"},
        {form("near.dfm", 320, 240, near), "Barcode8.Height", "65535", "take 2147003400 pixels in all"},
    };
    for (const TPast& p : pasts) {
        RunResult get = designer("get " + Quote(p.Form) + " " + p.Get);
        EXPECT_EQ(get.Status, 0) << get.Out;
        EXPECT_EQ(get.Out, p.Value + "\n");
        for (const std::string& command : {"render " + Quote(p.Form) + " -o " + Quote(dir / "past.bmp"),
                                           "show " + Quote(p.Form) + " --seconds 0",
                                           "set " + Quote(p.Form) + " Form1.Caption=Edited"}) {
            RunResult r = designer(command);
            EXPECT_EQ(r.Status, 2) << command << ": " << r.Out;
            EXPECT_NE(r.Out.find(p.Says), std::string::npos) << r.Out;
        }
        EXPECT_EQ(Text(p.Form).find("Edited"), std::string::npos) << "a form past the bound was stored";
    }
    EXPECT_NE(designer("render " + Quote(dir / "past.dfm") + " -o x").Out.find("65535"), std::string::npos)
        << "the message states the bound";
    EXPECT_NE(designer("render " + Quote(dir / "near.dfm") + " -o x").Out.find("1073741824"), std::string::npos)
        << "the message states the bound";
    EXPECT_NE(::access((dir / "past.bmp").c_str(), F_OK), 0) << "a picture past the bound was written";

    const std::string crowded = form("many.dfm", 640, 480, many);
    RunResult get = designer("get " + Quote(crowded) + " Barcode99999.Digits");
    EXPECT_EQ(get.Status, 0) << get.Out;
    EXPECT_EQ(get.Out, "'100000099999'\n");

    const std::string largest = form("largest.dfm", 16384, 16384);
    RunResult r = testing_support::Run(Bin("tarvik-designer") + " render " + Quote(largest) + " -o " + Quote(dir / "largest.bmp"), true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    struct stat st{};
    ASSERT_EQ(::stat((dir / "largest.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 54 + 16384ll * 16384 * 3);
    const auto header = ReadFile(dir / "largest.bmp");
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16) |
               static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    EXPECT_EQ(u32(2), static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(u32(34), static_cast<std::uint64_t>(st.st_size) - 54);
}

// The largest pictures allowed, shown in windows of a private X server: a form of 2^28 pixels
// and a control of 1900 digits 15000 rows high (the window module once took the byte offset of a
// row in an int, and such pictures ended the program).
TEST(PictureBound, ShowingTheLargestPicturesDoesNotCrash) {
    XServer x(760);
    ASSERT_FALSE(x.Display().empty()) << "no X server";
    TempDir dir;
    WriteFile(dir / "largest.dfm", "object Form1: TForm\n  Width = 16384\n  Height = 16384\n  Caption = 'Largest'\nend\n");
    const std::string env = "DISPLAY=" + x.Display() + " ";
    RunResult form = testing_support::Run(env + Bin("tarvik-designer") + " show " + Quote(dir / "largest.dfm") + " --seconds 1", true);
    EXPECT_EQ(form.Status, 0) << form.Out;
    RunResult control =
        testing_support::Run(env + Bin("tarvik") + " show --height 15000 --seconds 1 -- " + std::string(1900, '1'), true);
    EXPECT_EQ(control.Status, 0) << control.Out;
}
