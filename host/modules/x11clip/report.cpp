// The owner's reports to the module that started it (owner.h).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "owner.h"

namespace x11clip {

void WriteReport(int fd, ReportKind kind, const void* data, std::size_t size) noexcept {
    // One write per record keeps records whole; PIPE_BUF is at least 512 bytes.
    unsigned char record[512];
    size = std::min(size, sizeof record - 5);
    const auto length = static_cast<std::uint32_t>(size);
    record[0] = static_cast<unsigned char>(kind);
    std::memcpy(record + 1, &length, 4);
    if (size > 0)
        std::memcpy(record + 5, data, size);
    ssize_t written;
    do {
        written = write(fd, record, size + 5);
    } while (written < 0 && errno == EINTR);
}

void WriteReport(int fd, ReportKind kind, const std::string& text) noexcept {
    WriteReport(fd, kind, text.data(), text.size());
}

}  // namespace x11clip
