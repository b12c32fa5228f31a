/*
 * Prints to a PDF file or to a system print queue through the print module. BeginDoc opens one
 * document, and both the canvas, by way of the device context, and the direct FillArea and
 * DrawText calls draw into it. The public calls check the state and keep the page number, while
 * the Do methods do the work, so a derived printer can put its own in their place. EndDoc finishes
 * the document and commits its file, then submits that file if a queue was chosen. Printer, paper,
 * orientation, title and file name can change only between jobs.
 */
#include "host/printers.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "host/gdi.h"
#include "host/modules.h"
#include "host/modules/fonts.h"
#include "host/modules/print.h"
#include "host/text.h"

namespace host {

namespace {

constexpr long double MillimetresPerInch = 25.4L;
constexpr long double LargestPaperMM = 10000;

// A module that cannot be loaded is reported as EPrinter, so callers have one type to catch for
// printing failures, with the loader's reason kept in the text.
modules::IPrintService& PrintService() {
    try {
        return ModuleService<modules::TPrintModule>();
    } catch (const Exception& e) {
        throw EPrinter("Printing is not available: " + e.Message());
    }
}

// Rounds to the nearest pixel. If Resolution were 600, the 210 mm of an A4 page would be 210 /
// 25.4 * 600 = 4960.6, so 4961 pixels.
int MillimetresToPixels(long double mm) { return Round(mm / MillimetresPerInch * TPrinter::Resolution); }
int PixelsToMillimetres(int pixels) {
    return Round(static_cast<long double>(pixels) * MillimetresPerInch / TPrinter::Resolution);
}

struct TPaper {
    const char* Name;
    long double Width, Height;  // millimetres, upright
};
constexpr TPaper Papers[] = {
    {"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"B5", 176, 250}, {"Letter", 215.9L, 279.4L},
    {"Legal", 215.9L, 355.6L},
};


// The canvas of a printer: its device context is the printer's, asked for at each use so that a
// printer that provides its own (a test's) is drawn on.
class TPrinterCanvas : public TCanvas {
public:
    // The font takes the printer's resolution at once, so that a size in points is turned into
    // printer pixels and not into the far fewer pixels of a screen.
    explicit TPrinterCanvas(TPrinter& printer) : FPrinter(printer) { Font().SetPixelsPerInch(TPrinter::Resolution); }

protected:
    void RequireHandle() override { SetHandle(FPrinter.Handle()); }

private:
    TPrinter& FPrinter;
};

// A fresh file for the PDF of a job that goes to a queue.
String JobFile() {
    const char* dir = std::getenv("TMPDIR");
    String path = String(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tarvik-job-XXXXXX.pdf";
    // The X's are replaced in place, and 4 is the length of ".pdf", which stays at the end. The
    // call creates the file, so the name is already taken when the descriptor is closed.
    int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
        throw EPrinter("Cannot create a file for the print job in '" + path.substr(0, path.rfind('/')) +
                       "': " + std::strerror(errno));
    ::close(fd);
    return path;
}

// The document's bytes into the file writer; its error becomes the document's.
bool WriteOutput(void* output, const void* data, std::size_t size, char* error, std::size_t errorSize) noexcept {
    // The print module calls this, and being noexcept it must let no exception out: a failed write
    // becomes false and a text.
    try {
        static_cast<TReplacingFile*>(output)->Write(data, size);
        return true;
    } catch (const std::exception& e) {
        if (errorSize > 0) {
            // Cut to fit with its terminator: a buffer of 8 bytes takes at most 7 of the message.
            const std::size_t n = std::min(std::strlen(e.what()), errorSize - 1);
            std::memcpy(error, e.what(), n);
            error[n] = '\0';
        }
        return false;
    }
}

}  // namespace

// ---- TPrinterDC ------------------------------------------------------------------------------
int TPrinterDC::GetDeviceCaps(int index) const {
    const int width = FPrinter.PageWidth(), height = FPrinter.PageHeight();
    switch (index) {
    case HORZRES:
    case PHYSICALWIDTH:  // the printable area is the whole page
        return width;
    case VERTRES:
    case PHYSICALHEIGHT:
        return height;
    // Worked back from the rounded pixel width, so it can differ slightly from the paper size that
    // was set.
    case HORZSIZE: return PixelsToMillimetres(width);
    case VERTSIZE: return PixelsToMillimetres(height);
    case LOGPIXELSX:
    case LOGPIXELSY: return TPrinter::Resolution;
    default: return 0;  // PHYSICALOFFSETX and Y among them: the page starts at its corner
    }
}

TRect TPrinterDC::ClipRect() const { return Rect(0, 0, FPrinter.PageWidth(), FPrinter.PageHeight()); }

modules::IPrintDocument& TPrinterDC::Page() const {
    // Both are tested because a derived printer may be printing without the built-in document, and
    // there is then no page to draw on here.
    if (!FPrinter.FPrinting || !FPrinter.FDocument)
        throw EPrinter("Printer is not printing");
    return *FPrinter.FDocument;
}

namespace {

struct TRGB {
    std::uint8_t R, G, B;
};
TRGB RGBOf(TColor color) {
    TColor c = ColorToRGB(color);
    // Red is in the lowest byte: 0x00FF8000 gives R 0x00, G 0x80 and B 0xFF.
    return {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
            static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}

}  // namespace

void TPrinterDC::FillRect(const TRect& r, TColor color) {
    auto& page = Page();
    TRGB c = RGBOf(color);
    page.FillRect(r.Left, r.Top, r.Right, r.Bottom, c.R, c.G, c.B);
}

void TPrinterDC::DrawCoverage(int x, int y, const TCoverage& mask, TColor color) {
    auto& page = Page();
    // The document is given only a pointer and the sizes, so a mask with fewer bytes than Width *
    // Height draws nothing and is not read past its end. The product is taken in size_t, where two
    // large int sizes do not overflow.
    if (mask.Width <= 0 || mask.Height <= 0 ||
        mask.Alpha.size() < static_cast<std::size_t>(mask.Width) * static_cast<std::size_t>(mask.Height))
        return;
    TRGB c = RGBOf(color);
    page.DrawCoverage(x, y, mask.Width, mask.Height, mask.Alpha.data(), c.R, c.G, c.B);
}

void TPrinterDC::StretchImage(const TRect& dst, const TImageView& src) {
    auto& page = Page();
    page.DrawImage(dst.Left, dst.Top, dst.Right, dst.Bottom, src.Width, src.Height, src.Row0, src.Stride);
}

// ---- TPrinter --------------------------------------------------------------------------------
TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
    // A derived printer has gone by now: only the built-in job can be dropped here.
    ReleaseDocument();
}

// The document goes first because it writes through FOutput, which has to outlive it. Each step
// accepts that there is nothing to drop, so this also serves a job that was only partly opened or
// has already ended.
void TPrinter::ReleaseDocument() noexcept {
    FDocument.reset();
    FOutput.reset();  // discards what was written: the target stays as it was
    if (!FJobFile.empty()) {
        ::unlink(FJobFile.c_str());
        FJobFile.clear();
    }
    FJobQueue.clear();
}

void TPrinter::RequireIdle() const {
    if (FPrinting)
        throw EPrinter("Printing in progress");
}

void TPrinter::RequirePrinting() const {
    if (!FPrinting)
        throw EPrinter("Printer is not printing");
}

bool TPrinter::PdfPrinterChosen() { return FPrinterIndex == 0; }

// Index 0 is the PDF printer and the queues follow from 1. The list is built aside and stored
// whole: if asking for the queues throws, the old list stays and the next call asks again.
const std::vector<String>& TPrinter::Printers() {
    if (!FPrintersRead) {
        std::vector<String> list{PdfPrinterName};
        for (String& q : DoListQueues())
            list.push_back(std::move(q));
        FPrinters = std::move(list);
        FPrintersRead = true;
    }
    return FPrinters;
}

void TPrinter::Refresh() {
    RequireIdle();
    // Taken before the list is read anew, because the same queue may come back at another index.
    // If it is gone, the choice falls back to the PDF printer.
    String chosen = PrinterName();
    FPrintersRead = false;
    const auto& list = Printers();
    FPrinterIndex = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i] == chosen) {
            FPrinterIndex = static_cast<int>(i);
            break;
        }
}

void TPrinter::SetPrinterIndex(int index) {
    RequireIdle();
    // Index 0 passes without reading the list, so the PDF printer can be chosen even when the
    // queues cannot be listed. Negative values are caught before the cast, which would make them
    // huge.
    if (index != 0 && (index < 0 || static_cast<std::size_t>(index) >= Printers().size()))
        throw EPrinter("Printer selected is not valid");
    FPrinterIndex = index;
}

void TPrinter::SetPrinterName(const String& name) {
    RequireIdle();
    if (name == PdfPrinterName) {
        FPrinterIndex = 0;
        return;
    }
    // The search starts at 1 since the PDF printer's name was dealt with above; a queue of that
    // same name can be chosen only by its index.
    const auto& list = Printers();
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i] == name) {
            FPrinterIndex = static_cast<int>(i);
            return;
        }
    String known;
    for (const String& p : list)
        known += (known.empty() ? "" : ", ") + p;
    throw EPrinter("There is no printer named '" + name + "' (printers: " + known + ")");
}

