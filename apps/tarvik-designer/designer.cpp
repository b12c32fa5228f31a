// tarvik-designer: the command line, the package it loads, and the form helpers the commands share.
#include "designer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/files.h"
#include "host/packages.h"
#include "host/streaming.h"

namespace designer {

namespace {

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
    "                                  TBarcode) with its defaults, below the controls the form\n"
    "                                  has; prints its name\n"
    "  set FORM NAME.PROP=VALUE...     assign properties through their setters, in the order given;\n"
    "                                  values as a form file writes them ('text', 12, True, clRed,\n"
    "                                  btEAN13), text also unquoted; NAME is a control or the form.\n"
    "                                  A value name may be given without its prefix and case\n"
    "                                  (ean13, code39, itf). When the control keeps another value\n"
    "                                  than the one set, a note on standard error says which\n"
    "  get FORM NAME.PROP [--raw]      print a property's value as the form file stores it; with\n"
    "                                  --raw the value itself (text unquoted, unescaped)\n"
    "  render FORM -o FILE.bmp         paint the form with its controls into a BMP file\n"
    "  show FORM [--seconds N]         show the form in a window until it is closed (or N seconds)\n"
    "\n"
    "Options:\n"
    "  --package PATH   the package library to load (default: this build's own, beside the program);\n"
    "                   loading a library runs its code: name only one you would run\n"
    "\n"
    "A refused edit leaves the form file as it was; a successful one replaces it as a whole.\n"
    "Edits of one form at the same time take turns (the form file is locked), so all land.\n"
    "A form file is a regular file of at most 16777216 bytes (16 MiB); anything else is refused\n"
    "before it is read. Reading a form makes no picture: get reads a form without painting it.\n"
    "Pictures are at most 65535 pixels on a side and 268435456 (2^28) pixels in all, and the\n"
    "pictures of one form (its surface and its controls' pictures) 1073741824 (2^30) pixels in\n"
    "all: a form past that is refused before it is painted (render, show, and the painting that\n"
    "comes before an edit is stored) with exit 2, and so is an edit whose form could not be\n"
    "painted once it is read again (a control's picture takes its height when it is read).\n"
    "Exit codes: 0 done, 1 the operation was refused or failed, 2 bad arguments or a form\n"
    "past the picture bound.\n";

static_assert(MaxFormFileBytes == 16777216 && host::MaxFormPicturePixels == 1073741824 &&
                  host::MaxPicturePixels == 268435456 && host::MaxPictureSide == 65535,
              "the help text gives the bounds in numbers");

// The options of all commands; AllowOptions checks which command takes which.
const std::vector<app::TOptionInfo> KnownOptions = {
    {"--package", true, "the package library to load"},
    {"--glyph", true, "the class whose palette glyph is written"},
    {"-o", true, "the file to write"},
    {"--seconds", true, "how long the window stays"},
    {"--raw", false, "get: the value itself"},
};

TArgs ParseCommandLine(int argc, char** argv) {
    TArgs a;
    a.Program = app::ProgramName(argc, argv, "tarvik-designer");
    std::vector<String> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto find = [](const String& name) -> const app::TOptionInfo* {
        for (const auto& o : KnownOptions)
            if (name == o.Name)
                return &o;
        return nullptr;
    };
    a.Positional = app::ParseArgs(args, find, [&](const String& name, const String& value) { a.Options[name] = value; },
                                  a.Program);
    if (!a.Positional.empty()) {
        a.Command = a.Positional.front();
        a.Positional.erase(a.Positional.begin());
    }
    return a;
}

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

// The whole form file, read through one descriptor: only a regular file (a FIFO would wait for a
// writer, a device such as /dev/zero never ends), and at most MaxFormFileBytes of it.
String ReadText(const String& path) {
    // Not blocking on the open: a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw TFailure("cannot read " + path + ": " + std::strerror(errno));
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closer{fd};
    struct stat kind{};
    if (::fstat(fd, &kind) != 0)
        throw TFailure("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(kind.st_mode))
        throw TFailure("cannot read " + path + ": " + String(host::FileKindName(kind.st_mode)) + ", not a form file");
    const auto tooLarge = [&] {
        return TFailure("cannot read " + path + ": a form file is at most " + std::to_string(MaxFormFileBytes) +
                        " bytes, and this one is larger");
    };
    if (kind.st_size > static_cast<off_t>(MaxFormFileBytes))
        throw tooLarge();
    // The size is only a hint (a file may grow while it is read, or report none, as /proc does):
    // the reading itself stops one byte past the bound.
    String text;
    text.resize(static_cast<std::size_t>(kind.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > MaxFormFileBytes)
                break;
            text.resize(std::min(std::max<std::size_t>(2 * got, 4096), MaxFormFileBytes + 1));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw TFailure("cannot read " + path + ": " + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > MaxFormFileBytes)
        throw tooLarge();
    text.resize(got);
    return text;
}

host::TComponent& FindTarget(host::TForm& form, std::string_view name) {
    if (!form.Name().empty() && host::UpperCase(name) == host::UpperCase(form.Name()))
        return form;
    if (host::TComponent* c = form.FindComponent(name))
        return *c;
    throw TFailure("the form has no component named " + String(name));
}

const std::map<String, int (*)(const TArgs&)> Commands = {
    {"palette", RunPalette}, {"new", RunNew}, {"add", RunAdd}, {"set", RunSet},
    {"get", RunGet},         {"render", RunRender}, {"show", RunShow},
};

}  // namespace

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

TFormLock::TFormLock(const String& path) {
    for (;;) {
        // Not blocking on the open: a FIFO would wait for a writer.
        FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (FFd < 0)
            throw TFailure("cannot read " + path + ": " + std::strerror(errno));
        struct stat kind{};
        if (::fstat(FFd, &kind) == 0 && !S_ISREG(kind.st_mode)) {
            ::close(FFd);
            FFd = -1;
            throw TFailure("cannot edit " + path + ": " + String(host::FileKindName(kind.st_mode)) +
                           ", not a form file");
        }
        int rc;
        while ((rc = ::flock(FFd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int err = errno;
            ::close(FFd);
            FFd = -1;
            throw TFailure("cannot lock " + path + ": " + std::strerror(err));
        }
        // The edit before this one may have replaced the file while this one waited: then the
        // lock is on a file that is no longer the form, and the new one is locked instead.
        struct stat held{}, now{};
        if (::fstat(FFd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino)
            return;
        ::close(FFd);
        FFd = -1;
    }
}

TFormLock::~TFormLock() {
    if (FFd >= 0)
        ::close(FFd);  // releases the lock
}

std::unique_ptr<host::TForm> LoadForm(const String& path) {
    String text = ReadText(path);
    try {
        return host::ReadComponentTextAs<host::TForm>(text);
    } catch (const host::EReadError& e) {
        throw TFailure(path + ": " + e.Message());
    }
}

void Settle(host::TForm& form) {
    form.CheckPictureSizes();  // before painting makes any of them
    form.Invalidate();
    for (int i = 0; i < 8 && host::Application().PaintPending(); ++i)
        host::Application().ProcessMessages();
}

void SaveForm(host::TForm& form, const String& path) {
    Settle(form);
    const String text = host::WriteComponentText(form);
    // What is stored is what the next command can read and paint. The form as read again is not
    // always the form as edited: a control's picture is made at the height the control has when
    // the form is read, and a size change alone (the edit's, or the painting's under
    // RescaleEAN) does not make the edited control's picture again.
    if (text.size() > MaxFormFileBytes)
        throw TFailure("the form would take " + std::to_string(text.size()) + " bytes, more than the " +
                       std::to_string(MaxFormFileBytes) + " of a form file the designer reads; it is not stored");
    std::unique_ptr<host::TForm> again;
    try {
        again = host::ReadComponentTextAs<host::TForm>(text);
    } catch (const host::EReadError& e) {
        throw TFailure("the form as it would be stored cannot be read again (" + e.Message() + "); it is not stored");
    }
    if (host::WriteComponentText(*again) != text)
        throw TFailure("the form as it would be stored does not read back the same; it is not stored");
    try {
        again->CheckPictureSizes();
    } catch (const host::EOutOfResources& e) {
        throw host::EOutOfResources(e.Message() + ", once the form is read again; it is not stored");
    }
    again.reset();
    host::ReplaceFile(path, text);
}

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

// The value itself: a text unquoted, anything else as the form file writes it.
String RawValue(host::TPersistent& object, const host::TPropInfo& prop) {
    if (prop.Kind == host::TTypeKind::Text && prop.GetStr)
        return prop.GetStr(object);
    return host::GetPropText(object, prop);
}

}  // namespace designer

int main(int argc, char** argv) {
    using namespace designer;
    String program = "tarvik-designer";
    try {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "help") == 0) {
                std::printf(Usage, argc > 0 ? argv[0] : program.c_str());
                return 0;
            }
        host::RemoveTemporaryFilesOnSignal();
        host::IgnoreFileSizeSignal();
        TArgs a = ParseCommandLine(argc, argv);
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
    } catch (const host::EOutOfResources& e) {  // a form larger than the picture bound
        std::cerr << program << ": " << e.Message() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
}
