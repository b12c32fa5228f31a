// The system clipboard. Clipboard() is a lazily made singleton that a test may replace.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics.h"

namespace host {

class TARVIK_API TClipboard : public TPersistent {
public:
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    // Replaces the clipboard's content with a copy of `source` (a TBitmap);
    // EClipboardException when there is no clipboard to put it on.
    void Assign(TPersistent* source) override;

protected:
    // Puts a picture on the system clipboard: the BMP file bytes and the picture itself.
    virtual void SetPicture(const TBitmap& picture);
};

TARVIK_API TClipboard* Clipboard();
// Installs another clipboard (a test's) and returns the one it replaces; the host keeps no
// ownership of the replacement. Null restores the system clipboard.
TARVIK_API TClipboard* SetClipboard(TClipboard* replacement);

}  // namespace host
