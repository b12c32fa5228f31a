// Text form files: nested `object NAME: CLASS` ... `end` blocks, one `Prop = value` line per
// stored published property, nested objects' properties with dotted names.
#pragma once

#include <memory>
#include <string_view>

#include "host/classes.h"

namespace host {

// The form-file text of a component, its stored properties in published order, and then the
// components it owns, in creation order.
TARVIK_API String WriteComponentText(TComponent& root);

// Reads a form file and makes the components it describes.
//
// Every object is created through the class registry (TClassInfo::Create), the nested ones
// owned by the object that encloses them and placed in it with SetParentComponent (a control
// in a form gets the form as its parent). Each component is in the loading state (BeginLoading)
// while its properties are assigned, in file order, through their setters; Loaded is called on
// every component, in file order, once the whole text has been read.
//
// What a setter does beyond keeping its value may wait for Loaded: the values arrive one by one,
// and the states in between are no state of the form (a height may come before the content that
// goes with it). Reading makes no picture and checks none against the picture bound: a control
// that draws one from its properties (the barcode) makes it when it is first painted, and the
// painting checks it (TForm::CheckPictureSizes). So every value a setter keeps is one this reader
// accepts again: a form as WriteComponentText writes it reads back to the same text (the form
// fuzzer checks it after any edits).
//
// `rootClass`, when given, is the class the outermost object must be or descend from.
// Anything the reader cannot use (an unknown class or property, a bad value, an unterminated
// string, a missing `end`, text after the last `end`, objects nested more than 256 deep) raises
// EReadError with a message that begins with the line: "line 12: ...". Nothing read is kept
// then: every component made so far is freed.
TARVIK_API std::unique_ptr<TComponent> ReadComponentText(std::string_view text,
                                                          const TClassInfo* rootClass = nullptr);

// The same, the outermost component then inserted into `owner` (which frees it); its name
// must be free among the owner's components. Returns the component read.
TARVIK_API TComponent* ReadComponentText(std::string_view text, TComponent& owner,
                                         const TClassInfo* rootClass = nullptr);

// A typed convenience: the root must be a T (EReadError otherwise).
template <class T>
std::unique_ptr<T> ReadComponentTextAs(std::string_view text) {
    std::unique_ptr<TComponent> c = ReadComponentText(text, &T::StaticClassInfo());
    if (dynamic_cast<T*>(c.get()) == nullptr)
        throw EReadError("line 1: the form is not a " + String(T::StaticClassInfo().ClassName));
    return std::unique_ptr<T>(static_cast<T*>(c.release()));
}

}  // namespace host
