// The printer: print jobs (BeginDoc ... EndDoc) drawn through a canvas onto pages of device
// pixels. The built-in PDF printer writes the job to a file; a CUPS queue receives the same PDF.
// Printer() is a lazily made singleton that a test may replace.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/graphics.h"

namespace host::modules {
class IPrintDocument;
}

namespace host {

enum TPrinterOrientation : std::uint8_t { poPortrait, poLandscape };

class TPrinter;

// The device context of a printer's page: the page size in pixels and millimetres at the
// printer's resolution, the printable area the whole page, the origin at its top-left corner.
// Drawing reaches the page of the open job; outside a job it raises EPrinter.
class TARVIK_API TPrinterDC : public TDeviceContext {
public:
    explicit TPrinterDC(TPrinter& printer) : FPrinter(printer) {}
    int GetDeviceCaps(int index) const override;
    void FillRect(const TRect& r, TColor color) override;
    void DrawCoverage(int x, int y, const TCoverage& mask, TColor color) override;
    void StretchImage(const TRect& dst, const TImageView& src) override;
    TRect ClipRect() const override;

private:
    modules::IPrintDocument& Page() const;
    TPrinter& FPrinter;
};

class TARVIK_API TPrinter {
public:
    // Device pixels per inch of every page.
    static constexpr int Resolution = 600;
    // The name of the built-in printer, always the first in Printers().
    static constexpr const char* PdfPrinterName = "PDF";

    TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;
    // A job still open is aborted.
    virtual ~TPrinter();

    // ---- Choosing the printer ----
    // The built-in PDF printer, then the CUPS queues of this machine (read once, on first use).
    const std::vector<String>& Printers();
    // Reads the list of queues again; the choice falls back to the PDF printer when the queue
    // it named is gone.
    void Refresh();
    // 0 (the PDF printer) unless chosen otherwise.
    int PrinterIndex() const { return FPrinterIndex; }
    // EPrinter for an index outside Printers() and while a job is open.
    void SetPrinterIndex(int index);
    // Chooses the printer of that name (the first, when two share it); EPrinter naming the
    // printers there are when there is none of that name.
    void SetPrinterName(const String& name);
    String PrinterName();
    // The resolution of the printer chosen, in dots an inch: a queue's own as CUPS tells it (its
    // default resolution), Resolution for the PDF printer and for a queue that tells none.
    int DeviceResolution();

    // ---- The job ----
    // The job's name, shown in the print queue and stored as the PDF document's title.
    const String& Title() const { return FTitle; }
    void SetTitle(const String& title);
    // The file the PDF printer writes the job to (replaced as a whole at EndDoc).
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& fileName);

    // ---- The page ----
    // The paper in millimetres, upright (A4, 210 x 297, unless set). EPrinter for sizes that are
    // not positive or beyond 10 m, and while a job is open.
    void SetPaperSize(long double widthMM, long double heightMM);
    // A4, A3, A5, B5, Letter or Legal (case-insensitive); EPrinter for another name.
    void SetPaperName(const String& name);
    long double PaperWidthMM() const { return FPaperWidthMM; }
    long double PaperHeightMM() const { return FPaperHeightMM; }
    TPrinterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation o);
    // The page in device pixels at Resolution, turned by the orientation: the paper's size in
    // inches times Resolution, rounded (A4: 4961 x 7016).
    int PageWidth() const;
    int PageHeight() const;

    // ---- Printing ----
    // Opens a job on its first page; EPrinter "Printing in progress" when one is open.
    void BeginDoc();
    // Ends the page and starts another; EPrinter "Printer is not printing" outside a job.
    void NewPage();
    // Ends the job and delivers it: the PDF printer's file is in place, a queue has the job.
    // The job is over even when delivering fails (EPrinter with the reason).
    void EndDoc();
    // Drops the job; nothing is delivered and the PDF printer's file stays as it was.
    void Abort();
    bool Printing() const { return FPrinting; }
    bool Aborted() const { return FAborted; }
    // The page being drawn, from 1.
    int PageNumber() const { return FPageNumber; }

    // The canvas of the page: draws on Handle(); its fonts are sized at Resolution.
    TCanvas& Canvas();

    // ---- Drawing in exact page coordinates ----
    // Device pixels at Resolution as doubles, origin at the page's top-left corner, y downwards,
    // drawn where given (not rounded to whole pixels), on the page of the open job: EPrinter
    // "Printer is not printing" outside one.
    // Fills [left, right) x [top, bottom) in `color`.
    void FillArea(double left, double top, double right, double bottom, TColor color);
    // Draws `text` (the host's 8-bit text, read as Windows-1252 as its faces read it) in `font`
    // where a picture drawn in that font and scaled by `scaleX` x `scaleY` device pixels a pixel
    // has it: the text cell's top-left corner at (x, y), as wide as the font's face measures it
    // times `scaleX`, its baseline at the face's ascent times `scaleY`. In the PDF it is text (its
    // glyphs selectable, the font embedded) in the installed family of the font's name; the
    // built-in face's name stands for the system's sans-serif family. A name that no installed
    // family has is drawn as the host draws it in a picture, in the built-in face: its pixels as
    // filled rectangles. Underline and strike-out are the face's lines, as rectangles over real
    // text. Only the glyphs are drawn: the cell's background is the caller's.
    void DrawText(double x, double y, std::string_view text, const TFont& font, double scaleX, double scaleY,
                  TColor color);
    // The printer's device context; it answers GetDeviceCaps at any time.
    HDC Handle() { return GetHandle(); }

protected:
    // What a backend provides. The public operations check the state and then call these.
    virtual HDC GetHandle();
    virtual void DoBeginDoc();
    virtual void DoNewPage();
    virtual void DoEndDoc();
    virtual void DoAbort();
    // The CUPS queues, in the order they are offered.
    virtual std::vector<String> DoListQueues();
    // The default resolution of a CUPS queue in dots an inch; 0 when it tells none.
    virtual int DoQueueResolution(const String& queue);

private:
    friend class TPrinterDC;
    void RequireIdle() const;
    void RequirePrinting() const;
    bool PdfPrinterChosen();
    void ReleaseDocument() noexcept;

    std::vector<String> FPrinters;
    bool FPrintersRead = false;
    int FPrinterIndex = 0;
    String FTitle, FFileName;
    long double FPaperWidthMM = 210, FPaperHeightMM = 297;
    TPrinterOrientation FOrientation = poPortrait;
    bool FPrinting = false, FAborted = false;
    int FPageNumber = 0;
    std::unique_ptr<TCanvas> FCanvas;
    TPrinterDC FDC{*this};
    // The job of the built-in backend: the document and, for a queue, the file that carries it.
    // The PDF goes through the host's file writer: a file printed to is replaced as every saved
    // file is (its link, mode and owner kept; a device, FIFO or folder refused), once the
    // document is complete.
    std::unique_ptr<modules::IPrintDocument> FDocument;
    std::unique_ptr<TReplacingFile> FOutput;
    String FJobQueue, FJobFile;
};

// The printer in use: the built-in one unless a test has installed another.
TARVIK_API TPrinter* Printer();
// Installs another printer (a test's) and returns the one it replaces; the host keeps no
// ownership of the replacement. Null restores the built-in printer.
TARVIK_API TPrinter* SetPrinter(TPrinter* replacement);

}  // namespace host
