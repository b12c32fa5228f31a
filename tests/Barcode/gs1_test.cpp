// GS1 element strings (the AI table, the parser and its refusals) and GS1-128 against zint, read
// back by ZXing and zbar as GS1 data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Code128.h"
#include "GS1.h"
#include "linear_support.h"

using namespace barcode;
using namespace linear_testing;

namespace {

constexpr char GS = '\x1D';

String GS1128(std::string_view content) {
    String modules;
    const TEncodeReport r = EncodeGS1128(content, modules);
    EXPECT_FALSE(r.Refused()) << content << ": " << r.Refusal;
    return modules;
}

// The bracket form zint takes, from an element string in parentheses.
std::string Brackets(std::string_view parenthesised) {
    std::string r(parenthesised);
    for (char& c : r)
        c = c == '(' ? '[' : c == ')' ? ']' : c;
    return r;
}

std::string WithCheckDigit(const std::string& digits) { return digits + GS1CheckDigit(digits); }

// Random element strings of the AIs labels carry most, in brackets, their data valid.
std::string RandomElementString(TRandom& random) {
    const std::string_view set82 =
        "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    auto text = [&](int n) {
        switch (random.Between(0, 2)) {
        case 0:
            return random.Digits(n);
        case 1:
            return random.From("ABCDEFXYZ0123456789-", n);
        default:
            return random.From(set82, n);
        }
    };
    std::string s;
    const int elements = random.Between(1, 4);
    for (int e = 0; e < elements; ++e) {
        switch (random.Between(0, 9)) {
        case 0:
            s += "[01]" + WithCheckDigit(random.Digits(13));
            break;
        case 1:
            s += "[00]" + WithCheckDigit(random.Digits(17));
            break;
        case 2:
            s += "[17]" +
                 host::Format("%02d%02d%02d", random.Between(0, 99), random.Between(1, 12), random.Between(0, 28));
            break;
        case 3:
            s += "[10]" + text(random.Between(1, 12));
            break;
        case 4:
            s += "[21]" + text(random.Between(1, 12));
            break;
        case 5:
            s += "[310" + std::to_string(random.Between(0, 5)) + "]" + random.Digits(6);
            break;
        case 6:
            s += "[30]" + random.Digits(random.Between(1, 8));
            break;
        case 7:
            s += "[91]" + text(random.Between(1, 10));
            break;
        case 8:
            s += "[410]" + WithCheckDigit(random.Digits(12));
            break;
        default: {
            // A country of origin: France, Germany, Italy, the United Kingdom, the United States.
            const char* countries[] = {"250", "276", "380", "826", "840"};
            s += std::string("[422]") + countries[random.Between(0, 4)];
            break;
        }
        }
    }
    return s;
}

}  // namespace

TEST(GS1, CheckDigit) {
    EXPECT_EQ(GS1CheckDigit("0950110153000"), '3');      // GTIN-13 9501101530003
    EXPECT_EQ(GS1CheckDigit("03600029145"), '2');        // GTIN-12 036000291452
    EXPECT_EQ(GS1CheckDigit("37610425002123456"), '9');  // SSCC 376104250021234569
    EXPECT_EQ(GS1CheckDigit(""), '0');
    EXPECT_THROW(GS1CheckDigit("12A"), host::EConvertError);
}

