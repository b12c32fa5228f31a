#include "cli.h"
#include "host/limits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "Contrast.h"
#include "Render.h"
#include "Symbology.h"
#include "batch.h"

#include "host/files.h"

namespace cli {

using namespace barcode;

namespace {

std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}

// The help of --type: every symbology of this build by its short name and its value name.
const String& TypeHelp() {
    static const String help = [] {
        String names, values;
        for (const TSymbology& s : Symbologies()) {
            names += String(names.empty() ? "" : ", ") + s.ShortName;
            values += String(values.empty() ? "" : ", ") + s.Name;
        }
        return "the symbology: " + names + " (or " + values + "); a full number with its check digit is taken when the digit is right" +
               (flavour::HasLabelSymbologies ? "; for ean13, ean8, upca and upce, DIGITS+ADDON gives an EAN-2 or EAN-5 add-on (other lengths are refused)" : "");
    }();
    return help;
}

// The properties that every subcommand takes.
const std::vector<TOptionInfo>& PropOptions() {
    static const std::vector<TOptionInfo> options = {
        {"--type", true, TypeHelp().c_str()},
        {"--caption", false, "show the caption under the bars"},
        {"--no-auto-width", false, "keep the control's width instead of fitting it to the symbol"},
        {"--no-rescale-ean", false, "keep the height of EAN symbols instead of deriving it from the width"},
        {"--bar-color", true, "colour of the bars and the caption: a name (clBlack, red, steelblue: the CSS colour names), #RRGGBB red-green-blue as on the web, or $00BBGGRR in the control's byte order; a 0x value is refused as ambiguous"},
        {"--background-color", true, "colour of the spaces and the margins"},
        {"--width", true, "the control's width in pixels"},
        {"--height", true, "the control's height in pixels (the height of the picture)"},
        {"--font", true, "the caption's font family (the built-in face when unknown)"},
        {"--font-size", true, "the caption's font size in points"},
        {"--ecc", true, "QR Code's error correction level: L, M (the default), Q or H (about 7, 15, 25 and 30 % restorable)"},
        {"--shape", true, "Data Matrix's shape: square (the default) or rectangle"},
        {"--strict", false, "treat every note about a silent change as an error: exit 2 and write nothing"},
        {"--correct", false, "let the control correct the content as it does on a form: switch from the --type given to a symbology that takes the content, and leave out the characters it cannot encode (each told in a note)"},
    };
    return options;
}

String Lower(String s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

host::TColor ParseColor(const String& option, const String& s) {
    host::TColor c = host::clBlack;
    String why;
    if (!host::ReadColor(s, c, &why))
        throw TUsageError(option + ": " + why);
    return c;
}

const String& TArgs::Option(const String& name) const {
    static const String empty;
    auto it = Options.find(name);
    return it == Options.end() ? empty : it->second;
}

TCommandRegistrar::TCommandRegistrar(TCommand command) { Registry().push_back(std::move(command)); }

const std::vector<TCommand>& Commands() { return Registry(); }

TBarcodeType ParseType(const String& s) {
    if (const TSymbology* found = SymbologyNamed(s))
        return found->Type;
    throw TUsageError("--type: unknown symbology '" + s + "' (one of " + SymbologyNameList() + ")");
}

int ParseInt(const String& option, const String& s, int lo, int hi) {
    int v;
    try {
        v = host::StrToInt(s);
    } catch (const host::EConvertError&) {
        // A whole number too large for an int is out of range, not malformed.
        const std::size_t sign = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
        if (s.size() > sign && s.find_first_not_of("0123456789", sign) == String::npos)
            throw TUsageError(option + ": " + s + " is out of range (" + std::to_string(lo) + " to " +
                              std::to_string(hi) + ")");
        throw TUsageError(option + ": '" + s + "' is not a whole number");
    }
    if (v < lo || v > hi)
        throw TUsageError(option + ": " + s + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

double ParseReal(const String& option, const String& s, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])) || end != s.c_str() + s.size() || std::isnan(v))
        throw TUsageError(option + ": '" + s + "' is not a number");
    if (errno == ERANGE || !std::isfinite(v) || v < lo || v > hi)
        throw TUsageError(option + ": " + s + " is out of range (" + host::Format("%g", lo) + " to " + host::Format("%g", hi) + ")");
    return v;
}

