// What the suites of the linear encoders share: zint's module rows as an oracle, pictures of a
// module row, and the two scanners (ZXing's library, zbarimg on PNG files) reading them.
#pragma once

#include <gtest/gtest.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"

namespace linear_testing {

using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::TempDir;

// A content byte as zint's --esc reads it: printable ASCII as it is, every other byte (and the
// backslash) as \xNN, so that any byte goes on a line of a batch file.
inline std::string ZintEscaped(std::string_view data) {
    std::string r;
    for (char c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127 && c != '\\') {
            r += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            r += "\\x";
            r += hex[u >> 4];
            r += hex[u & 15];
        }
    }
    return r;
}

// One line of zint's hexadecimal dump as a module string ('B' bar, 'E' space).
inline std::string DumpModules(std::string_view line) {
    std::string bits;
    for (char c : line) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        for (int b = 3; v >= 0 && b >= 0; --b)
            bits += (v >> b) & 1 ? 'B' : 'E';
    }
    return bits;
}

// The bars of a module string: without the spaces before the first bar and after the last (a
// quiet zone zint prints in some modes, the padding of its last hexadecimal digit).
inline std::string Bars(std::string_view modules) {
    const std::size_t first = modules.find('B'), last = modules.rfind('B');
    return first == std::string_view::npos ? std::string() : std::string(modules.substr(first, last - first + 1));
}

// zint's symbols of `data`, one per item, run as one batch: the bars of each. `options` go on
// zint's command line (--binary for Code 128 of raw bytes); every item must encode, or the rows
// would not match the items and the test fails.
inline std::vector<std::string> ZintBars(int symbology, const std::vector<std::string>& data,
                                         const std::string& options = "") {
    TempDir dir;
    std::string lines;
    for (const std::string& d : data)
        lines += ZintEscaped(d) + "\n";
    testing_support::WriteFile(dir / "batch.txt", lines);
    const auto r = RunCommand("zint -b " + std::to_string(symbology) + " --batch --dump --esc " + options + " -i " +
                              Quote(dir / "batch.txt") + " 2>" + Quote(dir / "errors.txt"));
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < r.Out.size()) {
        std::size_t end = r.Out.find('\n', start);
        if (end == std::string::npos)
            end = r.Out.size();
        const std::string_view line(r.Out.data() + start, end - start);
        if (line.find_first_not_of(" \r") != std::string_view::npos)
            rows.push_back(Bars(DumpModules(line)));
        start = end + 1;
    }
    const auto errors = testing_support::ReadFile(dir / "errors.txt");
    EXPECT_EQ(rows.size(), data.size()) << std::string(errors.begin(), errors.end());
    rows.resize(data.size());
    return rows;
}

// A picture of a module row: `quiet` space modules on each side, `scale` pixels a module,
// 8-bit grey, black bars on white.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Pixels;
};

inline TPicture Picture(std::string_view modules, int quiet = 12, int scale = 2, int height = 40) {
    TPicture p;
    p.Width = (static_cast<int>(modules.size()) + 2 * quiet) * scale;
    p.Height = height;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(p.Width), 255);
    for (std::size_t m = 0; m < modules.size(); ++m)
        if (modules[m] == 'B')
            for (int k = 0; k < scale; ++k)
                row[(static_cast<std::size_t>(quiet) + m) * static_cast<std::size_t>(scale) +
                    static_cast<std::size_t>(k)] = 0;
    for (int y = 0; y < p.Height; ++y)
        p.Pixels.insert(p.Pixels.end(), row.begin(), row.end());
    return p;
}

// What ZXing reads from the picture of `modules`.
inline ZXing::Result ZxingRead(std::string_view modules, ZXing::BarcodeFormats formats,
                               ZXing::EanAddOnSymbol addOn = ZXing::EanAddOnSymbol::Ignore) {
    const TPicture p = Picture(modules);
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryRotate(false);
    hints.setEanAddOnSymbol(addOn);
    return ZXing::ReadBarcode(ZXing::ImageView(p.Pixels.data(), p.Width, p.Height, ZXing::ImageFormat::Lum), hints);
}

