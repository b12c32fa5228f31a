#include "printing.h"

namespace cli {

void RequirePrintTarget(const TArgs& args) {
    const bool toFile = args.Has("-o"), toQueue = args.Has("--printer");
    if (toFile == toQueue)
        throw TUsageError("print needs either -o FILE.pdf or --printer QUEUE");
    if (toFile && args.Option("-o").empty())
        throw TUsageError("-o needs a file name");
}

host::TPrinter& PrinterFor(const TArgs& args) {
    host::TPrinter& printer = *host::Printer();
    if (args.Has("--printer")) {
        const String& queue = args.Option("--printer");
        if (host::SameText(queue, host::TPrinter::PdfPrinterName))
            throw TUsageError("--printer: " + queue + " is the built-in PDF printer, not a print queue: write a file with -o FILE.pdf");
        bool known = false;
        String queues;
        for (const String& p : printer.Printers()) {
            if (p == host::TPrinter::PdfPrinterName)
                continue;
            known = known || p == queue;
            queues += (queues.empty() ? "" : ", ") + p;
        }
        if (!known)
            throw TUsageError("--printer: no such printer queue: " + queue +
                              (queues.empty() ? String(" (this machine has no print queues)") : " (the queues here: " + queues + ")"));
        printer.SetPrinterName(queue);
    } else {
        printer.SetFileName(args.Option("-o"));
    }
    if (args.Has("--paper")) {
        try {
            printer.SetPaperName(args.Option("--paper"));
        } catch (const host::EPrinter& e) {
            throw TUsageError("--paper: " + e.Message());
        }
    }
    return printer;
}

}  // namespace cli