// Each element string gives its AIs, the data the symbols carry (GS where an FNC1 separator
// goes) and the caption.
TEST(GS1, ParsesElementStrings) {
    struct Case {
        const char* Content;
        std::string Data;
        const char* Caption;
        std::size_t Elements;
    };
    const Case cases[] = {
        // Predefined lengths (01, 17) take no separator; 10 is last.
        {"(01)09501101530003(17)270704(10)AB-123",
         "010950110153000317270704"
         "10AB-123",
         "(01)09501101530003(17)270704(10)AB-123", 3},
        {"[01]09501101530003[17]270704[10]AB-123",
         "010950110153000317270704"
         "10AB-123",
         "(01)09501101530003(17)270704(10)AB-123", 3},
        // A variable length before another AI takes one.
        {"(10)AB-123(17)270704", std::string("10AB-123") + GS + "17270704", "(10)AB-123(17)270704", 2},
        // So does a fixed length that its first digits do not predefine.
        {"(422)250(10)X", std::string("422250") + GS + "10X", "(422)250(10)X", 2},
        {"(7001)1234567890123(91)a", std::string("70011234567890123") + GS + "91a", "(7001)1234567890123(91)a", 2},
        // Parentheses in the data: the bracket form; the caption shows parentheses.
        {"[10]AB(1)[21]x)y", std::string("10AB(1)") + GS + "21x)y", "(10)AB(1)(21)x)y", 2},
        // An optional part: the GDTI without and with its serial.
        {"(253)9501101530003", "2539501101530003", "(253)9501101530003", 1},
        {"(253)9501101530003ABC", "2539501101530003ABC", "(253)9501101530003ABC", 1},
        {"(3103)000750(3922)1999", std::string("3103000750") + "39221999", "(3103)000750(3922)1999", 2},
        {"(00)376104250021234569", "00376104250021234569", "(00)376104250021234569", 1},
        // A day of 00 where the table allows it, and 29 February of a leap year.
        {"(15)271200(11)240229", "1527120011240229", "(15)271200(11)240229", 2},
        {"(8008)2707041230", "80082707041230", "(8008)2707041230", 1},
        {"(7007)240101240131", "7007240101240131", "(7007)240101240131", 1},
        {"(99)lowerCaseKept", "99lowerCaseKept", "(99)lowerCaseKept", 1},
    };
    for (const Case& c : cases) {
        const TGS1Parse p = ParseGS1(c.Content);
        ASSERT_TRUE(p.Ok()) << c.Content << ": " << p.Refusal;
        EXPECT_EQ(p.Value.Data, c.Data) << c.Content;
        EXPECT_EQ(p.Value.Caption, c.Caption) << c.Content;
        EXPECT_EQ(p.Value.Elements.size(), c.Elements) << c.Content;
    }
    const TGS1Parse p = ParseGS1("(01)09501101530003(10)AB-123");
    ASSERT_EQ(p.Value.Elements.size(), 2U);
    EXPECT_EQ(p.Value.Elements[1].AI, "10");
    EXPECT_EQ(p.Value.Elements[1].Data, "AB-123");
}

