// Persistent objects, components with ownership, published-property tables and the class
// registry. The tables drive the form files, the designer and the command line alike.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "host/system.h"

namespace host {

class TPersistent;
class TComponent;

using TObject = TPersistent;
using TNotifyEvent = std::function<void(TObject* sender)>;

// ---- Published properties ---------------------------------------------------------------------
enum class TTypeKind : std::uint8_t {
    Integer,      // 32-bit signed
    Boolean,      // False / True
    Enumeration,  // stored by value name
    Color,        // TColor, stored by colour name or as $00BBGGRR
    Set,          // bit set over value names, stored as [a, b]
    Text,         // 8-bit string
    Class,        // a nested persistent object, stored with dotted names
    Component,    // a reference to another component, stored by its name
    Method,       // an event; handlers are bound by program code, never stored
};

struct TClassInfo;

struct TPropInfo {
    const char* Name = "";
    TTypeKind Kind = TTypeKind::Integer;
    std::span<const char* const> Names;  // value names of an enumeration or a set
    std::function<long long(const TPersistent&)> GetOrd;
    std::function<void(TPersistent&, long long)> SetOrd;
    std::function<String(const TPersistent&)> GetStr;
    std::function<void(TPersistent&, const String&)> SetStr;
    std::function<TPersistent*(TPersistent&)> GetObject;  // Class and Component kinds
    // Component kind: assigns the component (or null), and the class it must belong to.
    std::function<void(TPersistent&, TComponent*)> SetComponent;
    const TClassInfo* ComponentClass = nullptr;
    // Whether the writer stores the property: null means always (a property without default).
    std::function<bool(const TPersistent&)> Stored;
    // Text form of an ordinal of a kind with its own notation (colours); null for the default.
    std::function<String(long long)> OrdToText;
    std::function<long long(std::string_view)> TextToOrd;  // raises EConvertError
    // An enumeration's value name for another name people give it (a short name such as ean13),
    // or null; null for properties that take their value names only.
    std::function<const char*(std::string_view)> ValueNamed;
};

struct TClassInfo {
    const char* ClassName = "";
    const TClassInfo* Parent = nullptr;
    // The class's own published properties, in published order; inherited ones come first
    // unless the class republishes the whole list (see PublishedProperties).
    std::vector<TPropInfo> Props;
    bool ReplacesInherited = false;  // Props is the complete list, inherited ones included
    TComponent* (*Create)(TComponent* owner) = nullptr;  // null for classes that are not components

    bool InheritsFrom(const TClassInfo& other) const;
};

// Every published property of a class, in published order.
TARVIK_API std::vector<const TPropInfo*> PublishedProperties(const TClassInfo& info);
TARVIK_API const TPropInfo* FindPropInfo(const TClassInfo& info, std::string_view name);

// ---- Base objects -----------------------------------------------------------------------------
class TARVIK_API TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent();

    static const TClassInfo& StaticClassInfo();
    virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
    String ClassName() const { return ClassInfo().ClassName; }

    // Copies another object's state into this one; EConvertError when the classes do not match.
    virtual void Assign(TPersistent* source);

protected:
    // Asked by Assign when this class does not know the source: the source may know this class.
    virtual void AssignTo(TPersistent* dest);
    [[noreturn]] void AssignError(TPersistent* source);
};

enum TComponentStateFlag : std::uint32_t {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csDesigning = 1u << 4,
    csDestroying = 1u << 3,
};

class TARVIK_API TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    const String& Name() const { return FName; }
    // An identifier unique among the owner's components; EPropertyError otherwise.
    virtual void SetName(const String& name);
    std::int32_t Tag() const { return FTag; }
    void SetTag(std::int32_t v) { FTag = v; }

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int i) const { return FComponents.at(static_cast<std::size_t>(i)); }
    // The owned component of that name (in any case), through an index of the names: a form of
    // many thousands of controls is read and edited without searching them one by one.
    TComponent* FindComponent(std::string_view name) const;

    std::uint32_t ComponentState() const { return FComponentState; }
    void SetDesigning(bool on);

    // The loading protocol of the form reader: BeginLoading before the stored properties are
    // assigned, then Loaded once they all are.
    void BeginLoading() { FComponentState |= csLoading | csReading; }
    virtual void Loaded() { FComponentState &= ~(csLoading | csReading); }

    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    // Where the form reader places a component read inside `parent`'s block: controls make it
    // their parent window (EInvalidOperation when it cannot hold controls); other components
    // need no place and ignore it.
    virtual void SetParentComponent(TComponent* parent) { (void)parent; }

    // References between components: after a.FreeNotification(&b), each of the two is told
    // (Notification with opRemove) when the other is destroyed, so that a component holding a
    // pointer to another lets go of it in time. RemoveFreeNotification undoes it.
    void FreeNotification(TComponent* c);
    void RemoveFreeNotification(TComponent* c);

