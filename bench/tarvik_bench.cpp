// tarvik-bench: what one TBarcode costs per barcode, beside libzint and zxing-cpp making the same
// contents into a raster of the same size, and beside the floor of only writing the bytes of that
// raster. One item is one barcode.
//
//   pipeline/NAME   a new content assigned to one warm TBarcode: correction, encoding, rendering;
//                   NAME is one of the older symbologies' cases or a label's: code128 (a 19-character
//                   tracking number), gs1_128 (three AIs), upca, itf14
//   zint/NAME       ZBarcode_Encode_and_Buffer of the same contents (text on where ours has the caption)
//   zxing/NAME      MultiFormatWriter::encode of the same contents, made into a 24-bit raster
//   limit/NAME      writing the bytes of a 24-bit bitmap of the size ours has, and nothing else
//   save/ean13, zint/save_ean13, limit/save_ean13, limit/save_ean13_fsync   the same into a file
//   formfile/read/N a form file of N barcodes read and freed again; one item is one control
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Barcode.h"
#include "Svg.h"
#include "host/controls.h"
#include "host/files.h"
#include "host/picture.h"
#include "host/streaming.h"
#include "replaced_new.h"

#if TARVIK_BENCH_ZINT
#include <zint.h>
#endif
#if TARVIK_BENCH_ZXING
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif

namespace {

using barcode::TBarcode;
using barcode::TBarcodeType;
using host::String;

constexpr int kHeight = 70;  // the control's default height
// Contents are taken in turn from this many values, so that no step can keep the last result.
constexpr std::size_t kContentCount = 1024;

constexpr std::string_view kDigits = "0123456789";
// Code 39 characters that all three libraries encode the same way.
constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%";

// Makes one content of a case from the generator's state (for contents that are more than
// characters of one alphabet); null where Alphabet and Length make them.
using TContentMaker = String (*)(std::uint32_t& state);

struct TCase {
    const char* Name;
    TBarcodeType Type;
    bool Caption;
    std::string_view Alphabet;
    std::size_t Length;
    TContentMaker Make = nullptr;
};

std::uint32_t NextState(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
}

String Characters(std::uint32_t& state, std::string_view alphabet, std::size_t length) {
    String s;
    for (std::size_t k = 0; k < length; ++k)
        s += alphabet[NextState(state) % alphabet.size()];
    return s;
}

// A parcel's tracking number as carriers print it in Code 128: "1Z", six letters or digits,
// eleven digits (19 characters; letters and digits, so Code 128 changes code set on the way).
String TrackingNumber(std::uint32_t& state) {
    return "1Z" + Characters(state, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6) + Characters(state, kDigits, 11);
}

// The GS1 check digit of a run of digits: weights 3, 1, 3, ... from the right.
char Gs1CheckDigit(std::string_view digits) {
    int sum = 0, weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = 4 - weight)
        sum += (*it - '0') * weight;
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Three AIs of a trade item's label: (01) a GTIN-14 with its check digit, (17) an expiry date,
// (10) a batch number of six letters and digits.
String ThreeAis(std::uint32_t& state) {
    String gtin = Characters(state, kDigits, 13);
    gtin += Gs1CheckDigit(gtin);
    const unsigned yy = NextState(state) % 100, mm = 1 + NextState(state) % 12, dd = 1 + NextState(state) % 28;
    const String date = String(1, static_cast<char>('0' + yy / 10)) + static_cast<char>('0' + yy % 10) +
                        static_cast<char>('0' + mm / 10) + static_cast<char>('0' + mm % 10) +
                        static_cast<char>('0' + dd / 10) + static_cast<char>('0' + dd % 10);
    return "(01)" + gtin + "(17)" + date + "(10)" + Characters(state, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6);
}

const TCase kCases[] = {
    {"ean13", barcode::btEAN13, false, kDigits, 12},
    {"ean13_caption", barcode::btEAN13, true, kDigits, 12},
    {"ean8", barcode::btEAN8, false, kDigits, 7},
    {"itf12", barcode::btInterleaved2of5, false, kDigits, 12},
    {"code39_10", barcode::btCode39, false, kCode39Characters, 10},
    // The symbologies labels carry.
    {"code128", barcode::btCode128, false, {}, 0, TrackingNumber},
    {"gs1_128", barcode::btGS1128, false, {}, 0, ThreeAis},
    {"upca", barcode::btUPCA, false, kDigits, 11},
    {"itf14", barcode::btITF14, false, kDigits, 13},
};
const TCase& kEan13 = kCases[0];

// Fixed pseudo-random contents of a case, the same in every run.
std::vector<String> Contents(const TCase& c) {
    std::vector<String> contents;
    contents.reserve(kContentCount);
    std::uint32_t state = 20240601;
    for (std::size_t i = 0; i < kContentCount; ++i)
        contents.push_back(c.Make != nullptr ? c.Make(state) : Characters(state, c.Alphabet, c.Length));
    return contents;
}

// An element string "(01)...(17)...(10)..." without its parentheses, each AI after the FNC1 that
// zxing-cpp's Code 128 writer takes as U+00F1 (in UTF-8). No AI of the cases is followed by a
// variable-length one, so no separator is needed between them.
String ZXingElementString(std::string_view content) {
    String s = "\xC3\xB1";
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '(') {
            const std::size_t close = content.find(')', i);
            s.append(content.substr(i + 1, close - i - 1));
            i = close;
        } else {
            s += content[i];
        }
    }
    return s;
}