// Content that is not a valid element string: the refusal names the AI and what is wrong.
TEST(GS1, RefusalsNameTheAIAndTheFault) {
    struct Case {
        const char* Content;
        const char* Refusal;
    };
    const Case cases[] = {
        {"(17)271304", "AI (17): 271304 is not a valid date"},
        {"(01)09501101530004", "AI (01): check digit 4, expected 3"},
        {"(00)376104250021234560", "AI (00): check digit 0, expected 9"},
        {"(414)9501101530004", "AI (414): check digit 4, expected 3"},
        {"(04)123", "unknown AI (04)"},
        {"(14)270704", "unknown AI (14)"},
        {"(3106)123456", "unknown AI (3106)"},
        {"(3380)123456", "unknown AI (3380)"},
        {"(7012)1", "unknown AI (7012)"},
        {"(235)ABC", "unknown AI (235)"},
        {"(1)2", "unknown AI (1)"},
        {"(01)0950110153000", "AI (01): 13 digits, expected 14"},
        {"(01)095011015300031", "AI (01): 15 digits, expected 14"},
        {"(10)123456789012345678901", "AI (10): 21 characters, at most 20"},
        {"(253)950110153000", "AI (253): 12 characters, expected 13 to 30"},
        {"(7007)2401012401", "AI (7007): 10 digits, expected 6 or 12"},
        {"(20)1", "AI (20): 1 digit, expected 2"},
        {"(01)0950110153000A", "AI (01): 'A' is not a digit"},
        // A stray character is named, whether or not the field would be too long or short with it.
        {"(01)09501101530003\n", "AI (01): the byte 0x0A is not a digit"},
        {"(01)0950110A", "AI (01): 'A' is not a digit"},
        {"(3103)00075A", "AI (3103): 'A' is not a digit"},
        {"(01095011015300031)", "unknown AI (0109501101530003...)"},
        {"(\x01)1", "unknown AI (\\x01): for data that holds parentheses, write the AIs in brackets, as [10]"},
        {"(10)AB 12", "AI (10): the space is not in the GS1 character set 82"},
        {"(10)AB#12", "AI (10): '#' is not in the GS1 character set 82"},
        {"(10)AB\x1D"
         "12",
         "AI (10): the byte 0x1D is not in the GS1 character set 82"},
        {"(8010)ab", "AI (8010): 'a' is not in the GS1 character set 39"},
        {"(10)", "AI (10): no data"},
        {"(11)230229", "AI (11): 230229 is not a valid date"},
        {"(17)270431", "AI (17): 270431 is not a valid date"},
        {"(7006)270700", "AI (7006): 270700 is not a valid date"},
        {"(7003)2707042460", "AI (7003): 2460 is not a valid time"},
        {"(8008)2707042412", "AI (8008): 27070424 is not a valid date and hour"},
        {"(10)AB)C", "AI (10): ')' in the data: for data that holds parentheses, write the AIs in brackets, as [10]"},
        {"(10)AB(C)", "unknown AI (C): for data that holds parentheses, write the AIs in brackets, as [10]"},
        {"(01", "'(01' has no closing ')'"},
        {"0109501101530003", "a GS1 element string starts with an AI in parentheses, as (01)09501101530003"},
        {"", "no element string: GS1 content is AIs with their data, as (01)09501101530003"},
    };
    for (const Case& c : cases) {
        const TGS1Parse p = ParseGS1(c.Content);
        EXPECT_EQ(p.Refusal, c.Refusal) << c.Content;
        EXPECT_TRUE(p.Value.Elements.empty() && p.Value.Data.empty()) << c.Content;
        // The encoder gives the same reason and keeps the modules it had.
        String modules = "BEB";
        EXPECT_EQ(EncodeGS1128(c.Content, modules).Refusal, c.Refusal) << c.Content;
        EXPECT_EQ(modules, "BEB");
    }
}

// The AIs a label carries are known, with the length the table gives; their neighbours are not.
TEST(GS1, TableKnowsTheAIsOfLabels) {
    const char* known[] = {"00",   "01",   "02",   "10",   "11",  "12",   "13",   "15",   "16",   "17",
                           "20",   "21",   "22",   "240",  "241", "250",  "251",  "253",  "254",  "255",
                           "30",   "3100", "3105", "3695", "37",  "3900", "3909", "3943", "3955", "400",
                           "403",  "410",  "417",  "420",  "427", "7001", "7011", "7020", "7023", "8001",
                           "8013", "8017", "8020", "8200", "90",  "91",   "95",   "99"};
    for (const char* ai : known)
        EXPECT_NE(FindAI(ai), nullptr) << ai;
    const char* unknown[] = {"03",  "14",  "18",  "19",   "23",   "235",  "242",  "3106", "3380", "3944", "3956",
                             "404", "418", "428", "7012", "7024", "8014", "8021", "8026", "8201", "89",   "9"};
    for (const char* ai : unknown)
        EXPECT_EQ(FindAI(ai), nullptr) << ai;
    EXPECT_EQ(FindAI("01")->Format, "N2+N14");
    EXPECT_EQ(FindAI("3102")->Format, "N4+N6");
    EXPECT_EQ(FindAI("10")->Format, "N2+X..20");
    EXPECT_TRUE(HasPredefinedLength("01") && HasPredefinedLength("3102") && HasPredefinedLength("415"));
    EXPECT_FALSE(HasPredefinedLength("10") || HasPredefinedLength("422") || HasPredefinedLength("7003"));
}

// Every AI of one to four digits (and a few that are not digits) is found in the row a scan of
// the whole table finds, or in none.
TEST(GS1, FindsEveryAIAsAScanOfTheTable) {
    auto scan = [](std::string_view ai) -> const TAIRow* {
        for (const TAIRow& row : AITable())
            if (ai.size() == row.First.size() && ai >= row.First && ai <= row.Last)
                return &row;
        return nullptr;
    };
    std::vector<std::string> ais = {"", "A1", "0A", "(0", "9\x7F"};
    for (int digits = 1; digits <= 4; ++digits) {
        int count = 1;
        for (int k = 0; k < digits; ++k)
            count *= 10;
        for (int n = 0; n < count; ++n)
            ais.push_back(host::Format("%0*d", digits, n));
    }
    int found = 0;
    for (const std::string& ai : ais) {
        EXPECT_EQ(FindAI(ai), scan(ai)) << ai;
        found += scan(ai) != nullptr ? 1 : 0;
    }
    EXPECT_GT(found, 400);  // the ranges of the measures hold hundreds of four-digit AIs
}

