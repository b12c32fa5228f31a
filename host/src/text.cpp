// Choosing the face for a font: the built-in face for its own name, a system face from the
// FreeType module for any other name, and the built-in face again when the system has no family
// of that name or the module cannot be loaded. Nothing of the module is touched until a font
// names something other than the built-in face.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/modules.h"
#include "host/modules/fonts.h"
#include "host/text.h"

namespace host::text {

namespace {

constexpr std::size_t kCacheCapacity = 32;

// The module takes a font's styles as they are.
static_assert(fsBold == modules::FontBold && fsItalic == modules::FontItalic && fsUnderline == modules::FontUnderline &&
              fsStrikeOut == modules::FontStrikeOut);

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

String LowerName(std::string_view name) {
    String lower(name);
    for (char& c : lower)
        c = LowerChar(c);
    return lower;
}

bool IsBuiltinName(std::string_view name) { return name.empty() || SameName(name, DefaultFontName); }

void CheckHeight(int height) {
    if (height < -MaxFontHeight || height > MaxFontHeight)
        throw Exception("The font height " + std::to_string(height) + " is out of range: a face is made for at most " +
                        std::to_string(MaxFontHeight) + " pixels");
}

// The font system of the FreeType module, loaded on the first call; null when the module cannot
// be loaded, and then every name gets the built-in face.
modules::IFontSystem* FontSystem() {
    static std::mutex mutex;
    static bool tried = false;
    static modules::IFontSystem* system = nullptr;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        try {
            system = &ModuleService<modules::TFontsModule>();
        } catch (const Exception&) {
            system = nullptr;
        }
    }
    return system;
}

// The faces in use, keyed on the lower-cased name, height, style and resolution; the least
// recently used one goes when the cache is full.
class TFaceCache {
public:
    std::shared_ptr<const TFace> Find(std::string_view name, int height, TFontStyles style, int ppi) {
        std::lock_guard lock(FMutex);
        for (TEntry& entry : FEntries)
            if (entry.Height == height && entry.Style == style && entry.PixelsPerInch == ppi &&
                SameName(entry.Name, name)) {
                entry.Used = ++FClock;
                return entry.Face;
            }
        return nullptr;
    }

    // Keeps `face` unless another thread has cached one for the same key meanwhile; returns
    // the face in the cache.
    std::shared_ptr<const TFace> Insert(std::string_view name, int height, TFontStyles style, int ppi,
                                        std::shared_ptr<const TFace> face) {
        std::lock_guard lock(FMutex);
        TEntry* oldest = nullptr;
        for (TEntry& entry : FEntries) {
            if (entry.Height == height && entry.Style == style && entry.PixelsPerInch == ppi &&
                SameName(entry.Name, name)) {
                entry.Used = ++FClock;
                return entry.Face;
            }
            if (oldest == nullptr || entry.Used < oldest->Used)
                oldest = &entry;
        }
        TEntry fresh{LowerName(name), height, style, ppi, std::move(face), ++FClock};
        if (FEntries.size() < kCacheCapacity) {
            FEntries.push_back(std::move(fresh));
            return FEntries.back().Face;
        }
        *oldest = std::move(fresh);
        return oldest->Face;
    }

private:
    struct TEntry {
        String Name;
        int Height;
        TFontStyles Style;
        int PixelsPerInch;
        std::shared_ptr<const TFace> Face;
        std::uint64_t Used;
    };
    std::mutex FMutex;
    std::vector<TEntry> FEntries;
    std::uint64_t FClock = 0;
};

TFaceCache& Cache() {
    static TFaceCache cache;
    return cache;
}

// A face of the FreeType module, whose failures come back as values (see host/modules/fonts.h)
// and leave here as the exceptions the built-in face raises for the same causes.
class TSystemFace final : public TFace {
public:
    explicit TSystemFace(std::unique_ptr<modules::IFontFace> face) : FFace(std::move(face)) {}

    int TextWidth(std::string_view text) const override {
        const int width = FFace->TextWidth(text.data(), text.size());
        if (width < 0)
            throw TooWide(text);
        return width;
    }
    int TextHeight() const override { return FFace->TextHeight(); }
    int Ascent() const override { return FFace->Ascent(); }
    void Render(std::string_view text, TCoverage& out) const override {
        out = TCoverage{};
        const int width = TextWidth(text), height = TextHeight();
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!FFace->Render(text.data(), text.size(), alpha.data(), alpha.size()))
            throw std::bad_alloc();
        out.Width = width;
        out.Height = height;
        out.Alpha = std::move(alpha);
    }

private:
    static Exception TooWide(std::string_view text) {
        return Exception("The text of " + std::to_string(text.size()) + " characters is too wide to draw");
    }

    std::unique_ptr<modules::IFontFace> FFace;
};

std::shared_ptr<const TFace> Lookup(std::string_view name, int height, TFontStyles style, int ppi) {
    TFaceCache& cache = Cache();
    if (std::shared_ptr<const TFace> face = cache.Find(name, height, style, ppi))
        return face;
    const TFaceRequest request{String(name), height, style, ppi};
    std::shared_ptr<const TFace> face;
    if (!IsBuiltinName(name)) {
        CheckHeight(height);
        if (modules::IFontSystem* system = FontSystem()) {
            const String family(name);
            const modules::TFontRequest asked{family.c_str(), height, style, ppi};
            if (std::unique_ptr<modules::IFontFace> found{system->OpenFace(asked)})
                face = std::make_shared<TSystemFace>(std::move(found));
        }
    }
    if (!face)
        face = BuiltinFace(request);
    return cache.Insert(name, height, style, ppi, std::move(face));
}

}  // namespace

std::shared_ptr<const TFace> GetFace(const TFaceRequest& request) {
    return Lookup(request.Name, request.Height, request.Style, request.PixelsPerInch);
}

std::shared_ptr<const TFace> GetFace(const TFont& font) {
    return Lookup(font.Name(), font.Height(), font.Style(), font.PixelsPerInch());
}

bool SystemFontsLoaded() { return ModuleLoaded(modules::TFontsModule::Library); }

}  // namespace host::text
