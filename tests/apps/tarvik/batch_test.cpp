// Batches: the line reader, the file name templates and the progress bar's layout as units; then
// `tarvik save --batch` and `tarvik encode --batch` as a user runs them, on hostile lines, with
// several jobs, with and without a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "batch.h"
#include "progress.h"
#include "support.h"

using namespace testing_support;
using cli::batch::TLine;
using cli::batch::TLineReader;
using cli::batch::TNameTemplate;

namespace {

// A reader over bytes in memory, handed out `block` bytes at a time.
TLineReader ReaderOf(const std::string& bytes, std::size_t block) {
    auto at = std::make_shared<std::size_t>(0);
    return TLineReader([bytes, block, at](char* buffer, std::size_t size) -> std::size_t {
        const std::size_t n = std::min({block, size, bytes.size() - *at});
        std::copy_n(bytes.data() + *at, n, buffer);
        *at += n;
        return n;
    });
}

struct TReadLine {
    std::uint64_t Number;
    std::string Text;
    bool Overlong;
    bool operator==(const TReadLine&) const = default;
};

std::vector<TReadLine> ReadAll(TLineReader& reader) {
    std::vector<TReadLine> lines;
    TLine line;
    while (reader.Next(line))
        lines.push_back({line.Number, line.Text, line.Overlong});
    return lines;
}

RunResult Tarvik(const std::string& args) { return RunCommand(Quote(BinDir() + "/tarvik") + " " + args, true); }

// Every file below `root`, as paths relative to it.
std::set<std::string> Tree(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        files.insert(std::filesystem::relative(e.path(), root).string());
    return files;
}

}  // namespace

TEST(BatchLines, LineEndsEmptyLinesAndBlockBoundaries) {
    // Spaces and tabs around a line go (a line of them is an empty one); a CR inside stays.
    const std::string text = "one\r\n\ntwo\n\r\nthree\r\r\n  \n\t la st \t";
    for (std::size_t block : {1, 2, 3, 7, 4096}) {
        SCOPED_TRACE(block);
        TLineReader reader = ReaderOf(text, block);
        const std::vector<TReadLine> want = {{1, "one", false}, {3, "two", false}, {5, "three\r", false}, {7, "la st", false}};
        EXPECT_EQ(ReadAll(reader), want);
        EXPECT_EQ(reader.EmptyLines(), 3u);  // line 2, the lone CR of line 4 and the spaces of line 6
        EXPECT_EQ(reader.LinesRead(), 7u);
    }
}

TEST(BatchLines, AnOverlongLineIsMarkedAndTheNextIsWhole) {
    const std::size_t max = cli::batch::MaxLine;
    const std::string atMax(max, 'A'), over(max + 1, 'B'), huge(1 << 20, 'C');
    const std::string text = atMax + "\r\n" + over + "\n" + huge + "\nafter\n" + atMax + "\r";
    for (std::size_t block : {5, 1000, 65536}) {
        SCOPED_TRACE(block);
        TLineReader reader = ReaderOf(text, block);
        TLine line;
        ASSERT_TRUE(reader.Next(line));
        EXPECT_FALSE(line.Overlong);
        EXPECT_EQ(line.Text, atMax);
        ASSERT_TRUE(reader.Next(line));
        EXPECT_TRUE(line.Overlong);
        EXPECT_EQ(line.Length, max + 1);
        EXPECT_TRUE(line.Text.empty());
        ASSERT_TRUE(reader.Next(line));
        EXPECT_TRUE(line.Overlong);
        EXPECT_EQ(line.Length, huge.size());
        ASSERT_TRUE(reader.Next(line));
        EXPECT_EQ(line.Number, 4u);
        EXPECT_EQ(line.Text, "after");
        ASSERT_TRUE(reader.Next(line));  // a CR at the very end is a line end's
        EXPECT_FALSE(line.Overlong);
        EXPECT_EQ(line.Text, atMax);
        EXPECT_FALSE(reader.Next(line));
    }
}