// Every row takes a data field as its format reads and its checks hold, and nothing else: random
// fields of every length from digits, both character sets and bytes of neither, half of them
// with a right check digit and a real month, against a plain reading of the format text.
TEST(GS1, EveryRowTakesWhatItsFormatAllows) {
    struct TPart {
        char Set;
        std::size_t Min, Max;
        bool Optional;
    };
    auto partsOf = [](std::string_view format) {
        std::vector<TPart> parts;
        for (std::size_t at = format.find('+'); at != std::string_view::npos;) {
            const std::size_t next = format.find('+', at + 1);
            std::string_view p = format.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
            at = next;
            const bool optional = p.front() == '[';
            if (optional)
                p = p.substr(1, p.size() - 2);
            const bool variable = p.substr(1, 2) == "..";
            const std::size_t n = std::stoul(std::string(p.substr(variable ? 3 : 1)));
            parts.push_back({p[0], variable ? 1 : n, n, optional});
        }
        return parts;
    };
    const std::string_view set82 =
        "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    const std::string_view set39 = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto takes = [&](const TAIRow& row, const std::string& data) {
        std::size_t pos = 0;
        for (const TPart& p : partsOf(row.Format)) {
            const std::size_t left = data.size() - pos;
            if (left == 0 && p.Optional)
                break;
            const std::size_t take = p.Min == p.Max ? p.Max : left;
            if (left < take || take < p.Min || take > p.Max)
                return false;
            for (std::size_t i = pos; i < pos + take; ++i) {
                const char c = data[i];
                if (p.Set == 'N' ? !std::isdigit(static_cast<unsigned char>(c))
                                 : (p.Set == 'X' ? set82 : set39).find(c) == std::string_view::npos)
                    return false;
            }
            pos += take;
        }
        if (data.empty() || pos != data.size())
            return false;
        for (const TAICheck& c : row.Checks) {
            if (c.Kind == TAICheckKind::None || c.Offset + c.Length > data.size())
                continue;
            const std::string part = data.substr(c.Offset, c.Length);
            auto at = [&](std::size_t k) { return std::stoi(part.substr(k, 2)); };
            const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            auto date = [&](bool noDay) {
                const int month = at(2), day = at(4);
                if (month < 1 || month > 12)
                    return false;
                const int last = month == 2 && at(0) % 4 != 0 ? 28 : days[month - 1];
                return (noDay && day == 0) || (day >= 1 && day <= last);
            };
            switch (c.Kind) {
            case TAICheckKind::CheckDigit:
                if (GS1CheckDigit(part.substr(0, part.size() - 1)) != part.back())
                    return false;
                break;
            case TAICheckKind::Date:
            case TAICheckKind::DateOrNoDay:
                if (!date(c.Kind == TAICheckKind::DateOrNoDay))
                    return false;
                break;
            case TAICheckKind::Time:
                if (at(0) > 23 || at(2) > 59)
                    return false;
                break;
            case TAICheckKind::DateAndHour:
                if (!date(false) || at(6) > 23)
                    return false;
                break;
            case TAICheckKind::None:
                break;
            }
        }
        return true;
    };
    TRandom random(16390);
    int taken = 0, refused = 0;
    for (const TAIRow& row : AITable()) {
        const std::vector<TPart> parts = partsOf(row.Format);
        std::size_t longest = 0;
        for (const TPart& p : parts)
            longest += p.Max;
        for (int k = 0; k < 200; ++k) {
            const int n = random.Between(0, static_cast<int>(longest) + 2);
            std::string data;
            switch (random.Between(0, 5)) {
            case 0: data = random.From(set82, n); break;
            case 1: data = random.From(set39, n); break;
            case 2: data = random.From("0123456789 \x1D\x80]", n); break;
            default: data = random.Digits(n); break;
            }
            // Half the fields with their checks made to hold where they can.
            if (k % 2 == 0)
                for (const TAICheck& c : row.Checks) {
                    if (c.Offset + c.Length > data.size() ||
                        !std::all_of(data.begin() + c.Offset, data.begin() + c.Offset + c.Length,
                                     [](char d) { return std::isdigit(static_cast<unsigned char>(d)); }))
                        continue;
                    if (c.Kind == TAICheckKind::CheckDigit)
                        data[c.Offset + c.Length - 1U] = GS1CheckDigit(data.substr(c.Offset, c.Length - 1U));
                    else if (c.Kind != TAICheckKind::None && c.Kind != TAICheckKind::Time)
                        data.replace(c.Offset + 2U, 4, host::Format("%02d%02d", random.Between(1, 12), random.Between(1, 28)));
                }
            const std::string ai(k % 3 == 0 ? row.Last : row.First);
            const TGS1Parse p = ParseGS1("[" + ai + "]" + data);
            const bool expected = takes(row, data);
            EXPECT_EQ(p.Ok(), expected) << ai << " " << ZintEscaped(data) << ": " << p.Refusal;
            if (p.Ok()) {
                EXPECT_EQ(p.Value.Caption, "(" + ai + ")" + data);
            }
            (expected ? taken : refused) += 1;
        }
    }
    // Both verdicts for a good share of the fields.
    EXPECT_GT(taken, 5000);
    EXPECT_GT(refused, 5000);
}

