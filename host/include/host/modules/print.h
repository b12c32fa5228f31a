// The print module, libtarvik-print.so: PDF documents drawn with cairo and jobs sent to CUPS
// queues. The host loads it when a program first prints or lists its printers. The conventions
// of every module contract are those of png.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::modules {

// A document being written: pages of a fixed size in device pixels, origin at the top-left
// corner, y downwards. Drawing calls report nothing; a fault they meet (out of memory, a cairo
// error) is kept and reported by Finish. Deleting a document that was not finished discards it
// and leaves the target file as it was.
class IPrintDocument {
public:
    IPrintDocument() = default;
    IPrintDocument(const IPrintDocument&) = delete;
    IPrintDocument& operator=(const IPrintDocument&) = delete;
    virtual ~IPrintDocument() = default;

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
    // Ends the last page and hands the rest of the document to the output. False when the
    // document could not be drawn or written; Error() then says why (the host then leaves the
    // target file as it was).
    virtual bool Finish() noexcept = 0;
    virtual const char* Error() const noexcept = 0;

    // ---- Exact page coordinates ----
    // The calls below take device pixels as doubles (origin and direction as above) and draw
    // at them unrounded: 600 device pixels an inch on the host's pages, 72 / Resolution points
    // each in the PDF.

    // Fills the rectangle [left, right) x [top, bottom) with an opaque colour, its edges exactly
    // where given.
    virtual void FillArea(double left, double top, double right, double bottom, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) noexcept = 0;
    // Draws `text` (`length` bytes of UTF-8) as text of the PDF, its glyphs selectable and its
    // font embedded: in the installed family that fontconfig names `family` (compared without
    // regard to case; an empty name is fontconfig's own sans-serif face), bold and italic after
    // `style` (the Font* bits of fonts.h; underline and strike-out are left to the caller), with
    // an em of `size` device pixels, the left end of its baseline at (x, baseline). A `width`
    // above 0 stretches or narrows the text horizontally so that its advances span exactly
    // `width` device pixels. Returns false and draws nothing when no installed family has that
    // name (or the text is not UTF-8); a fault is kept for Finish as for the other calls.
    virtual bool DrawText(double x, double baseline, const char* text, std::size_t length, const char* family,
                          unsigned style, double size, double width, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) noexcept = 0;
};

struct TPrintSetup {
    const char* FileName;  // the file the PDF goes to, for messages: the host writes and places it
    const char* Title;     // the document's title; may be empty
    int Width, Height;     // the page in device pixels
    int Resolution;        // device pixels per inch
    // Where the document's bytes go, in order: the host's file writer. `Write` returns false with
    // the reason in `error` when the bytes could not be written; the document then fails.
    void* Output;
    bool (*Write)(void* output, const void* data, std::size_t size, char* error, std::size_t errorSize) noexcept;
};

class IPrintService {
public:
    // Starts a PDF document on its first page; null with the reason in `error` on failure. The
    // caller deletes the document.
    virtual IPrintDocument* OpenDocument(const TPrintSetup& setup, char* error, std::size_t errorSize) noexcept = 0;
    // Calls `add` once for each print queue that CUPS offers ("name" or "name/instance") and
    // returns their number; 0 when there are none or no CUPS server answers, -1 when memory ran
    // out. `add` must not throw.
    virtual int Queues(void (*add)(void* context, const char* name) noexcept, void* context) noexcept = 0;
    // Sends the PDF file `fileName` to the CUPS queue `queue` as one job titled `title`. Returns
    // the job's id (> 0), or 0 with the reason in `error` when the queue does not take the job.
    virtual int Submit(const char* queue, const char* fileName, const char* title, char* error,
                       std::size_t errorSize) noexcept = 0;
    // The default resolution of the CUPS queue `queue` in dots an inch (across, where the two
    // differ): its printer-resolution-default, else its PPD's DefaultResolution; 0 when neither
    // tells one or no CUPS server answers.
    virtual int Resolution(const char* queue) noexcept = 0;

protected:
    ~IPrintService() = default;
};

struct TPrintModule {
    using TService = IPrintService;
    static constexpr const char* Library = "tarvik-print";
    static constexpr const char* Factory = "tarvik_module_print";
    // 2: the host writes the file (TPrintSetup::Write); 3: IPrintService::Resolution; 4: drawing
    // in exact page coordinates (IPrintDocument::FillArea, DrawText).
    static constexpr int Contract = 4;
};

}  // namespace host::modules

extern "C" __attribute__((visibility("default"))) host::modules::IPrintService* tarvik_module_print(
    int contract) noexcept;
