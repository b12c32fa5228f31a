// The command line's argument parser: the first byte picks the subcommand, the rest are its
// arguments separated by NUL bytes. Parse either gives arguments within their documented ranges
// or refuses with a usage error that says why; the parsed properties are then applied to a
// control (never run: nothing is written), and the control must show what was asked for or say
// on the error stream why the symbology differs.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli.h"
#include "fuzz_input.h"

using namespace barcode;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_cli: %s\n  %s\n", what, detail.c_str());
    std::abort();
}

#define CHECK(cond, detail)         \
    do {                            \
        if (!(cond))                \
            Fail(#cond, detail);    \
    } while (0)

// Pictures larger than this are left unrendered: the parser accepts sizes whose picture needs
// more memory than a fuzzing run has, and that is no fault of the parser.
constexpr double PixelBudget = 16e6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& commands = cli::Commands();
    if (size == 0 || commands.empty())
        return 0;
    const cli::TCommand& command = commands[data[0] % commands.size()];
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 1)
        args.push_back(current);
    const std::string program = TARVIK_VCL >= 5 ? "tarvik" : "tarvik3";

    cli::TArgs a;
    try {
        a = cli::Parse(command, args, program);
    } catch (const cli::TUsageError& e) {
        CHECK(!e.Message().empty(), "a refusal without a message");
        return 0;
    }
    CHECK(a.Command == command.Name && a.Program == program, a.Command);
    if (a.Width)
        CHECK(*a.Width >= 0 && *a.Width <= 32767, std::to_string(*a.Width));
    if (a.Height)
        CHECK(*a.Height >= 0 && *a.Height <= 32767, std::to_string(*a.Height));
    if (a.FontSize)
        CHECK(*a.FontSize >= 1 && *a.FontSize <= 1000, std::to_string(*a.FontSize));
    if (a.Type)
        CHECK(static_cast<int>(*a.Type) < BarcodeTypeCount, std::to_string(static_cast<int>(*a.Type)));
    if (a.FontName)
        CHECK(!a.FontName->empty(), "an empty font name");
    for (const auto& [name, value] : a.Options) {
        bool known = false;
        for (const cli::TOptionSpec& o : command.Options)
            known = known || name == o.Name;
        CHECK(known, name);
    }

    const std::size_t contentSize = a.Content ? a.Content->size() : 12;
    const double pixels = (static_cast<double>(contentSize) * 16 + 64) * a.Height.value_or(70);
    if (pixels > PixelBudget)
        return 0;
    TBarcode control(nullptr);
    std::ostringstream err;
    cli::Configure(control, a, err);
    const int height = a.Height.value_or(70);
    CHECK(control.Height() == height, std::to_string(control.Height()));
    CHECK(control.Bitmap().Height() == height, std::to_string(control.Bitmap().Height()));
    if (a.Width)
        CHECK(control.Width() == *a.Width, std::to_string(control.Width()));
    if (a.Content)
        CHECK(control.Digits() == host::UpperCase(*a.Content), control.Digits());
    CHECK(control.BarCaption() == a.Caption, "caption");
    CHECK(control.AutoWidth() == (!a.NoAutoWidth && TARVIK_VCL >= 5), "auto width");
    if (a.BarColor)
        CHECK(control.BarColor() == *a.BarColor, "bar colour");
    if (a.Type && control.BarcodeType() != *a.Type)
        CHECK(err.str().find("cannot be encoded as") != std::string::npos, err.str());
    else
        CHECK(err.str().empty(), err.str());
    const std::string& d = control.Digits();
    CHECK(d.empty() ? control.BarStr().empty() : control.BarStr() == Encode(control.BarcodeType(), d), d);
    return 0;
}
