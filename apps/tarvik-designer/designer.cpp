// tarvik-designer: the design environment. It loads a package library, lets its Register fill the
// palette and works on text form files: new forms, new controls, their properties, a picture of
// the form and the form in a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "host/controls.h"
#include "host/packages.h"
#include "host/streaming.h"

namespace {

using host::String;

// Bad arguments: a message and exit 2.
struct TUsageError : host::Exception {
    using host::Exception::Exception;
};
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

const char* const Usage =
    "Usage: %s [--package PATH] COMMAND ...\n"
    "\n"
    "The design environment: loads a package library, calls its Register and works on form files.\n"
    "\n"
    "Commands:\n"
    "  palette                         the palette's pages and their classes\n"
    "  palette --glyph CLASS -o FILE   write the palette glyph of CLASS as a BMP file\n"
    "  new FORM                        make a new, empty form file (an existing file is kept)\n"
    "  add FORM CLASS                  add a control of CLASS (named Barcode1, Barcode2... for\n"
    "                                  TBarcode) with its defaults; prints its name\n"
    "  set FORM NAME.PROP=VALUE...     assign properties through their setters, in the order given;\n"
    "                                  values as a form file writes them ('text', 12, True, clRed,\n"
    "                                  btEAN13), text also unquoted; NAME is a control or the form\n"
    "  get FORM NAME.PROP              print a property's value as the form file stores it\n"
    "  render FORM -o FILE.bmp         paint the form with its controls into a BMP file\n"
    "  show FORM [--seconds N]         show the form in a window until it is closed (or N seconds)\n"
    "\n"
    "Options:\n"
    "  --package PATH   the package library to load (default: this build's own, beside the program)\n"
    "\n"
    "A refused edit leaves the form file as it was; a successful one replaces it as a whole.\n"
    "Exit codes: 0 done, 1 the operation was refused or failed, 2 bad arguments.\n";

// Options and whether they take a value.
const std::map<String, bool> KnownOptions = {
    {"--package", true}, {"--glyph", true}, {"-o", true}, {"--seconds", true},
};

TArgs ParseArgs(int argc, char** argv) {
    TArgs a;
    a.Program = argc > 0 ? argv[0] : "tarvik-designer";
    if (auto slash = a.Program.rfind('/'); slash != String::npos)
        a.Program = a.Program.substr(slash + 1);
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        String arg = argv[i];
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            if (a.Command.empty())
                a.Command = arg;
            else
                a.Positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        String name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != String::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        auto known = KnownOptions.find(name);
        if (known == KnownOptions.end())
            throw TUsageError("unknown option " + name + " (see " + a.Program + " --help)");
        if (known->second && !inlineValue) {
            if (i + 1 >= argc)
                throw TUsageError(name + " needs a value");
            value = argv[++i];
        }
        if (a.Has(name))
            throw TUsageError(name + " is given twice");
        a.Options[name] = value;
    }
    return a;
}

void Expect(const TArgs& a, std::size_t count, const char* synopsis) {
    if (a.Positional.size() != count)
        throw TUsageError(String("usage: ") + a.Program + " " + a.Command + " " + synopsis);
}

void AllowOptions(const TArgs& a, std::initializer_list<const char*> allowed) {
    for (const auto& [name, value] : a.Options) {
        if (name == "--package")
            continue;
        bool ok = false;
        for (const char* n : allowed)
            ok = ok || name == n;
        if (!ok)
            throw TUsageError(name + " does not apply to " + a.Command);
    }
}

// ---- Files -----------------------------------------------------------------------------------
String ExecutableDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    String path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    return slash == String::npos ? String(".") : path.substr(0, slash);
}

