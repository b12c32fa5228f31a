// PDF documents through cairo's PDF surface, and CUPS jobs through libcups.
#include "host/modules/print.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/modules/fonts.h"

namespace {

using host::modules::IPrintDocument;
using host::modules::TPrintSetup;

// Turns drawing calls given in device pixels into a PDF that cairo streams to the host's callback,
// and talks to the print scheduler about queues, jobs and resolutions. One service object forwards
// to plain functions, which turn exceptions into a message or a neutral result. A document is
// opened, drawn on, broken into pages and then finished; its first error sticks, stops further
// drawing and is the one reported. Texts share one process-wide, mutex-guarded font cache.
// Submitting works on a finished file and shares no state with the documents.
void CopyError(const std::string& message, char* error, std::size_t size) {
    if (error == nullptr || size == 0)
        return;
    // One byte is kept for the terminator, so a longer message is cut: with a buffer of 8, a text
    // of 12 bytes leaves its first 7 and a NUL.
    std::size_t n = std::min(message.size(), size - 1);
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
}

std::string SysError(int err) { return std::strerror(err); }

// This and the next two deleters let unique_ptr drop one cairo reference. An object that cairo
// still refers to, such as a surface under a live context, survives until the last reference goes.
struct TCairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TCairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct TPatternFree {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using TSurfacePtr = std::unique_ptr<cairo_surface_t, TCairoSurfaceFree>;
using TContextPtr = std::unique_ptr<cairo_t, TCairoFree>;
using TPatternPtr = std::unique_ptr<cairo_pattern_t, TPatternFree>;

// Maps a colour byte to cairo's range of 0 to 1: 0 gives 0.0, 51 gives 0.2 and 255 gives exactly
// 1.0.
double Unit(std::uint8_t v) { return v / 255.0; }

// Whether `text` is well-formed UTF-8 without NUL bytes: what cairo takes as a text.
bool IsUtf8(const char* text, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Each round consumes one whole character, so i stands on a lead byte whenever the loop test
    // runs. An empty text passes.
    for (std::size_t i = 0; i < length;) {
        const unsigned c = p[i];
        // n is the number of continuation bytes the lead byte announces, and least the smallest
        // code point that needs that many.
        std::size_t n = 0;
        unsigned least = 0;
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            least = 0x10000;
        } else {
            return false;
        }
        // The character takes n + 1 bytes, so a sequence cut off by the end of the text is refused
        // before its bytes are read. The subtraction cannot wrap, because i is below length here.
        if (length - i <= n)
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3.
        // For the bytes E2 82 AC the code starts as 2, becomes 0x82 and ends as 0x20AC.
        unsigned code = c & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values past the end of Unicode and surrogates. C0 80, for
        // instance, decodes to 0, which is below its least of 0x80.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Changes the letters A to Z only, whatever the locale, so the bytes of multi-byte characters pass
// unaltered. Names that differ in the case of other letters merely get separate cache entries.
std::string LowerAscii(const char* s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

struct TFcPatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using TFcPatternPtr = std::unique_ptr<FcPattern, TFcPatternFree>;
struct TFcConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// The fonts that texts are drawn in. Families are matched in a fontconfig configuration of the
// module's own (released at exit; the process's default one is never touched). The FreeType
// faces and the cairo faces made of them stay for the life of the process: cairo keeps fonts it
// has drawn with in caches of its own, which outlive any document.
class TFonts {
public:
    // The cairo face of the installed family that fontconfig matches to `family` in that style,
    // compared without regard to case (an empty `family` is fontconfig's sans-serif face); null
    // when fontconfig offers only a family of another name (it always finds something) or the
    // font cannot be opened. Throws std::bad_alloc.
    cairo_font_face_t* Face(const char* family, bool bold, bool italic) {
        // The lock is held through the match as well, since Match changes the configuration, the
        // FreeType library and the map of files without locking for itself.
        std::lock_guard lock(FMutex);
        std::string key = LowerAscii(family);
        key += bold ? 'b' : '-';  // the style as the key's last two characters, after any name
        key += italic ? 'i' : '-';
        // "Arial" in bold is looked up as "arialb-". A null result is stored too, so a family that
        // was not found is not searched for again, while an exception from Match leaves no entry
        // behind.
        auto found = FByRequest.find(key);
        if (found == FByRequest.end())
            found = FByRequest.emplace(std::move(key), Match(family, bold, italic)).first;
        return found->second;
    }

    // Releases the fontconfig configuration; the next match loads it again.
    void ReleaseConfig() {
        // Faces already made do not need the configuration, so both maps stay filled and usable.
        std::lock_guard lock(FMutex);
        FConfig.reset();
    }

private:
    // Runs fontconfig's matching, checks that the family found is the one asked for, then opens
    // its file or reuses a face made from it. Call it with FMutex held.
    cairo_font_face_t* Match(const char* family, bool bold, bool italic) {
        if (!FConfig)
            FConfig.reset(FcInitLoadConfigAndFonts());
        if (!FConfig)
            return nullptr;
        const bool any = *family == '\0';
        const auto* name = reinterpret_cast<const FcChar8*>(any ? "sans-serif" : family);
        TFcPatternPtr pattern(FcPatternCreate());
        if (!pattern)
            throw std::bad_alloc();
        FcPatternAddString(pattern.get(), FC_FAMILY, name);
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        // Applies the configuration's substitution rules, then the defaults for whatever is still
        // unset. FcFontMatch expects both steps to have been done on the pattern.
        if (FcConfigSubstitute(FConfig.get(), pattern.get(), FcMatchPattern) == FcFalse)
            throw std::bad_alloc();
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        TFcPatternPtr match(FcFontMatch(FConfig.get(), pattern.get(), &result));
        if (!match)
            return nullptr;
        // A font can carry several family names, for example in different languages, and a match
        // on one of them is enough. For an empty family the check is skipped, as whatever stands
        // in for sans-serif is welcome.
        bool named = any;
        FcChar8* matched = nullptr;
        for (int i = 0; !named && FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i)
            named = FcStrCmpIgnoreCase(matched, name) == 0;
        // This string belongs to the match pattern, which therefore has to live until the file has
        // been opened below.
        FcChar8* file = nullptr;
        int index = 0;
        if (!named || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
            return nullptr;
        // The index selects a face within a collection file that holds several; without one the
        // first face is taken.
        if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        // What the face lacks of the style asked for is synthesised, as fontconfig says.
        FcBool embolden = FcFalse;
        int slant = FC_SLANT_ROMAN;
        unsigned synthesize = 0;
        if (bold && FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden == FcTrue)
            synthesize |= CAIRO_FT_SYNTHESIZE_BOLD;
        // A slant is synthesised when the matched font is upright or states no slant. A font that
        // is already italic or oblique is left as it is, so it is not slanted twice.
        if (italic &&
            (FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant) != FcResultMatch || slant == FC_SLANT_ROMAN))
            synthesize |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
        std::string faceKey = reinterpret_cast<const char*>(file);
        // The NUL bytes separate the parts, as a path cannot contain one. Requests that end at the
        // same file, index and synthesis share a face, while a plain and a synthesised bold from
        // one file get separate ones.
        faceKey += '\0' + std::to_string(index) + '\0' + std::to_string(synthesize);
        if (auto made = FByFile.find(faceKey); made != FByFile.end())
            return made->second;
        // The library is started on the first face needed and then kept, since the faces made from
        // it stay for the life of the process.
        if (FLibrary == nullptr && FT_Init_FreeType(&FLibrary) != 0) {
            FLibrary = nullptr;
            return nullptr;
        }
        FT_Face ft = nullptr;
        if (FT_New_Face(FLibrary, reinterpret_cast<const char*>(file), index, &ft) != 0)
            return nullptr;
        cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face);
            // The cairo face goes first because it refers to the FreeType face, which cairo does
            // not free itself.
            FT_Done_Face(ft);
            return nullptr;
        }
        // The flags belong to the cairo face, which is why they are part of the key: changing them
        // on a shared face would alter texts of another style.
        cairo_ft_font_face_set_synthesize(face, synthesize);
        FByFile.emplace(std::move(faceKey), face);
        return face;
    }

    std::mutex FMutex;
    std::unique_ptr<FcConfig, TFcConfigFree> FConfig;
    FT_Library FLibrary = nullptr;
    // Keyed by the lower-case family and two style characters. Several entries may point to one
    // face of FByFile.
    std::map<std::string, cairo_font_face_t*> FByRequest;  // null: no such family
    std::map<std::string, cairo_font_face_t*> FByFile;
};

// The fonts of the process. Their fontconfig configuration goes at exit; the faces, which
// cairo's caches may still hold then, stay.
TFonts& Fonts() {
    struct TRelease {
        explicit TRelease(TFonts* fonts) : Fonts(fonts) {}
        TRelease(const TRelease&) = delete;
        TRelease& operator=(const TRelease&) = delete;
        ~TRelease() { Fonts->ReleaseConfig(); }
        TFonts* Fonts;
    };
    // Allocated and not deleted, so the object outlives static destruction; the release object
    // below only drops its configuration. It is made second because it needs the pointer.
    static auto* fonts = new TFonts;
    static const TRelease release{fonts};
    return *fonts;
}

// Draws one PDF through a cairo context whose user units are device pixels. The context exists
// from construction until Finish, and its presence together with an empty FError is what lets a
// call draw. Cairo holds the object's address as the stream closure, so the object must stay at
// one place in memory.
class TPdfDocument final : public IPrintDocument {
public:
    // Opens the cairo surface over the host's output; on failure `error` holds the reason and
    // Ok() is false.
    explicit TPdfDocument(const TPrintSetup& setup)
        : FTarget(setup.FileName != nullptr ? setup.FileName : ""), FOutput(setup.Output), FWriteOut(setup.Write) {
        // A point is 1/72 inch, so at 300 dots an inch a pixel is 0.24 pt and a page 2480 pixels
        // wide becomes 595.2 pt.
        const double points = 72.0 / setup.Resolution;
        FSurface.reset(cairo_pdf_surface_create_for_stream(&TPdfDocument::Write, this, setup.Width * points,
                                                           setup.Height * points));
        cairo_pdf_surface_set_metadata(FSurface.get(), CAIRO_PDF_METADATA_CREATOR, "Tarvik");
        if (setup.Title != nullptr && *setup.Title != '\0')
            cairo_pdf_surface_set_metadata(FSurface.get(), CAIRO_PDF_METADATA_TITLE, setup.Title);
        FCairo.reset(cairo_create(FSurface.get()));
        // User units are device pixels.
        cairo_scale(FCairo.get(), points, points);
        // Shapes are not to be smoothed at their edges.
        cairo_set_antialias(FCairo.get(), CAIRO_ANTIALIAS_NONE);
        // Cairo keeps the first error in its objects and turns later calls on them into no-ops, so
        // this one check covers the surface, the context and the scaling above.
        if (cairo_status(FCairo.get()) != CAIRO_STATUS_SUCCESS)
            FError = std::string("Cannot start the PDF document: ") + cairo_status_to_string(cairo_status(FCairo.get()));
    }

