// Data Matrix ECC 200 in tarvik-bench: what one symbol costs, from its content to a picture of
// one pixel a module in 24 bits, beside libzint, zxing-cpp and libdmtx doing the same. One item
// is one symbol; the contents rotate over 1024 values.
//
//   pipeline/dm_30    30 letters and digits: a new content assigned to one warm TBarcode
//   pipeline/dm_gs1   (01) GTIN (17) date (10) batch in GS1 mode: FNC1, then the element strings
//   zint/dm_*         ZBarcode_Encode_and_Buffer, squares only, one pixel a module, no quiet zone
//   zxing/dm_30       MultiFormatWriter DATA_MATRIX, its BitMatrix made into a 24-bit raster (the
//                     writer has no GS1 mode, so it has no dm_gs1)
//   dmtx/dm_*         dmtxEncodeDataMatrix, best encodation, squares, module 1, margin 0: its image
//                     is the 24-bit picture (GS1 through its FNC1 character)
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Barcode.h"
#include "DataMatrix.h"
#include "host/graphics.h"
#include "replaced_new.h"

#if TARVIK_BENCH_ZINT
#include <zint.h>
#endif
#if TARVIK_BENCH_ZXING
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif
#if TARVIK_BENCH_DMTX
#include <dmtx.h>
#endif

