// A two-dimensional symbol as its encoders leave it: a grid of square modules, dark or light,
// without its quiet zone. Rows run from the top, columns from the left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace barcode {

struct TModuleMatrix {
    int Width = 0;
    int Height = 0;
    // Row-major, Width * Height cells: 1 a dark module, 0 a light one. An encoder resizes it and
    // writes every cell, so a matrix kept from one symbol to the next costs no allocation once
    // it has held the largest.
    std::vector<std::uint8_t> Cells;

    // After an exception (no memory) the matrix is as it was.
    void Resize(int width, int height) {
        Cells.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        Cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        Width = width;
        Height = height;
    }
    bool Dark(int x, int y) const { return Cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)] != 0; }
    void Set(int x, int y, bool dark) {
        Cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)] = dark ? 1 : 0;
    }
    bool Empty() const { return Width == 0 || Height == 0; }
};

}  // namespace barcode
