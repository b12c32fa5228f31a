// tarvik-clipboard-owner: the program that serves a copied picture. The X11 clipboard module
// starts it for every copy, so that the owner is a small process of its own instead of a copy of
// the program that copied (which may hold much memory, or locks of other threads).
//
//   tarvik-clipboard-owner REPORT_FD DATA_FD BMP_SIZE PNG_SIZE REACHABLE DISPLAY
//
// DATA_FD holds the BMP file and then the PNG file, BMP_SIZE and PNG_SIZE bytes long; the owner
// reports on REPORT_FD as owner.h says. REACHABLE is 1 when a server was seen listening at the
// display's address.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "owner.h"

namespace {

bool ParseNumber(const char* text, unsigned long long limit, unsigned long long& value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && value <= limit;
}

bool ReadAt(int fd, std::vector<std::uint8_t>& out, std::size_t size, off_t offset) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long reportFd = 0, dataFd = 0, bmpSize = 0, pngSize = 0, reachable = 0;
    if (argc != 7 || !ParseNumber(argv[1], 1 << 20, reportFd) || !ParseNumber(argv[2], 1 << 20, dataFd) ||
        !ParseNumber(argv[3], 1ULL << 40, bmpSize) || !ParseNumber(argv[4], 1ULL << 40, pngSize) ||
        !ParseNumber(argv[5], 1, reachable)) {
        const char usage[] = "usage: tarvik-clipboard-owner REPORT_FD DATA_FD BMP_SIZE PNG_SIZE REACHABLE DISPLAY\n"
                             "(started by the clipboard of the Tarvik components, not by hand)\n";
        if (write(2, usage, sizeof usage - 1) < 0)
            return 2;
        return 2;
    }
    const int report = static_cast<int>(reportFd), data = static_cast<int>(dataFd);
    std::vector<std::uint8_t> bmp, png;
    try {
        if (!ReadAt(data, bmp, static_cast<std::size_t>(bmpSize), 0) ||
            !ReadAt(data, png, static_cast<std::size_t>(pngSize), static_cast<off_t>(bmpSize))) {
            x11clip::WriteReport(report, x11clip::ReportError,
                                 std::string("The clipboard owner process could not read the picture: ") +
                                     (errno != 0 ? std::strerror(errno) : "it is shorter than announced"));
            return 1;
        }
    } catch (const std::bad_alloc&) {
        x11clip::WriteReport(report, x11clip::ReportError, "Not enough memory to serve the clipboard");
        return 1;
    }
    close(data);
    x11clip::Offer offer;
    offer.Bmp = std::span<const std::uint8_t>(bmp.data(), bmp.size());
    offer.Png = std::span<const std::uint8_t>(png.data(), png.size());
    x11clip::RunOwner(report, offer, argv[6], reachable != 0);
}
