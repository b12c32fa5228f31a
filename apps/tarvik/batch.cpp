#include "batch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "progress.h"

namespace cli::batch {

namespace {

constexpr std::size_t BlockSize = 1 << 16;
// The longest content of `CONTENT -`: what one argument of a command line may hold.
constexpr std::size_t MaxStdinContent = 131072;

String SystemError(int err) { return std::strerror(err); }

std::uint64_t Fnv1a(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool NameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

void AppendSafe(std::string_view content, String& out) {
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto c = static_cast<unsigned char>(content[i]);
        if (NameByte(c) && !(i == 0 && (c == '.' || c == '-'))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

void AppendNumber(std::uint64_t n, int width, String& out) {
    char digits[24];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int i = len; i < width; ++i)
        out += '0';
    while (len > 0)
        out += digits[--len];
}

int DigitCount(std::uint64_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// A hash's place in a table of `size` slots: its top bits scaled to the size, so that the places
// of the hashes keep their order in every size (TNameSet::Grow relies on that).
std::size_t Home(std::uint64_t h, std::size_t size) {
    // The upper half of the 128-bit product h * size.
    const std::uint64_t s = size, hLo = h & 0xffffffffu, hHi = h >> 32, sLo = s & 0xffffffffu, sHi = s >> 32;
    const std::uint64_t mid = hHi * sLo, cross = ((hLo * sLo) >> 32) + (mid & 0xffffffffu) + hLo * sHi;
    return static_cast<std::size_t>(hHi * sHi + (mid >> 32) + (cross >> 32));
}

std::uint64_t HashOfName(std::string_view name) {
    // FNV-1a spreads the bytes of a name over the low bits first; the finaliser of MurmurHash3
    // (a bijection) spreads them over the top bits, which choose the place.
    std::uint64_t h = Fnv1a(name);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h == 0 ? 1 : h;
}

// Slots of a name table in memory of their own (zero pages until written), so that the pages of
// a table are given back to the system when it is moved and freed.
std::uint64_t* MapSlots(std::size_t count) {
    void* p =
        ::mmap(nullptr, count * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::uint64_t*>(p);
}

void UnmapSlots(std::uint64_t* slots, std::size_t count) noexcept {
    if (slots != nullptr)
        ::munmap(slots, count * sizeof(std::uint64_t));
}

// Linear probing from the hash's place; true when it was not there and is now.
bool Place(std::uint64_t* slots, std::size_t size, std::uint64_t h) {
    for (std::size_t i = Home(h, size);; i = i + 1 == size ? 0 : i + 1) {
        if (slots[i] == h)
            return false;
        if (slots[i] == 0) {
            slots[i] = h;
            return true;
        }
    }
}

}  // namespace

// ---- Lines -----------------------------------------------------------------------------------
TLineReader::TLineReader(TSource source) : FSource(std::move(source)), FBuffer(BlockSize) {}

const String& BatchName(const TArgs& args) {
    if (args.Content)
        throw TUsageError("--batch reads the contents from its file: leave CONTENT out");
    const String& name = args.Option("--batch");
    if (name.empty())
        throw TUsageError("--batch needs a file (- for standard input)");
    return name;
}

TBatchInput::TBatchInput(const String& name)
    : FFd(STDIN_FILENO), FShownName(name == "-" ? String("standard input") : "'" + name + "'") {
    if (name == "-")
        return;
    FFd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0)
        throw host::Exception("cannot read " + FShownName + ": " + SystemError(errno));
}

TBatchInput::~TBatchInput() {
    if (FFd != STDIN_FILENO)
        ::close(FFd);
}

TLineReader::TLineReader(int fd, String name)
    : TLineReader([fd, name = std::move(name)](char* buffer, std::size_t size) -> std::size_t {
          for (;;) {
              const ssize_t n = ::read(fd, buffer, size);
              if (n >= 0)
                  return static_cast<std::size_t>(n);
              if (errno != EINTR)
                  throw host::Exception("cannot read " + name + ": " + SystemError(errno));
          }
      }) {}

bool TLineReader::Fill() {
    if (FAtEnd)
        return false;
    const std::size_t n = FSource(FBuffer.data(), FBuffer.size());
    FPos = 0;
    FEnd = n;
    if (n == 0)
        FAtEnd = true;
    return n != 0;
}

bool TLineReader::Next(TLine& line) {
    for (;;) {
        line.Text.clear();
        line.Overlong = false;
        std::uint64_t length = 0;
        bool any = false, ended = false;
        char last = 0;
        while (!ended) {
            if (FPos == FEnd && !Fill())
                break;
            const char* start = FBuffer.data() + FPos;
            const std::size_t avail = FEnd - FPos;
            const auto* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
            const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - start) : avail;
            any = true;
            if (take > 0) {
                last = start[take - 1];
                // One byte more than a line may hold is kept: it may be the CR of a CRLF.
                if (!line.Overlong && length + take <= MaxLine + 1)
                    line.Text.append(start, take);
                else
                    line.Overlong = true;
                length += take;
            }
            FPos += take;
            if (nl != nullptr) {
                ++FPos;
                ended = true;
            }
        }
        if (!any)
            return false;
        ++FNumber;
        if (length > 0 && last == '\r') {
            --length;
            if (!line.Overlong)
                line.Text.pop_back();
        }
        if (length > MaxLine) {
            line.Overlong = true;
            line.Text.clear();
        }
        if (!line.Overlong) {
            // Spaces and tabs around a line are the list's layout, not its content.
            const std::size_t first = line.Text.find_first_not_of(" \t");
            if (first == String::npos) {
                line.Text.clear();
                length = 0;
            } else {
                line.Text.erase(line.Text.find_last_not_of(" \t") + 1);
                line.Text.erase(0, first);
            }
        }
        if (length == 0) {
            ++FEmpty;
            continue;
        }
        line.Number = FNumber;
        line.Length = length;
        return true;
    }
}

// ---- Names -----------------------------------------------------------------------------------
TNameSet::~TNameSet() { UnmapSlots(FSlots, FSize); }

bool TNameSet::Insert(std::string_view name) {
    const std::uint64_t h = HashOfName(name);
    if ((FCount + 1) * 8 > FSize * 7)
        Grow();
    if (!Place(FSlots, FSize, h))
        return false;
    ++FCount;
    return true;
}

// The old table is read from its first slot to its last and each hash put into the new one: as a
// hash's place keeps its order, the new table is written from its start to its end at about the
// pace the old one is read, and the pages of the old one that have been read are given back at
// once. The batch then holds about the new table alone, never both: with the table growing by
// half when it is seven eighths full, at most 14 bytes a name.
void TNameSet::Grow() {
    const std::size_t size = FSize == 0 ? 1024 : FSize + FSize / 2;
    std::uint64_t* slots = MapSlots(size);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / sizeof(std::uint64_t);
    std::size_t released = 0;
    for (std::size_t i = 0; i < FSize; ++i) {
        if (FSlots[i] != 0)
            Place(slots, size, FSlots[i]);
        if (i + 1 - released >= 16 * page) {
            ::madvise(FSlots + released, (i + 1 - released) * sizeof(std::uint64_t), MADV_DONTNEED);
            released = i + 1;
        }
    }
    UnmapSlots(FSlots, FSize);
    FSlots = slots;
    FSize = size;
}

String SafeName(std::string_view content) {
    String out;
    AppendSafe(content, out);
    return out;
}

TNameTemplate::TNameTemplate(const String& text, const std::vector<String>& columns) {
    const auto slash = text.rfind('/');
    const String name = slash == String::npos ? text : text.substr(slash + 1);
    FFolder = slash == String::npos ? String() : text.substr(0, slash + 1);
    for (const char* p : {"{n}", "{n:", "{content}"})
        if (FFolder.find(p) != String::npos)
            throw TUsageError("-o: the placeholders of '" + text + "' belong in the file name, not in its folder");
    for (const String& c : columns)
        if (FFolder.find("{" + c + "}") != String::npos)
            throw TUsageError("-o: the placeholders of '" + text + "' belong in the file name, not in its folder");
    String known = "{n}, {n:6} or {content}";
    if (!columns.empty()) {
        known = "{n}, {n:6}, {content} or a column:";
        for (const String& c : columns)
            known += " {" + c + "}";
    }
    if (name.empty())
        throw TUsageError("-o: '" + text + "' names a folder; the template needs a file name with {n} or {content}");
    String literal;
    auto flush = [&] {
        if (!literal.empty()) {
            FFixed += literal.size();
            FPieces.push_back({TPiece::Literal, literal, 0});
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '{') {
            literal += name[i];
            continue;
        }
        const auto close = name.find('}', i);
        if (close == String::npos)
            throw TUsageError("-o: '" + text + "' has a '{' without its '}' (use {n}, {n:6} or {content})");
        const String token = name.substr(i + 1, close - i - 1);
        flush();
        if (token == "n") {
            FPieces.push_back({TPiece::Number, {}, 0});
            FHasNumber = true;
        } else if (token == "content") {
            FPieces.push_back({TPiece::Content, {}, 0});
            ++FContentCount;
        } else if (token.rfind("n:", 0) == 0 && token.size() > 2 &&
                   token.find_first_not_of("0123456789", 2) == String::npos) {
            int width = 0;
            for (std::size_t k = 2; k < token.size(); ++k)
                width = std::min(width * 10 + (token[k] - '0'), 1000);
            if (width < 1 || width > 20)
                throw TUsageError("-o: the width of {" + token + "} is out of range (1 to 20)");
            FPieces.push_back({TPiece::Number, {}, width});
            FHasNumber = true;
        } else if (const auto column = std::find(columns.begin(), columns.end(), token); column != columns.end()) {
            TPiece piece{TPiece::Column, {}, 0};
            piece.Index = static_cast<std::size_t>(column - columns.begin());
            piece.Text = token;
            FFieldsNeeded = std::max(FFieldsNeeded, piece.Index + 1);
            FPieces.push_back(std::move(piece));
            ++FContentCount;
        } else {
            throw TUsageError("-o: unknown placeholder {" + token + "} in '" + text + "' (use " + known + ")");
        }
        i = close;
    }
    flush();
    if (!FHasNumber && FContentCount == 0)
        throw TUsageError("-o: the template '" + text + "' needs {n}, {n:6} or {content}, or every line would write the same file");
    // Unique by construction when the line number can be read back from every name: the digits
    // of a {n} start (or end) at a fixed place, after (or before) fixed text alone, and end (or
    // start) where a character that is no digit or the end of the name is. A {content} may hold
    // digits, so a {n} beside one cannot be read back.
    auto digitEdge = [&](std::size_t neighbour, bool after) {
        if (neighbour >= FPieces.size())
            return true;
        const TPiece& p = FPieces[neighbour];
        if (p.Kind != TPiece::Literal)
            return false;
        const char c = after ? p.Text.front() : p.Text.back();
        return c < '0' || c > '9';
    };
    std::size_t first = FPieces.size(), last = FPieces.size(), firstContent = FPieces.size(), lastContent = 0;
    for (std::size_t k = 0; k < FPieces.size(); ++k) {
        if (FPieces[k].Kind == TPiece::Number) {
            first = std::min(first, k);
            last = k;
        } else if (FPieces[k].Kind == TPiece::Content || FPieces[k].Kind == TPiece::Column) {
            firstContent = std::min(firstContent, k);
            lastContent = k;
        }
    }
    FUniqueNames =
        FContentCount == 0 || (FHasNumber && ((first < firstContent && digitEdge(first + 1, true)) ||
                                              (last > lastContent && (last == 0 || digitEdge(last - 1, false)))));
    // Room for the longest line numbers and, for each content, at least one escaped byte and
    // the mark of a cut.
    std::size_t worst = FFixed + static_cast<std::size_t>(FContentCount) * (3 + 18);
    for (const TPiece& p : FPieces)
        if (p.Kind == TPiece::Number)
            worst += static_cast<std::size_t>(std::max(p.Width, 20));
    if (worst > MaxName)
        throw TUsageError("-o: the file name part of '" + text + "' is too long (a file name holds at most " +
                          std::to_string(MaxName) + " bytes)");
}

void TNameTemplate::Expand(std::uint64_t number, std::string_view content, String& out, const std::vector<String>& fields) const {
    out.assign(FFolder);
    std::size_t fixed = FFixed;
    for (const TPiece& p : FPieces)
        if (p.Kind == TPiece::Number)
            fixed += static_cast<std::size_t>(std::max(p.Width, DigitCount(number)));
    const std::size_t room = FContentCount > 0 ? (MaxName - fixed) / static_cast<std::size_t>(FContentCount) : 0;
    // A content or a field, made safe and cut to its share of the name.
    thread_local String safe;
    auto appendSafe = [&](std::string_view text) {
        safe.clear();
        AppendSafe(text, safe);
        if (safe.size() > room) {
            std::size_t cut = room - 18;
            // Never within a %XX.
            if (cut >= 1 && safe[cut - 1] == '%')
                cut -= 1;
            else if (cut >= 2 && safe[cut - 2] == '%')
                cut -= 2;
            safe.resize(cut);
            static const char hex[] = "0123456789abcdef";
            safe += "%-";
            const std::uint64_t h = Fnv1a(text);
            for (int shift = 60; shift >= 0; shift -= 4)
                safe += hex[(h >> shift) & 15];
        }
        out += safe;
    };
    for (const TPiece& p : FPieces) {
        switch (p.Kind) {
        case TPiece::Literal: out += p.Text; break;
        case TPiece::Number: AppendNumber(number, p.Width, out); break;
        case TPiece::Content: appendSafe(content); break;
        case TPiece::Column: appendSafe(p.Index < fields.size() ? std::string_view(fields[p.Index]) : std::string_view()); break;
        }
    }
}

String TNameTemplate::Expand(std::uint64_t number, std::string_view content, const std::vector<String>& fields) const {
    String out;
    Expand(number, content, out, fields);
    return out;
}

// ---- Contents --------------------------------------------------------------------------------
bool CsvInput(const TArgs& args) { return args.Has("--csv") || args.Has("--column"); }

void RequireBatchForCsv(const TArgs& args) {
    if (CsvInput(args) && !args.Has("--batch"))
        throw TUsageError(String(args.Has("--csv") ? "--csv" : "--column") + " reads the contents of --batch FILE: give --batch");
}

TBatchReader::TBatchReader(const TArgs& args, int fd, const String& shownName) {
    if (!CsvInput(args)) {
        FLines.emplace(fd, shownName);
        return;
    }
    FCsv.emplace(
        [fd, shownName](char* buffer, std::size_t size) -> std::size_t {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, size);
                if (n >= 0)
                    return static_cast<std::size_t>(n);
                if (errno != EINTR)
                    throw host::Exception("cannot read " + shownName + ": " + SystemError(errno));
            }
        },
        MaxLine);
    app::TCsvReader::TRecord header;
    if (!FCsv->Next(header))
        throw TUsageError("--csv: " + shownName + " has no header line (the names of its columns)");
    if (header.Overlong)
        throw TUsageError("--csv: the header line of " + shownName + " is longer than " + std::to_string(MaxLine) + " bytes");
    if (!header.Error.empty())
        throw TUsageError("--csv: the header line of " + shownName + ": " + header.Error);
    FColumns = std::move(header.Fields);
    const String& column = args.Option("--column");
    if (args.Has("--column")) {
        const auto named = std::find(FColumns.begin(), FColumns.end(), column);
        if (named != FColumns.end()) {
            FColumn = static_cast<std::size_t>(named - FColumns.begin());
        } else if (!column.empty() && column.find_first_not_of("0123456789") == String::npos && column.size() < 6 &&
                   std::stoul(column) >= 1 && std::stoul(column) <= FColumns.size()) {
            FColumn = std::stoul(column) - 1;
        } else {
            String names;
            for (const String& c : FColumns)
                names += (names.empty() ? "'" : ", '") + c + "'";
            throw TUsageError("--column: the header of " + shownName + " has no column '" + column + "' (its columns: " + names +
                              "; or a number from 1 to " + std::to_string(FColumns.size()) + ")");
        }
    }
}

bool TBatchReader::Next(TItem& item) {
    item.Refusal.clear();
    item.Fields.clear();
    item.Content.clear();
    if (FLines) {
        TLine line;
        if (!FLines->Next(line))
            return false;
        item.Number = line.Number;
        if (line.Overlong)
            item.Refusal = "the line is " + std::to_string(line.Length) + " bytes long; a batch line holds at most " +
                           std::to_string(MaxLine);
        else
            item.Content = std::move(line.Text);
        return true;
    }
    app::TCsvReader::TRecord record;
    if (!FCsv->Next(record))
        return false;
    item.Number = ++FRecords;
    auto columnName = [&](std::size_t i) {
        return i < FColumns.size() ? "column '" + FColumns[i] + "'" : "field " + std::to_string(i + 1);
    };
    if (record.Overlong) {
        item.Refusal = "the record is " + std::to_string(record.Bytes) + " bytes long; a record holds at most " +
                       std::to_string(MaxLine);
    } else if (!record.Error.empty()) {
        item.Refusal = columnName(record.ErrorField) + ": " + record.Error;
    } else if (record.Fields.size() <= FColumn) {
        item.Refusal = columnName(FColumn) + " is missing: the record has " + std::to_string(record.Fields.size()) +
                       (record.Fields.size() == 1 ? " field" : " fields") + " and the header " + std::to_string(FColumns.size());
    } else if (record.Fields[FColumn].empty()) {
        item.Refusal = columnName(FColumn) + " is empty";
    } else {
        item.Content = record.Fields[FColumn];
    }
    item.Fields = std::move(record.Fields);
    return true;
}

std::uint64_t TBatchReader::EmptyLines() const { return FLines ? FLines->EmptyLines() : FCsv->EmptyLines(); }

const char* const BatchHelp =
    "FILE: one content a line (- for standard input; CRLF taken, spaces and tabs around a line dropped, empty "
    "lines and lines of spaces skipped); save writes one file a "
    "line, named by -o TEMPLATE with {n} (the line number), {n:6} (zero-padded) and {content} (the content with "
    "every byte but letters, digits and .-_ as %XX, a leading dot or dash too; cut and marked %- and a hash when "
    "the name would pass 255 bytes); encode prints one JSON object a line with its \"line\". A line that fails is "
    "reported with its number and the rest go on (exit 1). Every line gets a name of its own when {n} is set apart "
    "from {content} by a character other than a digit ({n}-{content}); with any other template, a line whose name "
    "an earlier line had is reported, not written. Lines longer than 4096 bytes or with a NUL byte are refused. A "
    "progress bar goes to standard error when it is a terminal";
const char* const CsvHelp =
    "read FILE as CSV (RFC 4180) with a header line: fields in double quotes may hold commas, line ends and "
    "quotes (written twice), a UTF-8 byte order mark is dropped, spaces and tabs around a field that is not quoted "
    "too; the content is the first column (or --column's); {NAME} in -o is the field of column NAME, made safe as "
    "{content} is, and {n} the record's number (the header not counted); {n}, {n:W} and {content} keep their "
    "meaning where a column has their name. A record that fails is reported by its number and its column";
const char* const ColumnHelp = "NAME|N: the column of the content, by its name in the header or its number from 1 (implies --csv)";
const char* const JobsHelp = "N: lines saved at once (default: the processors); the files are the same as with one";

// ---- Running ---------------------------------------------------------------------------------
int DefaultJobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

String ReadStdinContent() {
    String content;
    char buf[BlockSize];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw host::Exception("cannot read standard input: " + SystemError(errno));
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<std::size_t>(n));
        if (content.size() > MaxStdinContent + 2)
            break;
    }
    if (!content.empty() && content.back() == '\n') {
        content.pop_back();
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
    }
    if (content.size() > MaxStdinContent)
        throw TUsageError("CONTENT -: standard input holds more than " + std::to_string(MaxStdinContent) +
                          " bytes, more than one content may (use --batch for one content a line)");
    if (content.find('\0') != String::npos)
        throw TUsageError("CONTENT -: standard input holds a NUL byte, which no content may");
    return content;
}

