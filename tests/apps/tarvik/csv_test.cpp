// Batches read from CSV files, as a user runs them: the content's column, names made of any
// column, records that fail named by their number and their column.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support.h"

using namespace testing_support;

namespace {

RunResult Tarvik(const std::string& args, const std::string& program = "tarvik") {
    return RunCommand(Quote(BinDir() + "/" + program) + " " + args, true);
}

std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.insert(e.path().filename().string());
    return files;
}

}  // namespace

TEST(Csv, ColumnsNameTheFilesAndRecordsFailByNumberAndColumn) {
    TempDir dir;
    // A spreadsheet's export: a byte order mark, CRLF, a quoted name with a comma and a line end,
    // a record without the sku, an empty sku, one EAN-13 cannot take.
    WriteFile(dir / "items.csv",
              "\xEF\xBB\xBFname,sku,n,content\r\n"
              "\"Bolt, M6\",590123412345,x,y\r\n"
              "\"Nut\nsmall\", 400638133393 ,x,y\r\n"
              "Washer\r\n"
              "Screw,,x,y\r\n"
              "Pin,12345,x,y\r\n");
    for (const char* program : {"tarvik", "tarvik3"}) {
        SCOPED_TRACE(program);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        RunResult r = Tarvik("save --type ean13 --quiet-zone --scale 2 --column sku --batch " +
                                 Quote(dir / "items.csv") + " -o " + Quote(dir / "out/{n}-{name}-{content}.png"),
                             program);
        EXPECT_EQ(r.Status, 1) << r.Out;
        // {n} is the record's number and {content} the content, though columns have those names;
        // {name} is made safe as a content is.
        EXPECT_EQ(Files(dir / "out"),
                  (std::set<std::string>{"1-Bolt%2C%20M6-590123412345.png", "2-Nut%0Asmall-400638133393.png"}));
        EXPECT_EQ(Zbar(dir / "out/1-Bolt%2C%20M6-590123412345.png"), "EAN-13:5901234123457");
        EXPECT_EQ(Zbar(dir / "out/2-Nut%0Asmall-400638133393.png"), "EAN-13:4006381333931");
        EXPECT_NE(r.Out.find(std::string(program) +
                             " save: record 3: column 'sku' is missing: the record has 1 field and the header 4"),
                  std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find("record 4: column 'sku' is empty"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("record 5: the content '12345' cannot be encoded as btEAN13"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("2 written, 3 failed"), std::string::npos) << r.Out;
    }
}

TEST(Csv, EncodeTellsEachRecordAndTheColumnCanBeANumber) {
    TempDir dir;
    WriteFile(dir / "list.csv", "id,code\n7,\"A-1\"\n8,B-2\n");
    // By its number from 1; --column implies --csv.
    RunResult r = RunCommand(Quote(BinDir() + "/tarvik") + " encode --column 2 --batch " + Quote(dir / "list.csv"));
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out.find("{\"record\":1,\"type\":\"btCode39\",\"digits\":\"A-1\""), 0u) << r.Out;
    EXPECT_NE(r.Out.find("\n{\"record\":2,\"type\":\"btCode39\",\"digits\":\"B-2\""), std::string::npos) << r.Out;
    // Without --column the content is the first column.
    r = RunCommand(Quote(BinDir() + "/tarvik") + " encode --csv --batch " + Quote(dir / "list.csv"));
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("{\"record\":1,\"type\":\"btInterleaved2of5\",\"digits\":\"7\""), std::string::npos) << r.Out;
    // A file's extension alone does not make it CSV: each line is a content, the header too.
    r = RunCommand(Quote(BinDir() + "/tarvik") + " encode --batch " + Quote(dir / "list.csv") + " 2>&1");
    EXPECT_NE(r.Out.find("encode: line 1: the content 'id,code' cannot be encoded"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("encode: line 3: the content '8,B-2' cannot be encoded"), std::string::npos) << r.Out;
}

TEST(Csv, BadColumnsAndHeadersAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    WriteFile(dir / "list.csv", "id,code\n7,A\n");
    WriteFile(dir / "empty.csv", "\n\n");
    WriteFile(dir / "open.csv", "\"id,code\n7,A\n");
    const std::string out = " -o " + Quote(dir / "out/{n}.png");
    std::filesystem::create_directory(dir / "out");
    struct Case {
        std::string Args;
        const char* Says;
    } cases[] = {
        {"--column sku --batch " + Quote(dir / "list.csv") + out, "has no column 'sku'"},
        {"--column 3 --batch " + Quote(dir / "list.csv") + out,
         "has no column '3' (its columns: 'id', 'code'; or a number from 1 to 2)"},
        {"--column= --batch " + Quote(dir / "list.csv") + out, "--column needs a column's name or number"},
        {"--csv --batch " + Quote(dir / "list.csv") + " -o " + Quote(dir / "out/{sku}.png"),
         "unknown placeholder {sku}"},
        {"--csv --batch " + Quote(dir / "empty.csv") + out, "has no header line"},
        {"--csv --batch " + Quote(dir / "open.csv") + out, "the header line of"},
        {"--csv -o " + Quote(dir / "one.png") + " 12", "--csv reads the contents of --batch FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        RunResult r = Tarvik("save " + c.Args);
        EXPECT_EQ(r.Status, 2) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
    }
    RunResult r = Tarvik("save --column sku --batch " + Quote(dir / "list.csv") + out);
    EXPECT_NE(r.Out.find("--column: the header of '" + (dir / "list.csv") +
                         "' has no column 'sku' (its columns: 'id', 'code'"),
              std::string::npos)
        << r.Out;
    EXPECT_TRUE(Files(dir / "out").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "one.png"));
}

// A shipping label's three codes from one file, each record naming its symbology: saved and on
// one sheet, each read by ZXing as its content in the symbology named; a record whose content its
// symbology cannot take fails (never another symbology), and so do an unknown or empty name.
TEST(Csv, ATypeColumnGivesEachRecordItsSymbology) {
    TempDir dir;
    WriteFile(dir / "ship.csv",
              "what,code,type\n"
              "sscc,(00)095011015300000003,gs1-128\n"
              "tracking,1Z999AA10123456784,code128\n"
              "retail,03600029145,upca\n"
              "short,12345,ean13\n"
              "unknown,123,nosuch\n"
              "untyped,123,\n");
    const std::string csv = Quote(dir / "ship.csv");
    std::filesystem::create_directory(dir / "out");
    RunResult r = Tarvik("save --batch " + csv + " --column code --type-column type --scale 3 --verify -o " +
                         Quote(dir / "out/{what}.png"));
    EXPECT_EQ(r.Status, 1) << r.Out;
    EXPECT_NE(r.Out.find("record 4: the content '12345' cannot be encoded as btEAN13"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("record 5: --type: unknown symbology 'nosuch'"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("record 6: column 'type' is empty"), std::string::npos) << r.Out;
    EXPECT_EQ(Files(dir / "out"), (std::set<std::string>{"retail.png", "sscc.png", "tracking.png"}));
    const struct {
        const char* File;
        const char* Format;
        const char* Text;
    } read[] = {
        {"sscc.png", "Code128", "00095011015300000003"},
        {"tracking.png", "Code128", "1Z999AA10123456784"},
        {"retail.png", "UPCA", "036000291452"},
    };
    for (const auto& x : read)
        EXPECT_EQ(Zxing(dir / ("out/" + std::string(x.File)), x.Format), x.Text) << x.File;
    EXPECT_NE(RunCommand("ZXingReader -format Code128 " + Quote(dir / "out/sscc.png")).Out.find("]C1"), std::string::npos)
        << "GS1-128 carries its FNC1";

    // encode tells each record's symbology.
    RunResult e = Tarvik("encode --batch " + csv + " --column 2 --type-column 3");
    EXPECT_NE(e.Out.find("\"type\":\"btGS1128\""), std::string::npos) << e.Out;
    EXPECT_NE(e.Out.find("\"type\":\"btCode128\""), std::string::npos) << e.Out;
    EXPECT_NE(e.Out.find("\"type\":\"btUPCA\""), std::string::npos) << e.Out;
    EXPECT_EQ(e.Out.find("\"type\":\"btInterleaved2of5\""), std::string::npos) << e.Out;

    // One sheet of the three, by module width: label by label as ZXing reads them at 600 dpi.
    const std::string pdf = dir / "ship.pdf";
    RunResult p = Tarvik("print --batch " + csv + " --column code --type-column type --caption --sheet 1x3 "
                         "--label 100mmx40mm --module 0.33mm -o " + Quote(pdf));
    EXPECT_EQ(p.Status, 1) << p.Out;
    ASSERT_EQ(RunCommand("pdftoppm -r 600 -f 1 -l 1 -singlefile -gray " + Quote(pdf) + " " + Quote(dir / "page")).Status, 0);
    for (int label = 0; label < 3; ++label) {
        const std::string cell = dir / ("label" + std::to_string(label) + ".png");
        ASSERT_EQ(RunCommand("convert " + Quote(dir / "page.pgm") + " -crop 2362x945+0+" + std::to_string(945 * label) +
                             " +repage " + Quote(cell))
                      .Status,
                  0);
        EXPECT_EQ(Zxing(cell, read[label].Format, "-noscale"), read[label].Text) << "label " << label + 1;
    }

    // Arguments refused before anything is written.
    for (const std::string& args : {"save --batch " + csv + " --type ean13 --type-column type -o " + Quote(dir / "x{n}.png"),
                                    "save --batch " + csv + " --type-column kind -o " + Quote(dir / "x{n}.png"),
                                    "save --type-column type -o " + Quote(dir / "x.png") + " 12"}) {
        RunResult bad = Tarvik(args);
        EXPECT_EQ(bad.Status, 2) << args << "\n" << bad.Out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x1.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
}