    ~TPdfDocument() override {
        FCairo.reset();
        if (FSurface) {
            // Finishing a surface makes cairo write out the rest of the file. For a document
            // dropped without a successful Finish, the flag makes Write swallow those bytes. The
            // surface is finished here, while the members that Write uses still exist.
            FDiscarding = true;  // nothing more reaches the output
            cairo_surface_finish(FSurface.get());
            FSurface.reset();
        }
    }

    bool Ok() const { return FError.empty(); }

    // Right and bottom are exclusive: left 10 and right 13 cover three pixels. An empty or
    // inverted rectangle draws nothing and is not an error.
    void FillRect(int left, int top, int right, int bottom, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) noexcept override {
        if (right <= left || bottom <= top || !Usable())
            return;
        cairo_t* cr = FCairo.get();
        cairo_set_source_rgb(cr, Unit(red), Unit(green), Unit(blue));
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_fill(cr);
    }

    // Paints one colour through a mask of width by height bytes, where 0 leaves the page as it is
    // and 255 covers it fully. The input rows follow each other without padding.
    void DrawCoverage(int x, int y, int width, int height, const std::uint8_t* alpha, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue) noexcept override {
        if (width <= 0 || height <= 0 || alpha == nullptr || !Usable())
            return;
        TSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
        if (!Check(cairo_surface_status(mask.get())))
            return;
        cairo_surface_flush(mask.get());
        unsigned char* data = cairo_image_surface_get_data(mask.get());
        const int stride = cairo_image_surface_get_stride(mask.get());
        // Copied row by row because cairo may pad the rows of its own image: the stride of a
        // 5-pixel mask is larger than 5.
        for (int row = 0; row < height; ++row)
            std::memcpy(data + static_cast<std::ptrdiff_t>(row) * stride,
                        alpha + static_cast<std::ptrdiff_t>(row) * width, static_cast<std::size_t>(width));
        // Cairo has to be told that the pixels were changed directly; the flush before the access
        // is the other half of that rule.
        cairo_surface_mark_dirty(mask.get());
        cairo_t* cr = FCairo.get();
        cairo_set_source_rgb(cr, Unit(red), Unit(green), Unit(blue));
        cairo_mask_surface(cr, mask.get(), x, y);
    }