namespace {

// One line on its way through the jobs.
struct TSlot {
    std::uint64_t Line = 0;
    String Content, Name;
    String Out, Err;
    // Set when the line is refused before it reaches a job.
    String Refusal;
    int Status = 0;
    bool Done = false;
};

// What a job keeps from one line to the next: its own arguments and streams, and the files it
// has written that wait to be put in place together.
class TWorker {
public:
    TWorker(const TArgs& args, std::size_t group) : FArgs(args) {
        for (const char* o : {"--batch", "--jobs", "--csv", "--column", "-o"})
            FArgs.Options.erase(o);
        if (group > 0) {
            FGroup.emplace(group);
            FContext.Files = &*FGroup;
        }
    }

    // True when the line is done; false when its file waits in the group (Flush finishes it).
    bool Work(TSlot& slot, const TLineMaker& make) {
        if (!slot.Refusal.empty()) {
            slot.Status = 1;
            slot.Err = slot.Refusal;
            return true;
        }
        FArgs.Content = slot.Content;
        FOut.str(String());
        FErr.str(String());
        const std::size_t held = FGroup ? FGroup->Size() : 0;
        try {
            make(FArgs, slot.Name, FContext, FOut, FErr);
            slot.Status = 0;
        } catch (const TUsageError& e) {
            slot.Status = 2;
            FErr << e.Message() << "\n";
        } catch (const host::EOutOfResources& e) {
            slot.Status = 2;
            FErr << e.Message() << "\n";
        } catch (const std::exception& e) {
            slot.Status = 1;
            FErr << e.what() << "\n";
        }
        slot.Out = FOut.str();
        slot.Err = FErr.str();
        if (FGroup && FGroup->Size() > held) {
            FHeld.push_back(&slot);
            return false;
        }
        return true;
    }