// The parse the thread keeps is the parse of the content asked for, whatever came before it:
// the same content again, another, one refused, an empty one.
TEST(GS1, KeptParseFollowsTheContent) {
    const std::string contents[] = {"(01)09501101530003", "(01)09501101530003", "(10)AB-123(17)270704", "(17)271304",
                                    "(17)271304", "", "(01)09501101530003", "[10]AB(1)", "(10)AB-123(17)270704"};
    for (const std::string& c : contents) {
        const TGS1Parse fresh = ParseGS1(c);
        const TGS1Parse& kept = ParseGS1Kept(c);
        EXPECT_EQ(kept.Refusal, fresh.Refusal) << c;
        EXPECT_EQ(kept.Value.Data, fresh.Value.Data) << c;
        EXPECT_EQ(kept.Value.Caption, fresh.Value.Caption) << c;
        EXPECT_EQ(kept.Value.Elements.size(), fresh.Value.Elements.size()) << c;
    }
}

// GS1-128 as zint makes it: equal modules on the table, and on random element strings never
// longer (zint's own rules miss the shorter symbol now and then) and equal when as long.
TEST(GS1_128, ModulesEqualZint) {
    const char* table[] = {
        "(01)09501101530003(17)270704(10)AB-123",
        "(00)376104250021234569",
        "(10)123(21)456",
        "(10)A1(21)45",
        "(90)1(91)2",
        "(3103)000750(3922)1999(8008)2707041230",
        "(421)250AB12(7003)2707041230(92)x",
        "(414)9501101530003(254)12AB",
        "(8200)http://ex.am/ple",
        "(21)a!\"%&'*+,-./:;<=>?_z",
    };
    std::vector<std::string> bracketed;
    for (const char* c : table)
        bracketed.push_back(Brackets(c));
    const auto zint = ZintBars(16, bracketed);
    for (std::size_t k = 0; k < std::size(table); ++k)
        EXPECT_EQ(GS1128(table[k]), zint[k]) << table[k];

    TRandom random(1281);
    std::vector<std::string> contents;
    for (int k = 0; k < 300; ++k) {
        std::string c = RandomElementString(random);
        while (c.size() > 60)
            c = RandomElementString(random);
        contents.push_back(c);
    }
    const auto zintRandom = ZintBars(16, contents);
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const String ours = GS1128(contents[k]);
        ASSERT_LE(ours.size(), zintRandom[k].size()) << contents[k];
        if (ours.size() == zintRandom[k].size()) {
            EXPECT_EQ(ours, zintRandom[k]) << contents[k];
        }
    }
}