String TPrinter::PrinterName() {
    if (FPrinterIndex == 0)
        return PdfPrinterName;
    return Printers().at(static_cast<std::size_t>(FPrinterIndex));
}

void TPrinter::SetTitle(const String& title) {
    RequireIdle();
    FTitle = title;
}

void TPrinter::SetFileName(const String& fileName) {
    RequireIdle();
    FFileName = fileName;
}

void TPrinter::SetPaperSize(long double widthMM, long double heightMM) {
    RequireIdle();
    // Written as a negation so that NaN, for which each comparison is false, is refused along with
    // zero, negative and oversized values.
    if (!(widthMM > 0 && heightMM > 0 && widthMM <= LargestPaperMM && heightMM <= LargestPaperMM))
        throw EPrinter(Format("A paper of %.1Lf x %.1Lf mm cannot be printed on", widthMM, heightMM));
    // A positive size can still round to no pixels: at 600 to the inch, 0.01 mm is 0.24 of a
    // pixel. The sizes are stored only after both checks, so a refused paper leaves the old one.
    if (MillimetresToPixels(widthMM) < 1 || MillimetresToPixels(heightMM) < 1)
        throw EPrinter(Format("A paper of %.3Lf x %.3Lf mm is smaller than a device pixel", widthMM, heightMM));
    FPaperWidthMM = widthMM;
    FPaperHeightMM = heightMM;
}

