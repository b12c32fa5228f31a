// encode, save and props: the control's content, its picture and its stored form.
#include <ostream>

#include "batch.h"
#include "cli.h"
#include "host/controls.h"
#include "host/streaming.h"
#include "output.h"
#include "verify.h"
#include "printing.h"
#include "Symbology.h"
#if TARVIK_HAS_LABEL_SYMBOLOGIES
#include "GS1.h"
#endif

namespace cli {

using namespace barcode;

namespace {

// A JSON string of ASCII text: bytes outside printable ASCII become \u00XX.
String JsonString(const String& s) {
    String r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c >= 32 && c < 127) {
            r += static_cast<char>(c);
        } else {
            r += host::Format("\\u%04x", c);
        }
    }
    return r + "\"";
}

// The AIs of a GS1 symbol's element string, as ,"ais":[{"ai":"01","data":"..."},...]; nothing for
// other symbols.
String ElementStringJson(const TBarcode& control) {
#if TARVIK_HAS_LABEL_SYMBOLOGIES
    if (control.BarcodeType() == btGS1128) {
        const TGS1Parse parsed = ParseGS1(control.Digits());
        String r = ",\"ais\":[";
        for (std::size_t i = 0; i < parsed.Value.Elements.size(); ++i)
            r += String(i ? "," : "") + "{\"ai\":" + JsonString(parsed.Value.Elements[i].AI) + ",\"data\":" +
                 JsonString(parsed.Value.Elements[i].Data) + "}";
        return r + "]";
    }
#else
    (void)control;
#endif
    return String();
}

// A matrix symbol: its rows (one string a row), its size and, for QR Code, its version, level and
// mask.
String MatrixJson(const TBarcode& control) {
    const TModuleMatrix& m = control.Matrix();
    const TMatrixEncoding& info = control.MatrixInfo();
    String r = ",\"rows\":[";
    for (int y = 0; y < m.Height; ++y)
        r += String(y ? "," : "") + JsonString(control.BarStr().substr(static_cast<std::size_t>(y) * static_cast<std::size_t>(m.Width),
                                                                       static_cast<std::size_t>(m.Width)));
    r += host::Format("],\"size\":\"%dx%d\"", m.Height, m.Width);
    if (info.Version > 0)
        r += host::Format(",\"version\":%d,\"level\":\"%c\",\"mask\":%d", info.Version, "LMQH"[info.Level], info.Mask);
    if (!info.Fitted)
        r += host::Format(",\"taken\":%zu", info.Taken);
    return r;
}

// One symbol as JSON on `out`.
void EncodeSymbol(const TArgs& args, std::ostream& out, std::ostream& err) {
    TBarcode control(nullptr);
    Configure(control, args, err);
    RequireContent(control);
    const TSymbology& symbology = SymbologyOf(control.BarcodeType());
    const String check = symbology.HasCheckDigit && !control.Digits().empty()
                             ? JsonString(CheckDigitOf(control.BarcodeType(), control.Digits()))
                             : String("null");
    out << "{\"type\":" << JsonString(symbology.Name) << ",\"digits\":" << JsonString(control.Digits());
    if (symbology.TwoDimensional)
        out << MatrixJson(control);
    else
        out << ",\"modules\":" << JsonString(control.BarStr());
    out << ",\"check\":" << check;
    if (!control.AddOnStr().empty())
        out << ",\"addOn\":" << JsonString(control.AddOn()) << ",\"addOnModules\":" << JsonString(control.AddOnStr());
    out << ElementStringJson(control) << "}\n";
}

// One symbol's file at `path` ("-" for standard output), in the format of its extension; in a
// batch with the job's control and its group of files.
void SaveSymbol(const TArgs& args, const String& path, TLineContext& context, std::ostream& err) {
    const TOutputOptions options = OutputOptions(args, path);
    TBarcode& control = ConfigureKept(context, args, err);
    // By module width: the picture in the symbology's nominal proportions, checked at them (a
    // batch's control comes with the height of the line before).
    if (options.ModuleMM > 0) {
        RequireContent(control);
        FitNominalHeight(control, args, options.ModuleMM);
    }
    RequireSymbol(control);
    WriteOutput(path, RenderFile(control, options), context.Files);
}

