// The palette glyph "TBARCODE": a 24 by 24 bitmap of 16 colours, made into a BMP file at
// compile time from the picture below (one letter per pixel, top row first).
#include <array>
#include <cstdint>
#include <string_view>

#include "Package.h"

namespace {

// '.' white, '#' black, '-' grey.
constexpr std::array<std::string_view, 24> Picture = {
    "........................",  //  0
    "........................",  //  1
    "........................",  //  2
    "#.#.#.##.#..##.#.##..#.#",  //  3
    "#.#.#.##.#..##.#.##..#.#",  //  4
    "#.#.#.##.#..##.#.##..#.#",  //  5
    "#.#.#.##.#..##.#.##..#.#",  //  6
    "#.#.#.##.#..##.#.##..#.#",  //  7
    "#.#.#.##.#..##.#.##..#.#",  //  8
    "#.#.#.##.#..##.#.##..#.#",  //  9
    "#.#.#.##.#..##.#.##..#.#",  // 10
    "#.#.#.##.#..##.#.##..#.#",  // 11
    "#.#.#.##.#..##.#.##..#.#",  // 12
    "#.#..................#.#",  // 13
    "#.#.###..#..###.###..#.#",  // 14
    "#.#.#.#.##....#...#..#.#",  // 15
    "#.#.#.#..#..###..##..#.#",  // 16
    "#.#.#.#..#..#.....#..#.#",  // 17
    "#.#.###.###.###.###..#.#",  // 18
    "#.#..................#.#",  // 19
    "........................",  // 20
    "........................",  // 21
    "........................",  // 22
    "------------------------",  // 23
};

// The standard 16-colour palette, as blue, green, red, reserved.
constexpr std::uint8_t Palette[16][4] = {
    {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
    {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
    {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
};

constexpr int Side = 24;
constexpr std::size_t RowBytes = (Side * 4 + 31) / 32 * 4;  // 12: 4 bits a pixel, rows of whole 32-bit words
// The file header, the info header and 16 palette entries of 4 bytes: 14 + 40 + 64 = 118, which
// makes the whole file 118 + 12 * 24 = 406 bytes.
constexpr std::size_t PixelOffset = 14 + 40 + sizeof Palette;
constexpr std::size_t FileSize = PixelOffset + RowBytes * Side;

// The results are positions in Palette, so the two must change together; any letter other than '#'
// and '-' becomes white.
constexpr std::uint8_t Index(char c) { return c == '#' ? 0 : c == '-' ? 8 : 15; }

// BMP fields are little-endian whatever the machine: 118 is written as 76 00 00 00 in hexadecimal.
constexpr void Put32(std::array<std::uint8_t, FileSize>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::array<std::uint8_t, FileSize> MakeFile() {
    // Fields not set below stay zero, which in a BMP header means no compression for the
    // compression field.
    std::array<std::uint8_t, FileSize> b{};
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, FileSize);
    Put32(b, 10, PixelOffset);
    Put32(b, 14, 40);
    Put32(b, 18, Side);
    Put32(b, 22, Side);  // bottom-up
    b[26] = 1;           // planes
    b[28] = 4;           // bits per pixel
    Put32(b, 34, RowBytes * Side);
    Put32(b, 46, 16);  // colours used
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            b[54 + i * 4 + k] = Palette[i][k];
    for (std::size_t y = 0; y < Side; ++y) {
        // The last picture row comes first in the file: y = 23 lands at offset 118 and y = 0 at
        // 118 + 23 * 12 = 394.
        std::size_t row = PixelOffset + (Side - 1 - y) * RowBytes;
        // Each byte holds two pixels, the left one in the high half, so "#." becomes 0x0F. Side
        // has to be even for x + 1 to stay within the row.
        for (std::size_t x = 0; x < Side; x += 2)
            b[row + x / 2] = static_cast<std::uint8_t>(Index(Picture[y][x]) << 4 | Index(Picture[y][x + 1]));
    }
    return b;
}

// A row of the wrong length would still compile as a string_view; this also catches a missing row,
// which would be an empty view.
constexpr bool PictureIsSquare() {
    for (auto row : Picture)
        if (row.size() != Side)
            return false;
    return true;
}
static_assert(PictureIsSquare());

constexpr std::array<std::uint8_t, FileSize> GlyphFile = MakeFile();

}  // namespace

// Points to static storage that the caller must not free; the data contains zero bytes, so its
// length has to come from GlyphSize.
const std::uint8_t* GlyphData() { return GlyphFile.data(); }
std::size_t GlyphSize() { return GlyphFile.size(); }
