// The print module, libtarvik-print.so: PDF documents drawn with cairo and jobs sent to CUPS
// queues. The host loads it when a program first prints or lists its printers and talks to it
// only through this header: plain C entry points and one abstract class with inline members, so
// the module depends on no host flavour and links no host library. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik::print {

// A document being written: pages of a fixed size in device pixels, origin at the top-left
// corner, y downwards. Drawing calls report nothing; a fault they meet (out of memory, a cairo
// error) is kept and reported by Finish. Deleting a document that was not finished discards it
// and leaves the target file as it was.
class TDocument {
public:
    TDocument() = default;
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;
    virtual ~TDocument() = default;

    // Fills the rectangle [left, right) x [top, bottom) with an opaque colour.
    virtual void FillRect(int left, int top, int right, int bottom, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) noexcept = 0;
    // Blends `color` through an 8-bit coverage mask (width x height bytes, row-major) whose
    // top-left corner is at (x, y).
    virtual void DrawCoverage(int x, int y, int width, int height, const std::uint8_t* alpha, std::uint8_t red,
                              std::uint8_t green, std::uint8_t blue) noexcept = 0;
    // Draws a picture of width x height 24-bit pixels (bytes blue, green, red; `row0` the top
    // row, `stride` bytes to the next row, negative for bottom-up pictures) scaled to fill the
    // destination rectangle exactly. It lands as one image whose pixels stay hard-edged squares
    // at any zoom (no interpolation), not resampled.
    virtual void DrawImage(int left, int top, int right, int bottom, int width, int height, const std::uint8_t* row0,
                           std::ptrdiff_t stride) noexcept = 0;
    // Ends the current page and starts the next one.
    virtual void NewPage() noexcept = 0;
    // Ends the last page and puts the file in place. False when the document could not be
    // written; Error() then says why and the target file is left as it was.
    virtual bool Finish() noexcept = 0;
    virtual const char* Error() const noexcept = 0;
};

struct TDocumentSetup {
    const char* FileName;  // where Finish puts the PDF (written beside it first, then renamed)
    const char* Title;     // the document's title; may be empty
    int Width, Height;     // the page in device pixels
    int Resolution;        // device pixels per inch
};

}  // namespace tarvik::print

extern "C" {

#define TARVIK_PRINT_OPEN "tarvik_print_open"
#define TARVIK_PRINT_QUEUES "tarvik_print_queues"
#define TARVIK_PRINT_SUBMIT "tarvik_print_submit"

// Starts a PDF document on its first page. Null on failure, with the reason, NUL-terminated, in
// `error` (up to `error_size` bytes). The caller deletes the document.
typedef tarvik::print::TDocument* (*tarvik_print_open_fn)(const tarvik::print::TDocumentSetup* setup, char* error,
                                                           std::size_t error_size);

// Calls `add` once for each print queue that CUPS offers ("name" or "name/instance") and returns
// their number; 0 when there are none or no CUPS server answers, -1 when memory ran out. `add`
// must not throw (the module may run on another copy of the C++ runtime).
typedef int (*tarvik_print_queues_fn)(void (*add)(void* context, const char* name), void* context);

// Sends the PDF file `file_name` to the CUPS queue `queue` as one job titled `title`. Returns the
// job's id (> 0), or 0 with the reason in `error` when the queue does not take the job.
typedef int (*tarvik_print_submit_fn)(const char* queue, const char* file_name, const char* title, char* error,
                                      std::size_t error_size);
}
