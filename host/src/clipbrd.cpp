#include "host/clipbrd.h"

#include <atomic>

#include "../modules/x11clip/x11clip.h"
#include "host/modules.h"

namespace host {

const TClassInfo& TClipboard::StaticClassInfo() {
    static const TClassInfo info{"TClipboard", &TPersistent::StaticClassInfo(), {}, false, nullptr};
    return info;
}

void TClipboard::Assign(TPersistent* source) {
    if (auto* picture = dynamic_cast<TBitmap*>(source)) {
        SetPicture(*picture);
        return;
    }
    // Anything else may know how to put itself on a clipboard; if not, EConvertError.
    TPersistent::Assign(source);
}

void TClipboard::SetPicture(const TBitmap& picture) {
    std::vector<std::uint8_t> bmp;
    picture.SaveToStream(bmp);
    const TImageView pixels = picture.View();

    tarvik_x11clip_offer_picture_fn offer = nullptr;
    try {
        offer = reinterpret_cast<tarvik_x11clip_offer_picture_fn>(
            ModuleSymbol("tarvik-x11clip", TARVIK_X11CLIP_OFFER_PICTURE));
    } catch (const Exception& e) {
        throw EClipboardException("The X11 clipboard is not available: " + e.Message());
    }
    char error[1024] = "";
    if (offer(bmp.data(), bmp.size(), pixels.Row0, pixels.Width, pixels.Height, pixels.Stride, error,
              sizeof error) != 0)
        throw EClipboardException(error[0] != '\0' ? String(error) : String("The picture could not be put on the clipboard"));
}

namespace {

std::atomic<TClipboard*> gReplacement{nullptr};

TClipboard* SystemClipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

}  // namespace

TClipboard* Clipboard() {
    if (TClipboard* replacement = gReplacement.load())
        return replacement;
    return SystemClipboard();
}

TClipboard* SetClipboard(TClipboard* replacement) {
    TClipboard* previous = gReplacement.exchange(replacement);
    return previous != nullptr ? previous : SystemClipboard();
}

}  // namespace host
