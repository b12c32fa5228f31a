// encode, save and props: the control's content, its picture and its stored form.
#include <ostream>

#include "cli.h"
#include "host/streaming.h"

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
    TBarcode control(nullptr);
    Configure(control, args, err);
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

int RunSave(const TArgs& args, std::ostream&, std::ostream& err) {
    if (!args.Has("-o"))
        throw TUsageError("save needs -o FILE");
    TBarcode control(nullptr);
    Configure(control, args, err);
    if (!control.SaveBarcode(args.Option("-o"))) {
        err << args.Program << " save: cannot write '" << args.Option("-o") << "'\n";
        return 1;
    }
    return 0;
}

int RunProps(const TArgs& args, std::ostream& out, std::ostream& err) {
    TBarcode control(nullptr);
    control.SetName("Barcode1");
    Configure(control, args, err);
    out << host::WriteComponentText(control);
    return 0;
}

const TCommandRegistrar encode({"encode", "[props] [--] [CONTENT]",
                                "print the symbology, content, module string and check digit as one JSON object",
                                {},
                                RunEncode});
const TCommandRegistrar save({"save", "[props] -o FILE [--] [CONTENT]",
                              "save the barcode picture as a BMP file (exit 1 when it cannot be written)",
                              {{"-o", true, "the file to write (save: BMP, print: PDF)"}},
                              RunSave});
const TCommandRegistrar props({"props", "[props] [--] [CONTENT]", "print the control as a form file stores it", {},
                               RunProps});

}  // namespace

}  // namespace cli