TArgs Parse(const TCommand& command, const std::vector<String>& args, const String& program) {
    TArgs a;
    a.Program = program;
    a.Command = command.Name;
    auto find = [&](const String& name) -> const TOptionInfo* {
        for (const auto& o : PropOptions())
            if (name == o.Name)
                return &o;
        for (const auto& o : command.Options)
            if (name == o.Name)
                return &o;
        return nullptr;
    };
    auto take = [&](const String& name, const String& value) {
        if (name == "--type") a.Type = ParseType(value);
        else if (name == "--caption") a.Caption = true;
        else if (name == "--strict") a.Strict = true;
        else if (name == "--correct") a.Correct = true;
        else if (name == "--no-auto-width") a.NoAutoWidth = true;
        else if (name == "--no-rescale-ean") a.NoRescaleEAN = true;
        else if (name == "--bar-color") a.BarColor = ParseColor(name, value);
        else if (name == "--background-color") a.BackgroundColor = ParseColor(name, value);
        else if (name == "--width") a.Width = ParseInt(name, value, 0, 32767);
        else if (name == "--height") a.Height = ParseInt(name, value, 1, 32767);
        else if (name == "--font") {
            if (value.empty())
                throw TUsageError("--font needs a family name");
            a.FontName = value;
        } else if (name == "--font-size") a.FontSize = ParseInt(name, value, 1, 1000);
        else if (name == "--ecc") {
            const String v = Lower(value);
            if (v.size() != 1 || String("lmqh").find(v[0]) == String::npos)
                throw TUsageError("--ecc: '" + value + "' is not a level (L, M, Q or H)");
            a.ErrorCorrection = static_cast<TErrorCorrection>(String("lmqh").find(v[0]));
        } else if (name == "--shape") {
            const String v = Lower(value);
            if (v != "square" && v != "rectangle")
                throw TUsageError("--shape: '" + value + "' is not a shape (square or rectangle)");
            a.Shape = v == "square" ? msSquare : msRectangle;
        }
        else a.Options[name] = value;
    };
    const std::vector<String> positional = app::ParseArgs(args, find, take, program);
    if (positional.size() > 1)
        throw TUsageError("one CONTENT at most (quote content that holds spaces)");
    if (!positional.empty())
        a.Content = positional.front();
    return a;
}

