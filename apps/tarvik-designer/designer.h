// tarvik-designer: the design environment. It loads a package library, lets its Register fill the
// palette and works on text form files. The commands live in cmd_*.cpp; this header holds what
// they share: the parsed command line, the refusal, and reading and saving forms.
#pragma once

#include <cstddef>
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

// The largest form file the designer reads or writes: 16 MiB. Every command reads the whole form
// before it does anything, so the bound is on the bytes read, before the text is parsed: a file
// that never ends is refused, not held. Reading costs about 3 KB of memory a control, and a
// control's block is at least some 25 bytes, so a form within the bound holds no more than about
// 2 GB; the designer stores a barcode in about 540 bytes (30,000 of them fit), the short blocks
// of the reading bench in 120 (100,000 take 12 MB).
constexpr std::size_t MaxFormFileBytes = std::size_t{16} << 20;

// The form stored in the file; TFailure when it cannot be read (not a regular file, larger than
// MaxFormFileBytes, or a text the reader refuses). Reading makes no picture: the controls make
// theirs when the form is painted.
std::unique_ptr<host::TForm> LoadForm(const String& path);
// Paints the form headless until painting settles, so that what is stored or saved is what a
// window would show. The pictures painting makes are checked first, before any of them is made
// (TForm::CheckPictureSizes): EOutOfResources for a form whose pictures are past the bound.
void Settle(host::TForm& form);
// Settles the form and replaces the form file as a whole (host::ReplaceFile), once the text is
// known to be one the next command reads and paints: not larger than MaxFormFileBytes, read
// back by the form reader, and with pictures within the bounds as they will be made then (a
// control's picture takes the height the control is stored with). Otherwise the edit is
// refused, TFailure or EOutOfResources, and the file stays as it was.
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
