// The progress of a batch on standard error: a bar with the count, the rate and the time left,
// drawn only when standard error is a terminal. Nothing is written otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace cli {

class TProgress {
public:
    // `err` is drawn on when it is the program's standard error and that is a terminal;
    // `total`, when known, is the number of lines the batch has (empty ones included).
    TProgress(std::ostream& err, std::optional<std::uint64_t> total);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // Whether a bar would be drawn on `err`.
    static bool Draws(const std::ostream& err);
    bool Enabled() const { return FEnabled; }
    // `done` lines of the batch are through; the bar is drawn again at most ten times a second.
    void Update(std::uint64_t done);
    // Writes a line of text (a report) above the bar: the bar is cleared first and drawn again
    // at the next update.
    void Print(std::string_view text);
    // Clears the bar for good.
    void Finish();

    // The text of the bar for these figures, as drawn (without the carriage return): exposed
    // for the tests of its layout.
    static std::string Render(std::uint64_t done, std::optional<std::uint64_t> total, double seconds, int columns);

private:
    void Draw();
    void Clear();

    std::ostream& FErr;
    bool FEnabled;
    bool FShown = false;
    std::optional<std::uint64_t> FTotal;
    std::uint64_t FDone = 0;
    std::chrono::steady_clock::time_point FStart, FLastDraw;
};

// The number of line ends in the regular file open as `fd`, read from the start without moving
// its offset; nothing when it is not a regular file or cannot be read.
std::optional<std::uint64_t> CountLines(int fd);

}  // namespace cli