TEST(BatchNames, Templates) {
    struct Case {
        const char* Template;
        std::uint64_t Number;
        std::string Content;
        const char* Name;
    } cases[] = {
        {"out/{n}.bmp", 7, "X", "out/7.bmp"},
        {"out/{n:6}.png", 7, "X", "out/000007.png"},
        {"{n:2}", 1234, "X", "1234"},
        {"l-{content}.svg", 1, "TARVIK-42", "l-TARVIK-42.svg"},
        {"{content}", 1, "../../x", "%2E.%2F..%2Fx"},
        {"{content}", 1, ".hidden", "%2Ehidden"},
        {"{content}.png", 1, "-rf", "%2Drf.png"},  // never an option to a command of a shell loop
        {"l{content}", 1, "-x.-", "l%2Dx.-"},
        {"{content}", 1, "a b/c\\d%e", "a%20b%2Fc%5Cd%25e"},
        {"{content}", 1, std::string("\xff\x00\r", 3), "%FF%00%0D"},
        {"{n}_{content}_{n:3}", 5, "A.B", "5_A.B_005"},
        {"/abs/dir/{content}.bmp", 2, "x_y-z", "/abs/dir/x_y-z.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNameTemplate(c.Template).Expand(c.Number, c.Content), c.Name) << c.Template << " " << c.Content;

    const std::string refused[] = {"plain.bmp", "out/{n}/x.bmp", "{content}/x", "{x}.bmp", "{n:0}", "{n:21}", "{n:x}",
                                   "{n:300}", "{n:007x}", "{n", "out/", "-", std::string(250, 'a') + "{n}"};
    for (const std::string& t : refused)
        EXPECT_THROW(TNameTemplate{t}, cli::TUsageError) << t;
}

// A template makes every line's name its own when the line number can be read back from the
// name; then no contents whatever make two lines share a name. Else two lines can, and the batch
// checks the names: here each template is tried on every content of up to three bytes of an
// alphabet of digits, a letter and the separators, on line numbers 1 to 120.
TEST(BatchNames, UniqueByConstructionOrElseChecked) {
    const std::pair<const char*, bool> cases[] = {
        {"{n}.bmp", true},           {"{n}{n:3}.bmp", true},     {"{n}-{content}.png", true},
        {"{content}_{n:4}.png", true}, {"{n}.{content}", true},  {"x{n}-{content}{n}", true},
        {"{content}-{n}", true},     {"{content}{n}.png", false}, {"{n}{content}", false},
        {"x{n}{content}", false},    {"{n:2}0{content}", false}, {"{content}", false},
    };
    std::vector<std::string> contents = {""};
    const std::string alphabet = "019A-._";
    for (int length = 1; length <= 3; ++length)
        for (std::size_t i = 0, n = contents.size(); i < n; ++i)
            if (contents[i].size() == static_cast<std::size_t>(length - 1))
                for (char c : alphabet)
                    contents.push_back(contents[i] + c);
    contents.erase(contents.begin());
    for (const auto& [text, unique] : cases) {
        SCOPED_TRACE(text);
        const TNameTemplate t(text);
        EXPECT_EQ(t.UniqueNames(), unique);
        std::map<std::string, std::uint64_t> lineOf;
        bool shared = false;
        for (std::uint64_t n = 1; n <= 120 && !shared; ++n)
            for (const std::string& c : contents) {
                const auto [it, fresh] = lineOf.emplace(t.Expand(n, c), n);
                if (!fresh && it->second != n) {
                    shared = true;
                    break;
                }
            }
        EXPECT_EQ(shared, !unique);
    }
}

// The set of names a batch checks them against: every name it was given, through the growth of
// its table, in no more than 14 bytes a name.
TEST(BatchNames, TheSetOfNamesKnowsEveryNameGiven) {
    cli::batch::TNameSet set;
    std::string name;
    for (std::uint64_t i = 0; i < 2000000; ++i) {
        name = "out/" + std::to_string(i * 7919) + ".png";
        ASSERT_TRUE(set.Insert(name)) << name;
        if (i % 1000 == 0) {
            ASSERT_FALSE(set.Insert("out/" + std::to_string((i / 2) * 7919) + ".png")) << i;
        }
    }
    EXPECT_EQ(set.Count(), 2000000u);
    EXPECT_LE(set.Bytes(), 14 * set.Count());
    for (std::uint64_t i = 0; i < 2000000; i += 997)
        EXPECT_FALSE(set.Insert("out/" + std::to_string(i * 7919) + ".png")) << i;
    EXPECT_TRUE(set.Insert("out/" + std::to_string(1) + ".png"));  // 7919 does not divide 1
}

TEST(BatchNames, LongContentIsCutWithinTheNameLimitAndMarked) {
    const TNameTemplate t("out/{n:6}-{content}.bmp");
    std::set<std::string> names;
    for (const std::string& content : {std::string(300, 'A'), std::string(299, 'A') + "B", std::string(200, '/'),
                                       std::string(84, 'A') + std::string(100, '~')}) {
        const std::string name = t.Expand(123456, content);
        const std::string file = name.substr(4);
        EXPECT_LE(file.size(), cli::batch::MaxName) << file;
        EXPECT_EQ(file.substr(file.size() - 4), ".bmp");
        EXPECT_TRUE(std::regex_match(file, std::regex("123456-[A-Za-z0-9._%-]*%-[0-9a-f]{16}\\.bmp"))) << file;
        // Never cut within a %XX: every % is followed by two hex digits or by the mark.
        EXPECT_TRUE(std::regex_match(file.substr(0, file.size() - 22), std::regex("([A-Za-z0-9._-]|%[0-9A-F]{2})*"))) << file;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 4u);  // contents alike in their first part get names of their own
    // A content that fits is not marked.
    EXPECT_EQ(t.Expand(1, std::string(200, 'A')), "out/000001-" + std::string(200, 'A') + ".bmp");
}

TEST(BatchProgress, Layout) {
    using cli::TProgress;
    EXPECT_EQ(TProgress::Render(500, 1000, 2.0, 80), "[####################....................] 500/1000 lines  250/s  0:02 left");
    EXPECT_EQ(TProgress::Render(30000, std::nullopt, 1.0, 80), "30000 lines  30k/s");
    // A narrow terminal keeps the figures and drops the bar.
    EXPECT_EQ(TProgress::Render(1, 4000, 0.5, 30), "1/4000 lines  2/s  33:20 left");
    // An estimate of centuries is not told as a number.
    EXPECT_EQ(TProgress::Render(1, 1ull << 62, 1000.0, 30), "1/4611686018427387904 lines  0/s  ? left");
}

// ---- As a user runs it -----------------------------------------------------------------------

TEST(BatchSave, HostileLinesWriteAllTheOthersAndNothingOutside) {
    TempDir dir;
    std::filesystem::create_directories(dir / "a/b/out");
    // Line numbers:                 1                2          3              4
    const std::vector<std::string> lines = {"590123412345", "../../x", std::string(1 << 20, '7'), std::string("AB\0CD", 5),
                                            //  5                   6          7   8          9           10
                                            "\xff\xfe\xc3(", "12\r34", "", ".hidden", "TARVIK 42\r", "/etc/passwd",
                                            //  11
                                            "\xff\xfe" "A"};
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    WriteFile(dir / "batch.txt", text);
    // --correct: the control's own correction, so that the lines of every kind are written.
    RunResult r = Tarvik("save --caption --correct --batch " + Quote(dir / "batch.txt") + " -o " +
                         Quote(dir / "a/b/out/{n:2}-{content}.bmp"));
    EXPECT_EQ(r.Status, 1) << r.Out;
    // The refused lines are told by number, with the reason.
    EXPECT_NE(r.Out.find("line 3: the line is 1048576 bytes long"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("line 4: the line holds a NUL byte"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("line 5: nothing of the content"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("line 11: the content has bytes outside ASCII"), std::string::npos) << r.Out;  // a note
    EXPECT_NE(r.Out.find("7 written, 3 failed, 1 empty line skipped"), std::string::npos) << r.Out;

    const std::set<std::string> want = {"batch.txt", "a", "a/b", "a/b/out",
                                        "a/b/out/01-590123412345.bmp", "a/b/out/02-%2E.%2F..%2Fx.bmp",
                                        "a/b/out/06-12%0D34.bmp",
                                        "a/b/out/08-%2Ehidden.bmp", "a/b/out/09-TARVIK%2042.bmp",
                                        "a/b/out/10-%2Fetc%2Fpasswd.bmp",
                                        "a/b/out/11-%FF%FEA.bmp"};
    EXPECT_EQ(Tree(dir.Path()), want);
    // Each file is the one `save` writes for that content alone (given on standard input).
    const std::pair<int, std::string> written[] = {{1, "01-590123412345"}, {2, "02-%2E.%2F..%2Fx"},
                                                   {11, "11-%FF%FEA"},     {6, "06-12%0D34"},
                                                   {8, "08-%2Ehidden"},    {9, "09-TARVIK%2042"},
                                                   {10, "10-%2Fetc%2Fpasswd"}};
    for (const auto& [number, name] : written) {
        std::string content = lines[static_cast<std::size_t>(number - 1)];
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        WriteFile(dir / "one.txt", content);
        ASSERT_EQ(Tarvik("save --caption --correct -o " + Quote(dir / "one.bmp") + " - < " + Quote(dir / "one.txt")).Status, 0);
        EXPECT_EQ(ReadFile(dir / ("a/b/out/" + name + ".bmp")), ReadFile(dir / "one.bmp")) << name;
        std::filesystem::remove(dir / "one.bmp");
        std::filesystem::remove(dir / "one.txt");
    }
}

TEST(BatchSave, EightJobsWriteWhatOneWrites) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 600; ++i) {
        switch (i % 6) {
        case 0: text += std::to_string(100000000000LL + i * 7919LL) + "\n"; break;  // EAN-13
        case 1: text += "L-" + std::to_string(i) + "\r\n"; break;                   // Code 39
        case 2: text += std::to_string(1000 + i) + "\n"; break;                     // ITF
        case 3: text += "\n"; break;
        case 4: text += "bad" + std::string(1, '\0') + "\n"; break;                 // refused
        case 5: text += std::to_string(1000000 + i) + "\n"; break;                  // EAN-8
        }
    }
    WriteFile(dir / "batch.txt", text);
    std::vector<std::string> reports;
    for (const char* jobs : {"1", "8"}) {
        const std::string out = dir / (std::string("jobs") + jobs);
        std::filesystem::create_directory(out);
        RunResult r = Tarvik("save --caption --type ean13 --correct --scale 2 --quiet-zone --jobs " + std::string(jobs) + " --batch " +
                             Quote(dir / "batch.txt") + " -o " + Quote(out + "/{n:4}.png"));
        EXPECT_EQ(r.Status, 1) << r.Out;
        reports.push_back(r.Out);
    }
    // The same reports, in the order of the lines.
    EXPECT_EQ(reports[0], reports[1]);
    std::size_t last = 0;
    const std::regex number("line ([0-9]+):");
    for (auto it = std::sregex_iterator(reports[0].begin(), reports[0].end(), number); it != std::sregex_iterator(); ++it) {
        const std::size_t n = std::stoul((*it)[1].str());
        EXPECT_GE(n, last);
        last = n;
    }
    EXPECT_GT(last, 590u);
    EXPECT_NE(reports[0].find("400 written, 100 failed, 100 empty lines skipped"), std::string::npos) << reports[0];
    const std::set<std::string> one = Tree(dir / "jobs1"), eight = Tree(dir / "jobs8");
    EXPECT_EQ(one.size(), 400u);
    ASSERT_EQ(one, eight);
    for (const std::string& f : one)
        ASSERT_EQ(ReadFile(dir / ("jobs1/" + f)), ReadFile(dir / ("jobs8/" + f))) << f;
    EXPECT_EQ(Zbar(dir / "jobs8/0001.png"), "EAN-13:1000000000009");
}

// A job keeps its control from line to line; every file must still be the one a single save of
// that line makes, whatever symbology the lines before it ended in (letters switch to Code 39,
// which digits alone never leave; a wrong EAN length gives Interleaved 2 of 5).
TEST(BatchSave, EachLineIsTheSingleSaveWhateverTheLineBeforeIt) {
    TempDir dir;
    const std::vector<std::string> lines = {"590123412345", "AB-12", "590123412345", "12345678901",
                                            "5901234123457", "1234567", "x", "00", "590123412345"};
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    WriteFile(dir / "batch.txt", text);
    for (const std::string type : {"", "--type ean13 ", "--type ean8 ", "--type code39 "}) {
        const std::string props = type + "--correct --caption --bar-color navy ";
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        RunResult r = Tarvik("save " + props + "--jobs 1 --batch " + Quote(dir / "batch.txt") + " -o " +
                             Quote(dir / "out/{n}.bmp"));
        EXPECT_EQ(r.Status, 0) << type << r.Out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(Tarvik("save " + props + "-o " + Quote(dir / "one.bmp") + " " + Quote(lines[i])).Status, 0);
            EXPECT_EQ(ReadFile(dir / ("out/" + std::to_string(i + 1) + ".bmp")), ReadFile(dir / "one.bmp"))
                << type << "line " << i + 1 << ": " << lines[i];
        }
    }
}

// Files are put in place a group at a time; a file that cannot be (its name is a FIFO or a
// folder, found only when it is named) fails its own line, in order, and the rest land.
TEST(BatchSave, AFileThatCannotBePutInPlaceFailsOnlyItsLine) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += std::to_string(1000 + i) + "\n";
    WriteFile(dir / "batch.txt", text);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        ASSERT_EQ(::mkfifo((dir / "out/7.bmp").c_str(), 0644), 0);
        std::filesystem::create_directory(dir / "out/70.bmp");
        RunResult r = Tarvik("save --jobs " + std::string(jobs) + " --batch " + Quote(dir / "batch.txt") + " -o " +
                             Quote(dir / "out/{n}.bmp"));
        EXPECT_EQ(r.Status, 1) << r.Out;
        const auto fifo = r.Out.find("line 7: cannot write " + dir / "out/7.bmp" + ": a FIFO");
        const auto folder = r.Out.find("line 70: cannot write " + dir / "out/70.bmp" + ": a directory");
        EXPECT_NE(fifo, std::string::npos) << r.Out;
        EXPECT_NE(folder, std::string::npos) << r.Out;
        EXPECT_LT(fifo, folder) << r.Out;
        EXPECT_NE(r.Out.find("98 written, 2 failed"), std::string::npos) << r.Out;
        for (int i : {1, 6, 8, 69, 71, 100}) {
            ASSERT_EQ(Tarvik("save -o " + Quote(dir / "one.bmp") + " " + std::to_string(1000 + i)).Status, 0);
            EXPECT_EQ(ReadFile(dir / ("out/" + std::to_string(i) + ".bmp")), ReadFile(dir / "one.bmp")) << i;
        }
        EXPECT_EQ(Tree(dir / "out").size(), 100u);
    }
}