// A control showing the case's symbology, with every content of the case assigned once, so that
// what it keeps between assignments (its bitmap, its strings, the caption glyphs) is in place.
std::unique_ptr<TBarcode> WarmControl(const TCase& c, const std::vector<String>& contents) {
    auto control = std::make_unique<TBarcode>(nullptr);
    control->SetDigits(contents[0]);
    control->SetBarcodeType(c.Type);
    control->SetBarCaption(c.Caption);
    for (const String& content : contents)
        control->SetDigits(content);
    if (control->BarcodeType() != c.Type)
        throw std::logic_error(String("the contents of ") + c.Name + " do not keep their symbology");
    return control;
}

struct TRasterSize {
    int Width = 0, Height = 0;
    std::size_t Stride() const { return (static_cast<std::size_t>(Width) * 3 + 3) & ~std::size_t{3}; }
    std::size_t Bytes() const { return Stride() * static_cast<std::size_t>(Height); }
};

// The size of the module bitmap that ours renders for a case.
TRasterSize OurSize(const TCase& c) {
    const std::vector<String> contents = Contents(c);
    TBarcode control(nullptr);
    control.SetDigits(contents[0]);
    control.SetBarcodeType(c.Type);
    control.SetBarCaption(c.Caption);
    return {control.Bitmap().Width(), control.Bitmap().Height()};
}

void ReportRaster(benchmark::State& state, int width, int height) {
    state.SetItemsProcessed(state.iterations());
    state.counters["width"] = width;
    state.counters["height"] = height;
}

