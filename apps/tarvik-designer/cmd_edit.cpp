// new, add and set: the commands that change a form file. Each reads the whole form, changes it
// and replaces the file; a refused edit leaves the file as it was. add and set hold the form's
// lock from the read to the replace, so edits running side by side all land.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

#include "designer.h"
#include "host/streaming.h"

namespace designer {

int RunNew(const TArgs& a) {
    AllowOptions(a, {});
    Expect(a, 1, "FORM");
    const String& path = a.Positional[0];
    if (access(path.c_str(), F_OK) == 0)
        throw TFailure(path + " exists already; a new form is not written over it");
    host::TForm form(nullptr);
    form.SetName("Form1");
    form.SetCaption("Form1");
    SaveForm(form, path);
    return 0;
}

// The gap between a control and the one added below it.
constexpr int ControlSpacing = 8;

// The value a property should read back after a successful set of `value`, for the kinds whose
// text has one spelling; nullopt for the others (colours, sets, reals, quoted texts).
std::optional<String> Comparable(const host::TPropInfo& prop, const String& value) {
    switch (prop.Kind) {
    case host::TTypeKind::Integer:
        try {
            return host::IntToStr(host::StrToInt(host::Trim(value)));
        } catch (const host::EConvertError&) {
            return std::nullopt;
        }
    case host::TTypeKind::Boolean:
        if (host::SameText(value, "True"))
            return String("True");
        if (host::SameText(value, "False"))
            return String("False");
        return std::nullopt;
    case host::TTypeKind::Enumeration:
        for (const char* n : prop.Names)
            if (host::SameText(n, value))
                return String(n);
        return std::nullopt;
    case host::TTypeKind::Text:
        if (!value.empty() && (value[0] == '\'' || value[0] == '#'))
            return std::nullopt;
        return value;
    default:
        return std::nullopt;
    }
}

int RunAdd(const TArgs& a) {
    AllowOptions(a, {});
    Expect(a, 2, "FORM CLASS");
    const String& path = a.Positional[0];
    const TFormLock lock(path);
    auto form = LoadForm(path);
    const host::TClassInfo* info = host::GetClass(a.Positional[1]);
    if (info == nullptr)
        throw TFailure("unknown class " + a.Positional[1] + " (see " + a.Program + " palette)");
    if (info->Create == nullptr)
        throw TFailure(String(info->ClassName) + " is not a component class");
    String base = info->ClassName;
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't'))
        base = base.substr(1);
    String name;
    for (int n = 1;; ++n) {
        name = base + std::to_string(n);
        if (form->FindComponent(name) == nullptr && host::UpperCase(name) != host::UpperCase(form->Name()))
            break;
    }
    // Below the controls the form has, so that each new one can be seen and picked.
    int top = 0;
    for (int i = 0; i < form->ControlCount(); ++i) {
        host::TControl* other = form->Controls(i);
        top = std::max(top, other->Top() + other->Height() + ControlSpacing);
    }
    host::TComponent* c = info->Create(form.get());
    c->SetName(name);
    c->SetParentComponent(form.get());
    if (auto* control = dynamic_cast<host::TControl*>(c))
        control->SetBounds(control->Left(), top, control->Width(), control->Height());
    SaveForm(*form, path);
    std::cout << name << "\n";
    return 0;
}

int RunSet(const TArgs& a) {
    AllowOptions(a, {});
    if (a.Positional.size() < 2)
        throw TUsageError("usage: " + a.Program + " set FORM NAME.PROP=VALUE...");
    const String& path = a.Positional[0];
    std::vector<std::pair<String, String>> edits;
    for (std::size_t i = 1; i < a.Positional.size(); ++i) {
        const String& e = a.Positional[i];
        auto eq = e.find('=');
        if (eq == String::npos)
            throw TUsageError("'" + e + "' is not NAME.PROP=VALUE");
        edits.emplace_back(e.substr(0, eq), e.substr(eq + 1));
    }
    const TFormLock lock(path);
    auto form = LoadForm(path);
    // What each edit asked for, with the property it reached: the notes below read the same
    // object, whatever the edits did to the names (Barcode1.Name=Foo renames Barcode1).
    struct TAsked {
        String Path, Value;
        host::TPropPath Target;
    };
    std::vector<TAsked> asked;
    for (auto [propPath, value] : edits) {
        host::TPropPath target = Resolve(*form, propPath);
        const host::TPropInfo& prop = *target.Prop;
        if (prop.Kind == host::TTypeKind::Enumeration) {
            if (const char* full = prop.ValueNamed ? prop.ValueNamed(value) : nullptr)
                value = full;
            else if (const char* name = app::EnumValueNamed(prop.Names, value))
                value = name;
        }
        try {
            if (prop.Kind == host::TTypeKind::Class)
                throw TFailure(propPath + " is an object: set its properties (" + propPath + ".NAME=VALUE)");
            if (prop.Kind == host::TTypeKind::Method)
                throw TFailure(propPath + " is an event: handlers are bound by program code");
            const bool quoted = !value.empty() && (value[0] == '\'' || value[0] == '#');
            if (prop.Kind == host::TTypeKind::Component) {
                host::SetPropComponent(*target.Object, prop, value, *form);
            } else if (prop.Kind == host::TTypeKind::Text && !quoted) {
                if (!prop.SetStr)
                    throw TFailure(propPath + " is read-only");
                prop.SetStr(*target.Object, value);
            } else {
                host::SetPropText(*target.Object, prop, value);
            }
            if (auto v = Comparable(prop, value))
                asked.push_back({propPath, *v, target});
        } catch (const TFailure&) {
            throw;
        } catch (const host::Exception& e) {
            throw TFailure(propPath + ": " + e.Message());
        }
    }
    SaveForm(*form, path);
    // What the controls kept, once they have painted (RescaleEAN sets the height then).
    for (const TAsked& e : asked) {
        const String kept = RawValue(*e.Target.Object, *e.Target.Prop);
        if (kept != e.Value)
            std::cerr << a.Program << " set: " << e.Path << " was set to " << e.Value << "; the control kept " << kept << "\n";
    }
    return 0;
}

}  // namespace designer
