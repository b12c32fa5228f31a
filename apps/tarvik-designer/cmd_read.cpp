// get and render: the commands that read a form and leave it as it is. A reading command reads,
// bounded in bytes before it parses (LoadForm), and renders nothing: get never paints, so a form
// costs it the controls' properties and no picture. render paints, and the form's pictures are
// checked against their bounds first (Settle).
#include <iostream>

#include "designer.h"
#include "host/streaming.h"

namespace designer {

int RunGet(const TArgs& a) {
    AllowOptions(a, {"--raw"});
    Expect(a, 2, "FORM NAME.PROP");
    auto form = LoadForm(a.Positional[0]);
    host::TPropPath target = Resolve(*form, a.Positional[1]);
    if (target.Prop->Kind == host::TTypeKind::Class)
        throw TFailure(a.Positional[1] + " is an object: ask for one of its properties (" + a.Positional[1] + ".NAME)");
    if (target.Prop->Kind == host::TTypeKind::Method)
        throw TFailure(a.Positional[1] + " is an event and has no stored value");
    std::cout << (a.Has("--raw") ? RawValue(*target.Object, *target.Prop) : host::GetPropText(*target.Object, *target.Prop)) << "\n";
    return 0;
}

int RunRender(const TArgs& a) {
    AllowOptions(a, {"-o"});
    Expect(a, 1, "FORM -o FILE.bmp");
    if (!a.Has("-o"))
        throw TUsageError("render needs -o FILE.bmp");
    auto form = LoadForm(a.Positional[0]);
    Settle(*form);
    try {
        form->Surface().SaveToFile(a.Option("-o"));
    } catch (const host::EStreamError& e) {
        throw TFailure(e.Message());
    }
    return 0;
}

}  // namespace designer
