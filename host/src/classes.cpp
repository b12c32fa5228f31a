#include "host/classes.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "lists.h"

namespace host {

// ---- Class information ----------------------------------------------------------------------
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
        if (c == &other)
            return true;
    return false;
}

std::vector<const TPropInfo*> PublishedProperties(const TClassInfo& info) {
    std::vector<const TPropInfo*> r;
    if (!info.ReplacesInherited && info.Parent != nullptr)
        r = PublishedProperties(*info.Parent);
    for (const TPropInfo& p : info.Props) {
        auto same = std::find_if(r.begin(), r.end(), [&](const TPropInfo* q) { return std::string_view(q->Name) == p.Name; });
        if (same != r.end())
            *same = &p;
        else
            r.push_back(&p);
    }
    return r;
}

const TPropInfo* FindPropInfo(const TClassInfo& info, std::string_view name) {
    for (const TPropInfo* p : PublishedProperties(info))
        if (SameText(p->Name, name))
            return p;
    return nullptr;
}

// ---- TPersistent -----------------------------------------------------------------------------
TPersistent::~TPersistent() = default;

const TClassInfo& TPersistent::StaticClassInfo() {
    static const TClassInfo info{"TPersistent", nullptr, {}, false, nullptr};
    return info;
}

void TPersistent::Assign(TPersistent* source) {
    if (source != nullptr)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
    String from = source != nullptr ? source->ClassName() : String("nil");
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

// ---- TComponent ------------------------------------------------------------------------------
using lists::EraseOne;

bool IsValidIdent(std::string_view s) {
    if (s.empty())
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0]))
        return false;
    return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

const TClassInfo& TComponent::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TComponent", &TPersistent::StaticClassInfo(), {}, false, nullptr};
        i.Props.push_back(StrProp<TComponent>("Name", &TComponent::Name, nullptr));
        // Through the property (an edit, a form's "Name = ..." line) a name is given, not taken
        // away: a form refers to a component by its name (the reference of a PopupMenu, the
        // designer's NAME.PROP), and a reference to a component without one could be stored
        // but not read again. A component read from a header without a name keeps none.
        i.Props.back().SetStr = [](TPersistent& o, const String& v) {
            auto& c = static_cast<TComponent&>(o);
            if (v.empty() && !c.Name().empty())
                throw EPropertyError("The name of " + c.Name() + " cannot be taken away: a form refers to its components by their names");
            c.SetName(v);
        };
        i.Props.back().Stored = [](const TPersistent&) { return false; };  // the object header holds it
        i.Props.push_back(WithDefault(OrdProp<TComponent, std::int32_t>("Tag", TTypeKind::Integer, &TComponent::Tag,
                                                                      &TComponent::SetTag),
                                      0));
        return i;
    }();
    return info;
}

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    FComponentState |= csDestroying;
    // Those holding a pointer to this component let go of it first.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        EraseOne(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    FNames.clear();
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        last->FOwner = nullptr;
        delete last;
    }
    if (FOwner != nullptr)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const String& name) {
    if (name == FName)
        return;
    if (!name.empty() && !IsValidIdent(name))
        throw EPropertyError("'" + name + "' is not a valid component name");
    if (!name.empty() && FOwner != nullptr) {
        TComponent* other = FOwner->FindComponent(name);
        if (other != nullptr && other != this)
            throw EPropertyError("A component named " + name + " already exists");
    }
    if (FOwner != nullptr)
        FOwner->UnindexName(this);
    FName = name;
    if (FOwner != nullptr)
        FOwner->IndexName(this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty())
        return nullptr;
    auto it = FNames.find(UpperCase(name));
    return it != FNames.end() ? it->second : nullptr;
}

void TComponent::IndexName(TComponent* c) {
    if (c->FName.empty())
        return;
    if (!FNames.emplace(UpperCase(c->FName), c).second)
        ++FDuplicateNames;
}