// ---- Ours ------------------------------------------------------------------------------------
void Pipeline(benchmark::State& state, const TCase& c) {
    const std::vector<String> contents = Contents(c);
    const std::unique_ptr<TBarcode> control = WarmControl(c, contents);
    std::size_t next = 0;
    const std::uint64_t allocationsBefore = tarvik_testing::AllocationCount();
    for (auto _ : state) {
        control->SetDigits(contents[next++ % kContentCount]);
        benchmark::DoNotOptimize(control->Bitmap().ScanLine(0));
    }
    const std::uint64_t allocations = tarvik_testing::AllocationCount() - allocationsBefore;
    if (control->BarcodeType() != c.Type)
        state.SkipWithError("the symbology changed while the contents were assigned");
    ReportRaster(state, control->Bitmap().Width(), control->Bitmap().Height());
    state.counters["allocs_per_item"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// The floor: the bytes of a 24-bit bitmap of the same size are written once, by one memset. A
// symbology whose width depends on the content (Code 128, GS1-128) has each content's own size,
// taken in the same turn as the pipeline takes the contents.
void Limit(benchmark::State& state, const TCase& c) {
    const std::vector<String> contents = Contents(c);
    std::vector<std::size_t> bytes;
    bytes.reserve(contents.size());
    TBarcode control(nullptr);
    control.SetDigits(contents[0]);
    control.SetBarcodeType(c.Type);
    control.SetBarCaption(c.Caption);
    TRasterSize size;
    double widths = 0;
    for (const String& content : contents) {
        control.SetDigits(content);
        size = {control.Bitmap().Width(), control.Bitmap().Height()};
        bytes.push_back(size.Bytes());
        widths += size.Width;
    }
    std::vector<std::uint8_t> pixels(*std::max_element(bytes.begin(), bytes.end()));
    unsigned value = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        std::memset(pixels.data(), static_cast<int>(++value & 0xFF), bytes[next++ % kContentCount]);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ReportRaster(state, size.Width, size.Height);
    state.counters["mean_width"] = widths / static_cast<double>(contents.size());
}

// ---- Files -----------------------------------------------------------------------------------
// A folder of its own under the system's temporary folder, removed with what it holds.
class TTempFolder {
public:
    TTempFolder() {
        String pattern = (std::filesystem::temp_directory_path() / "tarvik-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " + std::strerror(errno));
        FPath = pattern;
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    String File(std::string_view name) const { return FPath + "/" + String(name); }

private:
    String FPath;
};

void Save(benchmark::State& state) {
    const TTempFolder folder;
    const String file = folder.File("ean13.bmp");
    const std::vector<String> contents = Contents(kEan13);
    const std::unique_ptr<TBarcode> control = WarmControl(kEan13, contents);
    std::size_t next = 0;
    for (auto _ : state) {
        control->SetDigits(contents[next++ % kContentCount]);
        if (!control->SaveBarcode(file)) {
            state.SkipWithError("SaveBarcode failed");
            break;
        }
    }
    ReportRaster(state, control->Bitmap().Width(), control->Bitmap().Height());
}

// One file per content in each format the command line writes, as `tarvik save -o x.FMT` makes
// it at scale 1: the BMP bytes of the picture, the host's PNG of the same pixels, or the SVG of the
// module string and caption, each written through the host's file writer.
enum class TSaveFormat { Bmp, Png, Svg };

void SaveFormat(benchmark::State& state, TSaveFormat format) {
    const TTempFolder folder;
    const String file = folder.File(format == TSaveFormat::Bmp ? "ean13.bmp" : format == TSaveFormat::Png ? "ean13.png" : "ean13.svg");
    const std::vector<String> contents = Contents(kEan13);
    const std::unique_ptr<TBarcode> control = WarmControl(kEan13, contents);
    std::size_t next = 0, bytesWritten = 0;
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        control->SetDigits(contents[next++ % kContentCount]);
        if (format == TSaveFormat::Bmp) {
            control->Bitmap().SaveToStream(bytes);
        } else if (format == TSaveFormat::Png) {
            bytes = host::EncodePNG(control->Bitmap());
        } else {
            const String svg = barcode::BarcodeSvg(*control, {});
            bytes.assign(svg.begin(), svg.end());
        }
        host::ReplaceFile(file, bytes);
        bytesWritten += bytes.size();
    }
    state.counters["bytes_per_file"] = benchmark::Counter(static_cast<double>(bytesWritten) / std::max<double>(1, static_cast<double>(next)));
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(next), benchmark::Counter::kIsRate);
}

// The floor of a save that replaces its file safely: the BMP bytes written to a new file that is
// renamed over the target, with or without waiting for the disk (fsync) before the rename.
void SaveLimit(benchmark::State& state, bool sync) {
    const TTempFolder folder;
    const String file = folder.File("ean13.bmp"), temp = folder.File(".ean13.bmp.new");
    const TRasterSize size = OurSize(kEan13);
    std::vector<std::uint8_t> bytes(54 + size.Bytes());
    unsigned value = 0;
    for (auto _ : state) {
        std::memset(bytes.data(), static_cast<int>(++value & 0xFF), bytes.size());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                        (!sync || ::fsync(fd) == 0);
        if (fd >= 0 && ::close(fd) != 0) {
            state.SkipWithError("close failed");
            break;
        }
        if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
            state.SkipWithError("writing the file failed");
            break;
        }
    }
    ReportRaster(state, size.Width, size.Height);
}

// ---- libzint ---------------------------------------------------------------------------------
#if TARVIK_BENCH_ZINT
struct TZintDelete {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using TZintSymbol = std::unique_ptr<zint_symbol, TZintDelete>;

int ZintSymbology(TBarcodeType type) {
    switch (type) {
    case barcode::btInterleaved2of5: return BARCODE_C25INTER;
    case barcode::btCode39: return BARCODE_CODE39;
    case barcode::btEAN13:
    case barcode::btEAN8: return BARCODE_EANX;
    case barcode::btCode128: return BARCODE_CODE128;
    case barcode::btGS1128: return BARCODE_GS1_128;
    case barcode::btUPCA: return BARCODE_UPCA;
    case barcode::btUPCE: return BARCODE_UPCE;
    case barcode::btITF14: return BARCODE_ITF14;
    default: break;  // the matrix symbols have benchmarks of their own
    }
    return BARCODE_CODE39;
}

void ZintEncode(benchmark::State& state, zint_symbol* symbol, const String& content) {
    ZBarcode_Clear(symbol);
    const int result = ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(content.data()),
                                                  static_cast<int>(content.size()), 0);
    if (result >= ZINT_ERROR)
        state.SkipWithError(symbol->errtxt);
}