void TPrinter::SetPaperName(const String& name) {
    for (const TPaper& p : Papers)
        if (SameText(name, p.Name)) {
            SetPaperSize(p.Width, p.Height);
            return;
        }
    // The names in this text are written out by hand and have to be kept in step with Papers.
    throw EPrinter("Unknown paper '" + name + "' (papers: A3, A4, A5, B5, Letter, Legal)");
}

void TPrinter::SetOrientation(TPrinterOrientation o) {
    RequireIdle();
    // Anything but landscape is stored as portrait, so the field holds one of these two.
    FOrientation = o == poLandscape ? poLandscape : poPortrait;
}

int TPrinter::PageWidth() const {
    // The stored size stays as it was set and the sides are swapped on reading, so paper and
    // orientation can be set in either order. A4 in landscape takes its width from the 297 mm
    // side.
    return MillimetresToPixels(FOrientation == poLandscape ? FPaperHeightMM : FPaperWidthMM);
}

int TPrinter::PageHeight() const {
    return MillimetresToPixels(FOrientation == poLandscape ? FPaperWidthMM : FPaperHeightMM);
}

void TPrinter::BeginDoc() {
    RequireIdle();
    // The state changes only after the hook returns: if it throws, the printer is still idle and
    // BeginDoc can be called again. The first page is counted here and needs no NewPage.
    DoBeginDoc();
    FPrinting = true;
    FAborted = false;
    FPageNumber = 1;
}

