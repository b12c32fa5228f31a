// The lines of a batch and the file names made of them: the first byte picks a name template and
// the size of the blocks the reader is fed in, the rest is the batch. The reader must give the
// lines a plain split gives (LF or CRLF ends, spaces and tabs around a line dropped, empty lines
// counted, overlong ones marked) whatever the blocks; every name must stay in the template's folder, within the name limit, made only of
// letters, digits, ".-_%", never starting with a dot or a dash; an uncut name must give its
// content back and no two contents may share an uncut name (but where the template sets a line
// number beside a content, which the batch checks for). A template that makes its names
// unique by construction never gives two lines one name; the batch's set of names tells a name
// given before exactly as a set of the whole names does.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "batch.h"
#include "fuzz_input.h"

namespace {

constexpr const char* FuzzerName = "fuzz_batch";

const char* const Templates[] = {"out/{n}.bmp", "out/{content}", "out/{n:6}-{content}.png", "{content}.{content}",
                                 "a/b/{content}_{n:3}.svg", "x{n:20}{content}", "{content}{n}.png", "{n}.{content}{n}"};

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t templateCount = sizeof Templates / sizeof Templates[0];
    const char* const text = Templates[data[0] % templateCount];
    const std::size_t block = 1 + (data[0] / templateCount) % 64;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The lines as a plain split gives them.
    struct TWant {
        std::uint64_t Number;
        std::string Text;
        std::size_t Length;
    };
    std::vector<TWant> want;
    std::uint64_t empty = 0, number = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        const bool last = end == std::string::npos;
        if (last)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++number;
        const std::size_t length = line.size();
        // The spaces and tabs around a line that is not overlong are dropped; a line of them is
        // an empty one.
        if (length <= cli::batch::MaxLine) {
            const std::size_t first = line.find_first_not_of(" \t");
            line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(" \t") + 1 - first);
        }
        if (line.empty() && length <= cli::batch::MaxLine)
            ++empty;
        else
            want.push_back({number, line, length});
        at = end + 1;
    }

    std::size_t fed = 0;
    cli::batch::TLineReader reader([&](char* buffer, std::size_t room) -> std::size_t {
        const std::size_t n = std::min({block, room, bytes.size() - fed});
        std::copy_n(bytes.data() + fed, n, buffer);
        fed += n;
        return n;
    });
    const cli::batch::TNameTemplate names(text);
    const std::string folder = names.Folder();
    std::map<std::string, std::string> owners;  // uncut name -> content
    std::map<std::string, std::uint64_t> lines;  // name -> the line that had it first
    cli::batch::TNameSet given;
    cli::batch::TLine line;
    std::string name;
    std::size_t i = 0;
    while (reader.Next(line)) {
        FUZZ_CHECK(i < want.size(), "more lines than the split gives");
        const TWant& w = want[i++];
        FUZZ_CHECK(line.Number == w.Number, std::to_string(line.Number) + " for " + std::to_string(w.Number));
        FUZZ_CHECK(line.Length == w.Length, std::to_string(line.Length));
        FUZZ_CHECK(line.Overlong == (w.Length > cli::batch::MaxLine), std::to_string(w.Length));
        if (line.Overlong) {
            FUZZ_CHECK(line.Text.empty(), "an overlong line kept its text");
            continue;
        }
        FUZZ_CHECK(line.Text == w.Text, line.Text);

        names.Expand(line.Number, line.Text, name);
        FUZZ_CHECK(name.compare(0, folder.size(), folder) == 0, name);
        const std::string file = name.substr(folder.size());
        FUZZ_CHECK(!file.empty() && file.size() <= cli::batch::MaxName, std::to_string(file.size()));
        FUZZ_CHECK(file[0] != '.' && file[0] != '-', file);
        const auto [first, newName] = lines.emplace(name, line.Number);
        FUZZ_CHECK(given.Insert(name) == newName, name);
        FUZZ_CHECK(newName || !names.UniqueNames(), name + " for lines " + std::to_string(first->second) + " and " +
                                                      std::to_string(line.Number));
        for (char c : file)
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                      c == '_' || c == '%',
                  file);
        if (!names.HasContent() || file.find("%-") != std::string::npos)
            continue;
        // Uncut: the name without the template's own text gives the content back.
        const std::string encoded = cli::batch::SafeName(line.Text);
        FUZZ_CHECK(file.find(encoded) != std::string::npos, file);
        std::string decoded;
        for (std::size_t k = 0; k < encoded.size(); ++k) {
            if (encoded[k] != '%') {
                decoded += encoded[k];
                continue;
            }
            FUZZ_CHECK(k + 2 < encoded.size(), encoded);
            const int hi = HexValue(encoded[k + 1]), lo = HexValue(encoded[k + 2]);
            FUZZ_CHECK(hi >= 0 && lo >= 0, encoded);
            decoded += static_cast<char>(hi * 16 + lo);
            k += 2;
        }
        FUZZ_CHECK(decoded == line.Text, encoded);
        // (A line number beside a content can make one name of two: the batch checks those.)
        auto [it, fresh] = owners.emplace(name, line.Text);
        FUZZ_CHECK(fresh || it->second == line.Text || (names.HasNumber() && !names.UniqueNames()), name + " for two contents");
    }
    FUZZ_CHECK(i == want.size(), "fewer lines than the split gives");
    FUZZ_CHECK(reader.EmptyLines() == empty, std::to_string(reader.EmptyLines()));
    FUZZ_CHECK(reader.LinesRead() == number, std::to_string(reader.LinesRead()));
    return 0;
}
