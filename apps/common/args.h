// The command-line parsing that the programs share: the program's name, the usage error and the
// splitting of arguments into options and operands.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "host/system.h"

namespace app {

using host::String;

// Bad arguments: the program prints the message and exits with 2.
struct TUsageError : host::Exception {
    using host::Exception::Exception;
};

// The name the program was started by, without its folder; `fallback` when there is none.
String ProgramName(int argc, char** argv, const char* fallback);

// The value of an enumeration that `given` names, or nullptr: its full name in any case
// (btEAN13), the name without its lower-case prefix (ean13), or a usual short name of a
// symbology (itf, i2of5 for Interleaved 2 of 5, c39 for Code 39).
const char* EnumValueNamed(std::span<const char* const> names, std::string_view given);

// An option: its name (with the dashes), whether it takes a value, and a line of help.
struct TOptionInfo {
    const char* Name;
    bool TakesValue;
    const char* Help;
};

// Splits `args` into options and operands, and returns the operands in order. An option is
// "--name=value", "--name value", "-o value" or a flag; "--" makes every argument after it an
// operand, and so is "-" or any argument that does not start with a dash. `find` gives the option
// of that name (nullptr: unknown); `onOption` receives each option with its value ("" for a flag) in
// the order given. TUsageError for an unknown option, a missing value, a value given to a flag,
// and an option that takes a value given more than once.
std::vector<String> ParseArgs(const std::vector<String>& args,
                              const std::function<const TOptionInfo*(const String& name)>& find,
                              const std::function<void(const String& name, const String& value)>& onOption,
                              const String& program);

}  // namespace app
