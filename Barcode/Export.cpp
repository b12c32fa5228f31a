// The module bitmap handed to other programs: on the clipboard and in a file.
#include "Barcode.h"
#include "host/clipbrd.h"

namespace barcode {

void TBarcode::BarcodeCopy() { host::Clipboard()->Assign(&Picture()); }

bool TBarcode::SaveBarcode(const String& fileName) {
    try {
        Picture().SaveToFile(fileName);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace barcode