inline std::string Bytes(const ZXing::Result& r) { return std::string(r.bytes().begin(), r.bytes().end()); }

// What zbarimg reads from PNG files of the symbols, in one run: for each, "TYPE:data" of every
// symbol it found in that picture, in its order, joined by '|' ("" when none). `options` are its
// symbology switches.
inline std::vector<std::string> ZbarRead(const std::vector<std::string>& symbols, const std::string& options) {
    TempDir dir;
    std::string files;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const TPicture p = Picture(symbols[k], 12, 3, 60);
        const std::string name = "s" + std::to_string(k);
        std::string pgm = "P5\n" + std::to_string(p.Width) + " " + std::to_string(p.Height) + "\n255\n";
        pgm.append(p.Pixels.begin(), p.Pixels.end());
        testing_support::WriteFile(dir / (name + ".pgm"), pgm);
        files += " " + Quote(dir / (name + ".png"));
    }
    EXPECT_EQ(RunCommand("cd " + Quote(dir.Path().string()) + " && mogrify -format png s*.pgm").Status, 0);
    const auto r = RunCommand("zbarimg --xml --quiet " + options + files + " 2>/dev/null");
    // <source href='...s7.png'> ... <symbol type='CODE-128' ...><data><![CDATA[text]]></data></symbol>
    // ... </source>, the data in base64 (format='base64') when it is not text.
    auto unbase64 = [](std::string_view s) {
        std::string out;
        int bits = 0, value = 0;
        for (char c : s) {
            const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const char* at = c != 0 ? std::strchr(table, c) : nullptr;
            if (at == nullptr)
                continue;
            value = value << 6 | static_cast<int>(at - table);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((value >> bits) & 0xFF);
            }
        }
        return out;
    };
    std::vector<std::string> read(symbols.size());
    std::size_t pos = 0;
    while ((pos = r.Out.find("<source href='", pos)) != std::string::npos) {
        const std::size_t nameStart = r.Out.rfind('s', r.Out.find(".png'", pos)) + 1;
        const std::size_t k = std::stoul(r.Out.substr(nameStart, r.Out.find(".png'", pos) - nameStart));
        const std::size_t end = r.Out.find("</source>", pos);
        std::size_t sym = pos;
        while ((sym = r.Out.find("<symbol type='", sym)) != std::string::npos && sym < end) {
            const std::size_t typeStart = sym + 14, typeEnd = r.Out.find('\'', typeStart);
            const std::size_t dataTag = r.Out.find("<data", sym), dataStart = r.Out.find("<![CDATA[", sym) + 9;
            const std::size_t dataEnd = r.Out.find("]]>", dataStart);
            const bool base64 = r.Out.substr(dataTag, dataStart - dataTag).find("base64") != std::string::npos;
            const std::string_view data = std::string_view(r.Out).substr(dataStart, dataEnd - dataStart);
            if (!read[k].empty())
                read[k] += "|";
            read[k] +=
                r.Out.substr(typeStart, typeEnd - typeStart) + ":" + (base64 ? unbase64(data) : std::string(data));
            sym = dataEnd;
        }
        pos = end;
    }
    return read;
}

// Random content for the tables of random cases, the same on every run.
class TRandom {
public:
    explicit TRandom(unsigned seed) : FEngine(seed) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FEngine); }
    std::string Digits(int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += static_cast<char>('0' + Between(0, 9));
        return r;
    }
    std::string From(std::string_view alphabet, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += alphabet[static_cast<std::size_t>(Between(0, static_cast<int>(alphabet.size()) - 1))];
        return r;
    }

private:
    std::mt19937 FEngine;
};

}  // namespace linear_testing