void TComponent::UnindexName(TComponent* c) {
    if (c->FName.empty())
        return;
    auto it = FNames.find(UpperCase(c->FName));
    if (it == FNames.end())
        return;
    if (it->second != c) {  // one of the names the index does not hold
        --FDuplicateNames;
        return;
    }
    if (FDuplicateNames == 0) {
        FNames.erase(it);
        return;
    }
    // The next component of that name in creation order takes its place.
    for (TComponent* other : FComponents)
        if (other != c && SameText(other->FName, c->FName)) {
            it->second = other;
            --FDuplicateNames;
            return;
        }
    FNames.erase(it);
}

void TComponent::SetDesigning(bool on) {
    if (on)
        FComponentState |= csDesigning;
    else
        FComponentState &= ~static_cast<std::uint32_t>(csDesigning);
    for (TComponent* c : FComponents)
        c->SetDesigning(on);
}

void TComponent::InsertComponent(TComponent* c) {
    if (c->FOwner != nullptr)
        c->FOwner->RemoveComponent(c);
    FComponents.push_back(c);
    c->FOwner = this;
    IndexName(c);
}

void TComponent::FreeNotification(TComponent* c) {
    if (c == nullptr || c == this)
        return;
    // The two lists always change together, so the shorter one tells whether the pair is known
    // (a menu shared by thousands of controls has a long list; each control's is short).
    const bool mine = FFreeNotifies.size() <= c->FFreeNotifies.size();
    const auto& shorter = mine ? FFreeNotifies : c->FFreeNotifies;
    if (std::find(shorter.begin(), shorter.end(), mine ? c : this) != shorter.end())
        return;
    FFreeNotifies.push_back(c);
    c->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
    if (c == nullptr)
        return;
    EraseOne(FFreeNotifies, c);
    EraseOne(c->FFreeNotifies, this);
}

void TComponent::RemoveComponent(TComponent* c) {
    if (c->FOwner == this) {
        UnindexName(c);
        EraseOne(FComponents, c);
    }
    c->FOwner = nullptr;
}

// ---- Class registry --------------------------------------------------------------------------
namespace {

struct TRegistry {
    std::mutex Lock;
    std::vector<const TClassInfo*> Classes;
};

TRegistry& Registry() {
    static TRegistry r;
    return r;
}

}  // namespace

void RegisterClass(const TClassInfo& info) {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    if (std::find(r.Classes.begin(), r.Classes.end(), &info) == r.Classes.end())
        r.Classes.push_back(&info);
}

void UnRegisterClass(const TClassInfo& info) {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    r.Classes.erase(std::remove(r.Classes.begin(), r.Classes.end(), &info), r.Classes.end());
}

const TClassInfo* GetClass(std::string_view name) {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    for (const TClassInfo* c : r.Classes)
        if (SameText(c->ClassName, name))
            return c;
    return nullptr;
}

const TClassInfo& FindClass(std::string_view name) {
    if (const TClassInfo* c = GetClass(name))
        return *c;
    throw EClassNotFound("Class " + String(name) + " not found");
}

// ---- Property values as text -----------------------------------------------------------------
namespace {

String QuoteString(const String& s) {
    String r;
    bool inQuote = false;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            if (!inQuote) {
                r += '\'';
                inQuote = true;
            }
            if (c == '\'')
                r += "''";
            else
                r += static_cast<char>(c);
        } else {
            if (inQuote) {
                r += '\'';
                inQuote = false;
            }
            r += '#' + std::to_string(c);
        }
    }
    if (inQuote)
        r += '\'';
    if (r.empty())
        r = "''";
    return r;
}