// A line whose name an earlier line had is reported and not written, whether the template names
// no line number or names it beside the content (line 1 "A1" and line 11 "A" are both A11); with
// the number set apart, every line is written.
TEST(BatchSave, NamesThatCollideAreReportedNotOverwritten) {
    TempDir dir;
    WriteFile(dir / "abc.txt", "ABC\nXYZ\nABC\n");
    std::string eleven = "A1\n";
    for (int i = 2; i <= 10; ++i)
        eleven += "B" + std::to_string(i) + "\n";
    WriteFile(dir / "eleven.txt", eleven + "A\n");
    struct Case {
        const char* List;
        const char* Template;
        int Status;
        const char* Summary;
        const char* Refused;  // the name refused, or nullptr
        std::size_t Files;
    } cases[] = {
        {"abc.txt", "{content}.bmp", 1, "2 written, 1 failed", "line 3: 'OUT/ABC.bmp' is the name of an earlier line", 2},
        {"eleven.txt", "{content}{n}.png", 1, "10 written, 1 failed", "line 11: 'OUT/A11.png' is the name of an earlier line", 10},
        {"eleven.txt", "{content}-{n}.png", 0, "11 written, 0 failed", nullptr, 11},
        {"eleven.txt", "{n:2}_{content}.png", 0, "11 written, 0 failed", nullptr, 11},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.Template) + " --jobs " + jobs);
            const std::string out = dir / "out";
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            RunResult r = Tarvik("save --jobs " + std::string(jobs) + " --batch " + Quote(dir / c.List) + " -o " +
                                 Quote(out + "/" + c.Template));
            EXPECT_EQ(r.Status, c.Status) << r.Out;
            EXPECT_NE(r.Out.find(c.Summary), std::string::npos) << r.Out;
            if (c.Refused != nullptr) {
                std::string refused = c.Refused;
                refused.replace(refused.find("OUT"), 3, out);
                EXPECT_NE(r.Out.find(refused), std::string::npos) << r.Out;
            }
            EXPECT_EQ(Tree(out).size(), c.Files);
        }
    }
    // The file of the name both wanted is the first line's.
    ASSERT_EQ(Tarvik("save --jobs 2 --batch " + Quote(dir / "eleven.txt") + " -o " + Quote(dir / "out/{content}{n}.png")).Status, 1);
    ASSERT_EQ(Tarvik("save -o " + Quote(dir / "one.png") + " A1").Status, 0);
    EXPECT_EQ(ReadFile(dir / "out/A11.png"), ReadFile(dir / "one.png"));
}

