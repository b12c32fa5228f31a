#include "DataMatrixSymbols.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace barcode::datamatrix {

namespace {

// The walk of the codewords through the mapping matrix: codeword after codeword in diagonal
// sweeps, most of them in the "utah" shape, four special shapes at the corners, each module
// wrapping round the edges where the shape would leave the matrix.
class TPlacement {
public:
    TPlacement(const TSymbolSize& size, std::vector<std::uint16_t>& cells)
        : FSize(size),
          FRows(size.MappingRows()),
          FColumns(size.MappingColumns()),
          FTaken(static_cast<std::size_t>(FRows) * static_cast<std::size_t>(FColumns), 0),
          FCells(cells) {
        FCells.assign(static_cast<std::size_t>(size.Codewords()) * 8, 0);
    }

    // Places every codeword; returns how many the walk met (the size's codeword count).
    int Walk() {
        int row = 4, column = 0;
        do {
            if (row == FRows && column == 0)
                Corner1();
            if (row == FRows - 2 && column == 0 && FColumns % 4 != 0)
                Corner2();
            if (row == FRows - 2 && column == 0 && FColumns % 8 == 4)
                Corner3();
            if (row == FRows + 4 && column == 2 && FColumns % 8 == 0)
                Corner4();
            // Up and to the right...
            do {
                if (row < FRows && column >= 0 && !Taken(row, column))
                    Utah(row, column);
                row -= 2;
                column += 2;
            } while (row >= 0 && column < FColumns);
            row += 1;
            column += 3;
            // ...then down and to the left.
            do {
                if (row >= 0 && column < FColumns && !Taken(row, column))
                    Utah(row, column);
                row += 2;
                column -= 2;
            } while (row < FRows && column >= 0);
            row += 3;
            column += 1;
        } while (row < FRows || column < FColumns);
        return FCodeword;
    }

    // The mapping matrix's corner modules that no codeword took: the fixed pattern (dark at the
    // very corner and diagonally inside it) goes there.
    bool CornerUntaken() const { return !Taken(FRows - 1, FColumns - 1); }

    // The symbol cell of a mapping matrix cell: each region adds its finder pattern round it.
    int SymbolCell(int row, int column) const {
        const int y = row + 1 + 2 * (row / FSize.RegionRows);
        const int x = column + 1 + 2 * (column / FSize.RegionColumns);
        return y * FSize.Columns + x;
    }

private:
    bool Taken(int row, int column) const {
        return FTaken[static_cast<std::size_t>(row) * static_cast<std::size_t>(FColumns) +
                      static_cast<std::size_t>(column)] != 0;
    }

    // Bit `bit` (0 the most significant) of the current codeword at (row, column), wrapped.
    void Module(int row, int column, int bit) {
        if (row < 0) {
            row += FRows;
            column += 4 - ((FRows + 4) % 8);
        }
        if (column < 0) {
            column += FColumns;
            row += 4 - ((FColumns + 4) % 8);
        }
        FTaken[static_cast<std::size_t>(row) * static_cast<std::size_t>(FColumns) + static_cast<std::size_t>(column)] =
            1;
        // at(): a walk that met more codewords than the size has stops here, once, when the
        // layout is made.
        FCells.at(static_cast<std::size_t>(FCodeword) * 8 + static_cast<std::size_t>(bit)) =
            static_cast<std::uint16_t>(SymbolCell(row, column));
    }

    void Utah(int row, int column) {
        Module(row - 2, column - 2, 0);
        Module(row - 2, column - 1, 1);
        Module(row - 1, column - 2, 2);
        Module(row - 1, column - 1, 3);
        Module(row - 1, column, 4);
        Module(row, column - 2, 5);
        Module(row, column - 1, 6);
        Module(row, column, 7);
        ++FCodeword;
    }

    void Corner1() {
        Module(FRows - 1, 0, 0);
        Module(FRows - 1, 1, 1);
        Module(FRows - 1, 2, 2);
        Module(0, FColumns - 2, 3);
        Module(0, FColumns - 1, 4);
        Module(1, FColumns - 1, 5);
        Module(2, FColumns - 1, 6);
        Module(3, FColumns - 1, 7);
        ++FCodeword;
    }

