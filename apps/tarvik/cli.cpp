#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace cli {

using namespace barcode;

namespace {

std::vector<TCommand>& Registry() {
    static std::vector<TCommand> commands;
    return commands;
}

// The properties that every subcommand takes.
const std::vector<TOptionSpec>& PropOptions() {
    static const std::vector<TOptionSpec> options = {
        {"--type", true, "the symbology: btInterleaved2of5, btCode39, btEAN13"
#if TARVIK_HAS_EAN8
                         ", btEAN8 (or itf, code39, ean13, ean8)"
#else
                         " (or itf, code39, ean13)"
#endif
        },
        {"--caption", false, "show the caption under the bars"},
        {"--no-auto-width", false, "keep the control's width instead of fitting it to the symbol"},
        {"--no-rescale-ean", false, "keep the height of EAN symbols instead of deriving it from the width"},
        {"--bar-color", true, "colour of the bars and the caption: clBlack, $00BBGGRR, #RRGGBB"},
        {"--background-color", true, "colour of the spaces and the margins"},
        {"--width", true, "the control's width in pixels"},
        {"--height", true, "the control's height in pixels (the height of the picture)"},
        {"--font", true, "the caption's font family (the built-in face when unknown)"},
        {"--font-size", true, "the caption's font size in points"},
    };
    return options;
}

String Lower(String s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

host::TColor ParseColor(const String& option, const String& s) {
    try {
        host::TColor c = host::StringToColor(s);
        if (c < 0 && host::ColorToString(c).rfind("cl", 0) != 0)
            throw host::EConvertError("not a colour");
        return c;
    } catch (const host::EConvertError&) {
        throw TUsageError(option + ": '" + s + "' is not a colour (use a name such as clBlack, $00BBGGRR or #RRGGBB)");
    }
}

}  // namespace

const String& TArgs::Option(const String& name) const {
    static const String empty;
    auto it = Options.find(name);
    return it == Options.end() ? empty : it->second;
}

TCommandRegistrar::TCommandRegistrar(TCommand command) { Registry().push_back(std::move(command)); }

const std::vector<TCommand>& Commands() { return Registry(); }

TBarcodeType ParseType(const String& s) {
    const String l = Lower(s);
    for (int i = 0; i < BarcodeTypeCount; ++i)
        if (l == Lower(BarcodeTypeNames[i]))
            return static_cast<TBarcodeType>(i);
    if (l == "itf" || l == "i2of5" || l == "interleaved2of5")
        return btInterleaved2of5;
    if (l == "code39" || l == "c39")
        return btCode39;
    if (l == "ean13")
        return btEAN13;
#if TARVIK_HAS_EAN8
    if (l == "ean8")
        return btEAN8;
#endif
    String names;
    for (int i = 0; i < BarcodeTypeCount; ++i)
        names += String(i ? ", " : "") + BarcodeTypeNames[i];
    throw TUsageError("--type: unknown symbology '" + s + "' (one of " + names + ")");
}

int ParseInt(const String& option, const String& s, int lo, int hi) {
    int v;
    try {
        v = host::StrToInt(s);
    } catch (const host::EConvertError&) {
        throw TUsageError(option + ": '" + s + "' is not a whole number");
    }
    if (v < lo || v > hi)
        throw TUsageError(option + ": " + s + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
}

double ParseReal(const String& option, const String& s) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v))
        throw TUsageError(option + ": '" + s + "' is not a number");
    return v;
}

