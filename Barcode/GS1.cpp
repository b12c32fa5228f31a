// GS1 element strings: the AI table as the GS1 General Specifications give it, its formats read
// at compile time, the parser and GS1-128.
#include "GS1.h"

#include <algorithm>
#include <iterator>

#include "Code128.h"

namespace barcode {

namespace {

using K = TAICheckKind;

constexpr TAICheck Digit(std::uint8_t offset, std::uint8_t length) { return {K::CheckDigit, offset, length}; }
constexpr TAICheck Date(std::uint8_t offset) { return {K::Date, offset, 6}; }
constexpr TAICheck DateOrNoDay() { return {K::DateOrNoDay, 0, 6}; }
constexpr TAICheck Time(std::uint8_t offset) { return {K::Time, offset, 4}; }

// The AIs a label carries (the General Specifications, section 3.2, figure 3.2-1), one row per
// AI or range of one format. The measures 310n to 369n and 395n take n from 0 to 5, the
// implied decimal point; 390n to 393n take n from 0 to 9 and 394n from 0 to 3.
constexpr TAIRow AIs[] = {
    {"00", "00", "N2+N18", "SSCC", {Digit(0, 18)}},
    {"01", "01", "N2+N14", "GTIN", {Digit(0, 14)}},
    {"02", "02", "N2+N14", "CONTENT", {Digit(0, 14)}},
    {"10", "10", "N2+X..20", "BATCH/LOT"},
    {"11", "11", "N2+N6", "PROD DATE", {DateOrNoDay()}},
    {"12", "12", "N2+N6", "DUE DATE", {DateOrNoDay()}},
    {"13", "13", "N2+N6", "PACK DATE", {DateOrNoDay()}},
    {"15", "15", "N2+N6", "BEST BEFORE or BEST BY", {DateOrNoDay()}},
    {"16", "16", "N2+N6", "SELL BY", {DateOrNoDay()}},
    {"17", "17", "N2+N6", "USE BY or EXPIRY", {DateOrNoDay()}},
    {"20", "20", "N2+N2", "VARIANT"},
    {"21", "21", "N2+X..20", "SERIAL"},
    {"22", "22", "N2+X..20", "CPV"},
    {"240", "240", "N3+X..30", "ADDITIONAL ID"},
    {"241", "241", "N3+X..30", "CUST. PART No."},
    {"250", "250", "N3+X..30", "SECONDARY SERIAL"},
    {"251", "251", "N3+X..30", "REF. TO SOURCE"},
    {"253", "253", "N3+N13+[X..17]", "GDTI", {Digit(0, 13)}},
    {"254", "254", "N3+X..20", "GLN EXTENSION COMPONENT"},
    {"255", "255", "N3+N13+[N..12]", "GCN", {Digit(0, 13)}},
    {"30", "30", "N2+N..8", "VAR. COUNT"},
    {"3100", "3105", "N4+N6", "NET WEIGHT (kg)"},
    {"3110", "3115", "N4+N6", "LENGTH (m)"},
    {"3120", "3125", "N4+N6", "WIDTH (m)"},
    {"3130", "3135", "N4+N6", "HEIGHT (m)"},
    {"3140", "3145", "N4+N6", "AREA (m2)"},
    {"3150", "3155", "N4+N6", "NET VOLUME (l)"},
    {"3160", "3165", "N4+N6", "NET VOLUME (m3)"},
    {"3200", "3205", "N4+N6", "NET WEIGHT (lb)"},
    {"3210", "3215", "N4+N6", "LENGTH (in)"},
    {"3220", "3225", "N4+N6", "LENGTH (ft)"},
    {"3230", "3235", "N4+N6", "LENGTH (yd)"},
    {"3240", "3245", "N4+N6", "WIDTH (in)"},
    {"3250", "3255", "N4+N6", "WIDTH (ft)"},
    {"3260", "3265", "N4+N6", "WIDTH (yd)"},
    {"3270", "3275", "N4+N6", "HEIGHT (in)"},
    {"3280", "3285", "N4+N6", "HEIGHT (ft)"},
    {"3290", "3295", "N4+N6", "HEIGHT (yd)"},
    {"3300", "3305", "N4+N6", "GROSS WEIGHT (kg)"},
    {"3310", "3315", "N4+N6", "LENGTH (m), log"},
    {"3320", "3325", "N4+N6", "WIDTH (m), log"},
    {"3330", "3335", "N4+N6", "HEIGHT (m), log"},
    {"3340", "3345", "N4+N6", "AREA (m2), log"},
    {"3350", "3355", "N4+N6", "VOLUME (l), log"},
    {"3360", "3365", "N4+N6", "VOLUME (m3), log"},
    {"3370", "3375", "N4+N6", "KG PER m2"},
    {"3400", "3405", "N4+N6", "GROSS WEIGHT (lb)"},
    {"3410", "3415", "N4+N6", "LENGTH (in), log"},
    {"3420", "3425", "N4+N6", "LENGTH (ft), log"},
    {"3430", "3435", "N4+N6", "LENGTH (yd), log"},
    {"3440", "3445", "N4+N6", "WIDTH (in), log"},
    {"3450", "3455", "N4+N6", "WIDTH (ft), log"},
    {"3460", "3465", "N4+N6", "WIDTH (yd), log"},
    {"3470", "3475", "N4+N6", "HEIGHT (in), log"},
    {"3480", "3485", "N4+N6", "HEIGHT (ft), log"},
    {"3490", "3495", "N4+N6", "HEIGHT (yd), log"},
    {"3500", "3505", "N4+N6", "AREA (in2)"},
    {"3510", "3515", "N4+N6", "AREA (ft2)"},
    {"3520", "3525", "N4+N6", "AREA (yd2)"},
    {"3530", "3535", "N4+N6", "AREA (in2), log"},
    {"3540", "3545", "N4+N6", "AREA (ft2), log"},
    {"3550", "3555", "N4+N6", "AREA (yd2), log"},
    {"3560", "3565", "N4+N6", "NET WEIGHT (t oz)"},
    {"3570", "3575", "N4+N6", "NET VOLUME (oz)"},
    {"3600", "3605", "N4+N6", "NET VOLUME (qt)"},
    {"3610", "3615", "N4+N6", "NET VOLUME (gal.)"},
    {"3620", "3625", "N4+N6", "VOLUME (qt), log"},
    {"3630", "3635", "N4+N6", "VOLUME (gal.), log"},
    {"3640", "3645", "N4+N6", "VOLUME (in3)"},
    {"3650", "3655", "N4+N6", "VOLUME (ft3)"},
    {"3660", "3665", "N4+N6", "VOLUME (yd3)"},
    {"3670", "3675", "N4+N6", "VOLUME (in3), log"},
    {"3680", "3685", "N4+N6", "VOLUME (ft3), log"},
    {"3690", "3695", "N4+N6", "VOLUME (yd3), log"},
    {"37", "37", "N2+N..8", "COUNT"},
    {"3900", "3909", "N4+N..15", "AMOUNT"},
    {"3910", "3919", "N4+N3+N..15", "AMOUNT"},
    {"3920", "3929", "N4+N..15", "PRICE"},
    {"3930", "3939", "N4+N3+N..15", "PRICE"},
    {"3940", "3943", "N4+N4", "PRCNT OFF"},
    {"3950", "3955", "N4+N6", "PRICE/UoM"},
    {"400", "400", "N3+X..30", "ORDER NUMBER"},
    {"401", "401", "N3+X..30", "GINC"},
    {"402", "402", "N3+N17", "GSIN", {Digit(0, 17)}},
    {"403", "403", "N3+X..30", "ROUTE"},
    {"410", "410", "N3+N13", "SHIP TO LOC", {Digit(0, 13)}},
    {"411", "411", "N3+N13", "BILL TO", {Digit(0, 13)}},
    {"412", "412", "N3+N13", "PURCHASE FROM", {Digit(0, 13)}},
    {"413", "413", "N3+N13", "SHIP FOR LOC", {Digit(0, 13)}},
    {"414", "414", "N3+N13", "LOC No.", {Digit(0, 13)}},
    {"415", "415", "N3+N13", "PAY TO", {Digit(0, 13)}},
    {"416", "416", "N3+N13", "PROD/SERV LOC", {Digit(0, 13)}},
    {"417", "417", "N3+N13", "PARTY", {Digit(0, 13)}},
    {"420", "420", "N3+X..20", "SHIP TO POST"},
    {"421", "421", "N3+N3+X..9", "SHIP TO POST"},
    {"422", "422", "N3+N3", "ORIGIN"},
    {"423", "423", "N3+N3+[N..12]", "COUNTRY - INITIAL PROCESS"},
    {"424", "424", "N3+N3", "COUNTRY - PROCESS"},
    {"425", "425", "N3+N3+[N..12]", "COUNTRY - DISASSEMBLY"},
    {"426", "426", "N3+N3", "COUNTRY - FULL PROCESS"},
    {"427", "427", "N3+X..3", "ORIGIN SUBDIVISION"},
    {"7001", "7001", "N4+N13", "NSN"},
    {"7002", "7002", "N4+X..30", "MEAT CUT"},
    {"7003", "7003", "N4+N10", "EXPIRY TIME", {Date(0), Time(6)}},
    {"7004", "7004", "N4+N..4", "ACTIVE POTENCY"},
    {"7005", "7005", "N4+X..12", "CATCH AREA"},
    {"7006", "7006", "N4+N6", "FIRST FREEZE DATE", {Date(0)}},
    {"7007", "7007", "N4+N6+[N6]", "HARVEST DATE", {Date(0), Date(6)}},
    {"7008", "7008", "N4+X..3", "AQUATIC SPECIES"},
    {"7009", "7009", "N4+X..10", "FISHING GEAR TYPE"},
    {"7010", "7010", "N4+X..2", "PROD METHOD"},
    {"7011", "7011", "N4+N6+[N4]", "TEST BY DATE", {Date(0), Time(6)}},
    {"7020", "7020", "N4+X..20", "REFURB LOT"},
    {"7021", "7021", "N4+X..20", "FUNC STAT"},
    {"7022", "7022", "N4+X..20", "REV STAT"},
    {"7023", "7023", "N4+X..30", "GIAI - ASSEMBLY"},
    {"8001", "8001", "N4+N14", "DIMENSIONS"},
    {"8002", "8002", "N4+X..20", "CMT No."},
    {"8003", "8003", "N4+N14+[X..16]", "GRAI", {Digit(1, 13)}},
    {"8004", "8004", "N4+X..30", "GIAI"},
    {"8005", "8005", "N4+N6", "PRICE PER UNIT"},
    {"8006", "8006", "N4+N14+N2+N2", "ITIP", {Digit(0, 14)}},
    {"8007", "8007", "N4+X..34", "IBAN"},
    {"8008", "8008", "N4+N8+[N..4]", "PROD TIME", {TAICheck{K::DateAndHour, 0, 8}}},
    {"8009", "8009", "N4+X..50", "OPTSEN"},
    {"8010", "8010", "N4+Y..30", "CPID"},
    {"8011", "8011", "N4+N..12", "CPID SERIAL"},
    {"8012", "8012", "N4+X..20", "VERSION"},
    {"8013", "8013", "N4+X..25", "GMN"},
    {"8017", "8017", "N4+N18", "GSRN - PROVIDER", {Digit(0, 18)}},
    {"8018", "8018", "N4+N18", "GSRN - RECIPIENT", {Digit(0, 18)}},
    {"8019", "8019", "N4+N..10", "SRIN"},
    {"8020", "8020", "N4+X..25", "REF No."},
    {"8200", "8200", "N4+X..70", "PRODUCT URL"},
    {"90", "90", "N2+X..30", "INTERNAL"},
    {"91", "99", "N2+X..90", "INTERNAL"},
};

// The element strings whose length the first two digits of their AI predefine, AI included
// (figure 7.8.4-2). Some of these prefixes have no AI assigned yet; their lengths hold already.
struct TPredefined {
    std::string_view Prefix;
    int Length;
};
constexpr TPredefined PredefinedLengths[] = {
    {"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8},  {"12", 8}, {"13", 8},
    {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8},  {"20", 4}, {"31", 10},
    {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10}, {"41", 16},
};

constexpr int PredefinedLengthOf(std::string_view ai) {
    for (const TPredefined& p : PredefinedLengths)
        if (ai.substr(0, 2) == p.Prefix)
            return p.Length;
    return 0;
}

// ---- Formats, read from their text at compile time ---------------------------------------------
struct TPart {
    char Set = 0;  // 'N', 'X' or 'Y'
    int Min = 0, Max = 0;
    bool Optional = false;
};

struct TFormat {
    bool Valid = false;
    int AIDigits = 0;
    int Count = 0;  // the parts of the data field
    std::array<TPart, 4> Parts{};
};

constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

constexpr TFormat ReadFormat(std::string_view f) {
    TFormat r;
    bool first = true;
    while (!f.empty()) {
        const std::size_t plus = f.find('+');
        std::string_view part = f.substr(0, plus);
        f = plus == std::string_view::npos ? std::string_view() : f.substr(plus + 1);
        TPart p;
        if (part.size() >= 2 && part.front() == '[' && part.back() == ']') {
            p.Optional = true;
            part = part.substr(1, part.size() - 2);
        }
        if (part.empty() || (part[0] != 'N' && part[0] != 'X' && part[0] != 'Y'))
            return {};
        p.Set = part[0];
        part.remove_prefix(1);
        const bool variable = part.substr(0, 2) == "..";
        if (variable)
            part.remove_prefix(2);
        int n = 0;
        for (char c : part) {
            if (!IsDigitChar(c))
                return {};
            n = n * 10 + (c - '0');
        }
        if (n == 0)
            return {};
        p.Max = n;
        p.Min = variable ? 1 : n;
        if (first) {
            if (p.Set != 'N' || variable || p.Optional || n < 2 || n > 4)
                return {};
            r.AIDigits = n;
            first = false;
            continue;
        }
        if (r.Count == static_cast<int>(r.Parts.size()))
            return {};
        r.Parts[static_cast<std::size_t>(r.Count++)] = p;
    }
    r.Valid = !first && r.Count > 0;
    return r;
}

constexpr int MaxLength(const TFormat& f) {
    int n = 0;
    for (int k = 0; k < f.Count; ++k)
        n += f.Parts[static_cast<std::size_t>(k)].Max;
    return n;
}

constexpr bool AllFixed(const TFormat& f) {
    for (int k = 0; k < f.Count; ++k)
        if (f.Parts[static_cast<std::size_t>(k)].Min != f.Parts[static_cast<std::size_t>(k)].Max)
            return false;
    return true;
}

constexpr bool AllDigits(const TFormat& f) {
    for (int k = 0; k < f.Count; ++k)
        if (f.Parts[static_cast<std::size_t>(k)].Set != 'N')
            return false;
    return true;
}

// The character set of the part that holds position `i` of a data field; past the longest
// field, the last part's.
constexpr char SetAt(const TFormat& f, std::size_t i) {
    std::size_t end = 0;
    for (int k = 0; k < f.Count; ++k) {
        end += static_cast<std::size_t>(f.Parts[static_cast<std::size_t>(k)].Max);
        if (i < end)
            return f.Parts[static_cast<std::size_t>(k)].Set;
    }
    return f.Parts[static_cast<std::size_t>(f.Count - 1)].Set;
}

// The table reads as the parser needs it: every format well formed, with as many AI digits as
// its AIs have; a variable part only last and optional parts only after the required ones; the
// rows in the order of their AIs, without overlaps; the checks within the data; and each row
// whose length is predefined of exactly that length.
constexpr bool TableIsWellFormed() {
    std::string_view previous;
    for (const TAIRow& row : AIs) {
        const TFormat f = ReadFormat(row.Format);
        if (!f.Valid || static_cast<int>(row.First.size()) != f.AIDigits || row.Last.size() != row.First.size() ||
            row.Last < row.First)
            return false;
        for (char c : row.First)
            if (!IsDigitChar(c))
                return false;
        if (!previous.empty() && !(previous < row.First))
            return false;
        previous = row.Last;
        bool optional = false;
        for (int k = 0; k < f.Count; ++k) {
            const TPart& p = f.Parts[static_cast<std::size_t>(k)];
            if ((p.Min != p.Max && k != f.Count - 1) || (optional && !p.Optional))
                return false;
            optional = optional || p.Optional;
        }
        // The checks read digits only.
        for (const TAICheck& c : row.Checks) {
            if (c.Kind != K::None && c.Offset + c.Length > MaxLength(f))
                return false;
            for (std::size_t i = c.Offset; c.Kind != K::None && i < std::size_t{c.Offset} + c.Length; ++i)
                if (SetAt(f, i) != 'N')
                    return false;
        }
        if (const int predefined = PredefinedLengthOf(row.First); predefined != 0)
            if (!AllFixed(f) || optional || f.AIDigits + MaxLength(f) != predefined)
                return false;
    }
    return true;
}
static_assert(TableIsWellFormed());

// An AI's length follows from its first two digits, so that AIs never begin one another.
constexpr bool AILengthsFollowFromTwoDigits() {
    std::array<std::size_t, 100> length{};
    for (const TAIRow& row : AIs) {
        const int prefix = (row.First[0] - '0') * 10 + (row.First[1] - '0');
        std::size_t& l = length[static_cast<std::size_t>(prefix)];
        if (l != 0 && l != row.First.size())
            return false;
        l = row.First.size();
    }
    return true;
}
static_assert(AILengthsFollowFromTwoDigits());

// Each row's format, read once at compile time.
constexpr std::size_t AICount = std::size(AIs);
constexpr std::array<TFormat, AICount> Formats = [] {
    std::array<TFormat, AICount> f{};
    for (std::size_t i = 0; i < AICount; ++i)
        f[i] = ReadFormat(AIs[i].Format);
    return f;
}();

const TFormat& FormatOf(const TAIRow& row) { return Formats[static_cast<std::size_t>(&row - AIs)]; }

// The rows by the first two digits of their AIs: the rows that can hold an AI beginning with p
// are [Begin[p], End[p]). The rows are in the order of their AIs, so both only grow with p.
constexpr int PrefixOf(std::string_view ai) { return (ai[0] - '0') * 10 + (ai[1] - '0'); }
struct TPrefixRows {
    std::array<std::uint16_t, 100> Begin{}, End{};
};
constexpr TPrefixRows PrefixRows = [] {
    TPrefixRows r;
    std::size_t begin = 0, end = 0;
    for (int p = 0; p < 100; ++p) {
        while (begin < AICount && PrefixOf(AIs[begin].Last) < p)
            ++begin;
        while (end < AICount && PrefixOf(AIs[end].First) <= p)
            ++end;
        r.Begin[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(begin);
        r.End[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(end);
    }
    return r;
}();

// The value of a run of digits.
constexpr int Number(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// Each row's AIs as numbers, for the parser: an AI of the row's length is in the row when its
// number lies between the two.
struct TRowNumbers {
    std::array<std::uint16_t, AICount> First{}, Last{};
};
constexpr TRowNumbers RowNumbers = [] {
    TRowNumbers r;
    for (std::size_t i = 0; i < AICount; ++i) {
        r.First[i] = static_cast<std::uint16_t>(Number(AIs[i].First));
        r.Last[i] = static_cast<std::uint16_t>(Number(AIs[i].Last));
    }
    return r;
}();

// The row of an AI of two to four digits, `number` its value and `prefix` its first two digits.
const TAIRow* RowOf(std::size_t digits, int number, int prefix) {
    const auto p = static_cast<std::size_t>(prefix);
    for (std::size_t i = PrefixRows.Begin[p]; i < PrefixRows.End[p]; ++i)
        if (digits == AIs[i].First.size() && number >= RowNumbers.First[i] && number <= RowNumbers.Last[i])
            return &AIs[i];
    return nullptr;
}

// Whether the element strings of AIs beginning with each two digits have a predefined length.
constexpr std::array<bool, 100> PredefinedByPrefix = [] {
    std::array<bool, 100> r{};
    for (const TPredefined& p : PredefinedLengths)
        r[static_cast<std::size_t>(PrefixOf(p.Prefix))] = true;
    return r;
}();

static_assert(ReadFormat("N4+N14+N2+N2").Count == 3 && ReadFormat("N3+N13+[X..17]").Parts[1].Optional &&
              ReadFormat("N3+N13+[X..17]").Parts[1].Max == 17 && !ReadFormat("N2+X..").Valid &&
              !ReadFormat("X2+N4").Valid);

// ---- Character sets ----------------------------------------------------------------------------
// GS1 AI encodable character set 82 (figure 7.11-1) and character set 39 (figure 7.11-2).
constexpr std::string_view Set82 =
    "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view Set39 = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(Set82.size() == 82 && Set39.size() == 39);

// Whether each byte is in a set, looked up instead of searched.
using TByteSet = std::array<bool, 256>;
constexpr TByteSet SetOfBytes(std::string_view chars) {
    TByteSet r{};
    for (char c : chars)
        r[static_cast<unsigned char>(c)] = true;
    return r;
}
constexpr TByteSet Bytes82 = SetOfBytes(Set82), Bytes39 = SetOfBytes(Set39);

bool InPartSet(char set, char c) {
    switch (set) {
    case 'N':
        return IsDigitChar(c);
    case 'X':
        return Bytes82[static_cast<unsigned char>(c)];
    default:
        return Bytes39[static_cast<unsigned char>(c)];
    }
}

String AIName(std::string_view ai) { return "AI (" + String(ai) + ")"; }

// A piece of content for a message: printable ASCII as it is, other bytes as \xNN, cut after
// 16 characters.
String ShownText(std::string_view s) {
    String r;
    for (std::size_t i = 0; i < s.size() && i < 16; ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        r += u >= 32 && u < 127 ? String(1, s[i]) : host::Format("\\x%02X", u);
    }
    return s.size() > 16 ? r + "..." : r;
}

// ---- Checks ------------------------------------------------------------------------------------
// The days of a month of a two-digit year. Every year divisible by four is a leap year within
// the century window that section 7.12 gives two-digit years (49 years back, 50 on) until 2050.
int DaysIn(int year, int month) {
    constexpr int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && year % 4 != 0 ? 28 : days[month - 1];
}

bool ValidDate(std::string_view d, bool dayMayBeZero) {
    const int year = Number(d.substr(0, 2)), month = Number(d.substr(2, 2)), day = Number(d.substr(4, 2));
    if (month < 1 || month > 12)
        return false;
    return (day == 0 && dayMayBeZero) || (day >= 1 && day <= DaysIn(year, month));
}

bool ValidTime(std::string_view t) { return Number(t.substr(0, 2)) <= 23 && Number(t.substr(2, 2)) <= 59; }

// The first of the row's checks that a data field of the right characters and length fails, or
// nullptr. The checks read digits only (the table's own check at compile time).
const TAICheck* FailedCheck(const TAIRow& row, std::string_view data) {
    for (const TAICheck& c : row.Checks) {
        if (c.Kind == K::None || c.Offset + c.Length > data.size())
            continue;
        const std::string_view part = data.substr(c.Offset, c.Length);
        bool holds = true;
        switch (c.Kind) {
        case K::CheckDigit: holds = part.back() == GS1CheckDigit(part.substr(0, part.size() - 1)); break;
        case K::Date:
        case K::DateOrNoDay: holds = ValidDate(part, c.Kind == K::DateOrNoDay); break;
        case K::Time: holds = ValidTime(part); break;
        case K::DateAndHour: holds = ValidDate(part.substr(0, 6), false) && Number(part.substr(6, 2)) <= 23; break;
        case K::None: break;
        }
        if (!holds)
            return &c;
    }
    return nullptr;
}

// What is wrong with the data field of `ai` by its row, or empty.
String CheckData(std::string_view ai, const TAIRow& row, std::string_view data) {
    const TFormat& f = FormatOf(row);
    if (data.empty())
        return AIName(ai) + ": no data";
    // The characters first, each by the part it falls in, so that a stray one is named as such
    // even where it also makes the field too long.
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char set = SetAt(f, i);
        if (!InPartSet(set, data[i]))
            return AIName(ai) + ": " + ShownCharacter(data[i]) +
                   (set == 'N'   ? " is not a digit"
                    : set == 'X' ? " is not in the GS1 character set 82"
                                 : " is not in the GS1 character set 39");
    }
    // Then the parts in order: fixed ones take their length, the variable one the rest.
    std::size_t pos = 0;
    bool lengthFits = true;
    for (int k = 0; k < f.Count && lengthFits; ++k) {
        const TPart& p = f.Parts[static_cast<std::size_t>(k)];
        const std::size_t left = data.size() - pos;
        if (left == 0 && p.Optional)
            break;
        const std::size_t take = p.Min == p.Max ? static_cast<std::size_t>(p.Max) : left;
        lengthFits = left >= take && take <= static_cast<std::size_t>(p.Max) && take >= static_cast<std::size_t>(p.Min);
        pos += lengthFits ? take : 0;
    }
    if (!lengthFits || pos != data.size()) {
        // The lengths the format allows, for the message.
        const bool one = data.size() == 1;
        const String unit = AllDigits(f) ? (one ? " digit" : " digits") : (one ? " character" : " characters");
        String expected;
        if (AllFixed(f)) {
            int n = 0;
            for (int k = 0; k < f.Count; ++k) {
                const TPart& p = f.Parts[static_cast<std::size_t>(k)];
                if (p.Optional)
                    expected += std::to_string(n) + " or ";
                n += p.Max;
            }
            expected = "expected " + expected + std::to_string(n);
        } else {
            int least = 0;
            for (int k = 0; k < f.Count; ++k)
                least += f.Parts[static_cast<std::size_t>(k)].Optional ? 0 : f.Parts[static_cast<std::size_t>(k)].Min;
            expected = least == 1 ? "at most " + std::to_string(MaxLength(f))
                                  : "expected " + std::to_string(least) + " to " + std::to_string(MaxLength(f));
        }
        return AIName(ai) + ": " + std::to_string(data.size()) + unit + ", " + expected;
    }
    const TAICheck* failed = FailedCheck(row, data);
    if (failed == nullptr)
        return String();
    const std::string_view part = data.substr(failed->Offset, failed->Length);
    switch (failed->Kind) {
    case K::CheckDigit:
        return AIName(ai) + ": check digit " + part.back() + ", expected " + GS1CheckDigit(part.substr(0, part.size() - 1));
    case K::Date:
    case K::DateOrNoDay:
        return AIName(ai) + ": " + String(part) + " is not a valid date";
    case K::Time:
        return AIName(ai) + ": " + String(part) + " is not a valid time";
    case K::DateAndHour:
        return AIName(ai) + ": " + String(part) + " is not a valid date and hour";
    case K::None:
        break;
    }
    return String();
}

// Whether CheckData finds nothing wrong, without making its messages: the parts in order, each
// of its length and characters, then the checks. CheckData says what is wrong where this is false.
bool DataPasses(const TAIRow& row, std::string_view data) {
    const TFormat& f = FormatOf(row);
    const std::size_t n = data.size();
    std::size_t pos = 0;
    for (int k = 0; k < f.Count; ++k) {
        const TPart& p = f.Parts[static_cast<std::size_t>(k)];
        const std::size_t left = n - pos;
        if (left == 0 && p.Optional)
            break;
        const std::size_t take = p.Min == p.Max ? static_cast<std::size_t>(p.Max) : left;
        if (left < take || take > static_cast<std::size_t>(p.Max) || take < static_cast<std::size_t>(p.Min))
            return false;
        const char* c = data.data() + pos;
        bool in = true;
        if (p.Set == 'N') {
            for (std::size_t i = 0; i < take; ++i)
                in &= IsDigitChar(c[i]);
        } else {
            const TByteSet& set = p.Set == 'X' ? Bytes82 : Bytes39;
            for (std::size_t i = 0; i < take; ++i)
                in &= set[static_cast<unsigned char>(c[i])];
        }
        if (!in)
            return false;
        pos += take;
    }
    return pos == n && n != 0 && FailedCheck(row, data) == nullptr;
}

}  // namespace

std::span<const TAIRow> AITable() { return AIs; }

const TAIRow* FindAI(std::string_view ai) {
    // Every AI of the table is two to four digits.
    if (ai.size() < 2 || ai.size() > 4)
        return nullptr;
    int number = 0;
    for (char c : ai) {
        if (!IsDigitChar(c))
            return nullptr;
        number = number * 10 + (c - '0');
    }
    return RowOf(ai.size(), number, PrefixOf(ai));
    // No row holds an AI of other characters or lengths.
    return nullptr;
}

bool HasPredefinedLength(std::string_view ai) {
    if (ai.size() >= 2 && IsDigitChar(ai[0]) && IsDigitChar(ai[1]))
        return PredefinedByPrefix[static_cast<std::size_t>(PrefixOf(ai))];
    return PredefinedLengthOf(ai) != 0;
}

void ParseGS1(std::string_view content, TGS1Parse& r) {
    // The storage `r` has is reused: parsing again and again allocates nothing once it has held
    // the longest element string.
    std::size_t count = 0;
    auto refuse = [&](String why) {
        r.Value.Elements.clear();
        r.Value.Data.clear();
        r.Value.Caption.clear();
        r.Refusal = std::move(why);
    };
    r.Refusal.clear();
    if (content.empty())
        return refuse("no element string: GS1 content is AIs with their data, as (01)09501101530003");
    const char open = content[0];
    if (open != '(' && open != '[')
        return refuse("a GS1 element string starts with an AI in parentheses, as (01)09501101530003");
    const char close = open == '(' ? ')' : ']';
    // Both texts are written as the elements are read, into room for the longest they can be:
    // the caption is the content with its AIs in parentheses, and the data leaves out at least
    // the two characters round each AI where it puts one separator.
    String& dataText = r.Value.Data;
    String& caption = r.Value.Caption;
    dataText.resize(content.size());
    caption.resize(content.size());
    char* data = dataText.data();
    char* shown = caption.data();
    std::size_t pos = 0;
    while (pos < content.size()) {
        // content[pos] is the opening of an AI. The closing of the AI, then the data up to the
        // next opening; AIs and their data are a few characters each, read here without a call
        // per search.
        std::size_t end = pos + 1;
        while (end < content.size() && content[end] != close)
            ++end;
        if (end == content.size())
            return refuse("'" + ShownText(content.substr(pos, 5)) + "' has no closing '" + close + "'");
        const std::string_view ai = content.substr(pos + 1, end - pos - 1);
        std::size_t next = end + 1;
        bool closeInData = false;
        while (next < content.size() && content[next] != open) {
            closeInData |= content[next] == ')';
            ++next;
        }
        const std::string_view field = content.substr(end + 1, next - end - 1);
        const TAIRow* row = FindAI(ai);
        if (row == nullptr)
            return refuse("unknown AI (" + ShownText(ai) + ")" +
                          (open == '(' && !std::all_of(ai.begin(), ai.end(), IsDigitChar)
                               ? ": for data that holds parentheses, write the AIs in brackets, as [10]"
                               : ""));
        if (open == '(' && closeInData)
            return refuse(AIName(ai) +
                          ": ')' in the data: for data that holds parentheses, write the AIs in brackets, as [" +
                          String(ai) + "]");
        if (!DataPasses(*row, field))
            return refuse(CheckData(ai, *row, field));
        if (count == r.Value.Elements.size())
            r.Value.Elements.emplace_back();
        r.Value.Elements[count].AI.assign(ai);
        r.Value.Elements[count].Data.assign(field);
        ++count;
        data = std::copy(ai.begin(), ai.end(), data);
        data = std::copy(field.begin(), field.end(), data);
        if (next < content.size() && !HasPredefinedLength(ai))
            *data++ = '\x1D';
        *shown++ = '(';
        shown = std::copy(ai.begin(), ai.end(), shown);
        *shown++ = ')';
        shown = std::copy(field.begin(), field.end(), shown);
        pos = next;
    }
    r.Value.Elements.resize(count);
    dataText.resize(static_cast<std::size_t>(data - dataText.data()));
}

TGS1Parse ParseGS1(std::string_view content) {
    TGS1Parse r;
    ParseGS1(content, r);
    return r;
}

const TGS1Parse& TGS1ParseKept::Parse(std::string_view content) {
    if (!FValid || content != FContent) {
        // Not valid while it changes: an exception on the way leaves nothing to be taken for
        // the parse of this content.
        FValid = false;
        ParseGS1(content, FParsed);
        FContent.assign(content);
        FValid = true;
    }
    return FParsed;
}

const TGS1Parse& ParseGS1Kept(std::string_view content) {
    thread_local TGS1ParseKept kept;
    return kept.Parse(content);
}

TEncodeReport EncodeGS1128(const TGS1ElementString& elements, String& modules) {
    if (elements.Elements.empty())
        return TEncodeReport::Refuse("no element string: GS1 content is AIs with their data, as (01)09501101530003");
    EncodeCode128FNC1(elements.Data, modules);
    TEncodeReport report;
    if (elements.Data.size() > GS1128MaxData)
        report.Notes.push_back(std::to_string(elements.Data.size()) + " data characters, more than the " +
                               std::to_string(GS1128MaxData) +
                               " GS1-128 allows: the element strings belong in two symbols");
    return report;
}

TEncodeReport EncodeGS1128(std::string_view content, String& modules) {
    // Parsed into storage the thread keeps: a control encoding again and again allocates nothing,
    // and content its correction has just checked is not parsed again.
    const TGS1Parse& parsed = ParseGS1Kept(content);
    if (!parsed.Ok())
        return TEncodeReport::Refuse(parsed.Refusal);
    return EncodeGS1128(parsed.Value, modules);
}

bool EncodeGS1128Modules(std::string_view content, String& modules) {
    const TGS1Parse& parsed = ParseGS1Kept(content);
    if (!parsed.Ok() || parsed.Value.Elements.empty())
        return false;
    EncodeCode128FNC1(parsed.Value.Data, modules);
    return true;
}

bool EncodeGS1128Modules(std::string_view content, String& modules, TGS1ParseKept& parse, TCode128Workspace& code128) {
    const TGS1Parse& parsed = parse.Parse(content);
    if (!parsed.Ok() || parsed.Value.Elements.empty())
        return false;
    EncodeCode128FNC1(parsed.Value.Data, modules, code128);
    return true;
}

}  // namespace barcode
