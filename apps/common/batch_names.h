// The names of a batch's files: contents made safe as file names, the output template that
// makes each line's name, and the set of names given, to refuse a name given before.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/system.h"

namespace cli::batch {

using host::String;

// The longest file name (one path component) a template makes.
inline constexpr std::size_t MaxName = 255;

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
    void Expand(std::uint64_t number, std::string_view content, String& out,
                const std::vector<String>& fields = {}) const;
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
        String Text;            // of a literal
        int Width = 0;          // of a number: at least this many digits
        std::size_t Index = 0;  // of a column
    };
    String FFolder;
    std::vector<TPiece> FPieces;  // of the file name
    std::size_t FFixed = 0;       // the literal bytes of the file name
    int FContentCount = 0;        // the pieces of a content or a column, whose length varies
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

}  // namespace cli::batch
