// The command line of the barcode control: a registry of subcommands, the shared parsing of the
// control's properties, and the order in which they are applied.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Barcode.h"
#include "host/files.h"
#include "args.h"

namespace cli {

using host::String;

// Bad arguments: the message is printed and the program exits with 2.
using app::TUsageError;
// An option of a subcommand: its name (with the dashes) and whether it takes a value.
using app::TOptionInfo;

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
    std::optional<barcode::TErrorCorrection> ErrorCorrection;
    std::optional<barcode::TMatrixShape> Shape;
    // --strict: any note about a silent change is an error and nothing is written.
    bool Strict = false;
    // --correct: the control's own correction of the content (a switch of the symbology given,
    // characters left out) is taken, each change a note; without it, either is exit 2.
    bool Correct = false;
    // The subcommand's own options, by name.
    std::map<String, String> Options;

    bool Has(const String& name) const { return Options.count(name) != 0; }
    const String& Option(const String& name) const;
};

struct TCommand {
    const char* Name;
    const char* Synopsis;  // what follows the command name in the usage line
    const char* Summary;
    std::vector<TOptionInfo> Options;
    std::function<int(const TArgs&, std::ostream& out, std::ostream& err)> Run;
};

// Subcommands register themselves from their own files.
struct TCommandRegistrar {
    explicit TCommandRegistrar(TCommand command);
};
const std::vector<TCommand>& Commands();

// Parses argv of a subcommand; TUsageError for anything it does not understand.
TArgs Parse(const TCommand& command, const std::vector<String>& args, const String& program);

// A change the control made to what was asked without failing: the symbology corrected, Code 39
// characters skipped, an odd Interleaved 2 of 5 content padded or shortened, bytes outside ASCII.
struct TNote {
    String Text;
};

// Makes a control and applies the properties in the documented order: the size, the content
// (the new control's own when none is given), the symbology, then the rest. Every silent change
// is added to `notes`. TUsageError for a full EAN number whose check digit is wrong.
void Configure(barcode::TBarcode& control, const TArgs& args, std::vector<TNote>& notes);
// The same, with the notes told on `err` (ReportNotes).
void Configure(barcode::TBarcode& control, const TArgs& args, std::ostream& err);
// TUsageError for a symbol that carries nothing (empty content, nothing of it encodable): what
// every command that makes a symbol calls after Configure (encode too: its JSON is the symbol).
void RequireContent(const barcode::TBarcode& control);
// RequireContent, and TUsageError for an empty picture: what every command that makes a
// picture, file or page calls after Configure.
void RequireSymbol(const barcode::TBarcode& control);

// What the making of one symbol keeps beside its arguments: in a batch, the job's control from one
// line to the next and the files that wait to be put in place together (see batch.cpp).
//
// The first line configures a new control in full, as a single command does; every later line
// only assigns its content and then the symbology (the one given, or the new control's own). That
// gives the very control that configuring a new one in full would give: the other properties are
// the same on every line, each rendering draws the whole picture from the control's state, and
// content and symbology are assigned in the same order, so they are corrected alike. It saves
// making a control and rendering it four or five times over for every line.
struct TLineContext {
    std::unique_ptr<barcode::TBarcode> Control;
    host::TReplacingGroup* Files = nullptr;  // none outside a batch
};
// The control for `args`: the context's one reconfigured for this content, or a new one
// configured in full and kept in the context (whether or not this line's notes let it be
// written). Notes go to `err` as Configure's.
barcode::TBarcode& ConfigureKept(TLineContext& context, const TArgs& args, std::ostream& err);
// Tells each note on `err` as "PROGRAM: TEXT"; under --strict they are errors and TUsageError is
// raised after them, so the caller writes nothing.
void ReportNotes(const TArgs& args, const std::vector<TNote>& notes, std::ostream& err);

// Parses a type name: btEAN13 or ean13 and the like; TUsageError otherwise.
barcode::TBarcodeType ParseType(const String& s);
// A decimal number within [lo, hi]; TUsageError naming the option otherwise.
int ParseInt(const String& option, const String& s, int lo, int hi);
// A real number within [lo, hi]; TUsageError naming the option otherwise ("out of range" past
// the bounds).
double ParseReal(const String& option, const String& s, double lo, double hi);
// A colour: a name (clBlack, or a CSS/X11 name such as red or steelblue), $00BBGGRR in the
// control's byte order, #RRGGBB (or #RGB) red-green-blue as on the web. A 0x value is refused
// with a message naming both forms, as its byte order would be a guess.
host::TColor ParseColor(const String& option, const String& s);

// Runs the whole program; returns the exit code.
int Main(int argc, char** argv);

}  // namespace cli