    bool Holding() const noexcept { return !FHeld.empty(); }
    bool Full() const noexcept { return FGroup && FGroup->Full(); }

    // Puts the waiting files in place and calls `done` for each of their lines, in order; a file
    // that could not be put in place fails its line with the reason.
    template <class TDone>
    void Flush(TDone&& done) {
        if (FHeld.empty())
            return;
        std::vector<String> failures;
        String whole;  // when the group could not even be committed: every line fails with it
        try {
            failures = FGroup->Commit();
        } catch (const std::exception& e) {
            whole = e.what();
        }
        for (std::size_t i = 0; i < FHeld.size(); ++i) {
            TSlot& slot = *FHeld[i];
            const String& failure = i < failures.size() ? failures[i] : whole;
            if (!failure.empty()) {
                slot.Status = 1;
                slot.Err += failure;
                slot.Err += '\n';
            }
            done(slot);
        }
        FHeld.clear();
    }

private:
    TLineContext FContext;  // this job's control, kept from line to line (a save reuses it)
    TArgs FArgs;            // the batch's, with the line's content
    std::ostringstream FOut, FErr;
    std::optional<host::TReplacingGroup> FGroup;
    std::vector<TSlot*> FHeld;  // the lines whose files wait in FGroup, in order
};

// The lines in flight: a ring of slots that the reader fills in order, the jobs work on in any
// order and the reporter empties in order again.
class TPipeline {
public:
    TPipeline(std::size_t slots) : FSlots(slots) {}