void TPrinter::NewPage() {
    RequirePrinting();
    DoNewPage();
    ++FPageNumber;
}

namespace {

// Ends the job when it leaves scope, whether the backend's hook returned or raised.
struct TJobEnd {
    bool& Printing;
    int& PageNumber;
    ~TJobEnd() {
        Printing = false;
        PageNumber = 0;
    }
};

}  // namespace

void TPrinter::EndDoc() {
    RequirePrinting();
    // The hook still runs with FPrinting true; the flag and the page number are reset when this
    // goes out of scope.
    TJobEnd end{FPrinting, FPageNumber};
    DoEndDoc();
}

void TPrinter::Abort() {
    RequirePrinting();
    TJobEnd end{FPrinting, FPageNumber};
    // Set before the hook, so it holds even if the hook throws, and it stays set until the next
    // BeginDoc.
    FAborted = true;
    DoAbort();
}

namespace {

// The host's 8-bit text as UTF-8, each byte read as Windows-1252; control bytes and the codes
// that table leaves undefined become U+FFFD.
std::string Utf8Of(std::string_view text) {
    // Covers bytes 0x80 to 0x9F, indexed from 0x80; a 0 marks a code the table leaves undefined.
    // From 0xA0 up the byte is already the Unicode number.
    static constexpr char16_t High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string r;
    r.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        char32_t code = c;
        if (c < 0x20 || c == 0x7F)
            code = 0xFFFD;
        else if (c >= 0x80 && c < 0xA0)
            code = High[c - 0x80] != 0 ? High[c - 0x80] : 0xFFFD;
        if (code < 0x80) {
            r += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            r += static_cast<char>(0xC0 | (code >> 6));
            r += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Three bytes are enough, as no code here goes above 0xFFFD, which becomes EF BF BD.
            r += static_cast<char>(0xE0 | (code >> 12));
            r += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return r;
}

bool IsBuiltinFontName(const String& name) { return name.empty() || SameText(name, DefaultFontName); }

}  // namespace

void TPrinter::FillArea(double left, double top, double right, double bottom, TColor color) {
    RequirePrinting();
    if (!FDocument)
        throw EPrinter("Printer is not printing");
    const TRGB c = RGBOf(color);
    FDocument->FillArea(left, top, right, bottom, c.R, c.G, c.B);
}

void TPrinter::DrawText(double x, double y, std::string_view text, const TFont& font, double scaleX, double scaleY,
                        TColor color) {
    RequirePrinting();
    if (!FDocument)
        throw EPrinter("Printer is not printing");
    // The negated tests also catch NaN, and isfinite catches infinity. Such a scale draws nothing
    // and raises nothing.
    if (text.empty() || !(scaleX > 0) || !(scaleY > 0) || !std::isfinite(scaleX) || !std::isfinite(scaleY))
        return;
    const std::shared_ptr<const text::TFace> face = text::GetFace(font);
    // Measured with the host's own face and passed on with the text, so the document knows the
    // width the caller's layout was made with, whatever font it uses.
    const int width = face->TextWidth(text);
    const TRGB c = RGBOf(color);
    const String family = IsBuiltinFontName(font.Name()) ? String() : font.Name();
    // The family is passed as a C string, which a zero byte would cut short into another name;
    // such a font is drawn from its pixels below.
    const bool named = family.find('\0') == String::npos;
    const unsigned style = ((font.Style() & fsBold) != 0 ? modules::FontBold : 0) |
                           ((font.Style() & fsItalic) != 0 ? modules::FontItalic : 0);
    const std::string utf8 = Utf8Of(text);
    TCoverage mask;
    // The caller's y is the top of the text and the document is given the baseline: top 100,
    // ascent 12 and scale 2 give 124. A false result leads on to the pixel drawing below.
    if (named && FDocument->DrawText(x, y + face->Ascent() * scaleY, utf8.data(), utf8.size(), family.c_str(), style,
                                     font.EmPixels() * scaleY, width * scaleX, c.R, c.G, c.B)) {
        if ((font.Style() & (fsUnderline | fsStrikeOut)) == 0)
            return;
        // The lines across the text where the face draws them: the rows of its pixels that are
        // ink from the first column over most of the text (an italic line stops short of the
        // lean of the top row).
        face->Render(text, mask);
        for (int row = 0; row < mask.Height; ++row) {
            const std::uint8_t* line =
                mask.Alpha.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.Width);
            int run = 0;
            while (run < mask.Width && line[run] >= 128)
                ++run;
            // The ink from the left edge has to span three quarters of the width: of 100 columns a
            // run of 75 counts, one of 74 does not.
            if (run > 0 && run * 4 >= mask.Width * 3)
                FDocument->FillArea(x, y + row * scaleY, x + run * scaleX, y + (row + 1) * scaleY, c.R, c.G, c.B);
        }
        return;
    }
    // No such family: the face the host draws the font in, pixel by pixel. A run of ink in a row
    // that the row above has too grows down into it, so that a stroke is one rectangle.
    face->Render(text, mask);
    // Turns mask pixels into page positions, with right and bottom just past the last pixel. For x
    // 10 and scaleX 4, columns 2 to 5 become 18 to 30.
    TRunRectangles rectangles([&](int left, int top, int right, int bottom) {
        FDocument->FillArea(x + left * scaleX, y + top * scaleY, x + right * scaleX, y + bottom * scaleY, c.R, c.G,
                            c.B);
    });
    for (int row = 0; row < mask.Height; ++row) {
        rectangles.BeginRow(row);
        const std::uint8_t* line =
            mask.Alpha.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.Width);
        // Splits the row into runs of pixels with at least half coverage. A row of 0, 200, 255, 40
        // gives one run from 1 to 3, its end not included.
        for (int px = 0; px < mask.Width;) {
            if (line[px] < 128) {
                ++px;
                continue;
            }
            const int left = px;
            while (px < mask.Width && line[px] >= 128)
                ++px;
            rectangles.Run(left, px);
        }
        rectangles.EndRow();
    }
    // Strokes that reach the last row have no later row to close them, so they are ended here at
    // the bottom of the mask.
    rectangles.Finish(mask.Height);
}