namespace {


bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

// What the command line makes of CONTENT for the symbology asked for: a number written with its
// check digit is taken as the number without it once that digit is found right (--type given),
// and a '+' between the digits of a symbology that takes an add-on gives the add-on, as in
// 978020137962+51495.
struct TContent {
    String Content;
    std::optional<String> AddOn;
};

TContent ContentOf(const TArgs& a, TBarcodeType asked, const String& given) {
    TContent r{given, std::nullopt};
    const std::size_t plus = given.find('+');
    if (TakesAddOn(asked) && plus != String::npos && plus > 0 && plus + 1 < given.size() &&
        given.find('+', plus + 1) == String::npos && AllDigits(std::string_view(given).substr(0, plus)) &&
        AllDigits(std::string_view(given).substr(plus + 1))) {
        r.Content = given.substr(0, plus);
        r.AddOn = given.substr(plus + 1);
    }
    if (a.Type) {
        const TFullNumber full = TakeFullNumber(asked, r.Content);
        if (full.State == TFullNumber::Wrong)
            throw TUsageError(full.Message());
        if (full.State == TFullNumber::Right)
            r.Content = full.Data;
    }
    return r;
}

// Refuses a content that the symbol would not carry as it was given: a switch from the symbology
// given with --type, or characters left out on the way (Code 39's without a pattern, bytes outside
// ASCII, a matrix symbol's content past its largest size). Harmless normalisations (upper case
// for Code 39, the leading zero of Interleaved 2 of 5) pass. --correct lets every change through,
// as notes.
void RefuseUnfaithful(const TArgs& a, const TEncodingReport& report, const String& given) {
    if (a.Correct)
        return;
    if (a.Type && report.Switched() && !given.empty()) {
        const TSymbology& asked = SymbologyOf(report.Asked);
        String why = ContentRefusal(report.Asked, given);
        if (why.empty())
            why = String(asked.Title) + " cannot encode it";
        throw TUsageError("the content '" + QuotedText(given) + "' cannot be encoded as " + asked.Name + ": " + QuotedText(why) +
                          " (--correct encodes it as " + SymbologyOf(report.Made).Name + ")");
    }
    // Nothing left at all: RequireContent tells that, as under --correct.
    if (given.empty() || (report.Made == btCode39 && std::none_of(report.Content.begin(), report.Content.end(), Code39Encodes)))
        return;
    for (const TChange& change : report.Changes)
        if (change.Kind == TChangeKind::Skipped || change.Kind == TChangeKind::OutsideASCII || change.Kind == TChangeKind::Truncated)
            throw TUsageError("the content '" + QuotedText(given) + "' cannot be encoded as " + SymbologyOf(report.Made).Name +
                              " without losing characters: " + change.Text + " (--correct encodes it without them)");
}

// The notes of a configured control: what was changed without failing, as the encoding's report
// tells it. A switch of symbology is told when one was asked for (then under --correct only).
void CollectNotes(const TBarcode& control, const TArgs& a, const TEncodingReport& report, std::vector<TNote>& notes) {
    for (const TChange& change : report.Changes)
        if (change.Kind != TChangeKind::Switched || a.Type)
            notes.push_back({change.Text});
    if (!control.AddOn().empty()) {
        const String why = TakesAddOn(control.BarcodeType()) ? AddOnRefusal(control.AddOn())
                                                              : String(SymbologyOf(control.BarcodeType()).Title) + " takes no add-on";
        if (!why.empty())
            notes.push_back({"the add-on '" + QuotedText(control.AddOn()) + "' is not drawn: " + why});
    }
    // Colours a scanner cannot tell apart make a symbol nobody can read, though nothing failed.
    const double contrast = SymbolContrast(control.BarColor(), control.BackgroundColor());
    if (contrast < ReadableSymbolContrast)
        notes.push_back(
            {host::Format("the symbol contrast of these colours is %.1f %% in the red light scanners read by, below "
                          "the %g %% that ISO/IEC 15416 grades readable: scanners cannot see these bars",
                          contrast, ReadableSymbolContrast)});
}

// Assigns the content under the symbology asked for, in one step (see TBarcode::SetContent), with
// its add-on; returns the report of what the control made of it.
TEncodingReport AssignContent(TBarcode& control, const TArgs& a, TBarcodeType asked) {
    const TContent c = ContentOf(a, asked, a.Content.value_or(control.Digits()));
    // An add-on that would not be drawn leaves digits asked for off the label.
    if (c.AddOn && !a.Correct) {
        const String why = AddOnRefusal(*c.AddOn);
        if (!why.empty())
            throw TUsageError("the add-on '" + QuotedText(*c.AddOn) + "' cannot be drawn: " + why +
                              " (--correct prints the symbol without it)");
    }
    const String addOn = c.AddOn.value_or(String());
    if (control.AddOn() != addOn)
        control.SetAddOn(addOn);
    if (a.ErrorCorrection && control.ErrorCorrection() != *a.ErrorCorrection)
        control.SetErrorCorrection(*a.ErrorCorrection);
    if (a.Shape && control.MatrixShape() != *a.Shape)
        control.SetMatrixShape(*a.Shape);
    control.SetContent(asked, c.Content);
    TEncodingReport report = ReportEncoding(asked, c.Content, control.MatrixOptions());
    RefuseUnfaithful(a, report, c.Content);
    return report;
}

}  // namespace

void Configure(TBarcode& control, const TArgs& a, std::vector<TNote>& notes) {
    if (a.Width || a.Height)
        control.SetBounds(control.Left(), control.Top(), a.Width.value_or(control.Width()), a.Height.value_or(control.Height()));
    // The content is assigned even when kept, so the picture is rendered at the size just set.
    const TEncodingReport report = AssignContent(control, a, a.Type.value_or(control.BarcodeType()));
    if (a.NoAutoWidth)
        control.SetAutoWidth(false);
    if (a.NoRescaleEAN)
        control.SetRescaleEAN(false);
    if (a.BarColor)
        control.SetBarColor(*a.BarColor);
    if (a.BackgroundColor)
        control.SetBackgroundColor(*a.BackgroundColor);
    if (a.FontName)
        control.Font()->SetName(*a.FontName);
    if (a.FontSize)
        control.Font()->SetSize(*a.FontSize);
    if (a.Caption)
        control.SetBarCaption(true);
    CollectNotes(control, a, report, notes);
}