    // Scales a picture of 24-bit pixels, stored blue, green, red, into the rectangle from left,
    // top to right, bottom. Rows are found by adding stride to row0, so a negative stride reads a
    // picture stored bottom-up.
    void DrawImage(int left, int top, int right, int bottom, int width, int height, const std::uint8_t* row0,
                   std::ptrdiff_t stride) noexcept override {
        if (right <= left || bottom <= top || width <= 0 || height <= 0 || row0 == nullptr || !Usable())
            return;
        TSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        if (!Check(cairo_surface_status(image.get())))
            return;
        cairo_surface_flush(image.get());
        unsigned char* data = cairo_image_surface_get_data(image.get());
        const int outStride = cairo_image_surface_get_stride(image.get());
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = row0 + static_cast<std::ptrdiff_t>(y) * stride;
            auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * outStride);
            // Cairo takes each pixel as one 32-bit word with red above green above blue. The bytes
            // 10 20 30 in hexadecimal become 0xFF302010.
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = 0xFF000000u | static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 |
                         in[0];
        }
        cairo_surface_mark_dirty(image.get());

        cairo_t* cr = FCairo.get();
        TPatternPtr pattern(cairo_pattern_create_for_surface(image.get()));
        // Each picture pixel stays a hard-edged block at any zoom: the image is marked as not to
        // be interpolated.
        cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
        cairo_matrix_t m;
        // A pattern matrix maps the page to the picture, hence the inverse scale. The translation
        // added next is applied first: for 100 pixels placed from 50 to 250 the scale is 0.5, and
        // page x 150 reads picture column (150 - 50) * 0.5 = 50.
        cairo_matrix_init_scale(&m, static_cast<double>(width) / (right - left),
                                static_cast<double>(height) / (bottom - top));
        cairo_matrix_translate(&m, -left, -top);
        cairo_pattern_set_matrix(pattern.get(), &m);
        cairo_set_source(cr, pattern.get());
        // The picture is painted unbounded, so the page holds only the image placed by its
        // matrix. Filling a rectangle instead (or padding the pattern to one) adds a clip path,
        // which cairo rounds to 1/256 pt and viewers then antialias into a grey edge column.
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);  // drops the pattern's hold on the picture
    }

    // The counterpart of FillRect for fractional edges. Infinite and NaN values are turned away
    // first, since a NaN would slip through the comparisons and reach cairo.
    void FillArea(double left, double top, double right, double bottom, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) noexcept override {
        if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
            right <= left || bottom <= top || !Usable())
            return;
        cairo_t* cr = FCairo.get();
        cairo_set_source_rgb(cr, Unit(red), Unit(green), Unit(blue));
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        cairo_fill(cr);
        Check(cairo_status(cr));
    }

    // False means that this text cannot be drawn as asked: bad arguments, malformed UTF-8 or no
    // such family. True also covers a document that has already failed, whose error is left for
    // Finish to report.
    bool DrawText(double x, double baseline, const char* text, std::size_t length, const char* family, unsigned style,
                  double size, double width, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) noexcept override {
        if (text == nullptr || family == nullptr || !IsUtf8(text, length))
            return false;
        // Written as !(size > 0) to refuse zero and negative sizes alike. A width of 0 is allowed
        // and means the natural width.
        if (!std::isfinite(x) || !std::isfinite(baseline) || !std::isfinite(size) || !std::isfinite(width) ||
            !(size > 0) || width < 0)
            return false;
        if (!Usable())
            return true;  // the fault already kept is what Finish reports
        try {
            const bool bold = (style & host::modules::FontBold) != 0, italic = (style & host::modules::FontItalic) != 0;
            cairo_font_face_t* face = Fonts().Face(family, bold, italic);
            if (face == nullptr)
                return false;
            // Tested after the face lookup, so an empty text still tells the caller whether the
            // family is available.
            if (length == 0)
                return true;
            // Cairo wants a terminated string, which the caller's text need not be. IsUtf8 has
            // ruled out NUL bytes, so the copy is not cut short.
            const std::string utf8(text, length);
            cairo_t* cr = FCairo.get();
            // Keeps the font, its options and the colour of this text from leaking into later
            // drawing.
            cairo_save(cr);
            cairo_set_font_face(cr, face);
            // Unhinted outlines and advances: the text's width is the same at every size and
            // resolution, so that stretching it to `width` is exact.
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            cairo_set_font_options(cr, options);
            cairo_font_options_destroy(options);
            cairo_set_font_size(cr, size);
            if (width > 0) {
                cairo_text_extents_t extents;
                cairo_text_extents(cr, utf8.c_str(), &extents);
                if (extents.x_advance > 0) {
                    cairo_matrix_t m;
                    // Only the horizontal scale changes. With size 10, a natural advance of 100
                    // and a wanted width of 120 it becomes 12, while the height stays 10. An
                    // advance of 0 is skipped above, as it cannot be stretched.
                    cairo_matrix_init_scale(&m, size * width / extents.x_advance, size);
                    cairo_set_font_matrix(cr, &m);
                }
            }
            cairo_set_source_rgb(cr, Unit(red), Unit(green), Unit(blue));
            cairo_move_to(cr, x, baseline);
            cairo_show_text(cr, utf8.c_str());
            // Showing text leaves a current point behind, and cairo_restore does not undo changes
            // to the path.
            cairo_new_path(cr);
            cairo_restore(cr);
            Check(cairo_status(cr));
            return true;
        } catch (const std::bad_alloc&) {
            if (FError.empty())
                FError = "Out of memory";
            return true;
        }
    }

    // Ends the current page and starts the next. Finish emits the last page itself, so this is
    // called between pages and not after the last one.
    void NewPage() noexcept override {
        if (Usable())
            cairo_show_page(FCairo.get());
    }

    // Emits the last page and completes the file. The context is gone afterwards, so later drawing
    // calls have no effect.
    bool Finish() noexcept override {
        if (!Usable())
            return false;
        cairo_show_page(FCairo.get());
        // The drawing status is read before the context is released, and the surface status only
        // after finishing, because finishing can itself write data and fail.
        cairo_status_t drawn = cairo_status(FCairo.get());
        FCairo.reset();
        cairo_surface_finish(FSurface.get());
        cairo_status_t written = cairo_surface_status(FSurface.get());
        FSurface.reset();
        // Write has then stored the host's own reason, which says more than cairo's general write
        // error.
        if (!FError.empty())  // a write that failed
            return false;
        if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS) {
            FError = std::string("Cannot write the PDF file '") + FTarget +
                     "': " + cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written);
            return false;
        }
        return true;
    }

    const char* Error() const noexcept override { return FError.c_str(); }