TCanvas& TPrinter::Canvas() {
    // Made on first use and kept for later jobs. It may be asked for before BeginDoc, but drawing
    // through the built-in device context then raises.
    if (!FCanvas)
        FCanvas = std::make_unique<TPrinterCanvas>(*this);
    return *FCanvas;
}

HDC TPrinter::GetHandle() { return &FDC; }

void TPrinter::DoBeginDoc() {
    String target;
    if (PdfPrinterChosen()) {
        if (FFileName.empty())
            throw EPrinter("The PDF printer needs a file to print to: set FileName before BeginDoc");
        target = FFileName;
    } else {
        FJobQueue = PrinterName();
        FJobFile = JobFile();
        target = FJobFile;
    }
    try {
        // Asked for before the output is opened, so a missing module is reported before any PDF is
        // begun.
        modules::IPrintService& service = PrintService();
        try {
            FOutput = std::make_unique<TReplacingFile>(target);
        } catch (const EStreamError& e) {
            throw EPrinter("Cannot create the file for the PDF: " + e.Message());
        }
        // The page size is handed over once for the document. The setters for paper and
        // orientation refuse to run during a job, so PageWidth and PageHeight keep matching it.
        const modules::TPrintSetup setup{target.c_str(), FTitle.c_str(), PageWidth(), PageHeight(), Resolution,
                                         FOutput.get(), &WriteOutput};
        char error[1024] = "";
        modules::IPrintDocument* doc = service.OpenDocument(setup, error, sizeof error);
        if (doc == nullptr)
            throw EPrinter(error);
        FDocument.reset(doc);
    } catch (...) {
        ReleaseDocument();
        throw;
    }
}

