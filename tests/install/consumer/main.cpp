// Saves an EAN-13 symbol with its caption to the file named on the command line.
#include <cstdio>

#include "Barcode.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    barcode::TBarcode b(nullptr);
    b.SetDigits("590123412345");
    b.SetBarcodeType(barcode::btEAN13);
    b.SetBarCaption(true);
    return b.SaveBarcode(argv[1]) ? 0 : 1;
}