    void Corner2() {
        Module(FRows - 3, 0, 0);
        Module(FRows - 2, 0, 1);
        Module(FRows - 1, 0, 2);
        Module(0, FColumns - 4, 3);
        Module(0, FColumns - 3, 4);
        Module(0, FColumns - 2, 5);
        Module(0, FColumns - 1, 6);
        Module(1, FColumns - 1, 7);
        ++FCodeword;
    }

    void Corner3() {
        Module(FRows - 3, 0, 0);
        Module(FRows - 2, 0, 1);
        Module(FRows - 1, 0, 2);
        Module(0, FColumns - 2, 3);
        Module(0, FColumns - 1, 4);
        Module(1, FColumns - 1, 5);
        Module(2, FColumns - 1, 6);
        Module(3, FColumns - 1, 7);
        ++FCodeword;
    }

    void Corner4() {
        Module(FRows - 1, 0, 0);
        Module(FRows - 1, FColumns - 1, 1);
        Module(0, FColumns - 3, 2);
        Module(0, FColumns - 2, 3);
        Module(0, FColumns - 1, 4);
        Module(1, FColumns - 3, 5);
        Module(1, FColumns - 2, 6);
        Module(1, FColumns - 1, 7);
        ++FCodeword;
    }

    const TSymbolSize& FSize;
    int FRows, FColumns;
    std::vector<std::uint8_t> FTaken;
    std::vector<std::uint16_t>& FCells;
    int FCodeword = 0;
};

TLayout MakeLayout(const TSymbolSize& size) {
    TLayout layout;
    const int rows = size.Rows, columns = size.Columns;
    layout.Template.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0);
    auto set = [&](int y, int x) {
        layout.Template[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x)] =
            1;
    };
    // Each region's finder pattern: solid on its left and bottom edges, alternating on its top
    // and right edges, dark at the top left and bottom right.
    const int regionHeight = size.RegionRows + 2, regionWidth = size.RegionColumns + 2;
    for (int top = 0; top < rows; top += regionHeight)
        for (int left = 0; left < columns; left += regionWidth)
            for (int i = 0; i < regionHeight || i < regionWidth; ++i) {
                if (i < regionHeight) {
                    set(top + i, left);
                    if (i % 2 == 1)
                        set(top + i, left + regionWidth - 1);
                }
                if (i < regionWidth) {
                    set(top + regionHeight - 1, left + i);
                    if (i % 2 == 0)
                        set(top, left + i);
                }
            }
    TPlacement placement(size, layout.Cells);
    if (placement.Walk() != size.Codewords())
        throw std::logic_error("the Data Matrix placement met the wrong number of codewords");
    if (placement.CornerUntaken()) {
        const int last = size.MappingRows() - 1, lastColumn = size.MappingColumns() - 1;
        layout.Template[static_cast<std::size_t>(placement.SymbolCell(last, lastColumn))] = 1;
        layout.Template[static_cast<std::size_t>(placement.SymbolCell(last - 1, lastColumn - 1))] = 1;
    }
    return layout;
}

}  // namespace

namespace {

// Each size's layout in a static of its own, made on its first use: the check that it is made
// is one load, where std::call_once would cost a call and thread-local bookkeeping every time.
template <std::size_t I>
const TLayout& LayoutOf() {
    static const TLayout layout = MakeLayout(Sizes[I]);
    return layout;
}

template <std::size_t... I>
constexpr std::array<const TLayout& (*)(), sizeof...(I)> MakeLayoutGetters(std::index_sequence<I...>) {
    return {&LayoutOf<I>...};
}
constexpr auto kLayoutGetters = MakeLayoutGetters(std::make_index_sequence<SizeCount>());

}  // namespace

const TLayout& Layout(int sizeIndex) { return kLayoutGetters[static_cast<std::size_t>(sizeIndex)](); }

}  // namespace barcode::datamatrix
