/*
 * Compresses 24-bit blue-green-red pixel rows into a complete PNG in memory through libpng's
 * simplified API, and throws Failure on unusable input or an encoder error.
 */
#include <png.h>

#include <cstdint>
#include <limits>

#include "owner.h"

namespace x11clip {

std::vector<std::uint8_t> EncodePng(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride) {
    if (width <= 0 || height <= 0 || pixels == nullptr)
        throw Failure("A picture without pixels cannot be encoded as PNG");
    const auto rowBytes = static_cast<std::ptrdiff_t>(width) * 3;
    // Padded rows pass: width 5 needs 15 bytes, so a stride of 16 is accepted. A negative stride
    // fails the first test.
    if (stride < rowBytes || stride > std::numeric_limits<png_int_32>::max())
        throw Failure("The picture's rows are not laid out as 24-bit pixels (stride " + std::to_string(stride) + ")");

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGR;

    // An upper bound, so one write call is enough; that call then sets size to the bytes really
    // written, and the resize below trims the rest.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels, static_cast<png_int_32>(stride), nullptr) == 0) {
        std::string reason = image.message;
        png_image_free(&image);
        throw Failure("Cannot encode the picture as PNG: " + reason);
    }
    out.resize(size);
    return out;
}

}  // namespace x11clip
