// What the print commands share: the units of their lengths (cm, mm and inch, each with the
// control's own unit it is handed over in: BarcodeCustomPrint knows cm and inch), the printer
// they print on, and the print job that a failure aborts.
#pragma once

#include <optional>

#include "cli.h"
#include "host/printers.h"

namespace cli {

struct TUnit {
    const char* Name;
    double MM;                  // millimetres in one unit
    barcode::TUnitType Control;  // the control's unit the lengths are given in
    double PerControl;          // units in one of the control's unit
};

inline TUnit ParseUnit(const String& s) {
    if (s == "cm")
        return {"cm", 10, barcode::cm, 1};
    if (s == "mm")
        return {"mm", 1, barcode::cm, 10};
    if (s == "inch" || s == "in")
        return {"inch", 25.4, barcode::inch, 1};
    throw TUsageError("--unit: '" + s + "' is not a unit (cm, mm or inch)");
}

// Two lengths given as one value: "X,Y" or "WxH".
struct TPair {
    double A, B;
};

// The largest position or size, in its unit: past every paper there is.
constexpr double MaxLength = 10000;

// A length as every length option takes it: a number from 0 to MaxLength, then a unit (mm, cm, in
// or inch) or none for `unit`'s ("40mm", "4cm", "1.5in", "4"). Returns it in `unit`. TUsageError
// naming the option and `whole` (the option's value, of which `part` is the length): a negative
// value is told as such, a larger one as out of that range, a suffix that is no unit as such.
double ParseLength(const String& option, const String& whole, const String& part, const TUnit& unit);

// "X,Y" or "WxH" (`separator` between the two), each a length as ParseLength takes it, both in
// `unit`.
TPair ParsePair(const String& option, const String& s, char separator, const char* form, const TUnit& unit);

// The unit of --unit, centimetres when it is not given.
inline TUnit UnitOption(const TArgs& args) { return ParseUnit(args.Has("--unit") ? args.Option("--unit") : String("cm")); }

// --module, the width of a module (the X dimension), made a whole number of a device's pixels by
// the rule of ModuleWidth.h.
struct TModuleSize {
    double Asked = 0;  // millimetres, as given
    double Width = 0;  // millimetres: Pixels device pixels
    int Pixels = 0;
    int Dpi = 0;  // the device's pixels an inch
    String Note;  // when Width is not Asked: "--module 0.33mm: 4 px at 300 dpi = 0.339 mm"
};
// The module width --module asks for, in millimetres; nullopt without --module. TUsageError for a
// length that is not positive.
std::optional<double> ModuleOption(const TArgs& args);
// `asked` millimetres a module made whole pixels of a device of `dpi`; TUsageError for a module
// that no device holds.
TModuleSize SnapModule(const TArgs& args, double asked, int dpi);

// The size of a symbol in millimetres.
struct TSymbolRectangle {
    double Width = 0, Height = 0;
};
// The rectangle of the symbol of `control` printed at `module`: its picture's columns times the
// module width; its height `height` (millimetres: --size gives it), else its picture's rows times
// the module width when --height gives them, else the symbology's nominal height for the module,
// to which the picture is rendered first (so that it is drawn in its own proportions). A --size
// width given beside the module (`width`, millimetres) must agree with it: TUsageError otherwise.
TSymbolRectangle SymbolRectangle(barcode::TBarcode& control, const TArgs& args, const TModuleSize& module,
                                 std::optional<double> width, std::optional<double> height);
// Renders the picture of `control` at the nominal height for `moduleMM` a module, unless --height
// gives the picture's rows; returns the height of the symbol in millimetres.
double FitNominalHeight(barcode::TBarcode& control, const TArgs& args, double moduleMM);

// The text of --help for print's --module.
extern const char* const ModuleHelp;

// Where the page goes: exactly one of -o FILE.pdf and --printer QUEUE, checked before anything
// else of the command is looked at.
void RequirePrintTarget(const TArgs& args);

// The host's printer set up for the command: the queue given (a real print queue of this
// machine, not the built-in PDF printer) or the PDF file, and --paper. A queue or paper that does
// not exist is a TUsageError that names the ones there are.
host::TPrinter& PrinterFor(const TArgs& args);

// The job of a print command: aborted unless it was ended, so that a failure leaves no output.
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

}  // namespace cli
