#include "host/picture.h"

#include "host/modules.h"
#include "host/modules/png.h"

namespace host {

std::vector<std::uint8_t> EncodePNG(const TBitmap& picture) {
    const TImageView view = picture.View();
    const modules::TPixels pixels{view.Row0, view.Width, view.Height, view.Stride};
    modules::IPngCodec* codec = nullptr;
    try {
        codec = &ModuleService<modules::TPngModule>();
    } catch (const Exception& e) {
        throw Exception("Pictures cannot be written as PNG: " + e.Message());
    }
    char error[512] = "";
    const std::size_t limit = codec->EncodedSizeLimit(pixels, error, sizeof error);
    if (limit == 0)
        throw Exception(error[0] != '\0' ? String(error) : String("The picture cannot be encoded as PNG"));
    std::vector<std::uint8_t> png(limit);
    std::size_t size = 0;
    if (!codec->Encode(pixels, png.data(), png.size(), size, error, sizeof error))
        throw Exception(error[0] != '\0' ? String(error) : String("The picture cannot be encoded as PNG"));
    png.resize(size);
    return png;
}

}  // namespace host
