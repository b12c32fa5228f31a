// Sheets of labels: one A4 page of 3 x 8 EAN-13 labels with their captions, written as a PDF by
// the host's printer, the symbols drawn as the command line's sheets draw them (shapes and text)
// or as the control's own BarcodeCustomPrint stretches its picture onto the page. One item is one
// label; each iteration is a whole page, from BeginDoc to the file in place.
//
//   pipeline/sheet_vector    DrawSymbol: the bars as rectangles, the caption as text of the PDF
//   pipeline/sheet_picture   BarcodeCustomPrint: the picture as an image
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Barcode.h"
#include "host/printers.h"
#include "vector.h"

namespace {

using host::String;

constexpr int kColumns = 3, kRows = 8;
constexpr double kLabelW = 66, kLabelH = 33.9, kLeft = 7.2, kTop = 12.9;  // mm
constexpr double kSymbolW = 40, kSymbolH = 25;                            // mm

// 1024 twelve-digit contents, the same in every run.
std::vector<String> Contents() {
    std::vector<String> contents;
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < 1024; ++i) {
        String digits;
        for (int d = 0; d < 12; ++d) {
            state = state * 1664525u + 1013904223u;
            digits += static_cast<char>('0' + (state >> 24) % 10);
        }
        contents.push_back(digits);
    }
    return contents;
}

class TBenchFolder {
public:
    TBenchFolder() {
        String pattern = (std::filesystem::temp_directory_path() / "tarvik-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " + std::strerror(errno));
        FPath = pattern;
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;
    ~TBenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    String File(const char* name) const { return FPath + "/" + name; }

private:
    String FPath;
};

void Sheet(benchmark::State& state, bool vector) {
    const TBenchFolder folder;
    const std::vector<String> contents = Contents();
    barcode::TBarcode control(nullptr);
    control.SetBarcodeType(barcode::btEAN13);
    control.SetBarCaption(true);
    // The printer BarcodeCustomPrint draws on.
    host::TPrinter& printer = *host::Printer();
    printer.SetFileName(folder.File("sheet.pdf"));
    std::size_t next = 0;
    for (auto _ : state) {
        printer.BeginDoc();
        for (int cell = 0; cell < kColumns * kRows; ++cell) {
            control.SetDigits(contents[next++ % contents.size()]);
            const int column = cell % kColumns, row = cell / kColumns;
            const double left = kLeft + column * kLabelW + (kLabelW - kSymbolW) / 2;
            const double top = kTop + row * kLabelH + (kLabelH - kSymbolH) / 2;
            if (vector)
                cli::DrawSymbol(printer, control, left, top, kSymbolW, kSymbolH);
            else
                control.BarcodeCustomPrint(left / 10, top / 10, kSymbolW / 10, kSymbolH / 10, barcode::cm);
        }
        printer.EndDoc();
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows);
    std::error_code ignored;
    state.counters["pdf_bytes"] = static_cast<double>(std::filesystem::file_size(folder.File("sheet.pdf"), ignored));
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("pipeline/sheet_vector", Sheet, true);
    benchmark::RegisterBenchmark("pipeline/sheet_picture", Sheet, false);
    return true;
}();

}  // namespace