private:
    // Cairo's stream callback, which may run during drawing as well as on finishing. After a first
    // failure it refuses further data, so the host is not called again and its first message is
    // kept.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<TPdfDocument*>(closure);
        if (self->FDiscarding)
            return CAIRO_STATUS_SUCCESS;
        if (self->FWriteOut == nullptr || !self->FError.empty())
            return CAIRO_STATUS_WRITE_ERROR;
        char error[1024] = "";
        if (!self->FWriteOut(self->FOutput, data, length, error, sizeof error)) {
            self->FError = error[0] != '\0' ? std::string(error) : "Cannot write the PDF file '" + self->FTarget + "'";
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    bool Usable() const { return FCairo != nullptr && FError.empty(); }

    // Records a cairo failure unless an earlier error is already held, and tells the caller
    // whether to go on.
    bool Check(cairo_status_t status) {
        if (status == CAIRO_STATUS_SUCCESS)
            return true;
        if (FError.empty())
            FError = std::string("Cannot draw on the PDF page: ") + cairo_status_to_string(status);
        return false;
    }

    std::string FTarget;
    // Passed back to FWriteOut with each block and not freed here; it has to stay valid until the
    // document is finished or destroyed.
    void* FOutput;
    bool (*FWriteOut)(void*, const void*, std::size_t, char*, std::size_t) noexcept;
    bool FDiscarding = false;
    std::string FError;
    TSurfacePtr FSurface;
    TContextPtr FCairo;
};


