#include "batch_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "args.h"

namespace cli::batch {

namespace {

constexpr std::size_t BlockSize = 1 << 16;
// The longest content of `CONTENT -`: what one argument of a command line may hold.
constexpr std::size_t MaxStdinContent = 131072;

String SystemError(int err) { return std::strerror(err); }

}  // namespace

// ---- Lines -----------------------------------------------------------------------------------
TLineReader::TLineReader(TSource source) : FSource(std::move(source)), FBuffer(BlockSize) {}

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

// ---- Contents --------------------------------------------------------------------------------
TBatchReader::TBatchReader(int fd, const String& shownName, const std::optional<String>& csvColumn,
                           const std::optional<String>& typeColumn) {
    if (!csvColumn) {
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
        throw app::TUsageError("--csv: " + shownName + " has no header line (the names of its columns)");
    if (header.Overlong)
        throw app::TUsageError("--csv: the header line of " + shownName + " is longer than " + std::to_string(MaxLine) +
                               " bytes");
    if (!header.Error.empty())
        throw app::TUsageError("--csv: the header line of " + shownName + ": " + header.Error);
    FColumns = std::move(header.Fields);
    if (!csvColumn->empty())
        FColumn = FindColumn("--column", *csvColumn, shownName);
    if (typeColumn)
        FTypeColumn = FindColumn("--type-column", *typeColumn, shownName);
}

std::size_t TBatchReader::FindColumn(const char* option, const String& column, const String& shownName) const {
    const auto named = std::find(FColumns.begin(), FColumns.end(), column);
    if (named != FColumns.end())
        return static_cast<std::size_t>(named - FColumns.begin());
    if (!column.empty() && column.find_first_not_of("0123456789") == String::npos && column.size() < 6 &&
        std::stoul(column) >= 1 && std::stoul(column) <= FColumns.size())
        return std::stoul(column) - 1;
    String names;
    for (const String& c : FColumns)
        names += (names.empty() ? "'" : ", '") + c + "'";
    throw app::TUsageError(String(option) + ": the header of " + shownName + " has no column '" + column +
                           "' (its columns: " + names + "; or a number from 1 to " + std::to_string(FColumns.size()) +
                           ")");
}

bool TBatchReader::Next(TItem& item) {
    item.Refusal.clear();
    item.Fields.clear();
    item.Content.clear();
    item.Type.clear();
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
                       (record.Fields.size() == 1 ? " field" : " fields") + " and the header " +
                       std::to_string(FColumns.size());
    } else if (record.Fields[FColumn].empty()) {
        item.Refusal = columnName(FColumn) + " is empty";
    } else if (FTypeColumn && (record.Fields.size() <= *FTypeColumn || record.Fields[*FTypeColumn].empty())) {
        item.Refusal = columnName(*FTypeColumn) + " is " + (record.Fields.size() <= *FTypeColumn ? "missing" : "empty") +
                       ": it names the record's symbology";
    } else {
        item.Content = record.Fields[FColumn];
        if (FTypeColumn)
            item.Type = record.Fields[*FTypeColumn];
    }
    item.Fields = std::move(record.Fields);
    return true;
}

std::uint64_t TBatchReader::EmptyLines() const { return FLines ? FLines->EmptyLines() : FCsv->EmptyLines(); }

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
        throw app::TUsageError("CONTENT -: standard input holds more than " + std::to_string(MaxStdinContent) +
                               " bytes, more than one content may (use --batch for one content a line)");
    if (content.find('\0') != String::npos)
        throw app::TUsageError("CONTENT -: standard input holds a NUL byte, which no content may");
    return content;
}

}  // namespace cli::batch