void TPrinter::DoNewPage() {
    if (FDocument)
        FDocument->NewPage();
}

void TPrinter::DoEndDoc() {
    if (!FDocument)
        return;
    // Finish can still write through FOutput, so it comes before the commit. The error text is
    // copied before the document that holds it is dropped.
    bool written = FDocument->Finish();
    String why = FDocument->Error();
    FDocument.reset();
    if (!written) {
        ReleaseDocument();
        throw EPrinter(why);
    }
    try {
        // Until this point the target is as it was before the job; a failure here or above
        // discards the new file.
        FOutput->Commit();
        FOutput.reset();
    } catch (const EStreamError& e) {
        ReleaseDocument();
        throw EPrinter(e.Message());
    }
    // No queue name means the PDF printer's job, which is complete once its file is in place.
    if (FJobQueue.empty())
        return;
    // Copied because the members are cleared next: with FJobFile still set, a later
    // ReleaseDocument, such as the destructor's, would delete a document kept after a refused job.
    String queue = FJobQueue, file = FJobFile;
    FJobQueue.clear();
    FJobFile.clear();  // from here on the file is unlinked only once the queue has the job
    modules::IPrintService& service = PrintService();
    char error[1024] = "";
    if (service.Submit(queue.c_str(), file.c_str(), FTitle.c_str(), error, sizeof error) <= 0)
        throw EPrinter("The printer '" + queue + "' did not take the job: " + error +
                       ". The document was kept in " + file);
    ::unlink(file.c_str());
}

// Dropping the uncommitted output is all an abort takes: a queue has not seen the job yet, since
// DoEndDoc alone submits it.
void TPrinter::DoAbort() { ReleaseDocument(); }

std::vector<String> TPrinter::DoListQueues() {
    modules::IPrintService& service = PrintService();
    // Nothing is thrown through the module: a failure to keep a name is noted and raised here.
    struct TList {
        std::vector<String> Names;
        bool Failed = false;
    } list;
    // The lambda captures nothing so that it can be passed as a plain function pointer; the list
    // reaches it through the context argument. After one failure the remaining names are skipped.
    int count = service.Queues(
        [](void* context, const char* name) noexcept {
            auto* l = static_cast<TList*>(context);
            try {
                if (!l->Failed)
                    l->Names.emplace_back(name);
            } catch (...) {
                l->Failed = true;
            }
        },
        &list);
    if (count < 0 || list.Failed)
        throw std::bad_alloc();
    // Names is a member and not a local of its own, so without the move it would be copied.
    return std::move(list.Names);
}

int TPrinter::DeviceResolution() {
    if (PdfPrinterChosen())
        return Resolution;
    // A queue that reports 0, which also stands for a negative answer, is taken to have the
    // resolution the pages are laid out in.
    const int dpi = DoQueueResolution(PrinterName());
    return dpi > 0 ? dpi : Resolution;
}

int TPrinter::DoQueueResolution(const String& queue) { return std::max(0, PrintService().Resolution(queue.c_str())); }

// ---- The printer in use ----------------------------------------------------------------------
namespace {

// A borrowed pointer: whoever installs a printer owns it and has to keep it alive until it is
// replaced. Null means the built-in one is used.
TPrinter*& Installed() {
    static TPrinter* printer = nullptr;
    return printer;
}

std::unique_ptr<TPrinter>& BuiltIn() {
    static std::unique_ptr<TPrinter> printer;
    return printer;
}

}  // namespace

TPrinter* Printer() {
    if (Installed() != nullptr)
        return Installed();
    auto& builtIn = BuiltIn();
    if (!builtIn)
        builtIn = std::make_unique<TPrinter>();
    return builtIn.get();
}

// The result is null if no printer was installed and the built-in one has not been made yet.
// Passing null, or the pointer returned earlier, brings the former printer back; nothing is
// deleted here.
TPrinter* SetPrinter(TPrinter* replacement) {
    TPrinter* previous = Installed() != nullptr ? Installed() : BuiltIn().get();
    Installed() = replacement;
    return previous;
}

}  // namespace host