TArgs Parse(const TCommand& command, const std::vector<String>& args, const String& program) {
    TArgs a;
    a.Program = program;
    a.Command = command.Name;
    std::vector<String> positional;
    auto find = [&](const String& name) -> const TOptionSpec* {
        for (const auto& o : PropOptions())
            if (name == o.Name)
                return &o;
        for (const auto& o : command.Options)
            if (name == o.Name)
                return &o;
        return nullptr;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const String& arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        String name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != String::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const TOptionSpec* known = find(name);
        if (known == nullptr)
            throw TUsageError("unknown option " + name + " (see " + program + " --help)");
        if (known->TakesValue && !inlineValue) {
            if (i + 1 >= args.size())
                throw TUsageError(name + " needs a value");
            value = args[++i];
        } else if (!known->TakesValue && inlineValue) {
            throw TUsageError(name + " takes no value");
        }
        if (name == "--type") a.Type = ParseType(value);
        else if (name == "--caption") a.Caption = true;
        else if (name == "--no-auto-width") a.NoAutoWidth = true;
        else if (name == "--no-rescale-ean") a.NoRescaleEAN = true;
        else if (name == "--bar-color") a.BarColor = ParseColor(name, value);
        else if (name == "--background-color") a.BackgroundColor = ParseColor(name, value);
        else if (name == "--width") a.Width = ParseInt(name, value, 0, 32767);
        else if (name == "--height") a.Height = ParseInt(name, value, 0, 32767);
        else if (name == "--font") {
            if (value.empty())
                throw TUsageError("--font needs a family name");
            a.FontName = value;
        } else if (name == "--font-size") a.FontSize = ParseInt(name, value, 1, 1000);
        else a.Options[name] = value;
    }
    if (positional.size() > 1)
        throw TUsageError("one CONTENT at most (quote content that holds spaces)");
    if (!positional.empty())
        a.Content = positional.front();
    return a;
}

void Configure(TBarcode& control, const TArgs& a, std::ostream& err) {
    if (a.Width || a.Height)
        control.SetBounds(control.Left(), control.Top(), a.Width.value_or(control.Width()), a.Height.value_or(control.Height()));
    // The content is assigned even when kept, so the picture is rendered at the size just set.
    control.SetDigits(a.Content.value_or(control.Digits()));
    const TBarcodeType wanted = a.Type.value_or(control.BarcodeType());
    if (a.Type)
        control.SetBarcodeType(*a.Type);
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
    if (a.Type && control.BarcodeType() != wanted)
        err << a.Program << ": the content '" << control.Digits() << "' cannot be encoded as " << BarcodeTypeNames[wanted]
            << "; encoded as " << BarcodeTypeNames[control.BarcodeType()] << "\n";
}

namespace {

void PrintHelp(std::ostream& out, const String& program) {
    out << "Usage: " << program << " COMMAND [options] [--] [CONTENT]\n\n"
        << "Makes barcodes with the TBarcode control: " << BarcodeTypeCount << " symbologies, an optional caption,\n"
        << "BMP files, the clipboard and printing at a physical size.\n\nCommands:\n";
    for (const TCommand& c : Commands())
        out << "  " << c.Name << " " << c.Synopsis << "\n      " << c.Summary << "\n";
    out << "\nProperties (every command):\n";
    for (const TOptionSpec& o : PropOptions())
        out << "  " << o.Name << (o.TakesValue ? " VALUE" : "") << "\n      " << o.Help << "\n";
    bool header = false;
    for (const TCommand& c : Commands())
        for (const TOptionSpec& o : c.Options) {
            if (!header) {
                out << "\nCommand options:\n";
                header = true;
            }
            out << "  " << o.Name << (o.TakesValue ? " VALUE" : "") << "  (" << c.Name << ")\n      " << o.Help << "\n";
        }
    out << "\nThe size is set first, then the content (the new control's content, twelve zeros, when\n"
        << "CONTENT is left out), then the symbology, then the other properties. Content that the\n"
        << "symbology cannot encode switches it: letters give btCode39, a wrong length for EAN gives\n"
        << "btInterleaved2of5; a note says so on standard error.\n"
        << "\nExit codes: 0 done, 1 the operation failed, 2 bad arguments.\n";
}

}  // namespace

int Main(int argc, char** argv) {
    String program = argc > 0 ? argv[0] : "tarvik";
    if (auto slash = program.rfind('/'); slash != String::npos)
        program = program.substr(slash + 1);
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
    for (const String& a : args)
        if (a == "--help" || a == "-h") {
            PrintHelp(std::cout, program);
            return 0;
        }
    try {
        TArgs parsed = Parse(*command, args, program);
        return command->Run(parsed, std::cout, std::cerr);
    } catch (const TUsageError& e) {
        std::cerr << program << " " << command->Name << ": " << e.Message() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << program << " " << command->Name << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace cli
