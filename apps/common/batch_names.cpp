#include "batch_names.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "args.h"

namespace cli::batch {

namespace {

std::uint64_t Fnv1a(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool NameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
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
            throw app::TUsageError("-o: the placeholders of '" + text + "' belong in the file name, not in its folder");
    for (const String& c : columns)
        if (FFolder.find("{" + c + "}") != String::npos)
            throw app::TUsageError("-o: the placeholders of '" + text + "' belong in the file name, not in its folder");
    String known = "{n}, {n:6} or {content}";
    if (!columns.empty()) {
        known = "{n}, {n:6}, {content} or a column:";
        for (const String& c : columns)
            known += " {" + c + "}";
    }
    if (name.empty())
        throw app::TUsageError("-o: '" + text +
                               "' names a folder; the template needs a file name with {n} or {content}");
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
            throw app::TUsageError("-o: '" + text + "' has a '{' without its '}' (use {n}, {n:6} or {content})");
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
                throw app::TUsageError("-o: the width of {" + token + "} is out of range (1 to 20)");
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
            throw app::TUsageError("-o: unknown placeholder {" + token + "} in '" + text + "' (use " + known + ")");
        }
        i = close;
    }
    flush();
    if (!FHasNumber && FContentCount == 0)
        throw app::TUsageError("-o: the template '" + text +
                               "' needs {n}, {n:6} or {content}, or every line would write the same file");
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
        throw app::TUsageError("-o: the file name part of '" + text + "' is too long (a file name holds at most " +
                               std::to_string(MaxName) + " bytes)");
}

void TNameTemplate::Expand(std::uint64_t number, std::string_view content, String& out,
                           const std::vector<String>& fields) const {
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
        case TPiece::Literal:
            out += p.Text;
            break;
        case TPiece::Number:
            AppendNumber(number, p.Width, out);
            break;
        case TPiece::Content:
            appendSafe(content);
            break;
        case TPiece::Column:
            appendSafe(p.Index < fields.size() ? std::string_view(fields[p.Index]) : std::string_view());
            break;
        }
    }
}

String TNameTemplate::Expand(std::uint64_t number, std::string_view content, const std::vector<String>& fields) const {
    String out;
    Expand(number, content, out, fields);
    return out;
}

}  // namespace cli::batch