// Checks the setup before building the document, as the constructor divides by the resolution. On
// success the caller owns the returned object; on failure the result is null and the error buffer
// holds the reason.
IPrintDocument* OpenDocument(const TPrintSetup* setup, char* error, std::size_t error_size) noexcept {
    try {
        if (setup == nullptr || setup->FileName == nullptr || *setup->FileName == '\0') {
            CopyError("No file name for the PDF document", error, error_size);
            return nullptr;
        }
        if (setup->Write == nullptr) {
            CopyError("No output for the PDF document", error, error_size);
            return nullptr;
        }
        if (setup->Width <= 0 || setup->Height <= 0 || setup->Resolution <= 0) {
            CopyError("The page size of the PDF document is not valid", error, error_size);
            return nullptr;
        }
        auto doc = std::make_unique<TPdfDocument>(*setup);
        if (!doc->Ok()) {
            CopyError(doc->Error(), error, error_size);
            return nullptr;
        }
        return doc.release();
    } catch (const std::bad_alloc&) {
        CopyError("Out of memory", error, error_size);
        return nullptr;
    } catch (...) {
        CopyError("Cannot start the PDF document", error, error_size);
        return nullptr;
    }
}

// Reports each destination as "name", or "name/instance" for an instance, and returns how many
// there are, or -1 when memory runs out midway. With a null add it only counts. The name passed to
// add lives only for that call.
int Queues(void (*add)(void* context, const char* name) noexcept, void* context) noexcept {
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    try {
        for (int i = 0; i < count; ++i) {
            std::string name = dests[i].name;
            if (dests[i].instance != nullptr)
                name += std::string("/") + dests[i].instance;
            if (add != nullptr)
                add(context, name.c_str());
        }
    } catch (...) {
        cupsFreeDests(count, dests);
        return -1;
    }
    cupsFreeDests(count, dests);
    return count;
}