protected:
    enum TOperation { opInsert, opRemove };
    virtual void Notification(TComponent* c, TOperation operation) {
        (void)c;
        (void)operation;
    }

private:
    String FName;
    std::int32_t FTag = 0;
    TComponent* FOwner = nullptr;
    void IndexName(TComponent* c);
    void UnindexName(TComponent* c);

    // Creation order. Components leave from either end in constant time (an owner frees its
    // components last first); one taken out of the middle costs a search.
    std::deque<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    // The owned components by upper-cased name. Names are unique among an owner's components
    // (SetName refuses a second one), but InsertComponent takes a component as it is: the index
    // then holds the first of equal names and FDuplicateNames counts the others.
    std::unordered_map<String, TComponent*> FNames;
    std::size_t FDuplicateNames = 0;
    std::uint32_t FComponentState = 0;
};

// True for a valid component name: a letter or underscore, then letters, digits, underscores.
TARVIK_API bool IsValidIdent(std::string_view s);

// ---- Class registry ---------------------------------------------------------------------------
TARVIK_API void RegisterClass(const TClassInfo& info);
TARVIK_API void UnRegisterClass(const TClassInfo& info);
TARVIK_API const TClassInfo* GetClass(std::string_view name);  // null when unknown
TARVIK_API const TClassInfo& FindClass(std::string_view name);  // EClassNotFound when unknown

// ---- Property access by name (form files, designer, command line) -----------------------------
// The value of a property as a form file writes it.
TARVIK_API String GetPropText(TPersistent& obj, const TPropInfo& prop);
// Parses a form-file value and assigns it through the property's setter; EPropertyError with a
// clear message for a value of the wrong kind.
TARVIK_API void SetPropText(TPersistent& obj, const TPropInfo& prop, std::string_view value);

// The component named `name` among `root` and every component it owns, at any depth; null when
// there is none. The first in the order a form file lists them wins.
TARVIK_API TComponent* FindComponentInTree(TComponent& root, std::string_view name);
// Assigns a component property from its form-file value, the name of a component found in
// `lookupRoot`'s tree (empty for none); EPropertyError when there is no such component or it is
// not of the property's class.
TARVIK_API void SetPropComponent(TPersistent& obj, const TPropInfo& prop, std::string_view value,
                                 TComponent& lookupRoot);
// The same with the names looked up by `find` (null for none): the form reader resolves all of a
// form's references through one index of its names.
TARVIK_API void SetPropComponent(TPersistent& obj, const TPropInfo& prop, std::string_view value,
                                 const std::function<TComponent*(std::string_view)>& find);

// Resolves a dotted path (Font.Height, Author.Name) to the object that holds the last property.
struct TPropPath {
    TPersistent* Object = nullptr;
    const TPropInfo* Prop = nullptr;
};
TARVIK_API TPropPath ResolvePropPath(TPersistent& root, std::string_view path);  // EPropertyError

// Helpers for the property tables of classes.
template <class T, class V>
TPropInfo OrdProp(const char* name, TTypeKind kind, V (T::*get)() const, void (T::*set)(V),
                  std::span<const char* const> names = {}) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    p.Names = names;
    p.GetOrd = [get](const TPersistent& o) { return static_cast<long long>((static_cast<const T&>(o).*get)()); };
    if (set)
        p.SetOrd = [set](TPersistent& o, long long v) { (static_cast<T&>(o).*set)(static_cast<V>(v)); };
    return p;
}

template <class T>
TPropInfo StrProp(const char* name, const String& (T::*get)() const, void (T::*set)(const String&)) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TTypeKind::Text;
    p.GetStr = [get](const TPersistent& o) { return (static_cast<const T&>(o).*get)(); };
    if (set)
        p.SetStr = [set](TPersistent& o, const String& v) { (static_cast<T&>(o).*set)(v); };
    return p;
}

template <class T, class C>
TPropInfo ObjProp(const char* name, C* (T::*get)() const) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TTypeKind::Class;
    p.GetObject = [get](TPersistent& o) -> TPersistent* { return (static_cast<T&>(o).*get)(); };
    return p;
}

inline TPropInfo MethodProp(const char* name) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TTypeKind::Method;
    p.Stored = [](const TPersistent&) { return false; };
    return p;
}

inline TPropInfo WithDefault(TPropInfo p, long long def) {
    auto get = p.GetOrd;
    p.Stored = [get, def](const TPersistent& o) { return get(o) != def; };
    return p;
}

}  // namespace host
