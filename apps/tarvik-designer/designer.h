// tarvik-designer: the design environment. It loads a package library, lets its Register fill the
// palette and works on text form files. The commands live in cmd_*.cpp; this header holds what
// they share: the parsed command line, the refusal, and reading and saving forms.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "args.h"
#include "host/controls.h"

namespace designer {

using host::String;
using app::TUsageError;

// A refused operation: a message and exit 1.
struct TFailure : host::Exception {
    using host::Exception::Exception;
};

struct TArgs {
    String Program;
    String Command;
    std::vector<String> Positional;
    std::map<String, String> Options;
    bool Has(const String& name) const { return Options.count(name) != 0; }
    const String& Option(const String& name) const { return Options.at(name); }
};

// TUsageError with the command's synopsis unless there are `count` operands.
void Expect(const TArgs& a, std::size_t count, const char* synopsis);
// TUsageError for an option the command does not take (--package applies to all).
void AllowOptions(const TArgs& a, std::initializer_list<const char*> allowed);

// An exclusive lock on a form file for one read-modify-write: edits of the same form by
// programs running side by side take their turns, so each one reads what the one before it
// wrote and none is lost. The lock is the file's own (flock), held from before the form is read
// until after it is replaced; as a replaced file is a new one, a program that waited for the
// old one locks the new one instead. TFailure when the file cannot be opened.
class TFormLock {
public:
    explicit TFormLock(const String& path);
    ~TFormLock();
    TFormLock(const TFormLock&) = delete;
    TFormLock& operator=(const TFormLock&) = delete;

private:
    int FFd = -1;
};

// The form stored in the file; TFailure when it cannot be read.
std::unique_ptr<host::TForm> LoadForm(const String& path);
// Paints the form headless until painting settles, so that what is stored or saved is what a
// window would show.
void Settle(host::TForm& form);
// Replaces the form file as a whole (host::ReplaceFile).
void SaveForm(host::TForm& form, const String& path);
// NAME.PROP, resolved on the form; NAME is a control or the form.
host::TPropPath Resolve(host::TForm& form, const String& propPath);
// A property's value itself: a text unquoted and unescaped, anything else as the form file writes it.
String RawValue(host::TPersistent& object, const host::TPropInfo& prop);

int RunPalette(const TArgs& a);
int RunNew(const TArgs& a);
int RunAdd(const TArgs& a);
int RunSet(const TArgs& a);
int RunGet(const TArgs& a);
int RunRender(const TArgs& a);
int RunShow(const TArgs& a);

}  // namespace designer