TBarcode& ConfigureKept(TLineContext& context, const TArgs& a, std::ostream& err) {
    std::vector<TNote> notes;
    if (context.Control) {
        TBarcode& control = *context.Control;
        // Every line is assigned under the symbology given, or the new control's own.
        const TEncodingReport report = AssignContent(control, a, a.Type.value_or(btInterleaved2of5));
        CollectNotes(control, a, report, notes);
    } else {
        auto control = std::make_unique<TBarcode>(nullptr);
        Configure(*control, a, notes);
        context.Control = std::move(control);
    }
    ReportNotes(a, notes, err);
    return *context.Control;
}

void RequireContent(const TBarcode& control) {
    const String& digits = control.Digits();
    if (digits.empty())
        throw TUsageError("the content is empty: a symbol that carries nothing");
    if (control.BarcodeType() == btCode39 && std::none_of(digits.begin(), digits.end(), Code39Encodes))
        throw TUsageError("nothing of the content '" + QuotedText(digits) + "' can be encoded as Code 39: a symbol that carries nothing");
}

void RequireSymbol(const TBarcode& control) {
    RequireContent(control);
    if (control.Bitmap().Empty())
        throw TUsageError(host::Format("the picture is empty (%d x %d pixels)", control.Bitmap().Width(), control.Bitmap().Height()));
    if (control.BarCaption()) {
        const TCaptionFit fit = CaptionFit(control.BarcodeType(), control.Digits(), *control.Font(), control.Bitmap().Height());
        if (!fit.Fits)
            throw TUsageError(fit.Reason);  // a caption font that covers the bars
    }
}

void ReportNotes(const TArgs& a, const std::vector<TNote>& notes, std::ostream& err) {
    for (const TNote& n : notes)
        err << a.Program << (a.Strict ? " " + a.Command + ": error: " : String(": ")) << n.Text << "\n";
    if (a.Strict && !notes.empty())
        throw TUsageError(host::Format("--strict: %zu note%s; nothing written", notes.size(), notes.size() == 1 ? "" : "s"));
}

void Configure(TBarcode& control, const TArgs& a, std::ostream& err) {
    std::vector<TNote> notes;
    Configure(control, a, notes);
    ReportNotes(a, notes, err);
}

