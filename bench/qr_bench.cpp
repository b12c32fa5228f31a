// QR Code in tarvik-bench: one item is one content made into modules and then into a picture of
// one pixel a module, 24 bits a pixel (rows padded to 4 bytes), beside zint, ZXing and libqrencode
// doing the same.
//
//   pipeline/qr_NAME   a new content assigned to one warm TBarcode of QR Code: correction,
//                      encoding and the matrix rendered at one pixel a module
//   zint/qr_NAME       ZBarcode_Clear + ZBarcode_Encode_and_Buffer (its 24-bit RGB bitmap)
//   zxing/qr_NAME      MultiFormatWriter::encode, then its BitMatrix into a 24-bit raster
//   qrencode/qr_NAME   QRcode_encodeString or QRcode_encodeData, then its modules into a 24-bit raster
//
// The cases: qr_url_m, a 45-byte URL at level M; qr_300_q, 300 bytes of any value at Q;
// qr_2k_l, 2048 bytes of text at L. Each takes its contents in turn from 1024 fixed ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Barcode.h"
#include "QRCode.h"
#include "host/graphics.h"
#include "replaced_new.h"

#if TARVIK_BENCH_ZINT
#include <zint.h>
#endif
#if TARVIK_BENCH_ZXING
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#endif
#if TARVIK_BENCH_QRENCODE
#include <qrencode.h>
#endif