String ParseString(std::string_view v) {
    String r;
    std::size_t i = 0;
    if (v.empty())
        throw EPropertyError("A string value must be quoted");
    while (i < v.size()) {
        if (v[i] == '\'') {
            ++i;
            for (;;) {
                if (i >= v.size())
                    throw EPropertyError("Unterminated string");
                if (v[i] == '\'') {
                    if (i + 1 < v.size() && v[i + 1] == '\'') {
                        r += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                r += v[i++];
            }
        } else if (v[i] == '#') {
            ++i;
            std::size_t start = i;
            while (i < v.size() && v[i] >= '0' && v[i] <= '9')
                ++i;
            if (start == i)
                throw EPropertyError("Invalid character code in string");
            int code = StrToInt(v.substr(start, i - start));
            if (code < 0 || code > 255)
                throw EPropertyError("Character code " + std::to_string(code) + " is out of range");
            r += static_cast<char>(code);
        } else {
            throw EPropertyError("Invalid string value " + String(v));
        }
    }
    return r;
}

}  // namespace

String GetPropText(TPersistent& obj, const TPropInfo& prop) {
    switch (prop.Kind) {
    case TTypeKind::Integer:
        return std::to_string(prop.GetOrd(obj));
    case TTypeKind::Boolean:
        return prop.GetOrd(obj) ? "True" : "False";
    case TTypeKind::Enumeration: {
        long long v = prop.GetOrd(obj);
        if (v >= 0 && static_cast<std::size_t>(v) < prop.Names.size())
            return prop.Names[static_cast<std::size_t>(v)];
        return std::to_string(v);
    }
    case TTypeKind::Color:
        return prop.OrdToText ? prop.OrdToText(prop.GetOrd(obj)) : std::to_string(prop.GetOrd(obj));
    case TTypeKind::Set: {
        long long v = prop.GetOrd(obj);
        String r = "[";
        for (std::size_t i = 0; i < prop.Names.size(); ++i)
            if (v & (1LL << i)) {
                if (r.size() > 1)
                    r += ", ";
                r += prop.Names[i];
            }
        return r + "]";
    }
    case TTypeKind::Text:
        return QuoteString(prop.GetStr(obj));
    case TTypeKind::Component: {
        auto* c = dynamic_cast<TComponent*>(prop.GetObject(obj));
        return c != nullptr ? c->Name() : String();
    }
    case TTypeKind::Class:
    case TTypeKind::Method:
        break;
    }
    throw EPropertyError(String("Property ") + prop.Name + " has no text value");
}

void SetPropText(TPersistent& obj, const TPropInfo& prop, std::string_view text) {
    std::string_view v = Trim(text);
    auto bad = [&]() -> EPropertyError {
        return EPropertyError("Invalid value " + String(v) + " for property " + prop.Name);
    };
    auto needSetter = [&](bool has) {
        if (!has)
            throw EPropertyError(String("Property ") + prop.Name + " is read-only");
    };
    switch (prop.Kind) {
    case TTypeKind::Integer: {
        needSetter(static_cast<bool>(prop.SetOrd));
        int n;
        try {
            n = StrToInt(v);
        } catch (const EConvertError&) {
            throw bad();
        }
        prop.SetOrd(obj, n);
        return;
    }
    case TTypeKind::Boolean:
        needSetter(static_cast<bool>(prop.SetOrd));
        if (SameText(v, "True"))
            prop.SetOrd(obj, 1);
        else if (SameText(v, "False"))
            prop.SetOrd(obj, 0);
        else
            throw bad();
        return;
    case TTypeKind::Enumeration:
        needSetter(static_cast<bool>(prop.SetOrd));
        for (std::size_t i = 0; i < prop.Names.size(); ++i)
            if (SameText(prop.Names[i], v)) {
                prop.SetOrd(obj, static_cast<long long>(i));
                return;
            }
        throw bad();
    case TTypeKind::Color: {
        needSetter(static_cast<bool>(prop.SetOrd));
        long long c;
        try {
            c = prop.TextToOrd ? prop.TextToOrd(v) : StrToInt(v);
        } catch (const EConvertError&) {
            throw bad();
        }
        prop.SetOrd(obj, c);
        return;
    }
    case TTypeKind::Set: {
        needSetter(static_cast<bool>(prop.SetOrd));
        if (v.size() < 2 || v.front() != '[' || v.back() != ']')
            throw bad();
        std::string_view inner = v.substr(1, v.size() - 2);
        long long bits = 0;
        while (!Trim(inner).empty()) {
            auto comma = inner.find(',');
            std::string_view item = Trim(inner.substr(0, comma));
            bool found = false;
            for (std::size_t i = 0; i < prop.Names.size(); ++i)
                if (SameText(prop.Names[i], item)) {
                    bits |= 1LL << i;
                    found = true;
                }
            if (!found)
                throw bad();
            if (comma == std::string_view::npos)
                break;
            inner.remove_prefix(comma + 1);
            if (Trim(inner).empty())
                throw bad();
        }
        prop.SetOrd(obj, bits);
        return;
    }
    case TTypeKind::Text:
        needSetter(static_cast<bool>(prop.SetStr));
        prop.SetStr(obj, ParseString(v));
        return;
    case TTypeKind::Component:
        // A name means something only among the components of a form: see SetPropComponent.
        throw EPropertyError(String("Property ") + prop.Name + ": no component named " + String(v));
    case TTypeKind::Class:
    case TTypeKind::Method:
        break;
    }
    throw EPropertyError(String("Property ") + prop.Name + " cannot be assigned a value");
}

TPropPath ResolvePropPath(TPersistent& root, std::string_view path) {
    TPersistent* obj = &root;
    for (;;) {
        auto dot = path.find('.');
        std::string_view head = path.substr(0, dot);
        const TPropInfo* prop = FindPropInfo(obj->ClassInfo(), head);
        if (prop == nullptr)
            throw EPropertyError("Unknown property " + String(head) + " of " + obj->ClassName());
        if (dot == std::string_view::npos)
            return {obj, prop};
        if (prop->Kind != TTypeKind::Class || !prop->GetObject)
            throw EPropertyError("Property " + String(head) + " has no nested properties");
        TPersistent* nested = prop->GetObject(*obj);
        if (nested == nullptr)
            throw EPropertyError("Property " + String(head) + " holds no object");
        obj = nested;
        path.remove_prefix(dot + 1);
    }
}

TComponent* FindComponentInTree(TComponent& root, std::string_view name) {
    if (name.empty())
        return nullptr;
    if (SameText(root.Name(), name))
        return &root;
    for (int i = 0; i < root.ComponentCount(); ++i)
        if (TComponent* found = FindComponentInTree(*root.Components(i), name))
            return found;
    return nullptr;
}

void SetPropComponent(TPersistent& obj, const TPropInfo& prop, std::string_view value, TComponent& lookupRoot) {
    SetPropComponent(obj, prop, value, [&](std::string_view name) { return FindComponentInTree(lookupRoot, name); });
}

void SetPropComponent(TPersistent& obj, const TPropInfo& prop, std::string_view value,
                      const std::function<TComponent*(std::string_view)>& find) {
    if (prop.Kind != TTypeKind::Component) {
        SetPropText(obj, prop, value);
        return;
    }
    if (!prop.SetComponent)
        throw EPropertyError(String("Property ") + prop.Name + " is read-only");
    const std::string_view name = Trim(value);
    if (name.empty() || name == "''") {
        prop.SetComponent(obj, nullptr);
        return;
    }
    if (!IsValidIdent(name))
        throw EPropertyError(String("Property ") + prop.Name + ": '" + String(name) + "' is not a component name");
    TComponent* c = find(name);
    if (c == nullptr)
        throw EPropertyError(String("Property ") + prop.Name + ": no component named " + String(name));
    if (prop.ComponentClass != nullptr && !c->ClassInfo().InheritsFrom(*prop.ComponentClass))
        throw EPropertyError(String("Property ") + prop.Name + ": " + c->Name() + " is a " + c->ClassInfo().ClassName +
                             ", not a " + prop.ComponentClass->ClassName);
    prop.SetComponent(obj, c);
}

}  // namespace host