// Sends a PDF file as a job with a single document and returns the job's number, or 0 with a
// reason in error. The steps are create, start, write and finish; a failure after the job exists
// cancels it, so that no partial job stays in the queue.
int Submit(const char* queue, const char* file_name, const char* title, char* error,
           std::size_t error_size) noexcept {
    try {
        if (queue == nullptr || *queue == '\0' || file_name == nullptr) {
            CopyError("No print queue named", error, error_size);
            return 0;
        }
        // "name/instance" names an instance of a queue; the job goes to the queue itself.
        std::string name = queue;
        if (auto slash = name.find('/'); slash != std::string::npos)
            name.resize(slash);
        // Opened before the job is created, so an unreadable file leaves nothing to cancel.
        std::FILE* in = std::fopen(file_name, "rb");
        if (in == nullptr) {
            CopyError("Cannot read '" + std::string(file_name) + "': " + SysError(errno), error, error_size);
            return 0;
        }
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(in, &std::fclose);
        int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title != nullptr ? title : "", 0, nullptr);
        if (job <= 0) {
            CopyError(cupsLastErrorString(), error, error_size);
            return 0;
        }
        const char* docName = title != nullptr && *title != '\0' ? title : "document";
        // The final 1 marks this as the job's last document. HTTP_STATUS_CONTINUE means that the
        // scheduler is ready for the data.
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, docName, CUPS_FORMAT_PDF, 1) !=
            HTTP_STATUS_CONTINUE) {
            // Copied before the cancel, since that request replaces the last CUPS error. The same
            // order is kept further down.
            std::string why = cupsLastErrorString();
            cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
            CopyError(why, error, error_size);
            return 0;
        }
        std::vector<char> buffer(64 * 1024);
        bool sent = true;
        std::string why;
        for (;;) {
            std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
            if (n > 0 && cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer.data(), n) != HTTP_STATUS_CONTINUE) {
                sent = false;
                why = cupsLastErrorString();
                break;
            }
            // A short read is either the end of the file or an error, and ferror tells them apart.
            // A file of exactly 65536 bytes takes a second read that returns 0.
            if (n < buffer.size()) {
                if (std::ferror(file.get())) {
                    sent = false;
                    why = "Cannot read '" + std::string(file_name) + "'";
                }
                break;
            }
        }
        // Called even when sending failed, to close the request that was started; its status
        // counts only if all the data went out.
        ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
        // IPP success codes run up to this one, which stands for accepted with conflicting
        // attributes, so only higher values are failures.
        if (sent && status > IPP_STATUS_OK_CONFLICTING) {
            sent = false;
            why = cupsLastErrorString();
        }
        if (!sent) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
            CopyError(why, error, error_size);
            return 0;
        }
        return job;
    } catch (const std::bad_alloc&) {
        CopyError("Out of memory", error, error_size);
        return 0;
    } catch (...) {
        CopyError("Cannot send the job", error, error_size);
        return 0;
    }
}

