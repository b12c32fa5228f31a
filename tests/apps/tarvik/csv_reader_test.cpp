// The CSV reader of batches: RFC 4180 records read from a stream in blocks of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv.h"

namespace {

using app::TCsvReader;

struct TRead {
    std::vector<std::string> Fields;
    std::uint64_t Line;
    std::string Error;
    bool Overlong;
    bool operator==(const TRead&) const = default;
};

std::vector<TRead> ReadAll(const std::string& bytes, std::size_t block, std::uint64_t* empty = nullptr,
                           std::size_t max = 64) {
    std::size_t at = 0;
    TCsvReader reader(
        [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min({size, block, bytes.size() - at});
            bytes.copy(buffer, n, at);
            at += n;
            return n;
        },
        max);
    std::vector<TRead> out;
    TCsvReader::TRecord r;
    while (reader.Next(r))
        out.push_back({r.Fields, r.Line, r.Error, r.Overlong});
    if (empty != nullptr)
        *empty = reader.EmptyLines();
    return out;
}

}  // namespace

TEST(CsvReader, QuotesLineEndsMarksAndSpaces) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<TRead> Want;
        std::uint64_t Empty;
    } cases[] = {
        {"a byte order mark, CRLF, trimmed fields",
         "\xEF\xBB\xBFsku , name\r\n 123\t,Widget  \r\n",
         {{{"sku", "name"}, 1, "", false}, {{"123", "Widget"}, 2, "", false}},
         0},
        {"quoted commas, quotes and line ends; spaces kept inside quotes",
         "a,b\n\"1,2\",\"say \"\"hi\"\"\"\n  \" x \" ,\"two\nlines\"\n",
         {{{"a", "b"}, 1, "", false}, {{"1,2", "say \"hi\""}, 2, "", false}, {{" x ", "two\nlines"}, 3, "", false}},
         0},
        {"empty lines and lines of spaces are skipped; an empty field stays",
         "a,b\n\n  \t\n,x\n\"\"\nlast",
         {{{"a", "b"}, 1, "", false}, {{"", "x"}, 4, "", false}, {{""}, 5, "", false}, {{"last"}, 6, "", false}},
         2},
        {"what is not a mark is the first field's", "\xEF\xBBx,y\n", {{{"\xEF\xBBx", "y"}, 1, "", false}}, 0},
        {"a quote not closed at the end",
         "a\n\"open,\nmore",
         {{{"a"}, 1, "", false},
          {{"open,\nmore"}, 2, "a quoted field is not closed before the end of the file", false}},
         0},
        {"text after a closing quote, then the next record",
         "a,b\nx,\"q\"z\nnext,1\n",
         {{{"a", "b"}, 1, "", false},
          {{"x", "q"}, 2, "text after the closing quote of the field", false},
          {{"next", "1"}, 3, "", false}},
         0},
        {"a record past the bound is marked, the next is whole",
         "h\n" + std::string(100, 'A') + ",\"" + std::string(10, 'B') + "\n\"\nok\n",
         {{{"h"}, 1, "", false}, {{}, 2, "", true}, {{"ok"}, 4, "", false}},
         0},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {1, 2, 3, 5, 4096}) {
            SCOPED_TRACE(std::string(c.Name) + ", blocks of " + std::to_string(block));
            std::uint64_t empty = 0;
            EXPECT_EQ(ReadAll(c.Bytes, block, &empty), c.Want);
            EXPECT_EQ(empty, c.Empty);
        }
    }
}
