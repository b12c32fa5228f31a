// The linear encoders of the current build on any content. The first byte chooses the encoder
// (modulo their number), the rest is the content. Each either refuses the content, with a reason
// and the modules it was given left as they were, or encodes it so that ZXing reads it back:
//   - Code 128: every non-empty content, read back byte for byte;
//   - GS1-128: an element string ParseGS1 takes, read back as its data with the GS1 identifier;
//     what it takes has only the characters its AIs allow, and its caption parses to the same data;
//   - UPC-A, UPC-E, ITF-14: read back as the full number; the add-ons have their fixed widths.
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Code128.h"
#include "GS1.h"
#include "ITF14.h"
#include "UPC.h"
#include "fuzz_input.h"

using namespace barcode;

namespace {

constexpr const char* FuzzerName = "fuzz_linear";
const String Kept = "kept";

// What ZXing reads from a picture of the modules with a quiet zone; its symbology identifier
// in front ("]C1...").
std::string Read(const String& modules, ZXing::BarcodeFormat format) {
    constexpr int quiet = 12, scale = 2, height = 16;
    const int width = (static_cast<int>(modules.size()) + 2 * quiet) * scale;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 255);
    for (std::size_t m = 0; m < modules.size(); ++m)
        if (modules[m] == 'B')
            std::fill_n(row.begin() + static_cast<std::ptrdiff_t>((quiet + m) * scale), scale, 0);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        pixels.insert(pixels.end(), row.begin(), row.end());
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryRotate(false);
    const ZXing::Result r =
        ZXing::ReadBarcode(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints);
    return r.symbologyIdentifier() + std::string(r.bytes().begin(), r.bytes().end());
}

// A refusal has its reason and leaves the modules (or the number) as they were.
void CheckRefusal(const TEncodeReport& r, const String& kept, const std::string& content) {
    FUZZ_CHECK(!r.Refusal.empty(), content);
    FUZZ_CHECK(kept == Kept, r.Refusal);
}

// An encoder of a number with a check digit, and its reader's symbology identifier.
void CheckNumbered(TEncodeReport (*encode)(std::string_view, String&),
                   TEncodeReport (*number)(std::string_view, String&), ZXing::BarcodeFormat format,
                   const char* identifier, std::size_t width, const std::string& content) {
    String modules = Kept, full = Kept;
    const TEncodeReport r = encode(content, modules);
    const TEncodeReport n = number(content, full);
    FUZZ_CHECK(r.Refusal == n.Refusal, r.Refusal + " / " + n.Refusal);
    if (r.Refused()) {
        CheckRefusal(r, modules, content);
        CheckRefusal(n, full, content);
        return;
    }
    FUZZ_CHECK(width == 0 || modules.size() == width, content);
    FUZZ_CHECK(Read(modules, format) == identifier + full, content + " as " + full);
}

void CheckGS1(const std::string& content) {
    const TGS1Parse p = ParseGS1(content);
    String modules = Kept;
    const TEncodeReport r = EncodeGS1128(content, modules);
    FUZZ_CHECK(r.Refusal == p.Refusal, r.Refusal + " / " + p.Refusal);
    if (!p.Ok()) {
        CheckRefusal(r, modules, content);
        FUZZ_CHECK(p.Value.Elements.empty() && p.Value.Data.empty() && p.Value.Caption.empty(), content);
        return;
    }
    FUZZ_CHECK(!p.Value.Elements.empty(), content);
    bool parentheses = false;
    for (const TGS1Element& e : p.Value.Elements) {
        FUZZ_CHECK(FindAI(e.AI) != nullptr, e.AI);
        parentheses = parentheses || e.Data.find_first_of("()") != String::npos;
    }
    // GS1 character sets 82 and 39 (AI 8010), and the GS of the separators.
    const std::string_view allowed =
        "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz#\x1D";
    for (char c : p.Value.Data)
        FUZZ_CHECK(allowed.find(c) != std::string_view::npos, p.Value.Data);
    // The caption is the element string in parentheses: parsed again (in brackets where the data
    // holds parentheses), it gives the same data.
    String again = p.Value.Caption;
    if (parentheses) {
        std::size_t pos = 0;
        for (const TGS1Element& e : p.Value.Elements) {
            again.replace(pos, e.AI.size() + 2, "[" + e.AI + "]");
            pos += e.AI.size() + 2 + e.Data.size();
        }
    }
    const TGS1Parse q = ParseGS1(again);
    FUZZ_CHECK(q.Ok() && q.Value.Data == p.Value.Data, again + ": " + q.Refusal);
    FUZZ_CHECK(Read(modules, ZXing::BarcodeFormat::Code128) == "]C1" + p.Value.Data, content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::TInput in(data, size);
    const int which = in.Byte() % 6;
    const std::string content = in.Bytes(size);
    switch (which) {
    case 0: {
        String modules = Kept;
        const TEncodeReport r = EncodeCode128(content, modules);
        if (content.empty()) {
            CheckRefusal(r, modules, content);
            break;
        }
        FUZZ_CHECK(!r.Refused() && (modules.size() - Code128StopWidth) % Code128CharacterWidth == 0, r.Refusal);
        FUZZ_CHECK(Read(modules, ZXing::BarcodeFormat::Code128) == "]C0" + content, content);
        break;
    }
    case 1:
        CheckGS1(content);
        break;
    case 2:
        CheckNumbered(EncodeUPCA, UPCANumber, ZXing::BarcodeFormat::UPCA, "]E0", UPCAWidth, content);
        break;
    case 3:
        CheckNumbered(EncodeUPCE, UPCENumber, ZXing::BarcodeFormat::UPCE, "]E0", UPCEWidth, content);
        break;
    case 4:
        CheckNumbered(EncodeITF14, ITF14Number, ZXing::BarcodeFormat::ITF, "]I1", 0, content);
        break;
    default: {
        String modules = Kept;
        const TEncodeReport r = EncodeAddOn(content, modules);
        if (r.Refused())
            CheckRefusal(r, modules, content);
        else
            FUZZ_CHECK(modules.size() == static_cast<std::size_t>(AddOnWidth(static_cast<int>(content.size()))),
                       content);
        break;
    }
    }
    return 0;
}