namespace {

void PrintOption(std::ostream& out, const TOptionInfo& o, const char* command = nullptr) {
    out << "  " << o.Name << (o.TakesValue ? " VALUE" : "");
    if (command != nullptr)
        out << "  (" << command << ")";
    out << "\n      " << o.Help << "\n";
}

const char* const ExitCodesHelp =
    "Exit codes: 0 done, 1 the operation failed (with the system's reason), 2 bad arguments or\n"
    "values, a symbol that would carry nothing, or a note under --strict; nothing is written then.\n";

// `PROGRAM COMMAND --help`: that command's usage, its options and the properties.
void PrintCommandHelp(std::ostream& out, const String& program, const TCommand& c) {
    out << "Usage: " << program << " " << c.Name << " " << c.Synopsis << "\n" << c.Summary << ".\n";
    if (!c.Options.empty()) {
        out << "\nOptions:\n";
        for (const TOptionInfo& o : c.Options)
            PrintOption(out, o);
    }
    out << "\nProperties:\n";
    for (const TOptionInfo& o : PropOptions())
        PrintOption(out, o);
    out << "\n"
        << ExitCodesHelp << "(" << program << " --help tells every command, the order in which the properties are set\n"
        << "and the notes.)\n";
}

void PrintHelp(std::ostream& out, const String& program) {
    out << "Usage: " << program << " COMMAND [options] [--] [CONTENT]\n\n"
        << "Makes barcodes with the TBarcode control: " << BarcodeTypeCount << " symbologies, an optional caption,\n"
        << "BMP files, the clipboard and printing at a physical size.\n\nCommands:\n";
    for (const TCommand& c : Commands())
        out << "  " << c.Name << " " << c.Synopsis << "\n      " << c.Summary << "\n";
    out << "\nProperties (every command):\n";
    for (const TOptionInfo& o : PropOptions())
        PrintOption(out, o);
    bool header = false;
    for (const TCommand& c : Commands())
        for (const TOptionInfo& o : c.Options) {
            if (!header) {
                out << "\nCommand options:\n";
                header = true;
            }
            PrintOption(out, o, c.Name);
        }
    out << "\nThe size is set first, then the content (the new control's content, twelve zeros, when\n"
        << "CONTENT is left out), then the symbology, then the other properties. The symbology given\n"
        << "with --type is the one printed: content that it cannot encode (a letter or a space among\n"
        << "EAN digits, a wrong length) is exit 2, naming what is wrong, and so is a character left\n"
        << "out on the way, with or without --type: Code 39 characters without a pattern, bytes\n"
        << "outside ASCII, QR Code or Data Matrix content past the largest symbol. In a batch or a\n"
        << "sheet that line fails. --correct takes the control's own correction instead: letters give\n"
        << "btCode39 (or btCode128), a wrong length for EAN gives btInterleaved2of5, what cannot be\n"
        << "encoded is left out, each told in a note. Without --type, content that the new control's\n"
        << "Interleaved 2 of 5 cannot take switches it as the control does, told in a note. Harmless\n"
        << "changes are notes on standard error: lower-case letters in Code 39, an odd count of\n"
        << "Interleaved 2 of 5 digits made even (a zero put in front or a leading zero dropped),\n"
        << "colours that scanners cannot tell apart (a symbol contrast below 20 % in the red light\n"
        << "they read by: red bars on white are as light as the white). --strict makes each of them\n"
        << "an error. Code 39 has no space of its own here:\n"
        << "# in the content becomes the Code 39 space character, and a space is a character left out.\n"
        << "A full EAN number (13 digits for ean13, 8 for ean8) is taken when its last digit is the\n"
        << "right check digit; a wrong one is an error naming the right digit.\n"
        << "\nA saved file has the picture's own size: one pixel per module (the control's width is\n"
        << "only how the screen stretches it), as high as the control; --scale N makes it N times\n"
        << "wider and higher. The control's picture has no quiet zone, and scanners want one:\n"
        << "--quiet-zone adds the symbology's standard zone outside the picture, in the background\n"
        << "colour (with the caption, outside its 14-module margin as well).\n"
        << host::PictureSizeBoundText << "\nA larger one is refused with exit 2, and nothing is written.\n"
        << "\n"
        << ExitCodesHelp;
}

}  // namespace

int Main(int argc, char** argv) {
    const String program = app::ProgramName(argc, argv, "tarvik");
    host::RemoveTemporaryFilesOnSignal();
    host::IgnoreFileSizeSignal();
    std::vector<String> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        PrintHelp(std::cerr, program);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(std::cout, program);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << program << " " << barcode::VersionLabel << "\n";
        return 0;
    }
    const TCommand* command = nullptr;
    for (const TCommand& c : Commands())
        if (args[0] == c.Name)
            command = &c;
    if (command == nullptr) {
        std::cerr << program << ": unknown command '" << args[0] << "' (see " << program << " --help)\n";
        return 2;
    }
    args.erase(args.begin());
    for (const String& a : args) {
        if (a == "--")
            break;  // what follows is content
        if (a == "--help" || a == "-h") {
            PrintCommandHelp(std::cout, program, *command);
            return 0;
        }
    }
    try {
        TArgs parsed = Parse(*command, args, program);
        if (parsed.Content && *parsed.Content == "-")
            parsed.Content = batch::ReadStdinContent();
        return command->Run(parsed, std::cout, std::cerr);
    } catch (const TUsageError& e) {
        std::cerr << program << " " << command->Name << ": " << e.Message() << "\n";
        return 2;
    } catch (const host::EOutOfResources& e) {
        // A picture past the size bound: the values asked for it, not the machine, are at fault.
        std::cerr << program << " " << command->Name << ": " << e.Message() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << program << " " << command->Name << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace cli