TEST(BatchSave, ArgumentsAndFailuresOfTheWholeRun) {
    TempDir dir;
    WriteFile(dir / "batch.txt", "1234\n");
    struct Case {
        std::string Args;
        int Status;
        const char* Says;
    } cases[] = {
        {"--batch " + Quote(dir / "batch.txt") + " -o " + Quote(dir / "same.bmp"), 2, "needs {n}, {n:6} or {content}"},
        {"--batch " + Quote(dir / "batch.txt") + " -o " + Quote(dir / "{n}.gif"), 2, "gif"},
        {"--batch " + Quote(dir / "batch.txt") + " -o " + Quote(dir / "{n}.bmp") + " 1234", 2, "leave CONTENT out"},
        {"--batch " + Quote(dir / "batch.txt") + " --jobs 0 -o " + Quote(dir / "{n}.bmp"), 2, "--jobs"},
        {"--batch " + Quote(dir / "batch.txt"), 2, "needs -o TEMPLATE"},
        {"--batch " + Quote(dir / "none.txt") + " -o " + Quote(dir / "{n}.bmp"), 1, "No such file or directory"},
        {"--batch " + Quote(dir / "batch.txt") + " -o " + Quote(dir / "missing/{n}.bmp"), 1, "No such file or directory"},
        {"--batch " + Quote(dir.Path().string()) + " -o " + Quote(dir / "{n}.bmp"), 1, "Is a directory"},
    };
    for (const Case& c : cases) {
        RunResult r = Tarvik("save " + c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << "\n" << r.Out;
    }
    EXPECT_EQ(Tree(dir.Path()), std::set<std::string>{"batch.txt"});
    // From standard input, a line failing for want of a folder's permission: the system's reason.
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        RunResult r = Tarvik("save --batch - -o " + Quote(dir / "ro/{n}.bmp") + " < " + Quote(dir / "batch.txt"));
        EXPECT_EQ(r.Status, 1);
        EXPECT_NE(r.Out.find("line 1: cannot write"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("Permission denied"), std::string::npos) << r.Out;
    }
}

TEST(BatchSave, ProgressOnlyOnATerminal) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(10000000 + i) + "\n";
    WriteFile(dir / "batch.txt", text);
    std::filesystem::create_directory(dir / "a");
    std::filesystem::create_directory(dir / "b");
    const std::string command = Quote(BinDir() + "/tarvik") + " save --jobs 2 --batch " + Quote(dir / "batch.txt") + " -o " +
                                Quote(dir / "X/{n}.bmp");
    auto in = [&](const std::string& folder) {
        std::string c = command;
        c.replace(c.find("X/{n}"), 1, folder);
        return c;
    };
    // Standard error to a pipe: the summary and nothing else.
    RunResult plain = RunCommand(in("a") + " 2>&1 >/dev/null");
    EXPECT_EQ(plain.Status, 0);
    EXPECT_EQ(plain.Out.substr(0, 300), "tarvik save: 3000 written, 0 failed, 0 empty lines skipped\n");
    // On a terminal (script gives the program one): the bar, drawn over itself, then cleared.
    RunResult tty = RunCommand("script -qec " + Quote(in("b")) + " /dev/null");
    EXPECT_EQ(tty.Status, 0) << tty.Out.substr(0, 300);
    EXPECT_NE(tty.Out.find("/3000 lines"), std::string::npos) << tty.Out.substr(0, 300);
    EXPECT_NE(tty.Out.find("\r"), std::string::npos);
    EXPECT_NE(tty.Out.find("\x1b[K"), std::string::npos);
    EXPECT_NE(tty.Out.find("3000 written"), std::string::npos);
    EXPECT_EQ(Tree(dir / "a").size(), 3000u);
    EXPECT_EQ(Tree(dir / "b").size(), 3000u);
}

