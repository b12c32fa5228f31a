// The command line's argument parser: the first byte picks the subcommand, the rest are its
// arguments separated by NUL bytes. Parse either gives arguments within their documented ranges
// or refuses with a usage error that says why; the parsed properties are then applied to a
// control (never run: nothing is written), and the control must show what was asked for or say
// on the error stream why the symbology differs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Symbology.h"
#include "cli.h"
#include "fuzz_input.h"

using namespace barcode;

namespace {

constexpr const char* FuzzerName = "fuzz_cli";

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
        FUZZ_CHECK(!e.Message().empty(), "a refusal without a message");
        return 0;
    }
    FUZZ_CHECK(a.Command == command.Name && a.Program == program, a.Command);
    if (a.Width)
        FUZZ_CHECK(*a.Width >= 0 && *a.Width <= 32767, std::to_string(*a.Width));
    if (a.Height)
        FUZZ_CHECK(*a.Height >= 1 && *a.Height <= 32767, std::to_string(*a.Height));
    if (a.FontSize)
        FUZZ_CHECK(*a.FontSize >= 1 && *a.FontSize <= 1000, std::to_string(*a.FontSize));
    if (a.Type)
        FUZZ_CHECK(static_cast<int>(*a.Type) < BarcodeTypeCount, std::to_string(static_cast<int>(*a.Type)));
    if (a.FontName)
        FUZZ_CHECK(!a.FontName->empty(), "an empty font name");
    for (const auto& [name, value] : a.Options) {
        bool known = false;
        for (const cli::TOptionInfo& o : command.Options)
            known = known || name == o.Name;
        FUZZ_CHECK(known, name);
    }

    const std::size_t contentSize = a.Content ? a.Content->size() : 12;
    const double pixels = (static_cast<double>(contentSize) * 16 + 64) * a.Height.value_or(70);
    if (pixels > PixelBudget)
        return 0;
    TBarcode control(nullptr);
    std::vector<cli::TNote> notes;
    try {
        cli::Configure(control, a, notes);
    } catch (const cli::TUsageError& e) {
        // A full EAN number with a wrong check digit, or notes under --strict.
        FUZZ_CHECK(!e.Message().empty(), "a refusal without a message");
        return 0;
    }
    const int height = a.Height.value_or(70);
    FUZZ_CHECK(control.Height() == height, std::to_string(control.Height()));
    // A two-dimensional symbol's picture is its matrix of square modules, whatever the height.
    if (!SymbologyOf(control.BarcodeType()).TwoDimensional)
        FUZZ_CHECK(control.Bitmap().Height() == height, std::to_string(control.Bitmap().Height()));
    if (a.Width)
        FUZZ_CHECK(control.Width() == *a.Width, std::to_string(control.Width()));
    if (a.Content) {
        // The content as given, or a full EAN number without its (right) check digit.
        const String given = SymbologyOf(control.BarcodeType()).KeepsCase ? *a.Content : host::UpperCase(*a.Content);
        FUZZ_CHECK(control.Digits() == given || (a.Type && (*a.Type == btEAN13 || static_cast<int>(*a.Type) == 3) &&
                                            given.size() > 1 && control.Digits() == given.substr(0, given.size() - 1)),
              control.Digits());
    }
    FUZZ_CHECK(control.BarCaption() == a.Caption, "caption");
    FUZZ_CHECK(control.AutoWidth() == (!a.NoAutoWidth && TARVIK_VCL >= 5), "auto width");
    if (a.BarColor)
        FUZZ_CHECK(control.BarColor() == *a.BarColor, "bar colour");
    // A corrected symbology is always told; other notes (skipped characters, padding, bytes
    // outside ASCII) may come with any content.
    // (The content itself may say anything: the note is known by how it begins.)
    std::size_t corrections = 0;
    String told;
    for (const cli::TNote& n : notes) {
        corrections += n.Text.rfind("the content '", 0) == 0 ? 1 : 0;
        told += n.Text + "\n";
        // A note quotes content with its control characters escaped.
        FUZZ_CHECK(std::none_of(n.Text.begin(), n.Text.end(), [](char c) { return c >= 0 && c < 32; }), n.Text);
    }
    FUZZ_CHECK(corrections == (a.Type && control.BarcodeType() != *a.Type ? 1u : 0u), told);
    const std::string& d = control.Digits();
    FUZZ_CHECK(d.empty() ? control.BarStr().empty() : control.BarStr() == Encode(control.BarcodeType(), d), d);
    return 0;
}
