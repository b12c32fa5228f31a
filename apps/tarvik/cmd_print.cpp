// print: the barcode on a page of its own, written as a PDF file or sent to a print queue.
#include <ostream>

#include "batch.h"
#include "cli.h"
#include "printing.h"
#include "host/controls.h"
#include "host/gdi.h"
#include "host/printers.h"
#include "sheet.h"
#include "vector.h"
#include "verify.h"

namespace cli {

using namespace barcode;

namespace {

int RunPrint(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (VerifyAsked(args))
        RequireReader();
    if (args.Has("--batch"))
        return sheet::Run(args, out, err);
    batch::RequireBatchForCsv(args);
    for (const char* o : {"--on-error", "--first", "--copies", "--outline"})
        if (args.Has(o))
            throw TUsageError(String(o) + " is an option of a sheet of labels: give --batch FILE");
    if (!args.Has("--at"))
        throw TUsageError("print needs --at X,Y: the position of the barcode on the page");
    RequirePrintTarget(args);
    const TUnit unit = UnitOption(args);
    const TPair at = ParsePair("--at", args.Option("--at"), ',', "X,Y", unit);
    std::optional<TPair> size;
    if (args.Has("--size"))
        size = ParsePair("--size", args.Option("--size"), 'x', "WxH", unit);
    const std::optional<double> module = ModuleOption(args);

    if (size && (size->A <= 0 || size->B <= 0))
        throw TUsageError("--size: '" + args.Option("--size") + "' is an empty rectangle");

    host::TPrinter& printer = PrinterFor(args);
    // Every part of the barcode on the paper: a symbol cut at the edge cannot be read.
    auto checkOnPage = [&](double w, double h) {
        const double k = unit.MM;
        const double pw = static_cast<double>(printer.PaperWidthMM()) / k, ph = static_cast<double>(printer.PaperHeightMM()) / k;
        if (at.A + w > pw + 1e-9 || at.B + h > ph + 1e-9)
            throw TUsageError(host::Format("the barcode at %g,%g of %g x %g %s does not fit on the page (%g x %g %s)", at.A, at.B, w, h,
                                           unit.Name, pw, ph, unit.Name));
    };

    // The control sits on a form (headless) as it would on screen; it is destroyed first.
    host::TForm form(nullptr);
    TBarcode control(nullptr);
    Configure(control, args, err);
    // By module width the picture is checked at the height it is printed at, below.
    if (module)
        RequireContent(control);
    else
        RequireSymbol(control);
    printer.SetTitle(args.Has("--title") ? args.Option("--title") : "Barcode " + control.Digits());

    if (module) {
        // By module width: whole pixels of the device that prints it.
        const TModuleSize m = SnapModule(args, *module, printer.DeviceResolution());
        if (!m.Note.empty())
            err << args.Program << ": " << m.Note << "\n";
        std::optional<double> w, h;
        if (size) {
            w = size->A * unit.MM;
            h = size->B * unit.MM;
        }
        const TSymbolRectangle r = SymbolRectangle(control, args, m, w, h);
        RequireSymbol(control);
        size = TPair{r.Width / unit.MM, r.Height / unit.MM};
    }
    if (size) {
        checkOnPage(size->A, size->B);
        if (VerifyAsked(args))
            VerifyPrinted(control, size->A * unit.MM, size->B * unit.MM, printer.DeviceResolution());
        TJob job(printer);
        const double c = unit.PerControl;
        if (module)  // as shapes and text, as the labels of a sheet are
            DrawSymbol(printer, control, at.A * unit.MM, at.B * unit.MM, size->A * unit.MM, size->B * unit.MM);
        else
            control.BarcodeCustomPrint(at.A / c, at.B / c, size->A / c, size->B / c, unit.Control);
        job.End();
        return 0;
    }
    // At the size the control has on screen: shown on the form and painted once, so that
    // AutoWidth and RescaleEAN have sized it as the screen shows it.
    control.SetParent(&form);
    host::Application().ProcessMessages();
    {
        // The size BarcodePrint gives it: the control's pixels at the screen's size of a pixel.
        host::HDC dc = control.GetDeviceContext();
        const double xmm = static_cast<double>(host::GetDeviceCaps(dc, host::HORZSIZE)) / host::GetDeviceCaps(dc, host::HORZRES);
        const double ymm = static_cast<double>(host::GetDeviceCaps(dc, host::VERTSIZE)) / host::GetDeviceCaps(dc, host::VERTRES);
        control.ReleaseDeviceContext(dc);
        const double k = unit.MM;
        if (control.Width() <= 0 || control.Height() <= 0)
            throw TUsageError("the control has no size to print at; give --size WxH");
        checkOnPage(control.Width() * xmm / k, control.Height() * ymm / k);
        if (VerifyAsked(args))
            VerifyPrinted(control, control.Width() * xmm, control.Height() * ymm, printer.DeviceResolution());
    }
    TJob job(printer);
    control.BarcodePrint(at.A / unit.PerControl, at.B / unit.PerControl, unit.Control);
    job.End();
    return 0;
}

const TCommandRegistrar print(
    {"print", "[props] --at X,Y [--size WxH | --module LENGTH] [--unit cm|mm|inch] [--verify] (-o FILE.pdf | --printer QUEUE) [--] [CONTENT]",
     "print the barcode on an A4 page: by module width as shapes and text, at the given size (BarcodeCustomPrint), "
     "or at the size the control has on screen (BarcodePrint)",
     {{"--at", true, "X,Y: the top-left corner of the barcode, from the top-left corner of the page"},
      {"--size", true, "WxH: the size of the barcode (without it: the control's size on screen, or by --module)"},
      {"--module", true, ModuleHelp},
      {"--unit", true,
       "cm (the default), mm or inch: the unit of every length given without one; a length may give its own (40mm, 4cm, "
       "1.5in, 1.5inch), both of a pair or neither (70mmx37mm)"},
      {"-o", true, "the PDF file to write the page (or the sheets of labels) to"},
      {"--printer", true, "a CUPS print queue to send the page to, instead of a file"},
      {"--paper", true, "the paper: A4 (the default), A3, A5, B5, Letter or Legal"},
      {"--title", true, "the job's title (default: 'Barcode' and the content)"},
      {"--batch", true, sheet::BatchHelp},
      {"--sheet", true, sheet::SheetHelp},
      {"--label", true, sheet::LabelHelp},
      {"--pitch", true, sheet::PitchHelp},
      {"--margin", true, sheet::MarginHelp},
      {"--csv", false, batch::CsvHelp},
      {"--column", true, batch::ColumnHelp},
      {"--type-column", true, batch::TypeColumnHelp},
      {"--on-error", true, sheet::OnErrorHelp},
      {"--first", true, sheet::FirstHelp},
      {"--copies", true, sheet::CopiesHelp},
      {"--outline", false, sheet::OutlineHelp},
      {"--verify", false, VerifyHelp}},
     RunPrint});

}  // namespace

}  // namespace cli