TEST(BatchEncode, OneJsonObjectALine) {
    TempDir dir;
    WriteFile(dir / "batch.txt", "123456789012\r\n\nabc\n1234567890123\n12\n\x80\n");
    for (const std::string correct : {"", "--correct "}) {
        SCOPED_TRACE(correct);
        RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " encode --type ean13 " + correct + "--batch - < " +
                                 Quote(dir / "batch.txt") + " 2>" + Quote(dir / "err.txt"));
        // The full EAN number of line 4 has a wrong check digit; line 6 carries nothing. Without
        // --correct, lines 3 and 5 fail as well: EAN-13 cannot take them.
        EXPECT_EQ(r.Status, 1);
        std::vector<std::string> rows;
        for (std::size_t at = 0, nl; (nl = r.Out.find('\n', at)) != std::string::npos; at = nl + 1)
            rows.push_back(r.Out.substr(at, nl - at));
        std::vector<std::pair<const char*, const char*>> expected = {{"1", "123456789012"}};
        if (!correct.empty())
            expected.insert(expected.end(), {{"3", "abc"}, {"5", "12"}});
        ASSERT_EQ(rows.size(), expected.size()) << r.Out;
        // Each object is the one `encode` prints for that content, with its line first.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string one =
                RunCommand(Quote(BinDir() + "/tarvik") + " encode --type ean13 " + correct + expected[i].second + " 2>/dev/null").Out;
            EXPECT_EQ(rows[i], std::string("{\"line\":") + expected[i].first + "," + one.substr(1, one.size() - 2));
        }
        const auto errBytes = ReadFile(dir / "err.txt");
        const std::string err(errBytes.begin(), errBytes.end());
        if (correct.empty()) {
            EXPECT_NE(err.find("tarvik encode: line 3: the content 'abc' cannot be encoded as btEAN13"), std::string::npos) << err;
            EXPECT_NE(err.find("tarvik encode: line 5: the content '12' cannot be encoded as btEAN13"), std::string::npos) << err;
            EXPECT_NE(err.find("1 encoded, 4 failed, 1 empty line skipped"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("tarvik encode: line 3: "), std::string::npos) << err;  // the correction note
            EXPECT_NE(err.find("tarvik encode: line 6: nothing of the content '\\x80' can be encoded as Code 39"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("3 encoded, 2 failed, 1 empty line skipped"), std::string::npos) << err;
        }
        EXPECT_NE(err.find("tarvik encode: line 4: "), std::string::npos) << err;
        EXPECT_NE(err.find("tarvik encode: line 6: "), std::string::npos) << err;
    }
}