namespace {

using barcode::TQRLevel;

constexpr std::size_t kContentCount = 1024;

enum class TContent { Url, Bytes, Text };

struct TQRCase {
    const char* Name;
    TContent Content;
    std::size_t Length;
    TQRLevel Level;
};

const TQRCase kQRCases[] = {
    {"qr_url_m", TContent::Url, 45, TQRLevel::M},
    {"qr_300_q", TContent::Bytes, 300, TQRLevel::Q},
    {"qr_2k_l", TContent::Text, 2048, TQRLevel::L},
};

class TRandom {
public:
    explicit TRandom(std::uint32_t seed) : FState(seed) {}
    std::uint32_t operator()() {
        FState = FState * 1664525U + 1013904223U;
        return FState >> 8;
    }
    char Pick(std::string_view set) { return set[(*this)() % set.size()]; }

private:
    std::uint32_t FState;
};

// The case's contents, the same in every run. A URL: "https://shop.example.com/item/" (30 bytes), 7
// letters and digits, "?id=" and 4 digits. Bytes: any value, never valid UTF-8 (taken as ISO
// 8859-1). Text: lower-case words of 2 to 9 letters, spaces, some punctuation and numbers.
std::vector<std::string> QRContents(const TQRCase& c) {
    std::vector<std::string> contents;
    TRandom random(18004 + static_cast<std::uint32_t>(c.Length));
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    while (contents.size() < kContentCount) {
        std::string s;
        switch (c.Content) {
        case TContent::Url:
            s = "https://shop.example.com/item/";
            for (int i = 0; i < 7; ++i)
                s += random.Pick("abcdefghijklmnopqrstuvwxyz0123456789");
            s += "?id=";
            for (int i = 0; i < 4; ++i)
                s += random.Pick("0123456789");
            break;
        case TContent::Bytes:
            s += '\xFF';
            while (s.size() < c.Length)
                s += static_cast<char>(random() & 0xFF);
            break;
        case TContent::Text:
            while (s.size() < c.Length) {
                const std::uint32_t r = random() % 16;
                if (r == 0)
                    s += std::to_string(random() % 100000);
                else
                    for (std::uint32_t n = 2 + random() % 8; n > 0; --n)
                        s += random.Pick(kLetters);
                s += r == 1 ? ". " : r == 2 ? ", " : " ";
            }
            s.resize(c.Length);
            break;
        }
        contents.push_back(std::move(s));
    }
    return contents;
}

void Report(benchmark::State& state, int side, std::uint64_t allocations) {
    state.SetItemsProcessed(state.iterations());
    state.counters["side"] = side;
    state.counters["allocs_per_item"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// A 24-bit raster of `side` x `side` pixels, rows padded to 4 bytes, for the peers' modules.
struct TRaster {
    explicit TRaster(int largest)
        : Pixels(static_cast<std::size_t>(Stride(largest)) * static_cast<std::size_t>(largest)) {}
    static int Stride(int side) { return (side * 3 + 3) & ~3; }
    // Writes modules through `dark(x, y)`.
    template <class TDark>
    void Write(int side, TDark dark) {
        const int stride = Stride(side);
        for (int y = 0; y < side; ++y) {
            std::uint8_t* p = Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
            for (int x = 0; x < side; ++x, p += 3)
                p[0] = p[1] = p[2] = dark(x, y) ? 0 : 255;
        }
    }
    std::vector<std::uint8_t> Pixels;
};

constexpr int kLargestSide = barcode::QRSide(40);

// ---- Ours ------------------------------------------------------------------------------------
// A new content assigned to one warm TBarcode of QR Code at the level: correction, encoding and
// rendering of the matrix at one pixel a module, as the pipeline cases of the linear symbols.
void QRPipeline(benchmark::State& state, const TQRCase& c) {
    const std::vector<std::string> contents = QRContents(c);
    barcode::TBarcode control(nullptr);
    control.SetErrorCorrection(static_cast<barcode::TErrorCorrection>(c.Level));
    control.SetContent(barcode::btQRCode, contents[0]);
    // Warm: the layouts of the versions met, the largest matrix and bitmap.
    control.SetDigits(std::string(barcode::QRMaxContentLength / 3, 'a'));
    for (const std::string& content : contents) {
        control.SetDigits(content);
        if (!control.MatrixInfo().Fitted || control.BarcodeType() != barcode::btQRCode) {
            state.SkipWithError("a content did not fit");
            return;
        }
    }
    std::size_t next = 0;
    const std::uint64_t before = tarvik_testing::AllocationCount();
    for (auto _ : state) {
        control.SetDigits(contents[next++ % kContentCount]);
        benchmark::DoNotOptimize(control.Bitmap().ScanLine(0));
    }
    Report(state, control.Matrix().Width, tarvik_testing::AllocationCount() - before);
}

// ---- libzint ---------------------------------------------------------------------------------
#if TARVIK_BENCH_ZINT
void QRZint(benchmark::State& state, const TQRCase& c) {
    const std::vector<std::string> contents = QRContents(c);
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    auto one = [&](const std::string& content) {
        ZBarcode_Clear(symbol.get());
        symbol->symbology = BARCODE_QRCODE;
        symbol->option_1 = static_cast<int>(c.Level) + 1;
        symbol->input_mode = c.Content == TContent::Bytes ? DATA_MODE : UNICODE_MODE;
        symbol->scale = 0.5f;  // one pixel a module
        symbol->output_options = BARCODE_NO_QUIET_ZONES;
        return ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                          static_cast<int>(content.size()), 0) < ZINT_ERROR;
    };
    if (!one(contents[0])) {
        state.SkipWithError(symbol->errtxt);
        return;
    }
    std::size_t next = 0;
    const std::uint64_t before = tarvik_testing::AllocationCount();
    for (auto _ : state) {
        one(contents[next++ % kContentCount]);
        benchmark::DoNotOptimize(symbol->bitmap);
    }
    Report(state, symbol->bitmap_width, tarvik_testing::AllocationCount() - before);
}
#endif

// ---- zxing-cpp -------------------------------------------------------------------------------
#if TARVIK_BENCH_ZXING
void QRZXing(benchmark::State& state, const TQRCase& c) {
    const std::vector<std::string> contents = QRContents(c);
    // Its levels 0-2 are L, 3-4 M, 5-6 Q, 7-8 H. Bytes go as characters of ISO 8859-1.
    constexpr int kEccLevels[] = {0, 3, 5, 7};
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(0).setEccLevel(kEccLevels[static_cast<int>(c.Level)]);
    std::vector<std::wstring> wide;
    if (c.Content == TContent::Bytes) {
        writer.setEncoding(ZXing::CharacterSet::ISO8859_1);
        for (const std::string& s : contents) {
            std::wstring w;
            for (const char ch : s)
                w += static_cast<wchar_t>(static_cast<unsigned char>(ch));
            wide.push_back(std::move(w));
        }
    }
    TRaster raster(kLargestSide);
    int side = 0;
    auto one = [&](std::size_t i) {
        const ZXing::BitMatrix m = wide.empty() ? writer.encode(contents[i], 0, 0) : writer.encode(wide[i], 0, 0);
        side = m.width();
        raster.Write(side, [&m](int x, int y) { return m.get(x, y); });
    };
    std::size_t next = 0;
    const std::uint64_t before = tarvik_testing::AllocationCount();
    for (auto _ : state) {
        one(next++ % kContentCount);
        benchmark::DoNotOptimize(raster.Pixels.data());
    }
    Report(state, side, tarvik_testing::AllocationCount() - before);
}
#endif

// ---- libqrencode -----------------------------------------------------------------------------
#if TARVIK_BENCH_QRENCODE
void QRQrencode(benchmark::State& state, const TQRCase& c) {
    const std::vector<std::string> contents = QRContents(c);
    constexpr QRecLevel kLevels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    const QRecLevel level = kLevels[static_cast<int>(c.Level)];
    TRaster raster(kLargestSide);
    int side = 0;
    auto one = [&](const std::string& content) {
        QRcode* code = c.Content == TContent::Bytes
                           ? QRcode_encodeData(static_cast<int>(content.size()),
                                               reinterpret_cast<const unsigned char*>(content.data()), 0, level)
                           : QRcode_encodeString(content.c_str(), 0, level, QR_MODE_8, 1);
        if (code == nullptr)
            return false;
        side = code->width;
        const unsigned char* data = code->data;
        raster.Write(side, [data, side](int x, int y) { return (data[y * side + x] & 1) != 0; });
        QRcode_free(code);
        return true;
    };
    if (!one(contents[0])) {
        state.SkipWithError("QRcode_encode failed");
        return;
    }
    std::size_t next = 0;
    const std::uint64_t before = tarvik_testing::AllocationCount();
    for (auto _ : state) {
        one(contents[next++ % kContentCount]);
        benchmark::DoNotOptimize(raster.Pixels.data());
    }
    Report(state, side, tarvik_testing::AllocationCount() - before);
}
#endif

const bool kRegistered = [] {
    for (const TQRCase& c : kQRCases) {
        const std::string name = c.Name;
        benchmark::RegisterBenchmark(("pipeline/" + name).c_str(), QRPipeline, c);
#if TARVIK_BENCH_ZINT
        benchmark::RegisterBenchmark(("zint/" + name).c_str(), QRZint, c);
#endif
#if TARVIK_BENCH_ZXING
        benchmark::RegisterBenchmark(("zxing/" + name).c_str(), QRZXing, c);
#endif
#if TARVIK_BENCH_QRENCODE
        benchmark::RegisterBenchmark(("qrencode/" + name).c_str(), QRQrencode, c);
#endif
    }
    return true;
}();

}  // namespace
