// What the print commands share: the units of their lengths (cm, mm and inch, each with the
// control's own unit it is handed over in: BarcodeCustomPrint knows cm and inch), the printer
// they print on, and the print job that a failure aborts.
#pragma once

#include <cctype>
#include <cstdlib>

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

// The largest position or size, in any unit: past every paper there is.
constexpr double MaxLength = 10000;

// "X,Y" or "WxH" (`separator` between the two), each from 0 to MaxLength; TUsageError naming the
// option: a negative value is told as such, a larger one as out of that range.
inline TPair ParsePair(const String& option, const String& s, char separator, const char* form) {
    const auto at = s.find(separator);
    if (at == String::npos || s.find(separator, at + 1) != String::npos)
        throw TUsageError(option + ": '" + s + "' is not of the form " + form);
    auto length = [&](const String& part) {
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (!part.empty() && std::isspace(static_cast<unsigned char>(part[0])) == 0 &&
            end == part.c_str() + part.size() && v < 0)
            throw TUsageError(option + ": '" + s + "' has a negative value");
        return ParseReal(option, part, 0, MaxLength);
    };
    return {length(s.substr(0, at)), length(s.substr(at + 1))};
}

// The unit of --unit, centimetres when it is not given.
inline TUnit UnitOption(const TArgs& args) { return ParseUnit(args.Has("--unit") ? args.Option("--unit") : String("cm")); }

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
