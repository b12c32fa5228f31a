// The sizes of Data Matrix ECC 200 symbols (ISO/IEC 16022, the table of symbol attributes), and
// where the modules of each codeword lie in a symbol of a size: the layout, built once per size on
// first use and shared by every symbol of that size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace barcode::datamatrix {

struct TSymbolSize {
    std::uint8_t Rows, Columns;              // modules, the finder pattern included
    std::uint8_t RegionRows, RegionColumns;  // the data modules of one data region
    std::uint16_t DataCodewords;             // the whole symbol's
    std::uint16_t ErrorCodewords;            // the whole symbol's, spread evenly over the blocks
    std::uint8_t Blocks;                     // Reed-Solomon blocks, interleaved codeword by codeword

    constexpr bool Rectangular() const { return Rows != Columns; }
    constexpr int RegionsDown() const { return Rows / (RegionRows + 2); }
    constexpr int RegionsAcross() const { return Columns / (RegionColumns + 2); }
    // The mapping matrix: every data region side by side, without their finder patterns.
    constexpr int MappingRows() const { return RegionsDown() * RegionRows; }
    constexpr int MappingColumns() const { return RegionsAcross() * RegionColumns; }
    constexpr int Codewords() const { return DataCodewords + ErrorCodewords; }
    constexpr int ErrorCodewordsPerBlock() const { return ErrorCodewords / Blocks; }
};

inline constexpr int SquareSizeCount = 24;
inline constexpr int RectangularSizeCount = 6;
inline constexpr int SizeCount = SquareSizeCount + RectangularSizeCount;

// The squares from the smallest up, then the rectangles from the smallest up: within each shape,
// capacity and area grow together, so the first size of a shape that holds a content is its smallest.
// clang-format off
inline constexpr std::array<TSymbolSize, SizeCount> Sizes = {{
    // rows, columns, region rows, region columns, data codewords, error codewords, blocks
    {10, 10, 8, 8, 3, 5, 1},
    {12, 12, 10, 10, 5, 7, 1},
    {14, 14, 12, 12, 8, 10, 1},
    {16, 16, 14, 14, 12, 12, 1},
    {18, 18, 16, 16, 18, 14, 1},
    {20, 20, 18, 18, 22, 18, 1},
    {22, 22, 20, 20, 30, 20, 1},
    {24, 24, 22, 22, 36, 24, 1},
    {26, 26, 24, 24, 44, 28, 1},
    {32, 32, 14, 14, 62, 36, 1},
    {36, 36, 16, 16, 86, 42, 1},
    {40, 40, 18, 18, 114, 48, 1},
    {44, 44, 20, 20, 144, 56, 1},
    {48, 48, 22, 22, 174, 68, 1},
    {52, 52, 24, 24, 204, 84, 2},
    {64, 64, 14, 14, 280, 112, 2},
    {72, 72, 16, 16, 368, 144, 4},
    {80, 80, 18, 18, 456, 192, 4},
    {88, 88, 20, 20, 576, 224, 4},
    {96, 96, 22, 22, 696, 272, 4},
    {104, 104, 24, 24, 816, 336, 6},
    {120, 120, 18, 18, 1050, 408, 6},
    {132, 132, 20, 20, 1304, 496, 8},
    {144, 144, 22, 22, 1558, 620, 10},
    {8, 18, 6, 16, 5, 7, 1},
    {8, 32, 6, 14, 10, 11, 1},
    {12, 26, 10, 24, 16, 14, 1},
    {12, 36, 10, 16, 22, 18, 1},
    {16, 36, 14, 16, 32, 24, 1},
    {16, 48, 14, 22, 49, 28, 1},
}};
// clang-format on

inline constexpr int LargestDataCodewords = Sizes[SquareSizeCount - 1].DataCodewords;
inline constexpr int LargestCodewords = Sizes[SquareSizeCount - 1].Codewords();

constexpr bool SizesAreConsistent() {
    for (int i = 0; i < SizeCount; ++i) {
        const TSymbolSize& s = Sizes[i];
        // The regions tile the symbol exactly, and the codewords fill the mapping matrix but for
        // the four modules of the fixed corner pattern in the sizes that have one.
        if (s.Rows % (s.RegionRows + 2) != 0 || s.Columns % (s.RegionColumns + 2) != 0)
            return false;
        const int spare = s.MappingRows() * s.MappingColumns() - 8 * s.Codewords();
        if (spare != 0 && spare != 4)
            return false;
        if (s.ErrorCodewords % s.Blocks != 0 || s.Rectangular() != (i >= SquareSizeCount))
            return false;
        if (i != 0 && i != SquareSizeCount && Sizes[i - 1].DataCodewords >= s.DataCodewords)
            return false;
    }
    return true;
}
static_assert(SizesAreConsistent());
static_assert(LargestDataCodewords == 1558 && LargestCodewords == 2178);

// Where the codewords of a size go. The cells are row-major indices into the symbol.
struct TLayout {
    // The symbol with every data module light: the finder pattern, the alignment patterns between
    // the regions and the fixed corner pattern where the size has one.
    std::vector<std::uint8_t> Template;
    // Eight cells a codeword, its most significant bit first, for every codeword of the symbol.
    std::vector<std::uint16_t> Cells;
};
static_assert(144 * 144 <= 0xFFFF, "a cell index fits in 16 bits");

// The layout of Sizes[sizeIndex], made on the first call for that size; safe from any thread.
const TLayout& Layout(int sizeIndex);

}  // namespace barcode::datamatrix