TEST(BatchContent, DashReadsOneContentFromStandardInput) {
    struct Case {
        std::string Input;
        int Status;
        const char* Digits;
    } cases[] = {
        {"12345\n", 0, "\"digits\":\"12345\""},
        {"12345\r\n", 0, "\"digits\":\"12345\""},
        {"12345\n\n", 2, "the content '12345\\x0A' cannot be encoded"},  // one newline only is dropped
        {"AB", 0, "\"digits\":\"AB\""},
        {std::string("A\0B", 3), 2, "NUL"},
        {std::string(200000, '1'), 2, "more than 131072 bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "in.txt", c.Input);
        RunResult r = Tarvik("encode - < " + Quote(dir / "in.txt"));
        EXPECT_EQ(r.Status, c.Status) << r.Out;
        EXPECT_NE(r.Out.find(c.Digits), std::string::npos) << r.Out;
    }
}

namespace {

// Starts `tarvik` with `args`, its output to /dev/null; the process id, or -1.
pid_t StartTarvik(std::vector<std::string> args) {
    args.insert(args.begin(), BinDir() + "/tarvik");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// What is wrong in a folder of targets a batch was writing: a file that is neither its old
// contents nor its new ones, or a name that is not a target's.
std::string CheckTargets(const std::string& folder, const std::vector<std::uint8_t>& before,
                         const std::vector<std::uint8_t>& after, std::size_t count) {
    std::string wrong;
    std::size_t targets = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') {
            wrong += "left: " + name + "; ";
            continue;
        }
        ++targets;
        const auto bytes = ReadFile(e.path().string());
        if (bytes != before && bytes != after)
            wrong += "neither old nor new: " + name + "; ";
    }
    if (targets != count)
        wrong += std::to_string(targets) + " targets; ";
    return wrong;
}

}  // namespace

