// The form-file reader on any text: it either makes the components the text describes or
// refuses with an EReadError that names the line; it never crashes and leaks nothing (the
// components made before a refusal are freed). What it makes, written out again, reads back to
// the same text.
#include <cstdio>
#include <cstdlib>

#include "Barcode.h"
#include "host/streaming.h"

using namespace host;

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_formfile: %s\n  %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void CheckRefusal(const Exception& e) {
    if (dynamic_cast<const EReadError*>(&e) == nullptr)
        Fail("a refusal that is not an EReadError", e.Message());
    if (e.Message().rfind("line ", 0) != 0 || e.Message().size() < 8)
        Fail("a refusal that does not name the line", e.Message());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Register();  // the package's classes, as the designer has them after loading it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Sizes are taken as the text gives them, up to the host's picture bound: a form's surface
    // is made only when it is painted, and a control asked for a picture past the bound is
    // refused (an EReadError with the line) before anything is allocated.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    String written;
    try {
        std::unique_ptr<TComponent> root = ReadComponentText(text);
        if (root == nullptr)
            Fail("the reader gave no component and no error", text);
        written = WriteComponentText(*root);
    } catch (const Exception& e) {
        CheckRefusal(e);
        return 0;
    } catch (const std::exception& e) {
        Fail("an error that is not the host's", e.what());
    }
    try {
        std::unique_ptr<TComponent> again = ReadComponentText(written);
        if (WriteComponentText(*again) != written)
            Fail("a form written and read again is not the same", written);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("a form as the writer stores it cannot be read back", written);
    }
    return 0;
}
