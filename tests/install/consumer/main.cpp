// Saves an EAN-13 symbol with its caption to the file named on the command line, and prints the
// symbology's facts as the component's table has them: "EAN-13 quiet zone 11/7".
#include <cstdio>

#include "Barcode.h"
#include "Symbology.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    barcode::TBarcode b(nullptr);
    b.SetDigits("590123412345");
    b.SetBarcodeType(barcode::btEAN13);
    b.SetBarCaption(true);
    const barcode::TSymbology& symbology = barcode::SymbologyOf(b.BarcodeType());
    std::printf("%s quiet zone %d/%d\n", symbology.Title, symbology.QuietZone.Left, symbology.QuietZone.Right);
    return b.SaveBarcode(argv[1]) ? 0 : 1;
}