    TSlot& SlotOf(std::uint64_t seq) { return FSlots[seq % FSlots.size()]; }
    std::size_t Size() const { return FSlots.size(); }

    // The reader: the slots of the next `count` sequences are filled; hand them to the jobs.
    void Publish(std::uint64_t count) {
        if (count == 0)
            return;
        std::lock_guard lock(FMutex);
        FPublished += count;
        if (count == 1)
            FWork.notify_one();
        else
            FWork.notify_all();
    }
    void Close() {
        std::lock_guard lock(FMutex);
        FClosed = true;
        FWork.notify_all();
    }
    // A job that holds files: the next sequence if one is waiting, else nothing at once.
    std::optional<std::uint64_t> TryTake() {
        std::lock_guard lock(FMutex);
        if (FTaken == FPublished)
            return std::nullopt;
        return FTaken++;
    }
    // A job: the next sequence to work on, or nothing when the reader is done.
    std::optional<std::uint64_t> Take() {
        std::unique_lock lock(FMutex);
        FWork.wait(lock, [&] { return FTaken < FPublished || FClosed; });
        if (FTaken == FPublished)
            return std::nullopt;
        return FTaken++;
    }
    void MarkDone(TSlot& slot) {
        std::lock_guard lock(FMutex);
        slot.Done = true;
        if (FReporterWaitsFor == &slot)
            FDone.notify_one();
    }
    // The reporter: waits until `slot` is done.
    void WaitDone(TSlot& slot) {
        std::unique_lock lock(FMutex);
        FReporterWaitsFor = &slot;
        FDone.wait(lock, [&] { return slot.Done; });
        FReporterWaitsFor = nullptr;
    }
    bool IsDone(TSlot& slot) {
        std::lock_guard lock(FMutex);
        return slot.Done;
    }

private:
    std::vector<TSlot> FSlots;
    std::mutex FMutex;
    std::condition_variable FWork, FDone;
    std::uint64_t FPublished = 0, FTaken = 0;
    bool FClosed = false;
    const TSlot* FReporterWaitsFor = nullptr;
};

}  // namespace