// A symbol set up for the case: one pixel per module, no quiet zones, as high as ours; with the
// text, two pixels per module, since zint draws no text at a smaller scale.
TZintSymbol MakeZintSymbol(benchmark::State& state, const TCase& c, const String& sample) {
    TZintSymbol symbol(ZBarcode_Create());
    if (!symbol)
        throw std::bad_alloc();
    symbol->symbology = ZintSymbology(c.Type);
    if (c.Type == barcode::btGS1128)
        symbol->input_mode = GS1_MODE | GS1PARENS_MODE;  // the AIs in parentheses, as ours takes them
    symbol->show_hrt = c.Caption ? 1 : 0;
    symbol->scale = c.Caption ? 1.0f : 0.5f;
    if (!c.Caption)
        symbol->output_options = BARCODE_NO_QUIET_ZONES;
    // The bar height is in modules; find the one that makes the raster as high as ours.
    const float pixelsPerModule = 2 * symbol->scale;
    symbol->height = kHeight / pixelsPerModule;
    ZintEncode(state, symbol.get(), sample);
    symbol->height -= static_cast<float>(symbol->bitmap_height - kHeight) / pixelsPerModule;
    ZintEncode(state, symbol.get(), sample);
    return symbol;
}

void Zint(benchmark::State& state, const TCase& c) {
    const std::vector<String> contents = Contents(c);
    const TZintSymbol symbol = MakeZintSymbol(state, c, contents[0]);
    std::size_t next = 0;
    for (auto _ : state) {
        ZintEncode(state, symbol.get(), contents[next++ % kContentCount]);
        benchmark::DoNotOptimize(symbol->bitmap);
    }
    ReportRaster(state, symbol->bitmap_width, symbol->bitmap_height);
}

void ZintSave(benchmark::State& state) {
    const TTempFolder folder;
    const std::vector<String> contents = Contents(kEan13);
    const TZintSymbol symbol = MakeZintSymbol(state, kEan13, contents[0]);
    const String file = folder.File("zint_ean13.bmp");
    std::size_t next = 0;
    for (auto _ : state) {
        ZBarcode_Clear(symbol.get());
        std::snprintf(symbol->outfile, sizeof symbol->outfile, "%s", file.c_str());
        const String& content = contents[next++ % kContentCount];
        if (ZBarcode_Encode_and_Print(symbol.get(), reinterpret_cast<const unsigned char*>(content.data()),
                                      static_cast<int>(content.size()), 0) >= ZINT_ERROR) {
            state.SkipWithError(symbol->errtxt);
            break;
        }
    }
    ReportRaster(state, symbol->bitmap_width, symbol->bitmap_height);
}
#endif

// ---- zxing-cpp -------------------------------------------------------------------------------
#if TARVIK_BENCH_ZXING
ZXing::BarcodeFormat ZXingFormat(TBarcodeType type) {
    switch (type) {
    case barcode::btInterleaved2of5: return ZXing::BarcodeFormat::ITF;
    case barcode::btCode39: return ZXing::BarcodeFormat::Code39;
    case barcode::btEAN13: return ZXing::BarcodeFormat::EAN13;
    case barcode::btEAN8: return ZXing::BarcodeFormat::EAN8;
    case barcode::btCode128:
    case barcode::btGS1128: return ZXing::BarcodeFormat::Code128;
    case barcode::btUPCA: return ZXing::BarcodeFormat::UPCA;
    case barcode::btUPCE: return ZXing::BarcodeFormat::UPCE;
    case barcode::btITF14: return ZXing::BarcodeFormat::ITF;
    default: break;  // the matrix symbols have benchmarks of their own
    }
    return ZXing::BarcodeFormat::Code39;
}