// SIGINT or SIGTERM while 64 jobs replace files that exist (each new file takes a temporary name
// for the moment of its rename): the program ends by the signal, every target holds its old file
// or its new one, whole, and no temporary name is left, whichever moment the signal comes.
TEST(BatchSave, EndedBySignalLeavesEachFileOldOrNewAndNoTemporary) {
    TempDir dir;
    const std::size_t count = 40000;
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "1234\n";
    WriteFile(dir / "batch.txt", text);
    ASSERT_EQ(Tarvik("save -o " + Quote(dir / "new.bmp") + " 1234").Status, 0);
    const auto after = ReadFile(dir / "new.bmp");
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    std::filesystem::create_directory(dir / "out");
    for (std::size_t i = 1; i <= count; ++i)
        WriteFile(dir / ("out/" + std::to_string(i) + ".bmp"), "old");
    int ended = 0;
    for (int sig : {SIGINT, SIGTERM}) {
        for (int delay : {60, 150, 250, 400}) {
            SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(delay) + " ms");
            const pid_t pid = StartTarvik({"save", "--jobs", "64", "--batch", dir / "batch.txt", "-o", dir / "out/{n}.bmp"});
            ASSERT_GT(pid, 0);
            ::usleep(static_cast<useconds_t>(delay) * 1000);
            ::kill(pid, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFSIGNALED(status) && WTERMSIG(status) == sig)
                ++ended;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(CheckTargets(dir / "out", before, after, count), "");
        }
    }
    EXPECT_GE(ended, 4) << "the batch ended before the signals came: too short a test";
}

