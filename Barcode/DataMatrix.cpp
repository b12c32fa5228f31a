#include "DataMatrix.h"

#include <cstddef>
#include <stdexcept>

#include "DataMatrixReedSolomon.h"
#include "DataMatrixSymbols.h"

namespace barcode {

namespace {

using datamatrix::Sizes;
using datamatrix::SquareSizeCount;

static_assert(DataMatrixLargestCapacity == datamatrix::LargestDataCodewords);

using TPlanner = datamatrix::TEncodationPlanner;
constexpr char kGS = 0x1D;
// The envelope of a message in format 05 or 06: "[)>" RS "05" GS ... RS EOT.
// clang-format off
constexpr std::string_view kMacroHeader05 = "[)>\x1E" "05\x1D";
constexpr std::string_view kMacroHeader06 = "[)>\x1E" "06\x1D";
// clang-format on
constexpr std::string_view kMacroTrailer = "\x1E\x04";
static_assert(kMacroHeader05.size() == 7 && kMacroHeader06.size() == 7 && kMacroTrailer.size() == 2);

// The index in Sizes of the smallest size of the shape that holds `codewords`; a rectangle
// falls back to the squares.
int ChooseSize(int codewords, TDataMatrixShape shape) {
    if (shape == TDataMatrixShape::Rectangle)
        for (int i = SquareSizeCount; i < datamatrix::SizeCount; ++i)
            if (Sizes[static_cast<std::size_t>(i)].DataCodewords >= codewords)
                return i;
    for (int i = 0; i < SquareSizeCount; ++i)
        if (Sizes[static_cast<std::size_t>(i)].DataCodewords >= codewords)
            return i;
    return -1;
}

}  // namespace

TDataMatrixInfo EncodeDataMatrix(std::string_view content, const TDataMatrixOptions& options, TModuleMatrix& matrix,
                                 TDataMatrixWorkspace* workspace) {
    if (workspace == nullptr) {
        TDataMatrixWorkspace local;
        return EncodeDataMatrix(content, options, matrix, &local);
    }
    TDataMatrixWorkspace& ws = *workspace;
    TDataMatrixInfo info;
    int leading = 0;
    if (options.GS1) {
        leading = TPlanner::FNC1;
        // A GS1 content that starts with a GS gives the leading FNC1 itself: the symbol starts
        // with one FNC1, never two (two would read as another content, under another identifier).
        if (!content.empty() && content.front() == kGS)
            content.remove_prefix(1);
    } else if (content.size() >= kMacroHeader05.size() + kMacroTrailer.size() &&
               content.substr(content.size() - kMacroTrailer.size()) == kMacroTrailer &&
               (content.starts_with(kMacroHeader05) || content.starts_with(kMacroHeader06))) {
        // A message in the format 05 or 06 envelope: one codeword stands for the header and the
        // trailer, which a reader puts back.
        leading = content.starts_with(kMacroHeader05) ? TPlanner::Macro05 : TPlanner::Macro06;
        content = content.substr(kMacroHeader05.size(), content.size() - kMacroHeader05.size() - kMacroTrailer.size());
    }

    const int needed = ws.FPlanner.Plan(content, options.GS1, leading, DataMatrixLargestCapacity);
    info.Codewords = ws.FPlanner.Needed();
    const int sizeIndex = needed < 0 ? -1 : ChooseSize(needed, options.Shape);
    if (sizeIndex < 0) {
        matrix.Resize(0, 0);
        return info;
    }
    const datamatrix::TSymbolSize& size = Sizes[static_cast<std::size_t>(sizeIndex)];
    const datamatrix::TLayout& layout = datamatrix::Layout(sizeIndex);

    // Data codewords, then the error codewords of each block after them, interleaved.
    if (ws.FCodewords.size() < static_cast<std::size_t>(datamatrix::LargestCodewords))
        ws.FCodewords.resize(static_cast<std::size_t>(datamatrix::LargestCodewords));
    std::uint8_t* codewords = ws.FCodewords.data();
    const int dataCount = size.DataCodewords, blocks = size.Blocks;
    const int written = ws.FPlanner.Write(content, options.GS1, leading, dataCount, codewords);
    if (written < 0)
        throw std::logic_error("Data Matrix: the planned encodation does not fit its symbol");
    for (int b = 0; b < blocks; ++b) {
        // The whole stream, data then error codewords, is dealt to the blocks in turn: codeword p
        // belongs to block p % blocks. Where the blocks do not divide the data (144x144 only), the
        // first blocks hold one data codeword more, and the error codewords start with the block
        // after the last data codeword's.
        const int blockData = (dataCount - b + blocks - 1) / blocks;
        const int firstError = dataCount + (b - dataCount % blocks + blocks) % blocks;
        if (!datamatrix::ReedSolomonBlock(codewords + b, blockData, codewords + firstError,
                                          size.ErrorCodewordsPerBlock(), blocks))
            throw std::logic_error("Data Matrix: no generator for the size's error codewords");
    }

    // The fixed patterns, then every codeword's eight modules.
    const std::size_t cells = layout.Template.size();
    matrix.Cells.reserve(cells);  // before anything changes: the matrix stays as it was without memory
    matrix.Width = size.Columns;
    matrix.Height = size.Rows;
    matrix.Cells.assign(layout.Template.begin(), layout.Template.end());
    std::uint8_t* out = matrix.Cells.data();
    const std::uint16_t* bit = layout.Cells.data();
    const int total = size.Codewords();
    for (int t = 0; t < total; ++t, bit += 8) {
        const unsigned v = codewords[t];
        out[bit[0]] = static_cast<std::uint8_t>(v >> 7);
        out[bit[1]] = static_cast<std::uint8_t>((v >> 6) & 1);
        out[bit[2]] = static_cast<std::uint8_t>((v >> 5) & 1);
        out[bit[3]] = static_cast<std::uint8_t>((v >> 4) & 1);
        out[bit[4]] = static_cast<std::uint8_t>((v >> 3) & 1);
        out[bit[5]] = static_cast<std::uint8_t>((v >> 2) & 1);
        out[bit[6]] = static_cast<std::uint8_t>((v >> 1) & 1);
        out[bit[7]] = static_cast<std::uint8_t>(v & 1);
    }

    info.Fitted = true;
    info.Rows = size.Rows;
    info.Columns = size.Columns;
    info.Codewords = written;
    info.Capacity = dataCount;
    return info;
}

}  // namespace barcode