// The contents as zxing-cpp's writers take them: an element string after FNC1s, ITF-14 with its
// check digit (the ITF writer takes the digits as they are, an even number of them).
std::vector<String> ZXingContents(const TCase& c) {
    std::vector<String> contents = Contents(c);
    for (String& content : contents) {
        if (c.Type == barcode::btGS1128)
            content = ZXingElementString(content);
        else if (c.Type == barcode::btITF14)
            content += Gs1CheckDigit(content);
    }
    return contents;
}

// The writer's matrix of the size ours has, made into a 24-bit raster as a program would to save
// or show it. zxing-cpp draws no text: the caption case gets the quiet zones without it.
void ZXingRaster(benchmark::State& state, const TCase& c) {
    const std::vector<String> contents = ZXingContents(c);
    const TRasterSize size = OurSize(c);
    ZXing::MultiFormatWriter writer(ZXingFormat(c.Type));
    writer.setMargin(0);
    std::vector<std::uint8_t> pixels(size.Bytes());
    int width = 0, height = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const ZXing::BitMatrix matrix = writer.encode(contents[next++ % kContentCount], size.Width, size.Height);
        width = std::min(matrix.width(), size.Width);
        height = std::min(matrix.height(), size.Height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * size.Stride();
            for (int x = 0; x < width; ++x) {
                const std::uint8_t value = matrix.get(x, y) ? 0 : 255;
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ReportRaster(state, width, height);
}
#endif

// A form of `count` barcodes as the designer stores it, each with its own place and content.
String FormOfBarcodes(int count) {
    String text = "object Form1: TForm\n  Width = 640\n  Height = 480\n  Caption = 'Form1'\n";
    for (int i = 1; i <= count; ++i) {
        const String n = std::to_string(i);
        String digits = std::to_string(100000000000LL + i);
        text += "  object Barcode" + n + ": TBarcode\n    Left = " + std::to_string(i % 500) + "\n    Top = " +
                std::to_string(i % 400) + "\n    BarcodeType = btEAN13\n    Digits = '" + digits + "'\n  end\n";
    }
    return text + "end\n";
}

// Reading a form is linear in its controls: the time per control stays the same from a
// thousand controls to a hundred thousand. Reading makes no picture (a control makes its own
// when it is first painted): `heap_per_control` is what a control read holds, pictures none.
void ReadForm(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const String text = FormOfBarcodes(count);
    std::int64_t held = 0;
    for (auto _ : state) {
        const std::int64_t before = tarvik_testing::LiveHeapBytes();
        std::unique_ptr<host::TForm> form = host::ReadComponentTextAs<host::TForm>(text);
        if (form->ComponentCount() != count)
            throw std::runtime_error("the form came back with the wrong number of controls");
        benchmark::DoNotOptimize(form.get());
        state.PauseTiming();
        held = tarvik_testing::LiveHeapBytes() - before;
        state.ResumeTiming();
        form.reset();  // freeing is part of the cost; the controls leave the paint queue with it
        if (host::Application().PaintPending())
            throw std::runtime_error("a control of the form freed still waits to be painted");
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["heap_per_control"] = static_cast<double>(held) / count;
}

void RegisterAll() {
    Register();  // TBarcode for the form reader
    benchmark::RegisterBenchmark("formfile/read", ReadForm)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    for (const TCase& c : kCases) {
        const String name = c.Name;
        benchmark::RegisterBenchmark(("pipeline/" + name).c_str(), Pipeline, c);
#if TARVIK_BENCH_ZINT
        benchmark::RegisterBenchmark(("zint/" + name).c_str(), Zint, c);
#endif
#if TARVIK_BENCH_ZXING
        benchmark::RegisterBenchmark(("zxing/" + name).c_str(), ZXingRaster, c);
#endif
        benchmark::RegisterBenchmark(("limit/" + name).c_str(), Limit, c);
    }
    benchmark::RegisterBenchmark("save/ean13", Save);
    benchmark::RegisterBenchmark("save_format/bmp", SaveFormat, TSaveFormat::Bmp);
    benchmark::RegisterBenchmark("save_format/png", SaveFormat, TSaveFormat::Png);
    benchmark::RegisterBenchmark("save_format/svg", SaveFormat, TSaveFormat::Svg);
#if TARVIK_BENCH_ZINT
    benchmark::RegisterBenchmark("zint/save_ean13", ZintSave);
#endif
    benchmark::RegisterBenchmark("limit/save_ean13", SaveLimit, false);
    benchmark::RegisterBenchmark("limit/save_ean13_fsync", SaveLimit, true);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
