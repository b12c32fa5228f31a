// Data Matrix ECC 200 (ISO/IEC 16022): content in, module matrix out. Any bytes are taken; the
// encodation modes are chosen for the fewest codewords and the symbol is the smallest of its
// shape that holds them. A content in the envelope of a format 05 or 06 message ("[)>" RS "05" GS
// ... RS EOT) has it written as one codeword (Macro 05 or 06), which readers turn back into the
// envelope. Nothing here draws: the matrix is the symbol, finder pattern included, without its
// quiet zone (one module on every side at least).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "DataMatrixEncodation.h"
#include "Matrix.h"

namespace barcode {

enum class TDataMatrixShape : std::uint8_t {
    // The smallest of the 24 square sizes, 10x10 to 144x144.
    Square,
    // The smallest of the 6 rectangular sizes, 8x18 to 16x48 (rows x columns), and where no
    // rectangle holds the content (past 49 data codewords), the smallest square that does: a
    // rectangle is a preference, never a reason to refuse content that a symbol can hold. zint
    // does the same when the shape is left to it; libdmtx and ZXing, held to rectangles, refuse
    // such content instead.
    Rectangle,
};

struct TDataMatrixOptions {
    TDataMatrixShape Shape = TDataMatrixShape::Square;
    // GS1 DataMatrix: the symbol starts with FNC1, and every GS byte (0x1D) of the content is an
    // FNC1 separator between element strings. The content is the element strings as they are
    // sent, "0109501101530003" "17270704" "10AB-123"; a reader gives it back as it was, after
    // the symbology identifier ]d2. A GS at the very start stands for the leading FNC1 itself
    // (the form that readers print and some writers take), so that one is not doubled.
    bool GS1 = false;
};

// The data codewords of the largest symbol (144x144).
inline constexpr int DataMatrixLargestCapacity = 1558;

// What EncodeDataMatrix made.
struct TDataMatrixInfo {
    // False when the content needs more data codewords than the largest symbol holds: then no
    // symbol is made and the matrix is left empty.
    bool Fitted = false;
    // The symbol's size in modules, 0 when nothing was made; sizes are named rows x columns
    // ("8x18" is 8 rows of 18 modules), as the standard names them.
    int Rows = 0, Columns = 0;
    // The data codewords of the content before the padding; when it did not fit, at least how
    // many it needs (exact near the largest capacity, a lower bound far past it).
    int Codewords = 0;
    // The data codewords the symbol holds; 0 when nothing was made.
    int Capacity = 0;
};

// What encoding keeps from one symbol to the next. A caller that makes many symbols keeps one
// (per thread) and passes it: once it has held the longest content, encoding allocates nothing.
class TDataMatrixWorkspace {
public:
    TDataMatrixWorkspace() = default;
    TDataMatrixWorkspace(const TDataMatrixWorkspace&) = delete;
    TDataMatrixWorkspace& operator=(const TDataMatrixWorkspace&) = delete;

private:
    friend TDataMatrixInfo EncodeDataMatrix(std::string_view, const TDataMatrixOptions&, TModuleMatrix&,
                                            TDataMatrixWorkspace*);
    datamatrix::TEncodationPlanner FPlanner;
    std::vector<std::uint8_t> FCodewords;
};

// Makes the Data Matrix symbol of `content` into `matrix` (Width = columns, Height = rows, its
// storage reused). Without a workspace, one is made for the call. The matrix keeps what it had
// if memory runs out (std::bad_alloc).
TDataMatrixInfo EncodeDataMatrix(std::string_view content, const TDataMatrixOptions& options, TModuleMatrix& matrix,
                                 TDataMatrixWorkspace* workspace = nullptr);

}  // namespace barcode
