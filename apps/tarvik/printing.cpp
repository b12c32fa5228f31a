/*
 * Reads the lengths and the print target from the command line and works out how large the symbol
 * will be on paper. ParseLength serves both ParsePair and ModuleOption; the millimetres from
 * ModuleOption go to SnapModule, which makes them whole dots, and its result goes to
 * SymbolRectangle. That last step may change the control's height and render it again, so the
 * control has to be configured before and checked or drawn after. PrinterFor sets up the one
 * printer object that host::Printer hands out. Bad input ends in a TUsageError that names the
 * option.
 */
#include "printing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ModuleWidth.h"
#include "Symbology.h"

namespace cli {

const char* const ModuleHelp =
    "LENGTH: the width of a module (the X dimension), such as 0.33mm (a bare number is in --unit): the symbol is "
    "its picture's columns times it wide, and of the symbology's nominal height unless --height or --size gives "
    "one; made a whole number of the printer's dots (the print queue's resolution, 600 dpi for a PDF file), with a "
    "note of the width that gives. A --size width beside it must be the one it gives";

namespace {

// A unit's name and its length in millimetres: 1.5in is 1.5 * 25.4 = 38.1 mm.
struct TSuffix {
    const char* Name;
    double MM;
};
constexpr TSuffix Suffixes[] = {{"mm", 1}, {"cm", 10}, {"in", 25.4}, {"inch", 25.4}};

// The letters at the end of a length: its unit, or empty for none.
String UnitSuffix(const String& length) {
    // Stops at the first character from the end that is no letter, so "70mm" gives "mm" and "1e5"
    // gives nothing. The cast is needed because isalpha is undefined for a negative char.
    std::size_t end = length.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(length[end - 1])) != 0)
        --end;
    return length.substr(end);
}

}  // namespace

// The result is in `unit`, not in millimetres: "40mm" with a unit of cm is 40 * 1 / 10 = 4.
// Without a suffix the two factors cancel out. `whole` serves the messages only, so that an error
// in one half of a pair can show the pair.
double ParseLength(const String& option, const String& whole, const String& part, const TUnit& unit) {
    // The unit is the letters at the end; the number before them.
    const String suffix = UnitSuffix(part), number = part.substr(0, part.size() - suffix.size());
    double mm = unit.MM;
    // Comes before the unit lookup so that "inf" or a bare "mm" is reported as no number instead
    // of as an unknown unit.
    if (number.find_first_of("0123456789") == String::npos)
        throw TUsageError(option + ": '" + part + "' is not a number");
    if (!suffix.empty()) {
        const TSuffix* found = nullptr;
        for (const TSuffix& u : Suffixes)
            if (host::SameText(suffix, u.Name))
                found = &u;
        if (found == nullptr)
            throw TUsageError(option + ": '" + whole + "': '" + suffix + "' is not a unit (mm, cm, in or inch)");
        mm = found->MM;
    }
    // Decimal digits only: strtod's hexadecimal numbers and infinities are no lengths.
    if (number.find_first_not_of("0123456789.+-eE") != String::npos)
        throw TUsageError(option + ": '" + part + "' is not a number");
    // This conversion only gives a negative number a message of its own; the value returned comes
    // from ParseReal below, whose bounds apply to the number as typed, before its unit is
    // converted.
    char* stop = nullptr;
    const double v = std::strtod(number.c_str(), &stop);
    if (!number.empty() && stop == number.c_str() + number.size() && v < 0)
        throw TUsageError(option + ": '" + whole + "' has a negative value");
    return ParseReal(option, number, 0, MaxLength) * mm / unit.MM;
}

// Needs the separator exactly once, so "10,20,30" is refused. An empty half, as in "10,", fails in
// ParseLength. No unit name contains 'x' or a comma, so a suffix cannot be split.
TPair ParsePair(const String& option, const String& s, char separator, const char* form, const TUnit& unit) {
    const auto at = s.find(separator);
    if (at == String::npos || s.find(separator, at + 1) != String::npos)
        throw TUsageError(option + ": '" + s + "' is not of the form " + form);
    const String first = s.substr(0, at), second = s.substr(at + 1);
    const TPair pair{ParseLength(option, s, first, unit), ParseLength(option, s, second, unit)};
    // "70x37mm" reads as both in millimetres to a person, as 70 of --unit to a parser: neither is
    // guessed.
    const String unitFirst = UnitSuffix(first), unitSecond = UnitSuffix(second);
    // Only the presence of a unit is compared: "4cmx37mm" passes, each half converted by its own
    // factor. For "70x37mm" the message proposes "70mmx37mm".
    if (unitFirst.empty() != unitSecond.empty())
        throw TUsageError(option + ": '" + s + "' gives a unit to one of its lengths only: give it to both (" + first +
                          unitSecond + separator + second + unitFirst + ") or to neither");
    return pair;
}

