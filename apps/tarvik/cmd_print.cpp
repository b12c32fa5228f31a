// print: the barcode on a page of its own, written as a PDF file or sent to a print queue.
#include <ostream>

#include "cli.h"
#include "host/controls.h"
#include "host/printers.h"

namespace cli {

using namespace barcode;

namespace {

struct TPair {
    double A, B;
};

// "X,Y" or "WxH": two numbers, neither negative.
TPair ParsePair(const String& option, const String& s, char separator, const char* form) {
    auto at = s.find(separator);
    if (at == String::npos || s.find(separator, at + 1) != String::npos)
        throw TUsageError(option + ": '" + s + "' is not of the form " + form);
    TPair p{ParseReal(option, s.substr(0, at)), ParseReal(option, s.substr(at + 1))};
    if (p.A < 0 || p.B < 0)
        throw TUsageError(option + ": '" + s + "' has a negative value");
    return p;
}

TUnitType ParseUnit(const String& s) {
    if (s == "cm")
        return cm;
    if (s == "inch" || s == "in")
        return inch;
    throw TUsageError("--unit: '" + s + "' is not a unit (cm or inch)");
}

// The job of this command: aborted unless it was ended, so that a failure leaves no output.
class TJob {
public:
    explicit TJob(host::TPrinter& printer) : FPrinter(printer) { FPrinter.BeginDoc(); }
    ~TJob() {
        if (FPrinter.Printing())
            FPrinter.Abort();
    }
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;
    void End() { FPrinter.EndDoc(); }

private:
    host::TPrinter& FPrinter;
};

int RunPrint(const TArgs& args, std::ostream&, std::ostream& err) {
    if (!args.Has("--at"))
        throw TUsageError("print needs --at X,Y: the position of the barcode on the page");
    const bool toFile = args.Has("-o"), toQueue = args.Has("--printer");
    if (toFile == toQueue)
        throw TUsageError("print needs either -o FILE.pdf or --printer QUEUE");
    if (toFile && args.Option("-o").empty())
        throw TUsageError("-o needs a file name");
    const TPair at = ParsePair("--at", args.Option("--at"), ',', "X,Y");
    std::optional<TPair> size;
    if (args.Has("--size"))
        size = ParsePair("--size", args.Option("--size"), 'x', "WxH");
    const TUnitType unit = args.Has("--unit") ? ParseUnit(args.Option("--unit")) : cm;

    host::TPrinter& printer = *host::Printer();
    if (toQueue)
        printer.SetPrinterName(args.Option("--printer"));
    else
        printer.SetFileName(args.Option("-o"));
    if (args.Has("--paper"))
        printer.SetPaperName(args.Option("--paper"));

    // The control sits on a form (headless) as it would on screen; it is destroyed first.
    host::TForm form(nullptr);
    TBarcode control(nullptr);
    Configure(control, args, err);
    printer.SetTitle(args.Has("--title") ? args.Option("--title") : "Barcode " + control.Digits());

    if (size) {
        TJob job(printer);
        control.BarcodeCustomPrint(at.A, at.B, size->A, size->B, unit);
        job.End();
        return 0;
    }
    // At the size the control has on screen: shown on the form and painted once, so that
    // AutoWidth and RescaleEAN have sized it as the screen shows it.
    control.SetParent(&form);
    host::Application().ProcessMessages();
    TJob job(printer);
    control.BarcodePrint(at.A, at.B, unit);
    job.End();
    return 0;
}

const TCommandRegistrar print(
    {"print", "[props] --at X,Y [--size WxH] [--unit cm|inch] (-o FILE.pdf | --printer QUEUE) [--] [CONTENT]",
     "print the barcode on an A4 page: at the given size (BarcodeCustomPrint), or at the size the control has on "
     "screen (BarcodePrint)",
     {{"--at", true, "X,Y: the top-left corner of the barcode, from the top-left corner of the page"},
      {"--size", true, "WxH: the size of the barcode (without it: the control's size on screen)"},
      {"--unit", true, "cm (the default) or inch, for --at and --size"},
      {"-o", true, "the file to write (save: BMP, print: PDF)"},
      {"--printer", true, "a CUPS print queue to send the page to, instead of a file"},
      {"--paper", true, "the paper: A4 (the default), A3, A5, B5, Letter or Legal"},
      {"--title", true, "the job's title (default: 'Barcode' and the content)"}},
     RunPrint});

}  // namespace

}  // namespace cli