namespace {

constexpr std::size_t kContentCount = 1024;

struct TCase {
    const char* Name;
    bool GS1;
};
const TCase kText30{"dm_30", false};
const TCase kGS1{"dm_gs1", true};

std::uint32_t Next(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The GS1 element strings (01) GTIN-14 with its check digit, (17) a date, (10) a batch of upper
// case letters, digits and '-', as a label carries them.
struct TGS1Content {
    std::string Gtin, Date, Batch;
    // For our encoder: the element strings one after the other; (10) ends the content, so no
    // separator is needed.
    std::string Plain() const { return "01" + Gtin + "17" + Date + "10" + Batch; }
    // zint's bracketed form.
    std::string Bracketed() const { return "[01]" + Gtin + "[17]" + Date + "[10]" + Batch; }
};

std::vector<TGS1Content> GS1Contents() {
    std::vector<TGS1Content> all;
    std::uint32_t state = 270704;
    const std::string batch = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
    for (std::size_t i = 0; i < kContentCount; ++i) {
        TGS1Content c;
        c.Gtin = "0950110";  // 12 digits, the check digit, and the leading 0 of a GTIN-13 in 14
        for (int k = 0; k < 5; ++k)
            c.Gtin += static_cast<char>('0' + Next(state) % 10);
        int sum = 0;
        for (std::size_t k = 0; k < c.Gtin.size(); ++k)
            sum += (c.Gtin[c.Gtin.size() - 1 - k] - '0') * (k % 2 == 0 ? 3 : 1);
        c.Gtin = "0" + c.Gtin + static_cast<char>('0' + (10 - sum % 10) % 10);
        c.Date = "2" + std::to_string(Next(state) % 10) + "0" + std::to_string(1 + Next(state) % 9) +
                 std::to_string(10 + Next(state) % 18);
        const std::size_t length = 4 + Next(state) % 6;
        for (std::size_t k = 0; k < length; ++k)
            c.Batch += batch[Next(state) % batch.size()];
        all.push_back(c);
    }
    return all;
}

// 30 characters of letters and digits, the same in every run.
std::vector<std::string> Text30Contents() {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> all;
    std::uint32_t state = 16022;
    for (std::size_t i = 0; i < kContentCount; ++i) {
        std::string s;
        for (int k = 0; k < 30; ++k)
            s += alphabet[Next(state) % alphabet.size()];
        all.push_back(s);
    }
    return all;
}

// What each library is given for a case: ours and zxing-cpp the content, zint its GS1 form, libdmtx
// a GS (its FNC1 character) before it.
std::vector<std::string> Contents(const TCase& c, char form) {
    std::vector<std::string> out;
    if (!c.GS1)
        return Text30Contents();
    for (const TGS1Content& g : GS1Contents())
        out.push_back(form == 'z' ? g.Bracketed() : form == 'd' ? "\x1D" + g.Plain() : g.Plain());
    return out;
}

// The sizes of the symbols made, added up item by item: the counters give their means (the
// contents do not all take the same size).
struct TSizes {
    double Width = 0, Height = 0;
    void Add(int width, int height) {
        Width += width;
        Height += height;
    }
};

void Report(benchmark::State& state, const TSizes& sizes) {
    state.SetItemsProcessed(state.iterations());
    state.counters["width"] = benchmark::Counter(sizes.Width, benchmark::Counter::kAvgIterations);
    state.counters["height"] = benchmark::Counter(sizes.Height, benchmark::Counter::kAvgIterations);
}

// ---- Ours ------------------------------------------------------------------------------------
// A new content assigned to one warm TBarcode of Data Matrix (GS1 DataMatrix for the element
// strings, given with their AIs in brackets): correction, encoding and the matrix rendered at one
// pixel a module, as the pipeline cases of the other symbologies.
void Pipeline(benchmark::State& state, const TCase& c) {
    const std::vector<std::string> contents = Contents(c, c.GS1 ? 'z' : 'o');
    const barcode::TBarcodeType type = c.GS1 ? barcode::btGS1DataMatrix : barcode::btDataMatrix;
    barcode::TBarcode control(nullptr);
    control.SetContent(type, contents[0]);
    // Warm: every content once, so that the workspace, the matrix and the picture have held the
    // largest and every size's layout is made.
    for (const std::string& content : contents) {
        control.SetDigits(content);
        if (control.BarcodeType() != type || !control.MatrixInfo().Fitted) {
            state.SkipWithError("a content did not fit");
            return;
        }
    }
    std::size_t next = 0;
    const std::int64_t allocationsBefore = tarvik_testing::AllocationCount();
    TSizes sizes;
    for (auto _ : state) {
        control.SetDigits(contents[next++ % kContentCount]);
        const host::TBitmap& picture = control.Bitmap();
        benchmark::DoNotOptimize(picture.ScanLine(0));
        benchmark::ClobberMemory();
        sizes.Add(picture.Width(), picture.Height());
    }
    const std::int64_t allocations = tarvik_testing::AllocationCount() - allocationsBefore;
    Report(state, sizes);
    state.counters["allocs_per_item"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// ---- libzint ---------------------------------------------------------------------------------
#if TARVIK_BENCH_ZINT
void Zint(benchmark::State& state, const TCase& c) {
    const std::vector<std::string> contents = Contents(c, 'z');
    zint_symbol* symbol = ZBarcode_Create();
    symbol->symbology = BARCODE_DATAMATRIX;
    symbol->option_3 = DM_SQUARE;
    symbol->input_mode = c.GS1 ? GS1_MODE : DATA_MODE;
    symbol->scale = 0.5f;  // one pixel a module
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    std::size_t next = 0;
    TSizes sizes;
    for (auto _ : state) {
        ZBarcode_Clear(symbol);
        const std::string& content = contents[next++ % kContentCount];
        if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(content.data()),
                                       static_cast<int>(content.size()), 0) >= ZINT_ERROR) {
            state.SkipWithError(symbol->errtxt);
            break;
        }
        benchmark::DoNotOptimize(symbol->bitmap);
        sizes.Add(symbol->bitmap_width, symbol->bitmap_height);
    }
    Report(state, sizes);
    ZBarcode_Delete(symbol);
}
#endif

// ---- zxing-cpp -------------------------------------------------------------------------------
#if TARVIK_BENCH_ZXING
void ZXingRaster(benchmark::State& state, const TCase& c) {
    const std::vector<std::string> contents = Contents(c, 'x');
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::DataMatrix);
    writer.setMargin(0);
    std::vector<std::uint8_t> pixels;
    std::size_t next = 0;
    TSizes sizes;
    for (auto _ : state) {
        const ZXing::BitMatrix matrix = writer.encode(contents[next++ % kContentCount], 0, 0);
        const int width = matrix.width(), height = matrix.height();
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
        if (pixels.size() < stride * static_cast<std::size_t>(height))
            pixels.resize(stride * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t value = matrix.get(x, y) ? 0 : 255;
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
        sizes.Add(width, height);
    }
    Report(state, sizes);
}
#endif

// ---- libdmtx ---------------------------------------------------------------------------------
#if TARVIK_BENCH_DMTX
void Dmtx(benchmark::State& state, const TCase& c) {
    std::vector<std::string> contents = Contents(c, 'd');
    DmtxEncode* encoder = dmtxEncodeCreate();
    dmtxEncodeSetProp(encoder, DmtxPropScheme, DmtxSchemeAutoBest);
    dmtxEncodeSetProp(encoder, DmtxPropSizeRequest, DmtxSymbolSquareAuto);
    dmtxEncodeSetProp(encoder, DmtxPropModuleSize, 1);
    dmtxEncodeSetProp(encoder, DmtxPropMarginSize, 0);
    if (c.GS1)
        dmtxEncodeSetProp(encoder, DmtxPropFnc1, 0x1D);
    std::size_t next = 0;
    TSizes sizes;
    for (auto _ : state) {
        std::string& content = contents[next++ % kContentCount];
        if (dmtxEncodeDataMatrix(encoder, static_cast<int>(content.size()),
                                 reinterpret_cast<unsigned char*>(content.data())) != DmtxPass) {
            state.SkipWithError("dmtxEncodeDataMatrix failed");
            break;
        }
        sizes.Add(dmtxImageGetProp(encoder->image, DmtxPropWidth), dmtxImageGetProp(encoder->image, DmtxPropHeight));
        benchmark::DoNotOptimize(encoder->image->pxl);
        // A new encoding makes a new image and message without freeing the last ones.
        dmtxImageDestroy(&encoder->image);
        dmtxMessageDestroy(&encoder->message);
    }
    Report(state, sizes);
    dmtxEncodeDestroy(&encoder);
}
#endif

// Registered with the rest of tarvik-bench's benchmarks before main runs them.
const bool kRegistered = [] {
    for (const TCase* c : {&kText30, &kGS1}) {
        const std::string name = c->Name;
        benchmark::RegisterBenchmark(("pipeline/" + name).c_str(), Pipeline, *c);
#if TARVIK_BENCH_ZINT
        benchmark::RegisterBenchmark(("zint/" + name).c_str(), Zint, *c);
#endif
#if TARVIK_BENCH_ZXING
        if (!c->GS1)
            benchmark::RegisterBenchmark(("zxing/" + name).c_str(), ZXingRaster, *c);
#endif
#if TARVIK_BENCH_DMTX
        benchmark::RegisterBenchmark(("dmtx/" + name).c_str(), Dmtx, *c);
#endif
    }
    return true;
}();

}  // namespace
