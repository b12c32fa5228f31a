/*
 * Keeps one status line up to date in place on a terminal. Update stores the count and, when a
 * redraw is due, goes through Draw to Render, which composes the text from the count, the optional
 * total and the time since construction. FShown records whether a bar is on screen, so Print and
 * Finish erase it only then. CountLines supplies the total beforehand, without which Render gives
 * figures but no bar or time left.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

int TerminalColumns() {
    winsize ws{};
    // A width under 20, zero included, is treated as unknown and becomes 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20)
        return ws.ws_col;
    return 80;
}

std::string Duration(double seconds) {
    // Past a few decades an estimate says nothing (and would not fit the integer below).
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 1e9)
        return "?";
    // Rounded before splitting, so 59.6 gives 1:00 and 3725 gives 1:02:05.
    const long long s = std::llround(seconds);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

std::string Rate(double perSecond) {
    char buf[32];
    if (perSecond >= 10000)
        std::snprintf(buf, sizeof buf, "%.0fk/s", perSecond / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.0f/s", perSecond);
    return buf;
}

}  // namespace

// FLastDraw copies FStart, so FStart must stay declared before it.
TProgress::TProgress(std::ostream& err, std::optional<std::uint64_t> total)
    : FErr(err), FEnabled(Draws(err)), FTotal(total), FStart(Clock::now()),
      FLastDraw(FStart) {}

bool TProgress::Draws(const std::ostream& err) { return &err == &std::cerr && ::isatty(STDERR_FILENO) == 1; }

TProgress::~TProgress() { Finish(); }

std::string TProgress::Render(std::uint64_t done, std::optional<std::uint64_t> total, double seconds, int columns) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string figures = std::to_string(done);
    if (total)
        figures += "/" + std::to_string(*total);
    figures += " lines  " + Rate(rate);
    // The subtraction is unsigned and would wrap if done had passed the total.
    if (total && *total >= done)
        figures += "  " + (rate > 0 ? Duration(static_cast<double>(*total - done) / rate) : std::string("?")) + " left";
    if (!total)
        return figures;
    // [#####.....] before the figures, in what the line has room for.
    const int room = columns - 1 - static_cast<int>(figures.size()) - 3;
    // Room excludes the last column, two brackets and a space: 80 columns with 30 characters of
    // figures leave 46, capped to 40. It can be negative.
    if (room < 10)
        return figures;
    const int width = room > 40 ? 40 : room;
    // Clamped to 1 so that width - full cannot go negative and become a huge string length; a
    // total of 0 counts as complete.
    const double part = *total == 0 ? 1.0 : static_cast<double>(done > *total ? *total : done) / static_cast<double>(*total);
    const int full = static_cast<int>(part * width);
    return "[" + std::string(static_cast<std::size_t>(full), '#') + std::string(static_cast<std::size_t>(width - full), '.') +
           "] " + figures;
}

void TProgress::Draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - FStart).count();
    // The escape erases what a longer previous text left behind.
    FErr << '\r' << Render(FDone, FTotal, seconds, TerminalColumns()) << "\x1b[K" << std::flush;
    FShown = true;
}

void TProgress::Clear() {
    if (FShown) {
        FErr << "\r\x1b[K";
        FShown = false;
    }
}

void TProgress::Update(std::uint64_t done) {
    FDone = done;
    if (!FEnabled)
        return;
    const auto now = Clock::now();
    // After Print has cleared the bar, the next update redraws without waiting out the 100 ms.
    if (FShown && now - FLastDraw < std::chrono::milliseconds(100))
        return;
    FLastDraw = now;
    Draw();
}

void TProgress::Print(std::string_view text) {
    Clear();
    FErr << text;
    if (FEnabled)
        FErr << std::flush;
}

void TProgress::Finish() {
    if (!FEnabled)
        return;
    // Clear resets FShown, so the destructor's second call erases nothing more.
    Clear();
    FErr << std::flush;
}

std::optional<std::uint64_t> CountLines(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    char buf[1 << 16];
    std::uint64_t lines = 0;
    off_t at = 0;
    bool endsWithNewline = true;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        // After a newline in the last byte the remaining length is 0 and memchr ends the loop.
        for (const char* p = buf; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(buf + n - p)))); ++p)
            ++lines;
        endsWithNewline = buf[n - 1] == '\n';
        at += n;
    }
    // An unterminated last line counts too: "a\nb" gives 2, an empty file 0.
    return lines + (endsWithNewline ? 0 : 1);
}

}  // namespace cli
