#include "csv.h"

namespace app {

namespace {

constexpr std::size_t BlockSize = 1 << 16;

bool Blank(int c) { return c == ' ' || c == '\t'; }

void Trim(host::String& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == host::String::npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(" \t") + 1);
    s.erase(0, first);
}

}  // namespace

TCsvReader::TCsvReader(TSource source, std::size_t maxRecord)
    : FSource(std::move(source)), FBuffer(BlockSize), FMax(maxRecord) {}

int TCsvReader::Peek() {
    if (!FPending.empty())
        return static_cast<unsigned char>(FPending.front());
    if (FPos == FEnd) {
        if (FAtEnd)
            return -1;
        FEnd = FSource(FBuffer.data(), FBuffer.size());
        FPos = 0;
        if (FEnd == 0) {
            FAtEnd = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(FBuffer[FPos]);
}

int TCsvReader::Get() {
    const int c = Peek();
    if (!FPending.empty())
        FPending.erase(0, 1);
    else if (c >= 0)
        ++FPos;
    return c;
}

bool TCsvReader::Next(TRecord& r) {
    if (!FStarted) {
        FStarted = true;
        // A UTF-8 byte order mark, as spreadsheets write one: read as far as it matches.
        static const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
        std::size_t matched = 0;
        while (matched < 3 && Peek() == bom[matched]) {
            Get();
            ++matched;
        }
        if (matched != 0 && matched != 3)
            FPending.assign(reinterpret_cast<const char*>(bom), matched);  // not a mark: the first field's bytes
    }
    for (;;) {
        r.Fields.clear();
        r.Error.clear();
        r.ErrorField = 0;
        r.Overlong = false;
        r.Bytes = 0;
        r.Line = FLine;
        if (Peek() < 0)
            return false;
        bool ended = false, anyQuoted = false;
        auto take = [&](host::String& field, int c) {
            ++r.Bytes;
            if (r.Bytes > FMax)
                r.Overlong = true;
            else
                field += static_cast<char>(c);
        };
        while (!ended) {
            host::String field;
            bool quoted = false;
            // Spaces before a field: dropped if it is quoted, trimmed if it is not.
            while (Blank(Peek()))
                take(field, Get());
            if (Peek() == '"') {
                Get();
                ++r.Bytes;
                quoted = anyQuoted = true;
                field.clear();
                for (;;) {
                    const int c = Get();
                    if (c < 0) {
                        if (r.Error.empty()) {
                            r.Error = "a quoted field is not closed before the end of the file";
                            r.ErrorField = r.Fields.size();
                        }
                        break;
                    }
                    if (c == '"') {
                        if (Peek() == '"') {
                            Get();
                            take(field, '"');
                            ++r.Bytes;
                            continue;
                        }
                        ++r.Bytes;
                        break;
                    }
                    if (c == '\n')
                        ++FLine;
                    take(field, c);
                }
                while (Blank(Peek())) {
                    Get();
                    ++r.Bytes;
                }
            }
            // The rest of the field up to its comma or the line end.
            bool after = false;
            for (;;) {
                const int c = Peek();
                if (c < 0 || c == ',' || c == '\n')
                    break;
                Get();
                if (c == '\r' && Peek() == '\n')
                    break;  // the CR of a CRLF
                if (quoted) {
                    after = true;
                    ++r.Bytes;
                    continue;
                }
                take(field, c);
            }
            if (after && r.Error.empty()) {
                r.Error = "text after the closing quote of the field";
                r.ErrorField = r.Fields.size();
            }
            if (!quoted)
                Trim(field);
            r.Fields.push_back(std::move(field));
            const int c = Get();
            if (c == ',') {
                ++r.Bytes;
                continue;
            }
            if (c == '\n')
                ++FLine;
            ended = true;
        }
        if (r.Overlong)
            r.Fields.clear();
        else if (!anyQuoted && r.Fields.size() == 1 && r.Fields[0].empty()) {
            ++FEmpty;
            continue;
        }
        return true;
    }
}

}  // namespace app