// Gives millimetres whatever --unit says, since ParseLength's result is multiplied back by the
// unit.
std::optional<double> ModuleOption(const TArgs& args) {
    if (!args.Has("--module"))
        return std::nullopt;
    const String& v = args.Option("--module");
    const TUnit unit = UnitOption(args);
    const double mm = ParseLength("--module", v, v, unit) * unit.MM;
    // ParseLength lets 0 through, which is no width for a module.
    if (!(mm > 0))
        throw TUsageError("--module: '" + v + "' is no width: a module is wider than 0");
    return mm;
}

// 0.33 mm at 600 dpi is 7.8 dots, made 8, or 0.339 mm. The width asked for is kept beside the one
// made, because SymbolRectangle accepts a --size that fits either. Note stays empty when nothing
// had to change.
TModuleSize SnapModule(const TArgs& args, double asked, int dpi) {
    const barcode::TModuleWidth w = barcode::WholeModuleWidth(asked, dpi / 25.4, "mm");
    if (w.Pixels == 0)
        throw TUsageError("--module: " + args.Option("--module") + ": " + w.Note);
    TModuleSize m{asked, w.Width, w.Pixels, dpi, String()};
    if (!w.Exact)
        m.Note = host::Format("--module %s: %d px at %d dpi = %.3f mm", args.Option("--module").c_str(), w.Pixels, dpi,
                              w.Width);
    return m;
}

// Returns the height in millimetres. A height given by the user, or a two-dimensional symbol,
// keeps the picture's rows; otherwise the control is resized to its nominal height.
double FitNominalHeight(barcode::TBarcode& control, const TArgs& args, double moduleMM) {
    if (args.Height || barcode::SymbologyOf(control.BarcodeType()).TwoDimensional)
        return control.Bitmap().Height() * moduleMM;
    const double mm = barcode::NominalHeight(control, moduleMM, 1);
    // The picture in the symbol's proportions: one row a module, as many as it takes to reach the
    // nominal height (rounded up by hand: the self-contained command line links no ceil).
    const double modules = mm / moduleMM - 1e-6;
    // 22.85 mm at 0.33 mm a module is 69.24 rows: the cast gives 69 and the step below makes it
    // 70. The small amount taken off above keeps a quotient a hair over 70 from becoming 71.
    auto rows = static_cast<long>(modules);
    if (static_cast<double>(rows) < modules)
        ++rows;
    const int height = static_cast<int>(std::clamp(rows, 1L, 32767L));
    // An unchanged height needs no second rendering.
    if (control.Height() != height) {
        control.SetHeight(height);
        // A size change alone does not render again; assigning a visual property does.
        control.SetBarColor(control.BarColor());
    }
    // The exact nominal height, which can be slightly less than the whole rows times the module.
    return mm;
}

TSymbolRectangle SymbolRectangle(barcode::TBarcode& control, const TArgs& args, const TModuleSize& module,
                                 std::optional<double> width, std::optional<double> height) {
    // Must come before the columns are read, as it may render the picture again. A height passed
    // in is used as it is and leaves the control alone.
    const double h = height ? *height : FitNominalHeight(control, args, module.Width);
    const int columns = control.Bitmap().Width();
    const double w = columns * module.Width;
    // The width given must be the one the module makes, as asked or as made whole.
    constexpr double Agree = 0.01;  // millimetres
    // For 95 columns at 0.33 mm made 0.339, both 31.35 and 32.17 are accepted. The rectangle
    // returned has the second, since that is what whole dots give.
    if (width && std::fabs(*width - columns * module.Asked) > Agree && std::fabs(*width - w) > Agree)
        throw TUsageError(
            host::Format("--size: a width of %g mm is not the %d columns of the picture at --module %s (%g mm): give "
                         "one of them",
                         *width, columns, args.Option("--module").c_str(), columns * module.Asked));
    return {w, h};
}

void RequirePrintTarget(const TArgs& args) {
    const bool toFile = args.Has("-o"), toQueue = args.Has("--printer");
    // Equal flags mean neither or both were given, and both cases are refused.
    if (toFile == toQueue)
        throw TUsageError("print needs either -o FILE.pdf or --printer QUEUE");
    if (toFile && args.Option("-o").empty())
        throw TUsageError("-o needs a file name");
}

// Expects RequirePrintTarget to have passed: without --printer it reads -o unasked.
host::TPrinter& PrinterFor(const TArgs& args) {
    host::TPrinter& printer = *host::Printer();
    if (args.Has("--printer")) {
        const String& queue = args.Option("--printer");
        if (host::SameText(queue, host::TPrinter::PdfPrinterName))
            throw TUsageError("--printer: " + queue + " is the built-in PDF printer, not a print queue: write a file with -o FILE.pdf");
        bool known = false;
        String queues;
        for (const String& p : printer.Printers()) {
            // Left out of the list so that the message below does not offer a name refused above.
            if (p == host::TPrinter::PdfPrinterName)
                continue;
            // Queue names must match exactly, including case.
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
    // Set before the printer is returned, because print measures the page from it to see whether
    // the barcode fits.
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
