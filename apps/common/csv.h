// Records of a CSV file (RFC 4180), read as a stream: fields separated by commas, records by LF or
// CRLF; a field in double quotes may hold commas, line ends and quotes (written twice). A UTF-8
// byte order mark before the first record is dropped, and so are the spaces and tabs around a
// field that is not quoted.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/system.h"

namespace app {

class TCsvReader {
public:
    // Fills the buffer: the number of bytes read, 0 at the end; throws on a read error.
    using TSource = std::function<std::size_t(char* buffer, std::size_t size)>;

    struct TRecord {
        std::vector<host::String> Fields;
        std::uint64_t Line = 0;   // the line of the file the record starts on, from 1
        std::uint64_t Bytes = 0;  // its length in the file, without its line end
        // Longer than the reader's bound: Fields is empty, Bytes tells the length.
        bool Overlong = false;
        // What is wrong with a record that is not well formed ("field 2: text after its closing
        // quote"); its fields are what could be read.
        host::String Error;
        // The index (from 0) of the field that Error is about.
        std::size_t ErrorField = 0;
    };

    // `maxRecord`: the longest record taken, in bytes; a longer one is marked and skipped.
    TCsvReader(TSource source, std::size_t maxRecord);

    // The next record; empty lines (and lines of spaces and tabs alone) are counted and skipped.
    // False at the end of the source.
    bool Next(TRecord& record);
    std::uint64_t EmptyLines() const { return FEmpty; }

private:
    int Get();  // the next byte, or -1 at the end
    int Peek();

    TSource FSource;
    std::vector<char> FBuffer;
    host::String FPending;  // bytes read ahead and given back (a mark that was none)
    std::size_t FPos = 0, FEnd = 0, FMax;
    bool FAtEnd = false, FStarted = false;
    std::uint64_t FLine = 1, FEmpty = 0;
};

}  // namespace app
