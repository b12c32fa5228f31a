#include "host/streaming.h"

namespace host {

namespace {

void WriteProperties(String& out, TPersistent& obj, const String& prefix, const String& indent) {
    for (const TPropInfo* p : PublishedProperties(obj.ClassInfo())) {
        if (p->Stored && !p->Stored(obj))
            continue;
        if (p->Kind == TTypeKind::Method)
            continue;
        if (p->Kind == TTypeKind::Class) {
            if (TPersistent* nested = p->GetObject ? p->GetObject(obj) : nullptr)
                WriteProperties(out, *nested, prefix + p->Name + ".", indent);
            continue;
        }
        out += indent + prefix + p->Name + " = " + GetPropText(obj, *p) + "\n";
    }
}

void WriteObject(String& out, TComponent& c, const String& indent) {
    out += indent + "object " + (c.Name().empty() ? String() : c.Name() + ": ") + c.ClassName() + "\n";
    WriteProperties(out, c, String(), indent + "  ");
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

}  // namespace host
