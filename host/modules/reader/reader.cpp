// Barcodes read back from pictures with the ZXing-C++ library.
#include "host/modules/reader.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace {

using host::modules::TReadFormat;
using host::modules::TReadPicture;
using host::modules::TReadRequest;
using host::modules::TReadResult;

void CopyError(char* error, std::size_t errorSize, const char* text) noexcept {
    if (error == nullptr || errorSize == 0)
        return;
    std::snprintf(error, errorSize, "%s", text);
}

ZXing::BarcodeFormat FormatOf(TReadFormat format) noexcept {
    switch (format) {
    case TReadFormat::Interleaved2of5: return ZXing::BarcodeFormat::ITF;
    case TReadFormat::Code39: return ZXing::BarcodeFormat::Code39;
    case TReadFormat::Code128: return ZXing::BarcodeFormat::Code128;
    case TReadFormat::EAN13: return ZXing::BarcodeFormat::EAN13;
    case TReadFormat::EAN8: return ZXing::BarcodeFormat::EAN8;
    case TReadFormat::UPCA: return ZXing::BarcodeFormat::UPCA;
    case TReadFormat::UPCE: return ZXing::BarcodeFormat::UPCE;
    case TReadFormat::QRCode: return ZXing::BarcodeFormat::QRCode;
    case TReadFormat::DataMatrix: return ZXing::BarcodeFormat::DataMatrix;
    }
    return ZXing::BarcodeFormat::None;
}

bool TakesAddOn(TReadFormat format) noexcept {
    return format == TReadFormat::EAN13 || format == TReadFormat::EAN8 || format == TReadFormat::UPCA ||
           format == TReadFormat::UPCE;
}

bool IsMatrix(TReadFormat format) noexcept { return format == TReadFormat::QRCode || format == TReadFormat::DataMatrix; }

// The hints of one format: the pictures read back are drawn, not photographed, so the reader
// looks upright and at full size, for that format alone. A matrix symbol drawn in whole pixels a
// module, alone in its quiet zone, is what the pure reader takes at once (`pure`); one stretched
// to a rectangle of another shape needs the detector. A linear symbol is looked for in a few rows
// about the middle of the picture, and in every row (`harder`) when those do not hold it: a large
// caption may leave the bars only their top rows, which a scanner still reads.
ZXing::DecodeHints HintsFor(const TReadRequest& request, bool pure, bool harder) {
    ZXing::DecodeHints hints;
    hints.setFormats(FormatOf(request.Format));
    hints.setTryHarder(harder);
    hints.setTryRotate(false);
    hints.setTryDownscale(false);
    hints.setMaxNumberOfSymbols(1);
    hints.setIsPure(pure);
    hints.setEanAddOnSymbol(request.AddOn && TakesAddOn(request.Format) ? ZXing::EanAddOnSymbol::Read
                                                                        : ZXing::EanAddOnSymbol::Ignore);
    return hints;
}

class TSymbolReader final : public host::modules::ISymbolReader {
public:
    bool Read(const TReadPicture& picture, const TReadRequest& request, TReadResult& result, char* error,
              std::size_t errorSize) const noexcept override {
        result.Found = false;
        result.GS1 = false;
        result.Size = 0;
        result.AddOnSize = 0;
        if (picture.Row0 == nullptr || picture.Width <= 0 || picture.Height <= 0) {
            CopyError(error, errorSize, "A picture without pixels cannot be read");
            return false;
        }
        if ((picture.PixelBytes != 1 && picture.PixelBytes != 3) ||
            picture.Stride < static_cast<std::ptrdiff_t>(picture.Width) * picture.PixelBytes ||
            picture.Stride > std::numeric_limits<int>::max()) {
            char text[160];
            std::snprintf(text, sizeof text, "The picture's rows are not laid out as %d-byte pixels (stride %td)",
                          picture.PixelBytes, picture.Stride);
            CopyError(error, errorSize, text);
            return false;
        }
        if (FormatOf(request.Format) == ZXing::BarcodeFormat::None) {
            CopyError(error, errorSize, "The reader does not know the symbology asked for");
            return false;
        }
        try {
            const ZXing::ImageView view(picture.Row0, picture.Width, picture.Height,
                                        picture.PixelBytes == 1 ? ZXing::ImageFormat::Lum : ZXing::ImageFormat::BGR,
                                        static_cast<int>(picture.Stride), picture.PixelBytes);
            const bool matrix = IsMatrix(request.Format);
            ZXing::Result read = ZXing::ReadBarcode(view, HintsFor(request, matrix, false));
            if (!read.isValid())
                read = ZXing::ReadBarcode(view, HintsFor(request, false, !matrix));
            if (!read.isValid() || read.format() != FormatOf(request.Format))
                return true;
            Fill(read, request, result);
            return true;
        } catch (const std::bad_alloc&) {
            CopyError(error, errorSize, "Cannot read the picture: out of memory");
        } catch (const std::exception& e) {
            char text[300];
            std::snprintf(text, sizeof text, "Cannot read the picture: %s", e.what());
            CopyError(error, errorSize, text);
        } catch (...) {
            CopyError(error, errorSize, "Cannot read the picture");
        }
        return false;
    }

private:
    static void Fill(const ZXing::Result& read, const TReadRequest& request, TReadResult& result) {
        const ZXing::ByteArray& bytes = read.bytes();
        const auto* data = reinterpret_cast<const char*>(bytes.data());
        std::size_t size = bytes.size();
        // An EAN or UPC symbol read with its add-on comes as "NUMBER ADDON".
        if (TakesAddOn(request.Format)) {
            const void* space = size > 0 ? std::memchr(data, ' ', size) : nullptr;
            if (space != nullptr) {
                const auto at = static_cast<std::size_t>(static_cast<const char*>(space) - data);
                const std::size_t addOn = std::min(size - at - 1, TReadResult::MaxAddOn);
                std::memcpy(result.AddOn, data + at + 1, addOn);
                result.AddOnSize = addOn;
                size = at;
            }
        }
        result.Size = size;
        if (size > 0)
            std::memcpy(result.Text, data, std::min(size, TReadResult::MaxText));
        // "]C1" (GS1-128), "]Q3" (GS1 QR Code), "]d2" (GS1 DataMatrix).
        const std::string id = read.symbologyIdentifier();
        result.GS1 = id == "]C1" || id == "]Q3" || id == "]d2";
        result.Found = true;
    }
};

}  // namespace

host::modules::ISymbolReader* tarvik_module_reader(int contract) noexcept {
    static TSymbolReader reader;
    return contract == host::modules::TReaderModule::Contract ? &reader : nullptr;
}