String DefaultPackage() {
    const String dir = ExecutableDir();
    for (const char* relative : {TARVIK_DESIGNER_PACKAGE_BUILD, TARVIK_DESIGNER_PACKAGE_INSTALLED}) {
        String candidate = dir + "/" + relative;
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    throw TFailure("this build's package library was not found beside the program (" + dir + "/" +
                   TARVIK_DESIGNER_PACKAGE_BUILD + "); name one with --package PATH");
}

String ReadText(const String& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TFailure("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw TFailure("cannot read " + path);
    return text.str();
}

// Writes the whole file beside the target and renames it over it, so the old file stays as it
// was unless the new one is complete.
void ReplaceFile(const String& path, const String& data) {
    String tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        throw TFailure("cannot write " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    else
        fchmod(fd, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    bool ok = true;
    for (std::size_t done = 0; ok && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    int err = ok ? 0 : errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        throw TFailure("cannot write " + path + ": " + std::strerror(err));
    }
}

// ---- Forms -----------------------------------------------------------------------------------
std::unique_ptr<host::TForm> LoadForm(const String& path) {
    String text = ReadText(path);
    try {
        return host::ReadComponentTextAs<host::TForm>(text);
    } catch (const host::EReadError& e) {
        throw TFailure(path + ": " + e.Message());
    }
}

// Paints the form headless until painting settles (a control that sizes itself while painting
// is painted once more), so that what is stored or saved is what a window would show.
void Settle(host::TForm& form) {
    form.Invalidate();
    for (int i = 0; i < 8 && host::Application().PaintPending(); ++i)
        host::Application().ProcessMessages();
}

void SaveForm(host::TForm& form, const String& path) {
    Settle(form);
    ReplaceFile(path, host::WriteComponentText(form));
}

host::TComponent& FindTarget(host::TForm& form, std::string_view name) {
    if (!form.Name().empty() && host::UpperCase(name) == host::UpperCase(form.Name()))
        return form;
    if (host::TComponent* c = form.FindComponent(name))
        return *c;
    throw TFailure("the form has no component named " + String(name));
}

// NAME.PROP, resolved on the form.
host::TPropPath Resolve(host::TForm& form, const String& propPath) {
    auto dot = propPath.find('.');
    if (dot == String::npos || dot == 0 || dot + 1 == propPath.size())
        throw TUsageError("'" + propPath + "' is not NAME.PROP");
    host::TComponent& target = FindTarget(form, std::string_view(propPath).substr(0, dot));
    try {
        return host::ResolvePropPath(target, std::string_view(propPath).substr(dot + 1));
    } catch (const host::EPropertyError& e) {
        throw TFailure(e.Message());
    }
}

// ---- Commands --------------------------------------------------------------------------------
int RunPalette(const TArgs& a) {
    AllowOptions(a, {"--glyph", "-o"});
    Expect(a, 0, "[--glyph CLASS -o FILE.bmp]");
    if (a.Has("--glyph") != a.Has("-o"))
        throw TUsageError("--glyph CLASS and -o FILE go together");
    if (!a.Has("--glyph")) {
        for (const host::TPalettePage& page : host::PalettePages()) {
            std::cout << page.Name << "\n";
            for (const host::TClassInfo* c : page.Classes)
                std::cout << "  " << c->ClassName << "\n";
        }
        return 0;
    }
    const String& name = a.Option("--glyph");
    for (const host::TPalettePage& page : host::PalettePages())
        for (const host::TClassInfo* c : page.Classes)
            if (host::UpperCase(c->ClassName) == host::UpperCase(name)) {
                const auto& glyph = host::PaletteGlyph(*c);
                if (glyph.empty())
                    throw TFailure(String("the package has no glyph for ") + c->ClassName);
                ReplaceFile(a.Option("-o"), String(glyph.begin(), glyph.end()));
                return 0;
            }
    throw TFailure("no class " + name + " on the palette");
}

int RunNew(const TArgs& a) {
    AllowOptions(a, {});
    Expect(a, 1, "FORM");
    const String& path = a.Positional[0];
    if (access(path.c_str(), F_OK) == 0)
        throw TFailure(path + " exists already; a new form is not written over it");
    host::TForm form(nullptr);
    form.SetName("Form1");
    form.SetCaption("Form1");
    SaveForm(form, path);
    return 0;
}

int RunAdd(const TArgs& a) {
    AllowOptions(a, {});
    Expect(a, 2, "FORM CLASS");
    const String& path = a.Positional[0];
    auto form = LoadForm(path);
    const host::TClassInfo* info = host::GetClass(a.Positional[1]);
    if (info == nullptr)
        throw TFailure("unknown class " + a.Positional[1] + " (see " + a.Program + " palette)");
    if (info->Create == nullptr)
        throw TFailure(String(info->ClassName) + " is not a component class");
    String base = info->ClassName;
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't'))
        base = base.substr(1);
    String name;
    for (int n = 1;; ++n) {
        name = base + std::to_string(n);
        if (form->FindComponent(name) == nullptr && host::UpperCase(name) != host::UpperCase(form->Name()))
            break;
    }
    host::TComponent* c = info->Create(form.get());
    c->SetName(name);
    c->SetParentComponent(form.get());
    SaveForm(*form, path);
    std::cout << name << "\n";
    return 0;
}

int RunSet(const TArgs& a) {
    AllowOptions(a, {});
    if (a.Positional.size() < 2)
        throw TUsageError("usage: " + a.Program + " set FORM NAME.PROP=VALUE...");
    const String& path = a.Positional[0];
    std::vector<std::pair<String, String>> edits;
    for (std::size_t i = 1; i < a.Positional.size(); ++i) {
        const String& e = a.Positional[i];
        auto eq = e.find('=');
        if (eq == String::npos)
            throw TUsageError("'" + e + "' is not NAME.PROP=VALUE");
        edits.emplace_back(e.substr(0, eq), e.substr(eq + 1));
    }
    auto form = LoadForm(path);
    for (const auto& [propPath, value] : edits) {
        host::TPropPath target = Resolve(*form, propPath);
        const host::TPropInfo& prop = *target.Prop;
        try {
            if (prop.Kind == host::TTypeKind::Class)
                throw TFailure(propPath + " is an object: set its properties (" + propPath + ".NAME=VALUE)");
            if (prop.Kind == host::TTypeKind::Method)
                throw TFailure(propPath + " is an event: handlers are bound by program code");
            const bool quoted = !value.empty() && (value[0] == '\'' || value[0] == '#');
            if (prop.Kind == host::TTypeKind::Component) {
                host::SetPropComponent(*target.Object, prop, value, *form);
            } else if (prop.Kind == host::TTypeKind::Text && !quoted) {
                if (!prop.SetStr)
                    throw TFailure(propPath + " is read-only");
                prop.SetStr(*target.Object, value);
            } else {
                host::SetPropText(*target.Object, prop, value);
            }
        } catch (const TFailure&) {
            throw;
        } catch (const host::Exception& e) {
            throw TFailure(propPath + ": " + e.Message());
        }
    }
    SaveForm(*form, path);
    return 0;
}

int RunGet(const TArgs& a) {
    AllowOptions(a, {});
    Expect(a, 2, "FORM NAME.PROP");
    auto form = LoadForm(a.Positional[0]);
    host::TPropPath target = Resolve(*form, a.Positional[1]);
    if (target.Prop->Kind == host::TTypeKind::Class)
        throw TFailure(a.Positional[1] + " is an object: ask for one of its properties (" + a.Positional[1] + ".NAME)");
    if (target.Prop->Kind == host::TTypeKind::Method)
        throw TFailure(a.Positional[1] + " is an event and has no stored value");
    std::cout << host::GetPropText(*target.Object, *target.Prop) << "\n";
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

int RunShow(const TArgs& a) {
    AllowOptions(a, {"--seconds"});
    Expect(a, 1, "FORM [--seconds N]");
    std::optional<std::chrono::milliseconds> limit;
    if (a.Has("--seconds")) {
        int s;
        try {
            s = host::StrToInt(a.Option("--seconds"));
        } catch (const host::EConvertError&) {
            throw TUsageError("--seconds: '" + a.Option("--seconds") + "' is not a whole number");
        }
        if (s < 0)
            throw TUsageError("--seconds must not be negative");
        limit = std::chrono::seconds(s);
    }
    auto form = LoadForm(a.Positional[0]);
    Settle(*form);
    form->Show();
    host::Application().Run(limit);
    return 0;
}

const std::map<String, int (*)(const TArgs&)> Commands = {
    {"palette", RunPalette}, {"new", RunNew}, {"add", RunAdd}, {"set", RunSet},
    {"get", RunGet},         {"render", RunRender}, {"show", RunShow},
};

}  // namespace

int main(int argc, char** argv) {
    String program = "tarvik-designer";
    try {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "help") == 0) {
                std::printf(Usage, argc > 0 ? argv[0] : program.c_str());
                return 0;
            }
        TArgs a = ParseArgs(argc, argv);
        program = a.Program;
        if (a.Command.empty())
            throw TUsageError("no command (see " + a.Program + " --help)");
        auto command = Commands.find(a.Command);
        if (command == Commands.end())
            throw TUsageError("unknown command '" + a.Command + "' (see " + a.Program + " --help)");
        program += " " + a.Command;
        const String package = a.Has("--package") ? a.Option("--package") : DefaultPackage();
        if (package.empty())
            throw TUsageError("--package needs a file name");
        host::TPackage loaded(package);  // unloaded after the command has freed its forms
        return command->second(a);
    } catch (const TUsageError& e) {
        std::cerr << program << ": " << e.Message() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
}