// What a line's command told on its error stream, each line of it headed by the batch's line
// number: "tarvik save: line 7: ...".
void AppendReport(const String& prefix, std::uint64_t line, const String& text, String& out, std::string_view unit) {
    const String programPrefix = prefix.substr(0, prefix.find(' ')) + ": ";
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == String::npos)
            end = text.size();
        std::string_view row(text.data() + at, end - at);
        if (row.substr(0, prefix.size()) == prefix)
            row.remove_prefix(prefix.size());
        else if (row.substr(0, programPrefix.size()) == programPrefix)
            row.remove_prefix(programPrefix.size());
        out += prefix;
        out += unit;
        out += ' ';
        out += std::to_string(line);
        out += ": ";
        out += row;
        out += '\n';
        at = end + 1;
    }
}

int Run(const TArgs& args, std::ostream& out, std::ostream& err, const TLineMaker& make) {
    const bool saving = args.Command == "save";
    const String prefix = args.Program + " " + args.Command + ": ";
    const String& batchName = BatchName(args);
    std::optional<TNameTemplate> names;
    if (saving) {
        if (!args.Has("-o") || args.Option("-o").empty())
            throw TUsageError("save --batch needs -o TEMPLATE, a file name with {n}, {n:6} or {content}");
        // A CSV file's template is read once the header has told the columns.
        if (!CsvInput(args))
            names.emplace(args.Option("-o"));
    }
    if (args.Has("--column") && args.Option("--column").empty())
        throw TUsageError("--column needs a column's name or number");
    const int jobs = args.Has("--jobs") ? ParseInt("--jobs", args.Option("--jobs"), 1, 1024) : DefaultJobs();

    const TBatchInput input(batchName);
    const int fd = input.Fd();
    const std::optional<std::uint64_t> total = TProgress::Draws(err) ? CountLines(fd) : std::nullopt;
    TBatchReader reader(args, fd, input.ShownName());
    if (saving && reader.Csv())
        names.emplace(args.Option("-o"), reader.Columns());
    const char* const unit = reader.Unit();

    if (names && !names->Folder().empty()) {
        struct stat st{};
        if (::stat(names->Folder().c_str(), &st) != 0) {
            err << prefix << "cannot write into '" << names->Folder() << "': " << SystemError(errno) << "\n";
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            err << prefix << "cannot write into '" << names->Folder() << "': " << SystemError(ENOTDIR) << "\n";
            return 1;
        }
    }
    if (names) {
        // Temporary files that a writer killed before it could remove them left in the folder
        // (SIGKILL, a crash: see host/files.h); a live writer's are left alone.
        const std::size_t left = host::RemoveLeftTemporaryFiles(names->Folder());
        if (left > 0)
            err << prefix << "removed " << left << (left == 1 ? " temporary file" : " temporary files") << " left in "
                << (names->Folder().empty() ? String("the current folder") : "'" + names->Folder() + "'")
                << " by a writer that is gone\n";
    }
    TProgress progress(err, total);
    // The names a batch gives are unique by construction where the template makes them so (the
    // line number can be read back from each); else each is checked against every name given
    // before it, and a line whose name was given is refused, never written over the other.
    std::optional<TNameSet> taken;
    String collision;
    if (names && !names->UniqueNames()) {
        taken.emplace();
        collision =
            names->HasNumber()
                ? "' is the name of an earlier line; not written again (a template whose {n} has a character other "
                  "than a digit between it and {content}, such as {n}-{content}, gives every line a name of its own)"
                : "' is the name of an earlier line; not written again (put {n} in the template to keep both)";
    }

    // Each job puts its files in place a group at a time: one wait on the disk for the group
    // instead of one a file. A line is reported once its file is in place. The groups are kept
    // small enough that all of them together hold a few hundred open files at the most.
    const std::size_t group = saving ? std::clamp<std::size_t>(512 / static_cast<std::size_t>(jobs), 1, 32) : 0;
    // The reader refills half the ring at a time, so that the jobs always have lines waiting and
    // the reader and the jobs wake each other seldom; the ring holds two groups a job.
    TPipeline pipeline(static_cast<std::size_t>(jobs) * std::max<std::size_t>(16, 2 * group));
    std::vector<std::unique_ptr<TWorker>> workers;
    workers.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i)
        workers.push_back(std::make_unique<TWorker>(args, group));
    std::vector<std::thread> threads;
    threads.reserve(jobs > 1 ? static_cast<std::size_t>(jobs) : 0);
    if (jobs > 1)
        for (int i = 0; i < jobs; ++i)
            threads.emplace_back([&, worker = workers[static_cast<std::size_t>(i)].get()] {
                const auto done = [&](TSlot& slot) { pipeline.MarkDone(slot); };
                for (;;) {
                    // A job that holds files never waits for lines: it puts them in place first,
                    // as the reporter may be waiting for one of them.
                    const auto seq = worker->Holding() ? pipeline.TryTake() : pipeline.Take();
                    if (!seq) {
                        if (!worker->Holding())
                            break;
                        worker->Flush(done);
                        continue;
                    }
                    TSlot& slot = pipeline.SlotOf(*seq);
                    if (worker->Work(slot, make))
                        pipeline.MarkDone(slot);
                    else if (worker->Full())
                        worker->Flush(done);
                }
            });

    std::uint64_t done = 0, failed = 0, produced = 0, published = 0, reported = 0;
    String report;
    auto reportOne = [&] {
        TSlot& slot = pipeline.SlotOf(reported);
        if (jobs > 1)
            pipeline.WaitDone(slot);
        if (slot.Status == 0) {
            ++done;
            if (!saving && !slot.Out.empty() && slot.Out[0] == '{') {
                out << "{\"" << unit << "\":" << slot.Line << ',';
                out.write(slot.Out.data() + 1, static_cast<std::streamsize>(slot.Out.size() - 1));
            } else {
                out << slot.Out;
            }
        } else {
            ++failed;
        }
        if (!slot.Err.empty() || slot.Status != 0) {
            report.clear();
            AppendReport(prefix, slot.Line, slot.Err.empty() ? String("failed") : slot.Err, report, unit);
            progress.Print(report);
        }
        progress.Update(slot.Line);
        slot.Done = false;
        ++reported;
    };

    String readError;
    try {
        TItem item;
        while (reader.Next(item)) {
            if (produced - reported >= pipeline.Size()) {
                pipeline.Publish(produced - published);
                published = produced;
                while (produced - reported > pipeline.Size() / 2)
                    reportOne();
            }
            TSlot& slot = pipeline.SlotOf(produced);
            slot.Line = item.Number;
            slot.Refusal = std::move(item.Refusal);
            slot.Content.clear();
            slot.Name.clear();
            if (slot.Refusal.empty() && item.Content.find('\0') != String::npos) {
                slot.Refusal = String("the ") + unit + " holds a NUL byte, which no content may";
            } else if (slot.Refusal.empty() && names && item.Fields.size() < names->FieldsNeeded()) {
                slot.Refusal = "column '" + reader.Columns()[item.Fields.size()] + "' of the name is missing: the record has " +
                               std::to_string(item.Fields.size()) + (item.Fields.size() == 1 ? " field" : " fields");
            } else if (slot.Refusal.empty()) {
                slot.Content.assign(item.Content);
                if (names) {
                    names->Expand(item.Number, slot.Content, slot.Name, item.Fields);
                    if (taken && !taken->Insert(slot.Name))
                        slot.Refusal = "'" + slot.Name + collision;
                }
            }
            ++produced;
            // The first lines go out at once, the rest half a ring at a time.
            if (jobs > 1) {
                if (produced <= static_cast<std::uint64_t>(jobs)) {
                    pipeline.Publish(produced - published);
                    published = produced;
                }
            } else {
                // One job: the lines are reported when no file before them waits any more.
                TWorker& worker = *workers[0];
                worker.Work(slot, make);
                if (worker.Full())
                    worker.Flush([](TSlot&) {});
                if (!worker.Holding())
                    while (reported < produced)
                        reportOne();
            }
        }
    } catch (const std::exception& e) {
        readError = e.what();
    }
    if (jobs == 1)
        workers[0]->Flush([](TSlot&) {});
    pipeline.Publish(produced - published);
    pipeline.Close();
    while (reported < produced)
        reportOne();
    for (std::thread& t : threads)
        t.join();
    progress.Finish();

    if (!readError.empty())
        err << prefix << readError << "\n";
    err << prefix << done << (saving ? " written, " : " encoded, ") << failed << " failed, " << reader.EmptyLines()
        << (reader.EmptyLines() == 1 ? " empty line skipped\n" : " empty lines skipped\n");
    out << std::flush;
    return failed != 0 || !readError.empty() ? 1 : 0;
}

}  // namespace cli::batch