// "203dpi", "300x600dpi", "120dpcm": dots an inch across; 0 for anything else.
int ParseResolution(const std::string& text) {
    // The upper bound on the number keeps the later multiplication by 254 within range. In
    // "300x600dpi" the second figure is checked to be positive and then dropped, giving 300.
    char* end = nullptr;
    const long across = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || across <= 0 || across > 1000000)
        return 0;
    std::string rest(end);
    if (!rest.empty() && rest[0] == 'x') {
        const char* down = rest.c_str() + 1;
        const long y = std::strtol(down, &end, 10);
        if (end == down || y <= 0)
            return 0;
        rest = end;
    }
    if (rest == "dpi")
        return static_cast<int>(across);
    // An inch is 2.54 cm, so 120 dots a centimetre give 120 * 254 / 100 = 304, rounded down.
    if (rest == "dpcm")
        return static_cast<int>(across * 254 / 100);
    return 0;
}

// The queue's printer-resolution-default, as the scheduler tells it.
int IppResolution(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         queue.c_str()) != HTTP_URI_STATUS_OK)
        return 0;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    if (request == nullptr)
        return 0;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-resolution-default");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // takes the request
    if (response == nullptr)
        return 0;
    // Stays 0 when the answer lacks the attribute, which makes the caller turn to the PPD.
    int dpi = 0;
    if (ipp_attribute_t* attr = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
        int down = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int across = ippGetResolution(attr, 0, &down, &units);
        dpi = units == IPP_RES_PER_CM ? across * 254 / 100 : across;
    }
    ippDelete(response);
    return std::max(dpi, 0);
}