// SIGKILL leaves the temporary names in flight behind; each says which process made it, and the
// next batch into the folder removes them, as that process is gone, and says so.
TEST(BatchSave, TheNextBatchRemovesWhatAKilledOneLeft) {
    TempDir dir;
    const std::size_t count = 40000;
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "1234\n";
    WriteFile(dir / "batch.txt", text);
    WriteFile(dir / "one.txt", "1234\n");
    ASSERT_EQ(Tarvik("save -o " + Quote(dir / "new.bmp") + " 1234").Status, 0);
    const auto after = ReadFile(dir / "new.bmp");
    std::filesystem::create_directory(dir / "out");
    for (std::size_t i = 1; i <= count; ++i)
        WriteFile(dir / ("out/" + std::to_string(i) + ".bmp"), "old");
    std::vector<std::string> left;
    for (int trial = 0; trial < 20 && left.empty(); ++trial) {
        const pid_t pid = StartTarvik({"save", "--jobs", "64", "--batch", dir / "batch.txt", "-o", dir / "out/{n}.bmp"});
        ASSERT_GT(pid, 0);
        ::usleep(static_cast<useconds_t>(100 + 40 * trial) * 1000);
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        for (const auto& e : std::filesystem::directory_iterator(dir / "out"))
            if (e.path().filename().string()[0] == '.')
                left.push_back(e.path().filename().string());
        for (const std::string& name : left)
            EXPECT_EQ(name.rfind(".tarvik-" + std::to_string(pid) + "-", 0), 0u) << name;
    }
    ASSERT_FALSE(left.empty()) << "no kill came while a name was in flight";
    RunResult r = Tarvik("save --batch " + Quote(dir / "one.txt") + " -o " + Quote(dir / "out/{n}.bmp"));
    EXPECT_EQ(r.Status, 0) << r.Out;
    const std::string removed = std::to_string(left.size()) + (left.size() == 1 ? " temporary file" : " temporary files");
    EXPECT_NE(r.Out.find("removed " + removed + " left in '" + dir / "out/" + "' by a writer that is gone"), std::string::npos)
        << r.Out;
    EXPECT_EQ(CheckTargets(dir / "out", {'o', 'l', 'd'}, after, count), "");
}
