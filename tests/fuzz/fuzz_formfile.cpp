// The form-file reader on any text, and the edits of the form it makes: it either makes the
// components the text describes or refuses with an EReadError that names the line; it never
// crashes and leaks nothing (the components made before a refusal are freed). What it makes,
// written out again, reads back to the same text.
//
// After the form, a NUL byte may start a list of edits, one a line, as tarvik-designer applies
// them: "NAME.PROP=VALUE" (NAME the root or a component it owns; a text unquoted or as the form
// file writes it), "add CLASS" (a new component in the root, as add makes one) and "paint"
// (the form painted, when its pictures are small). An edit may be refused (a bad value, a
// picture past the bound); whatever the edits leave stored, refused ones included, is a form:
// written and read back it gives the same text. tests/data/fuzz/fuzz_formfile/ holds examples.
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

// Writes `root`, reads the text back and writes that again: the same text, or a failure.
void CheckRoundTrip(TComponent& root, std::string_view edits) {
    const String written = WriteComponentText(root);
    try {
        std::unique_ptr<TComponent> again = ReadComponentText(written);
        if (WriteComponentText(*again) != written)
            Fail("a form written and read again is not the same", written + "after the edits\n" + String(edits));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("a form as the writer stores it cannot be read back", written + "after the edits\n" + String(edits));
    }
}

// Painting holds every picture of the form at once; the fuzzer paints small forms only.
constexpr std::int64_t PaintedPixels = std::int64_t{1} << 22;

std::int64_t Pixels(const TWinControl& parent) {
    std::int64_t total = std::int64_t{parent.Width()} * parent.Height();
    for (int i = 0; i < parent.ControlCount(); ++i) {
        const TSize s = parent.Controls(i)->PictureSize();
        total += std::int64_t{s.Width} * s.Height;
        if (const auto* w = dynamic_cast<const TWinControl*>(parent.Controls(i)))
            total += Pixels(*w);
    }
    return total;
}

void Paint(TComponent& root) {
    auto* form = dynamic_cast<TForm*>(&root);
    if (form == nullptr)
        return;
    form->CheckPictureSizes();  // refused past the bounds, as the designer refuses it
    if (Pixels(*form) > PaintedPixels)
        return;
    form->Invalidate();
    for (int i = 0; i < 8 && Application().PaintPending(); ++i)
        Application().ProcessMessages();
}

void Add(TComponent& root, std::string_view className) {
    const TClassInfo* info = GetClass(Trim(className));
    if (info == nullptr || info->Create == nullptr)
        return;
    std::unique_ptr<TComponent> c(info->Create(nullptr));
    String base = info->ClassName;
    base.erase(0, 1);
    for (int n = 1;; ++n) {
        const String name = base + std::to_string(n);
        if (root.FindComponent(name) == nullptr && !SameText(name, root.Name())) {
            c->SetName(name);
            break;
        }
    }
    root.InsertComponent(c.get());
    TComponent* added = c.release();
    try {
        added->SetParentComponent(&root);
    } catch (const Exception&) {
        delete added;  // refused: the designer stores nothing
        throw;
    }
}

// One "NAME.PROP=VALUE", applied as the designer's set applies it.
void Set(TComponent& root, std::string_view edit) {
    const auto eq = edit.find('=');
    const std::string_view path = edit.substr(0, eq), value = eq == std::string_view::npos ? "" : edit.substr(eq + 1);
    const auto dot = path.find('.');
    if (dot == std::string_view::npos)
        return;
    TComponent* target = SameText(path.substr(0, dot), root.Name()) && !root.Name().empty()
                             ? &root
                             : root.FindComponent(path.substr(0, dot));
    if (target == nullptr)
        return;
    const TPropPath p = ResolvePropPath(*target, path.substr(dot + 1));
    switch (p.Prop->Kind) {
    case TTypeKind::Class:
    case TTypeKind::Method:
        return;  // refused by the designer
    case TTypeKind::Component:
        SetPropComponent(*p.Object, *p.Prop, value, root);
        return;
    case TTypeKind::Text:
        if ((value.empty() || (value[0] != '\'' && value[0] != '#')) && p.Prop->SetStr) {
            p.Prop->SetStr(*p.Object, String(value));
            return;
        }
        break;
    default:
        break;
    }
    SetPropText(*p.Object, *p.Prop, value);
}

void Edit(TComponent& root, std::string_view edits) {
    int count = 0;
    while (!edits.empty() && count++ < 64) {
        const auto nl = edits.find('\n');
        const std::string_view line = edits.substr(0, nl);
        edits.remove_prefix(nl == std::string_view::npos ? edits.size() : nl + 1);
        try {
            if (line == "paint")
                Paint(root);
            else if (line.rfind("add ", 0) == 0)
                Add(root, line.substr(4));
            else
                Set(root, line);
        } catch (const Exception&) {
            // Refused; what the component kept of it stays, and is stored all the same.
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Register();  // the package's classes, as the designer has them after loading it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Sizes are taken as the text gives them: reading makes no picture (a control makes its own
    // when it is first painted), so a form that claims pictures past the bound is read as numbers.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string_view edits = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    try {
        std::unique_ptr<TComponent> root;
        try {
            root = ReadComponentText(text);
        } catch (const Exception& e) {
            CheckRefusal(e);
            return 0;
        }
        if (root == nullptr)
            Fail("the reader gave no component and no error", text);
        CheckRoundTrip(*root, "(none)");
        if (edits.empty())
            return 0;
        Edit(*root, edits);
        CheckRoundTrip(*root, edits);
    } catch (const std::exception& e) {
        Fail("an error that is not the host's", e.what());
    }
    return 0;
}
