// copy: the barcode picture onto the system clipboard.
#include <ostream>

#include "cli.h"

namespace cli {

namespace {

int RunCopy(const TArgs& args, std::ostream&, std::ostream& err) {
    barcode::TBarcode control(nullptr);
    Configure(control, args, err);
    RequireSymbol(control);
    control.BarcodeCopy();  // a clipboard error leaves with its message and exit code 1
    return 0;
}

const TCommandRegistrar copy({"copy", "[props] [--] [CONTENT]",
                              "put the barcode picture on the X11 clipboard (image/bmp and image/png); it stays "
                              "there after the program has ended",
                              {},
                              RunCopy});

}  // namespace

}  // namespace cli
