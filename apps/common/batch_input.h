// The input of a batch: the file open for reading, its lines (a plain list) or its CSV records,
// each a content on its way to a job; and the one content of `CONTENT -`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "csv.h"
#include "host/system.h"

namespace cli::batch {

using host::String;

// The longest line a batch takes, in bytes; a longer one is reported and skipped unread.
inline constexpr std::size_t MaxLine = 4096;

// One line of a batch: its number (from 1) and its text without the line end (LF or CRLF) and
// without the spaces and tabs around it.
struct TLine {
    std::uint64_t Number = 0;
    String Text;
    // The line was longer than MaxLine: Text is empty and Length is what it had.
    bool Overlong = false;
    std::uint64_t Length = 0;
};

// The list of a batch, open for reading: the file named, or standard input for "-". A file that
// cannot be opened raises host::Exception with the system's reason; it is closed with the object.
class TBatchInput {
public:
    explicit TBatchInput(const String& name);
    ~TBatchInput();
    TBatchInput(const TBatchInput&) = delete;
    TBatchInput& operator=(const TBatchInput&) = delete;
    int Fd() const { return FFd; }
    // "standard input" or the name in quotes, as messages say it.
    const String& ShownName() const { return FShownName; }

private:
    int FFd;
    String FShownName;
};

// Reads lines from a source in blocks, holding no more than one block and one line. Spaces and
// tabs around a line are dropped; empty lines (and lines of spaces and tabs) are counted and
// skipped.
class TLineReader {
public:
    // Fills the buffer: the number of bytes read, 0 at the end; throws on a read error.
    using TSource = std::function<std::size_t(char* buffer, std::size_t size)>;
    explicit TLineReader(TSource source);
    // Reads the file open as `fd`; a read error is an exception naming `name` and the reason.
    TLineReader(int fd, String name);

    // The next line with content; false at the end of the source.
    bool Next(TLine& line);
    std::uint64_t EmptyLines() const { return FEmpty; }
    // Every line so far, empty ones included.
    std::uint64_t LinesRead() const { return FNumber; }

private:
    bool Fill();

    TSource FSource;
    std::vector<char> FBuffer;
    std::size_t FPos = 0, FEnd = 0;
    bool FAtEnd = false;
    std::uint64_t FNumber = 0, FEmpty = 0;
};

// One content of a batch on its way to a job: a line of a plain list, or a record of a CSV file.
struct TItem {
    std::uint64_t Number = 0;  // the line's number, or the record's (from 1, the header not counted)
    String Content;
    std::vector<String> Fields;  // a record's fields, in the order of the header
    String Type;                 // the record's symbology, from the type column; empty without one
    String Refusal;              // why the item is refused before a job makes it
};

// The contents of a batch: the lines of a plain list, or the records of a CSV file with a header
// line, the content in the column named (by its name or its number from 1; the first one
// without it). TUsageError for a file without a header, and for a column that the header does
// not have.
class TBatchReader {
public:
    // `csvColumn`: none for a plain list; for a CSV file the column of the content ("" for the
    // first). `typeColumn`: the column that names each record's symbology, if any (CSV only).
    TBatchReader(int fd, const String& shownName, const std::optional<String>& csvColumn,
                 const std::optional<String>& typeColumn = std::nullopt);
    // The next item; false at the end. A read error raises host::Exception.
    bool Next(TItem& item);
    std::uint64_t EmptyLines() const;
    bool Csv() const noexcept { return FCsv.has_value(); }
    // "line" or "record", as the reports call an item.
    const char* Unit() const noexcept { return Csv() ? "record" : "line"; }
    // The names of the columns (CSV); empty for a plain list.
    const std::vector<String>& Columns() const noexcept { return FColumns; }

private:
    std::optional<TLineReader> FLines;
    std::optional<app::TCsvReader> FCsv;
    std::vector<String> FColumns;
    std::size_t FColumn = 0;                // the content's
    std::optional<std::size_t> FTypeColumn;  // the symbology's
    std::uint64_t FRecords = 0;

    // The column `column` names (its name in the header, or its number from 1); TUsageError
    // naming `option` and the columns there are otherwise.
    std::size_t FindColumn(const char* option, const String& column, const String& shownName) const;
};

// Reads the one content of `CONTENT -` from standard input: one trailing newline (LF or CRLF)
// is dropped; TUsageError when it holds more than a command line's argument may.
String ReadStdinContent();

}  // namespace cli::batch
