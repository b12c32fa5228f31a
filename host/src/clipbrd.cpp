#include "host/clipbrd.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "host/modules.h"
#include "host/modules/clipboard.h"
#include "host/picture.h"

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

namespace {

// The picture as the clipboard module asks for it: the BMP file made before the copy, the PNG
// made only once the module knows the copy can be made.
class TCopiedPicture final : public modules::IClipboardPicture {
public:
    explicit TCopiedPicture(const TBitmap& picture) : FPicture(picture) { picture.SaveToStream(FBmp); }

    modules::TBytes Bmp() const noexcept override { return {FBmp.data(), FBmp.size()}; }

    bool Png(modules::TBytes& png, char* error, std::size_t errorSize) noexcept override {
        png = {};
        // PNG has no empty picture: such a copy offers the BMP only.
        if (FPicture.Width() <= 0 || FPicture.Height() <= 0)
            return true;
        try {
            FPng = EncodePNG(FPicture);
            png = {FPng.data(), FPng.size()};
            return true;
        } catch (const std::bad_alloc&) {
            std::snprintf(error, errorSize, "%s", "Not enough memory to put the picture on the clipboard");
        } catch (const Exception& e) {
            std::snprintf(error, errorSize, "%s", e.Message().c_str());
        } catch (...) {
            std::snprintf(error, errorSize, "%s", "The picture could not be put on the clipboard");
        }
        return false;
    }

private:
    const TBitmap& FPicture;
    std::vector<std::uint8_t> FBmp, FPng;
};

}  // namespace

void TClipboard::SetPicture(const TBitmap& picture) {
    modules::IClipboard* clipboard = nullptr;
    try {
        clipboard = &ModuleService<modules::TClipboardModule>();
    } catch (const Exception& e) {
        throw EClipboardException("The X11 clipboard is not available: " + e.Message());
    }
    TCopiedPicture copy(picture);
    char error[1024] = "";
    if (!clipboard->OfferPicture(copy, error, sizeof error))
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