// The DefaultResolution of the queue's PPD, fetched from the scheduler into a file of our own.
int PpdResolution(const std::string& queue) {
    char path[PATH_MAX] = "";
    // A time of zero means that no copy is held yet, and the empty path asks CUPS to choose a
    // temporary file and write its name there.
    time_t modified = 0;
    // The scheduler's PPD of a queue: no other call hands it out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const http_status_t status = cupsGetPPD3(CUPS_HTTP_DEFAULT, queue.c_str(), &modified, path, sizeof path);
#pragma GCC diagnostic pop
    if (status != HTTP_STATUS_OK || path[0] == '\0')
        return 0;
    int dpi = 0;
    if (std::FILE* f = std::fopen(path, "r")) {
        char line[512];
        const char key[] = "*DefaultResolution:";
        // Stops at the first line with the key, whether or not its value can be read.
        while (dpi == 0 && std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, key, sizeof key - 1) != 0)
                continue;
            std::string value(line + sizeof key - 1);
            // Trims blanks and the line end, because ParseResolution compares the unit exactly. A
            // value of blanks only becomes empty and parses to 0.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\r\n") + 1);
            dpi = ParseResolution(value);
            if (dpi == 0)
                break;
        }
        std::fclose(f);
    }
    ::unlink(path);
    return dpi;
}

// Asks the scheduler for the queue's attribute first and fetches the PPD only if that gives
// nothing. 0 means that the resolution is unknown, whether through an empty name, a failed request
// or an exception.
int Resolution(const char* queue) noexcept {
    try {
        if (queue == nullptr || *queue == '\0')
            return 0;
        // "name/instance": an instance prints on its queue.
        std::string name(queue);
        name = name.substr(0, name.find('/'));
        const int dpi = IppResolution(name);
        return dpi > 0 ? dpi : PpdResolution(name);
    } catch (...) {
        return 0;
    }
}

// Holds no state of its own. The :: in each body is needed because the method's name hides the
// function of the same name.
class TPrintService final : public host::modules::IPrintService {
public:
    IPrintDocument* OpenDocument(const TPrintSetup& setup, char* error, std::size_t errorSize) noexcept override {
        return ::OpenDocument(&setup, error, errorSize);
    }
    int Queues(void (*add)(void* context, const char* name) noexcept, void* context) noexcept override {
        return ::Queues(add, context);
    }
    int Submit(const char* queue, const char* fileName, const char* title, char* error,
               std::size_t errorSize) noexcept override {
        return ::Submit(queue, fileName, title, error, errorSize);
    }
    int Resolution(const char* queue) noexcept override { return ::Resolution(queue); }
};

}  // namespace

// Returns one shared object that the caller must not delete, or null for a contract outside the
// range from 2 to the current one.
host::modules::IPrintService* tarvik_module_print(int contract) noexcept {
    static TPrintService service;
    // A host of the contract before has every method it calls in its place.
    return contract >= 2 && contract <= host::modules::TPrintModule::Contract ? &service : nullptr;
}
