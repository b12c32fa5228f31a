// Batches: one content a line, read as a stream, each made into a file named by a template or
// into one JSON object; the lines are worked on by several jobs and reported in their order.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <vector>

#include <optional>

#include "cli.h"
#include "csv.h"

namespace cli::batch {

// The longest line a batch takes, in bytes; a longer one is reported and skipped unread.
inline constexpr std::size_t MaxLine = 4096;
// The longest file name (one path component) a template makes.
inline constexpr std::size_t MaxName = 255;

// One line of a batch: its number (from 1) and its text without the line end (LF or CRLF) and
// without the spaces and tabs around it.
struct TLine {
    std::uint64_t Number = 0;
    String Text;
    // The line was longer than MaxLine: Text is empty and Length is what it had.
    bool Overlong = false;
    std::uint64_t Length = 0;
};

// The file of --batch ("-" for standard input); TUsageError when it is empty or when CONTENT was
// given as well.
const String& BatchName(const TArgs& args);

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
    std::uint64_t Number = 0;   // the line's number, or the record's (from 1, the header not counted)
    String Content;
    std::vector<String> Fields;  // a record's fields, in the order of the header
    String Refusal;              // why the item is refused before a job makes it
};

// The contents of a batch: the lines of a plain list, or with --csv (or --column, which implies
// it) the records of a CSV file with a header line, the content in the column --column names
// (by its name or its number from 1; the first one without it). TUsageError for a file without
// a header, and for a --column that the header does not have.
class TBatchReader {
public:
    TBatchReader(const TArgs& args, int fd, const String& shownName);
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
    std::size_t FColumn = 0;  // the content's
    std::uint64_t FRecords = 0;
};

// Whether `args` asks for CSV input (--csv or --column).
bool CsvInput(const TArgs& args);
// TUsageError for --csv or --column without --batch.
void RequireBatchForCsv(const TArgs& args);

// `content` made safe as (part of) a file name: letters, digits, '-', '_' and '.' stay, every
// other byte is %XX (upper-case hex), and so is a '.' or a '-' at the start. The result never
// holds a path separator and never starts with a dot (a hidden file) or a dash (an option to the
// commands of a shell loop over the files).
String SafeName(std::string_view content);

// An output template: literal text with {n} (the line number), {n:W} (zero-padded to W digits)
// and {content} (SafeName of the content) in its file name; at least one of them. With the
// columns of a CSV file, {NAME} is that column's field, made safe as {content} is; {n}, {n:W}
// and {content} keep their meaning where a column has their name. Where the
// name would be longer than MaxName, the safe content is cut (never within a %XX) and marked
// with "%-" and 16 hex digits of a hash of the whole content, which no untruncated name holds.
class TNameTemplate {
public:
    // TUsageError for a template without a placeholder, with an unknown one, with one in the
    // folder part, or whose fixed part leaves no room within MaxName.
    explicit TNameTemplate(const String& text, const std::vector<String>& columns = {});

    // The file name of a line, into `out` (whose storage is reused); `fields` are a record's,
    // with at least FieldsNeeded() of them.
    void Expand(std::uint64_t number, std::string_view content, String& out, const std::vector<String>& fields = {}) const;
    String Expand(std::uint64_t number, std::string_view content, const std::vector<String>& fields = {}) const;
    // The fields a record needs for its name: one past the last column the template names.
    std::size_t FieldsNeeded() const noexcept { return FFieldsNeeded; }

    bool HasNumber() const { return FHasNumber; }
    bool HasContent() const { return FContentCount > 0; }
    // True when two line numbers can never give the same name, whatever the contents: the line
    // number can be read back from every name. That holds for a template without {content}, and
    // for one whose first {n} has only fixed text before it, or whose last {n} only fixed text
    // after it, with a character other than a digit (or the end of the name) on its other side:
    // `{n}-{content}`, `{content}_{n:6}.png`. Any other template (`{content}{n}`, where line 1
    // "A1" and line 11 "A" both give "A11") needs its names checked against each other.
    bool UniqueNames() const { return FUniqueNames; }
    // The folder the names are made in: the template up to its last '/', or "" for the
    // current folder.
    const String& Folder() const { return FFolder; }

private:
    struct TPiece {
        enum { Literal, Number, Content, Column } Kind;
        String Text;     // of a literal
        int Width = 0;   // of a number: at least this many digits
        std::size_t Index = 0;  // of a column
    };
    String FFolder;
    std::vector<TPiece> FPieces;  // of the file name
    std::size_t FFixed = 0;       // the literal bytes of the file name
    int FContentCount = 0;  // the pieces of a content or a column, whose length varies
    std::size_t FFieldsNeeded = 0;
    bool FHasNumber = false;
    bool FUniqueNames = false;
};

// The names a batch has given, to refuse a line whose name an earlier line had, when the
// template cannot rule that out (TNameTemplate::UniqueNames). Each name is kept as a 64-bit hash
// in an open-addressed table of at least 7 in 12 slots filled, whatever the names' lengths: 8 to
// 14 bytes a name. Two different names with the same hash (a chance of one in 10^8 for a million
// names) would be taken for the same: the second line would be refused, never written over the
// first. The table grows by half when it is 85 % full, into memory of its own, and gives back
// the old table's pages as they are moved, so that a batch never holds both tables whole.
class TNameSet {
public:
    TNameSet() = default;
    ~TNameSet();
    TNameSet(const TNameSet&) = delete;
    TNameSet& operator=(const TNameSet&) = delete;

    // True when `name` is new (and now taken); false when it was given before.
    bool Insert(std::string_view name);
    std::size_t Count() const noexcept { return FCount; }
    // The bytes the table holds.
    std::size_t Bytes() const noexcept { return FSize * sizeof(std::uint64_t); }

private:
    void Grow();

    std::uint64_t* FSlots = nullptr;  // FSize slots; 0 is an empty one
    std::size_t FSize = 0, FCount = 0;
};

// The help texts of --batch, --jobs, --csv and --column.
extern const char* const BatchHelp;
extern const char* const JobsHelp;
extern const char* const CsvHelp;
extern const char* const ColumnHelp;

// What a batch does with one line: makes its symbol from `args` (the batch's arguments with the
// line's content) into the file `name` (save; empty for encode) or onto `out`, with the job's
// `context`. Failures are exceptions, as for one symbol; notes go to `err`.
using TLineMaker = std::function<void(const TArgs& args, const String& name, TLineContext& context, std::ostream& out,
                                      std::ostream& err)>;

// Runs `save --batch FILE -o TEMPLATE` or `encode --batch FILE`: `make` for each line, on --jobs
// threads (each job with a context of its own; the host's shared parts take locks); returns the
// exit code: 0 when every line was done, 1 when one failed or the batch could not be read.
// TUsageError for bad arguments, before anything is written.
int Run(const TArgs& args, std::ostream& out, std::ostream& err, const TLineMaker& make);

// Appends the report of one line to `out`: each line of `text` (what the line's command told on
// its error stream, "PROGRAM COMMAND: ..." or "PROGRAM: ...") as "PROGRAM COMMAND: line N: ...",
// where `prefix` is "PROGRAM COMMAND: " (and `unit` "line", or "record" for a CSV file's).
void AppendReport(const String& prefix, std::uint64_t line, const String& text, String& out, std::string_view unit = "line");

// The number of jobs when --jobs is not given: the processors this process may run on.
int DefaultJobs();

// Reads the one content of `CONTENT -` from standard input: one trailing newline (LF or CRLF)
// is dropped; TUsageError when it holds more than a command line's argument may.
String ReadStdinContent();

}  // namespace cli::batch
