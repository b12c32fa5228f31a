// The command line of the barcode control: a registry of subcommands, the shared parsing of the
// control's properties, and the order in which they are applied.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <vector>

#include "Barcode.h"

namespace cli {

using host::String;

// Bad arguments: the message is printed and the program exits with 2.
struct TUsageError : host::Exception {
    using host::Exception::Exception;
};

// An option of a subcommand: its name (with the dashes) and whether it takes a value.
struct TOptionSpec {
    const char* Name;
    bool TakesValue;
    const char* Help;
};

// The parsed command line of one subcommand.
struct TArgs {
    String Program;   // "tarvik" or "tarvik3"
    String Command;
    // The control's properties as given.
    std::optional<int> Width, Height;
    std::optional<barcode::TBarcodeType> Type;
    std::optional<String> Content;
    bool Caption = false, NoAutoWidth = false, NoRescaleEAN = false;
    std::optional<host::TColor> BarColor, BackgroundColor;
    std::optional<String> FontName;
    std::optional<int> FontSize;
    // The subcommand's own options, by name.
    std::map<String, String> Options;

    bool Has(const String& name) const { return Options.count(name) != 0; }
    const String& Option(const String& name) const;
};

struct TCommand {
    const char* Name;
    const char* Synopsis;  // what follows the command name in the usage line
    const char* Summary;
    std::vector<TOptionSpec> Options;
    std::function<int(const TArgs&, std::ostream& out, std::ostream& err)> Run;
};

// Subcommands register themselves from their own files.
struct TCommandRegistrar {
    explicit TCommandRegistrar(TCommand command);
};
const std::vector<TCommand>& Commands();

// Parses argv of a subcommand; TUsageError for anything it does not understand.
TArgs Parse(const TCommand& command, const std::vector<String>& args, const String& program);

// Makes a control and applies the properties in the documented order: the size, the content
// (the new control's own when none is given), the symbology, then the rest. A note goes to
// `err` when the symbology had to be corrected.
void Configure(barcode::TBarcode& control, const TArgs& args, std::ostream& err);

// Parses a type name: btEAN13 or ean13 and the like; TUsageError otherwise.
barcode::TBarcodeType ParseType(const String& s);
// A decimal number within [lo, hi]; TUsageError naming the option otherwise.
int ParseInt(const String& option, const String& s, int lo, int hi);
// A real number; TUsageError naming the option otherwise.
double ParseReal(const String& option, const String& s);

// Runs the whole program; returns the exit code.
int Main(int argc, char** argv);

}  // namespace cli
