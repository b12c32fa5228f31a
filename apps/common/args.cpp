#include "args.h"

#include <set>

namespace app {

String ProgramName(int argc, char** argv, const char* fallback) {
    String program = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
    if (auto slash = program.rfind('/'); slash != String::npos)
        program = program.substr(slash + 1);
    return program;
}

std::vector<String> ParseArgs(const std::vector<String>& args,
                              const std::function<const TOptionInfo*(const String& name)>& find,
                              const std::function<void(const String& name, const String& value)>& onOption,
                              const String& program) {
    std::vector<String> operands;
    std::set<String> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const String& arg = args[i];
        if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        String name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != String::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const TOptionInfo* known = find(name);
        if (known == nullptr)
            throw TUsageError("unknown option " + name + " (see " + program + " --help)");
        if (known->TakesValue && !inlineValue) {
            if (i + 1 >= args.size())
                throw TUsageError(name + " needs a value");
            value = args[++i];
        } else if (!known->TakesValue && inlineValue) {
            throw TUsageError(name + " takes no value");
        }
        // A second value would silently replace the first; a flag given twice means the same.
        if (known->TakesValue && !given.insert(name).second)
            throw TUsageError(name + " is given twice");
        onOption(name, value);
    }
    return operands;
}

const char* EnumValueNamed(std::span<const char* const> names, std::string_view given) {
    for (const char* n : names)
        if (host::SameText(n, given))
            return n;
    std::string_view wanted = given;
    for (auto [alias, bare] : {std::pair<std::string_view, std::string_view>{"itf", "Interleaved2of5"},
                               {"i2of5", "Interleaved2of5"}, {"c39", "Code39"}})
        if (host::SameText(given, alias))
            wanted = bare;
    for (const char* n : names) {
        std::string_view bare(n);
        while (!bare.empty() && bare[0] >= 'a' && bare[0] <= 'z')
            bare.remove_prefix(1);
        if (!bare.empty() && host::SameText(bare, wanted))
            return n;
    }
    return nullptr;
}

}  // namespace app