// ZXing reads the GS1 identifier ]C1 and the separators as GS; zbar reads the same data.
TEST(GS1_128, ReadAsGS1DataByZxingAndZbar) {
    TRandom random(5443);
    std::vector<std::string> data;
    std::vector<String> symbols;
    for (int k = 0; k < 200; ++k) {
        const std::string content = RandomElementString(random);
        const TGS1Parse p = ParseGS1(content);
        ASSERT_TRUE(p.Ok()) << content << ": " << p.Refusal;
        const String modules = GS1128(content);
        const ZXing::Result r = ZxingRead(modules, ZXing::BarcodeFormat::Code128);
        EXPECT_EQ(r.symbologyIdentifier(), "]C1") << content;
        EXPECT_EQ(Bytes(r), p.Value.Data) << content;
        data.push_back(p.Value.Data);
        symbols.push_back(modules);
    }
    const auto zbar = ZbarRead(symbols, "-Sdisable -Scode128.enable");
    for (std::size_t k = 0; k < data.size(); ++k)
        EXPECT_EQ(zbar[k], "CODE-128:" + data[k]) << k;
}

TEST(GS1_128, NotesMoreDataThanTheSymbolHolds) {
    String modules;
    EXPECT_TRUE(EncodeGS1128("(01)09501101530003(10)AB-123", modules).Notes.empty());
    const TEncodeReport r = EncodeGS1128("(10)12345678901234567890(21)12345678901234567890(30)1234", modules);
    EXPECT_FALSE(r.Refused());
    ASSERT_EQ(r.Notes.size(), 1U);
    EXPECT_EQ(r.Notes[0],
              "52 data characters, more than the 48 GS1-128 allows: the element strings belong in two symbols");
}

// Every row of the table, at both ends of its range, with data of every part of its format: zint
// takes each as we do. (It does not know 7011, TEST BY DATE, which newer tables have.)
TEST(GS1_128, EveryAIOfTheTableEqualsZint) {
    std::vector<std::string> contents;
    for (const TAIRow& row : AITable()) {
        if (row.First == "7011")
            continue;
        // Data of the format's parts: digits, or letters for a character set; then the checks.
        std::string data;
        std::string_view format = row.Format.substr(row.Format.find('+') + 1);
        while (!format.empty()) {
            std::string_view part = format.substr(0, format.find('+'));
            format.remove_prefix(std::min(format.size(), part.size() + 1));
            if (part.front() == '[')
                part = part.substr(1, part.size() - 2);
            // Fixed parts at their length, variable ones at up to 12 characters.
            const bool variable = part.find("..") != std::string_view::npos;
            const int length =
                std::min(variable ? 12 : 99, std::stoi(std::string(part.substr(part.find_first_of("0123456789")))));
            for (int k = 0; k < length; ++k)
                data += part[0] == 'N'   ? static_cast<char>('0' + (k * 7 + 3) % 10)
                        : part[0] == 'X' ? "AZaz09-/"[k % 8]
                                         : "AZ09-/#"[k % 7];
        }
        for (const TAICheck& c : row.Checks) {
            switch (c.Kind) {
            case TAICheckKind::CheckDigit:
                data[c.Offset + c.Length - 1U] = GS1CheckDigit(data.substr(c.Offset, c.Length - 1U));
                break;
            case TAICheckKind::Date:
            case TAICheckKind::DateOrNoDay:
                data.replace(c.Offset, 6, "270704");
                break;
            case TAICheckKind::Time:
                data.replace(c.Offset, 4, "1230");
                break;
            case TAICheckKind::DateAndHour:
                data.replace(c.Offset, 8, "27070412");
                break;
            case TAICheckKind::None:
                break;
            }
        }
        for (std::string_view ai : {row.First, row.Last}) {
            contents.push_back("[" + std::string(ai) + "]" + data);
            if (row.First == row.Last)
                break;
        }
    }
    const auto zint = ZintBars(16, contents);
    for (std::size_t k = 0; k < contents.size(); ++k)
        EXPECT_EQ(GS1128(contents[k]), zint[k]) << contents[k];
}
