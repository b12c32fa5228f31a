// show: the control on a form in a window of the X display.
#include <ostream>

#include "cli.h"

namespace cli {

using namespace barcode;

namespace {

constexpr int Margin = 16;  // white around the symbol: its quiet zone on screen

int RunShow(const TArgs& args, std::ostream&, std::ostream& err) {
    std::optional<std::chrono::milliseconds> limit;
    if (args.Has("--seconds"))
        limit = std::chrono::seconds(ParseInt("--seconds", args.Option("--seconds"), 0, 24 * 3600));
    host::TForm form(nullptr);
    form.SetName("Form1");
    form.SetCaption(args.Program + " show");
    form.SetColor(host::clWhite);
    auto* control = new TBarcode(&form);
    control->SetName("Barcode1");
    Configure(*control, args, err);
    control->SetBounds(Margin, Margin, control->Width(), control->Height());
    control->SetParent(&form);
    // Painting fits the control to its picture; the form is then made to fit the control.
    for (int i = 0; i < 8 && host::Application().PaintPending(); ++i)
        host::Application().ProcessMessages();
    form.SetBounds(form.Left(), form.Top(), std::max(control->Width() + 2 * Margin, 120),
                   std::max(control->Height() + 2 * Margin, 60));
    form.Show();
    host::Application().Run(limit);
    return 0;
}

const TCommandRegistrar show({"show", "[props] [--seconds N] [--] [CONTENT]",
                              "show the control on a form in a window until the window is closed (or N seconds)",
                              {{"--seconds", true, "close the window after N seconds"}},
                              RunShow});

}  // namespace

}  // namespace cli