int RunEncode(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (args.Has("--batch"))
        return batch::Run(args, out, err, [](const TArgs& line, const String&, TLineContext&, std::ostream& lineOut,
                                             std::ostream& lineErr) { EncodeSymbol(line, lineOut, lineErr); });
    batch::RequireBatchForCsv(args);
    EncodeSymbol(args, out, err);
    return 0;
}

// The options of the files at `path`, checked before anything is made; the note of a module
// width made whole pixels is told once, for a batch too.
void NoteModule(const TArgs& args, const String& path, std::ostream& err) {
    const TOutputOptions options = OutputOptions(args, path);
    if (!options.ModuleNote.empty())
        err << args.Program << ": " << options.ModuleNote << "\n";
}

int RunSave(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (VerifyAsked(args))
        RequireReader();
    if (args.Has("--batch")) {
        // The format comes from the template's extension: a bad one is refused before any line.
        if (args.Has("-o") && !args.Option("-o").empty())
            NoteModule(args, args.Option("-o"), err);
        return batch::Run(args, out, err, [](const TArgs& line, const String& name, TLineContext& context, std::ostream&,
                                             std::ostream& lineErr) { SaveSymbol(line, name, context, lineErr); });
    }
    batch::RequireBatchForCsv(args);
    if (!args.Has("-o"))
        throw TUsageError("save needs -o FILE");
    const String& path = args.Option("-o");
    if (path.empty())
        throw TUsageError("-o needs a file name (or - for standard output)");
    NoteModule(args, path, err);
    TLineContext single;
    SaveSymbol(args, path, single, err);
    return 0;
}

int RunProps(const TArgs& args, std::ostream& out, std::ostream& err) {
    // Shown on a form and painted once, so that AutoWidth and RescaleEAN have sized the control
    // as the screen shows it: the sizes reported are the ones its picture really has.
    host::TForm form(nullptr);
    TBarcode control(nullptr);
    control.SetName("Barcode1");
    Configure(control, args, err);
    control.SetParent(&form);
    host::Application().ProcessMessages();
    control.SetParent(nullptr);
    out << host::WriteComponentText(control);
    return 0;
}

std::vector<TOptionInfo> SaveOptions() {
    std::vector<TOptionInfo> o = {
        {"-o", true,
         "the file to write, BMP, PNG or SVG by its extension, - for standard output; with --batch the "
         "template of the names"}};
    o.insert(o.end(), OutputOptionList().begin(), OutputOptionList().end());
    o.push_back({"--batch", true, batch::BatchHelp});
    o.push_back({"--csv", false, batch::CsvHelp});
    o.push_back({"--column", true, batch::ColumnHelp});
    o.push_back({"--type-column", true, batch::TypeColumnHelp});
    o.push_back({"--jobs", true, batch::JobsHelp});
    return o;
}

const TCommandRegistrar encode({"encode", "[props] [--] [CONTENT]",
                                "print the symbology, content, module string and check digit as one JSON object",
                                {{"--batch", true, batch::BatchHelp},
                                 {"--csv", false, batch::CsvHelp},
                                 {"--column", true, batch::ColumnHelp},
      {"--type-column", true, batch::TypeColumnHelp},
                                 {"--type-column", true, batch::TypeColumnHelp}},
                                RunEncode});
const TCommandRegistrar save({"save", "[props] [--format F] [--scale N | --module LENGTH [--dpi N]] [--quiet-zone] [--verify] -o FILE [--] [CONTENT]",
                              "save the barcode picture as a BMP, PNG or SVG file (exit 1 when it cannot be written)",
                              SaveOptions(),
                              RunSave});
const TCommandRegistrar props({"props", "[props] [--] [CONTENT]", "print the control as a form file stores it", {},
                               RunProps});

}  // namespace

}  // namespace cli
