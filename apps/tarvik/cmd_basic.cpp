// encode, save and props: the control's content, its picture and its stored form.
#include <ostream>

#include "batch.h"
#include "cli.h"
#include "host/controls.h"
#include "host/streaming.h"
#include "output.h"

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

int RunEncode(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (args.Has("--batch"))
        return batch::Run(args, out, err, RunEncode);
    TBarcode control(nullptr);
    Configure(control, args, err);
    RequireContent(control);
    String check = "null";
    if (control.BarcodeType() == btEAN13)
        check = JsonString(EAN13DV(control.Digits()));
#if TARVIK_HAS_EAN8
    else if (control.BarcodeType() == btEAN8)
        check = JsonString(EAN8DV(control.Digits()));
#endif
    out << "{\"type\":" << JsonString(BarcodeTypeNames[control.BarcodeType()]) << ",\"digits\":" << JsonString(control.Digits())
        << ",\"modules\":" << JsonString(control.BarStr()) << ",\"check\":" << check << "}\n";
    return 0;
}

int RunSave(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (args.Has("--batch")) {
        // The format comes from the template's extension: a bad one is refused before any line.
        if (args.Has("-o") && !args.Option("-o").empty())
            OutputOptions(args, args.Option("-o"));
        return batch::Run(args, out, err, RunSave);
    }
    if (!args.Has("-o"))
        throw TUsageError("save needs -o FILE");
    const String& path = args.Option("-o");
    if (path.empty())
        throw TUsageError("-o needs a file name (or - for standard output)");
    const TOutputOptions options = OutputOptions(args, path);
    std::unique_ptr<TBarcode> own;
    const TBarcode& control = ConfigureKept(own, args, err);
    RequireSymbol(control);
    WriteOutput(path, RenderFile(control, options), args.Kept != nullptr ? args.Kept->Files : nullptr);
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
    o.push_back({"--jobs", true, batch::JobsHelp});
    return o;
}

const TCommandRegistrar encode({"encode", "[props] [--] [CONTENT]",
                                "print the symbology, content, module string and check digit as one JSON object",
                                {{"--batch", true, batch::BatchHelp}},
                                RunEncode});
const TCommandRegistrar save({"save", "[props] [--format F] [--scale N] [--quiet-zone] -o FILE [--] [CONTENT]",
                              "save the barcode picture as a BMP, PNG or SVG file (exit 1 when it cannot be written)",
                              SaveOptions(),
                              RunSave});
const TCommandRegistrar props({"props", "[props] [--] [CONTENT]", "print the control as a form file stores it", {},
                               RunProps});

}  // namespace

}  // namespace cli
