// Inside the X11 clipboard module: what the calling process hands to the owner process and the
// report the owner sends back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace x11clip {

// A failure with the sentence that tells the user why.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the owner offers: the BMP file as the caller gave it, and the same picture as PNG
// (empty when the picture has no pixels).
struct Offer {
    std::span<const std::uint8_t> Bmp;
    std::span<const std::uint8_t> Png;
};

// The owner reports over a pipe, one record per write (each shorter than PIPE_BUF, so records
// never interleave): a kind byte, a 4-byte length and that many bytes.
enum ReportKind : char {
    ReportOwnerPid = 'P',  // sent by the intermediate process: the owner's process id
    ReportOwned = 'K',     // the owner holds the selection
    ReportError = 'E',     // the text says why the owner gave up; it has ended
};
void WriteReport(int fd, ReportKind kind, const void* data, std::size_t size) noexcept;
void WriteReport(int fd, ReportKind kind, const std::string& text) noexcept;

// Runs in the owner process: detaches from what it inherited, connects to the display, takes
// the CLIPBOARD selection, reports on `reportFd` and serves the selection until it is lost.
// `reachable` tells that a server was seen listening at the display's address.
[[noreturn]] void RunOwner(int reportFd, const Offer& offer, const std::string& displayName, bool reachable) noexcept;

}  // namespace x11clip
