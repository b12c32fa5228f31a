/*
 * Writes a component tree as nested 'object ... end' text and builds a tree again from such text.
 * Writing is one recursive walk over published properties and then child components. Reading first
 * splits the text into numbered, trimmed lines, then creates components and sets plain properties
 * as it meets them, while properties that name another component are queued. Once the outermost
 * block has closed, the queue is resolved by name, and after that Loaded is called in reading
 * order. A host exception raised while creating components or setting properties comes out as
 * EReadError with the line it belongs to.
 */
#include "host/streaming.h"

#include <unordered_map>
#include <vector>

namespace host {

// ---- Writer ----------------------------------------------------------------------------------
namespace {

// Nested objects are flattened into dotted names: the recursion extends the prefix and keeps the
// indent, so a font's height comes out as 'Font.Height = -11' beside the component's own
// properties.
void WriteProperties(String& out, TPersistent& obj, const String& prefix, const String& indent) {
    for (const TPropInfo* p : PublishedProperties(obj.ClassInfo())) {
        // A property without a Stored predicate is written. The font's Size has one that returns
        // false, because Height already carries the value.
        if (p->Stored && !p->Stored(obj))
            continue;
        // ReadProperty refuses events, so a line written for one would make the text unreadable.
        if (p->Kind == TTypeKind::Method)
            continue;
        // The object itself gets no line, only its properties do. A missing getter or a null
        // object leaves nothing in the text.
        if (p->Kind == TTypeKind::Class) {
            if (TPersistent* nested = p->GetObject ? p->GetObject(obj) : nullptr)
                WriteProperties(out, *nested, prefix + p->Name + ".", indent);
            continue;
        }
        out += indent + prefix + p->Name + " = " + GetPropText(obj, *p) + "\n";
    }
}

// An unnamed component gets a header of the class alone, without a colon, which ReadObject takes
// as a class with an empty name.
void WriteObject(String& out, TComponent& c, const String& indent) {
    out += indent + "object " + (c.Name().empty() ? String() : c.Name() + ": ") + c.ClassName() + "\n";
    WriteProperties(out, c, String(), indent + "  ");
    // Children follow in index order, so reading creates them in the same order.
    for (int i = 0; i < c.ComponentCount(); ++i)
        WriteObject(out, *c.Components(i), indent + "  ");
    out += indent + "end\n";
}

}  // namespace

String WriteComponentText(TComponent& root) {
    String out;
    WriteObject(out, root, String());
    return out;
}

// ---- Reader ----------------------------------------------------------------------------------
namespace {

// Printable for a message: long or binary garbage is cut and escaped.
String Shown(std::string_view s) {
    String r;
    // The unsigned type keeps bytes from 128 up positive, so each is escaped as two hex digits.
    // With at most four characters a byte, the result stays within 60 * 4 + 3 = 243 characters.
    for (unsigned char c : s.substr(0, 60)) {
        if (c >= 32 && c < 127)
            r += static_cast<char>(c);
        else
            r += Format("\\x%02x", c);
    }
    if (s.size() > 60)
        r += "...";
    return r;
}

// A dotted path of identifiers: Digits, Font.Height.
bool IsPropPath(std::string_view s) {
    for (;;) {
        auto dot = s.find('.');
        // Without a dot, substr takes the whole rest, so the last part is checked too before the
        // loop ends.
        if (!IsValidIdent(s.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        s.remove_prefix(dot + 1);
    }
}

// Text is a view into the text being read and owns nothing.
struct TLine {
    int No;
    std::string_view Text;  // trimmed
};

// Serves one text once: FPos only moves forward. The lines are views, so the text given to the
// constructor must outlive the reader.
class TFormReader {
public:
    // Deeper nesting is no form anyone designs; the bound keeps reading, freeing and painting
    // (all of them recursive over the nesting) within the stack.
    static constexpr int MaxDepth = 256;

    TFormReader(std::string_view text, const TClassInfo* rootClass) : FRootClass(rootClass) {
        int no = 1;
        while (!text.empty()) {
            auto nl = text.find('\n');
            FLines.push_back({no++, Trim(text.substr(0, nl))});
            if (nl == std::string_view::npos)
                break;
            text.remove_prefix(nl + 1);
        }
        FLastLine = no > 1 ? no - 1 : 1;
    }

    std::unique_ptr<TComponent> Read() {
        const TLine* header = NextLine();
        if (header == nullptr)
            throw EReadError("line 1: the form file is empty (it begins with 'object NAME: CLASS')");
        if (!IsKeyword(header->Text, "object"))
            throw EReadError(At(*header) + "expected 'object NAME: CLASS', found '" + Shown(header->Text) + "'");
        // Owns the tree from the moment its outermost component exists, so an exception further
        // down frees what was built.
        std::unique_ptr<TComponent> root;
        ReadObject(*header, nullptr, root, 1);
        if (const TLine* extra = NextLine())
            throw EReadError(At(*extra) + "text after the end of the form: '" + Shown(extra->Text) + "'");
        // References to other components, now that every component of the form exists, looked
        // up in one index of the names (the first of a name in file order, as a search of the
        // tree finds it).
        if (!FFixups.empty()) {
            std::unordered_map<String, TComponent*> names;
            IndexNames(*root, names);
            auto find = [&](std::string_view name) -> TComponent* {
                auto it = names.find(UpperCase(name));
                return it != names.end() ? it->second : nullptr;
            };
            for (const TFixup& fixup : FFixups)
                AtLine(fixup.Line, [&] { SetPropComponent(*fixup.Object, *fixup.Prop, fixup.Value, find); });
        }
        // Runs after the references are assigned, so Loaded can use them. A component was queued
        // before its children, so it is also called before them.
        for (const auto& loaded : FLoaded)
            AtLine(loaded.second, [&] { loaded.first->Loaded(); });
        return root;
    }

private:
    // Names are indexed in upper case, as the look-up does. emplace leaves an existing entry
    // alone, and with the parent visited before its children this lets the first of a duplicated
    // name win.
    static void IndexNames(TComponent& c, std::unordered_map<String, TComponent*>& names) {
        if (!c.Name().empty())
            names.emplace(UpperCase(c.Name()), &c);
        for (int i = 0; i < c.ComponentCount(); ++i)
            IndexNames(*c.Components(i), names);
    }

    static String At(int line) { return "line " + std::to_string(line) + ": "; }
    static String At(const TLine& line) { return At(line.No); }

    // Runs one step of reading; a host error it raises is reported at `line`.
    template <class F>
    static void AtLine(int line, F&& f) {
        // Exceptions of other types, such as std::bad_alloc, pass through unchanged.
        try {
            f();
        } catch (const Exception& e) {
            throw EReadError(At(line) + e.Message());
        }
    }

    static bool IsKeyword(std::string_view text, std::string_view word) {
        if (text.size() < word.size() || !SameText(text.substr(0, word.size()), word))
            return false;
        // The word must be followed by a blank, a tab or nothing, so 'objectCount = 1' is still
        // read as a property.
        return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t';
    }

    // Skips blank lines and returns null at the end. The pointers stay valid because FLines does
    // not change after construction, so a header can be held across the recursion.
    const TLine* NextLine() {
        while (FPos < FLines.size()) {
            const TLine& l = FLines[FPos++];
            if (!l.Text.empty())
                return &l;
        }
        return nullptr;
    }

    // Reads the block that `header` opens. The component goes into `root` when it is the
    // outermost one; nested ones are owned by `owner` and freed with it.
    void ReadObject(const TLine& header, TComponent* owner, std::unique_ptr<TComponent>& root, int depth) {
        // The outermost object has depth 1. The test precedes creation, so a component at depth
        // 257 is never made.
        if (depth > MaxDepth)
            throw EReadError(At(header) + "objects are nested more than " + std::to_string(MaxDepth) + " deep");
        // Callers have already matched the keyword, whose six characters are cut off here. A bare
        // 'object' leaves an empty rest.
        std::string_view rest = Trim(header.Text.substr(6));
        std::string_view name, className = rest;
        if (auto colon = rest.find(':'); colon != std::string_view::npos) {
            name = Trim(rest.substr(0, colon));
            className = Trim(rest.substr(colon + 1));
            if (!IsValidIdent(name))
                throw EReadError(At(header) + "'" + Shown(name) + "' is not a valid component name");
        }
        if (!IsValidIdent(className))
            throw EReadError(At(header) + "expected 'object NAME: CLASS', found '" + Shown(header.Text) + "'");
        const TClassInfo* info = GetClass(className);
        if (info == nullptr)
            throw EReadError(At(header) + "unknown class " + String(className) +
                             " (a class is known once its package has registered it)");
        if (info->Create == nullptr)
            throw EReadError(At(header) + String(info->ClassName) + " is not a component class");
        // Applies to the outermost object alone; a null FRootClass accepts any class there.
        if (owner == nullptr && FRootClass != nullptr && !info->InheritsFrom(*FRootClass))
            throw EReadError(At(header) + "the form is a " + info->ClassName + ", not a " + FRootClass->ClassName);

        TComponent* c = nullptr;
        AtLine(header.No, [&] { c = info->Create(owner); });
        // The outermost component has no owner to free it, so root takes it before any step below
        // can throw.
        if (owner == nullptr)
            root.reset(c);
        // Loading begins before the name, parent and properties are set and is closed by the
        // Loaded calls at the end of Read.
        c->BeginLoading();
        FLoaded.emplace_back(c, header.No);
        AtLine(header.No, [&] {
            c->SetName(String(name));
            if (owner != nullptr)
                c->SetParentComponent(owner);
        });

        const String shown = name.empty() ? String(info->ClassName) : String(name);
        for (;;) {
            const TLine* line = NextLine();
            if (line == nullptr)
                throw EReadError(At(FLastLine) + "the file ends before the 'end' of object " + shown + " (begun on line " +
                                 std::to_string(header.No) + ")");
            // The whole line must match, so a property such as 'EndValue = 5' does not close the
            // block.
            if (SameText(line->Text, "end"))
                return;
            if (IsKeyword(line->Text, "object")) {
                ReadObject(*line, c, root, depth + 1);
                continue;
            }
            ReadProperty(*line, *c);
        }
    }

    void ReadProperty(const TLine& line, TComponent& c) {
        // The first '=' splits the line, so a value may contain more of them: 'Caption = a=b'
        // gives the value 'a=b'.
        auto eq = line.Text.find('=');
        std::string_view path = Trim(line.Text.substr(0, eq));
        // A line holding just 'Caption' is a valid path, which is why the missing '=' is tested
        // separately.
        if (eq == std::string_view::npos || !IsPropPath(path))
            throw EReadError(At(line) + "expected 'Property = value', 'object' or 'end', found '" + Shown(line.Text) + "'");
        std::string_view value = Trim(line.Text.substr(eq + 1));
        AtLine(line.No, [&] {
            TPropPath target = ResolvePropPath(c, path);
            switch (target.Prop->Kind) {
            case TTypeKind::Class:
                throw EPropertyError("property " + String(path) + " is an object: its properties are stored as " +
                                     String(path) + ".NAME");
            case TTypeKind::Method:
                throw EPropertyError("property " + String(path) + " is an event: handlers are not stored");
            case TTypeKind::Component:
                // The component named may come later in the file: assigned once all are read.
                if (!target.Prop->SetComponent)
                    throw EPropertyError("property " + String(path) + " is read-only");
                // The value is copied and the line kept, so that a name that cannot be resolved
                // later is still reported where it stands.
                FFixups.push_back(TFixup{target.Object, target.Prop, String(value), line.No});
                return;
            default:
                break;
            }
            // The path is appended when the message does not name the property itself; AtLine then
            // puts the line number in front.
            try {
                SetPropText(*target.Object, *target.Prop, value);
            } catch (const Exception& e) {
                if (e.Message().find(target.Prop->Name) != String::npos)
                    throw;
                throw EPropertyError(e.Message() + " (property " + String(path) + ")");
            }
        });
    }

    const TClassInfo* FRootClass;
    std::vector<TLine> FLines;
    // Index of the next line to hand out.
    std::size_t FPos = 0;
    // Used to report a text that ends inside a block, when no current line is left.
    int FLastLine = 1;
    std::vector<std::pair<TComponent*, int>> FLoaded;  // read order, with the header's line
    struct TFixup {
        // Not owned: it is the component or an object nested in one of its properties, as the path
        // resolved.
        TPersistent* Object;
        const TPropInfo* Prop;
        String Value;
        int Line;
    };
    std::vector<TFixup> FFixups;  // component properties, in file order
};

}  // namespace

// The caller owns the result. Failures are thrown, so a return always carries a component.
std::unique_ptr<TComponent> ReadComponentText(std::string_view text, const TClassInfo* rootClass) {
    return TFormReader(text, rootClass).Read();
}

// The name clash is checked before insertion. Until release, the unique_ptr still frees the tree
// if anything throws; afterwards the owner holds it and the returned pointer must not be deleted
// separately.
TComponent* ReadComponentText(std::string_view text, TComponent& owner, const TClassInfo* rootClass) {
    std::unique_ptr<TComponent> root = ReadComponentText(text, rootClass);
    if (!root->Name().empty() && owner.FindComponent(root->Name()) != nullptr)
        throw EReadError("line 1: a component named " + root->Name() + " already exists in " +
                         (owner.Name().empty() ? owner.ClassName() : owner.Name()));
    owner.InsertComponent(root.get());
    return root.release();
}

}  // namespace host
