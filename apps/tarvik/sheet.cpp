#include "sheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>

#include "batch.h"
#include "host/controls.h"
#include "host/printers.h"
#include "progress.h"
#include "printing.h"

namespace cli::sheet {

using namespace barcode;

const char* const BatchHelp =
    "FILE: print one label a line of FILE (- for standard input) on a sheet of labels, each symbol centred in its "
    "label, or placed at --at X,Y from the label's corner; a sheet that does not fit the paper is exit 2";
const char* const SheetHelp = "COLSxROWS: the labels of one page (with --batch)";
const char* const LabelHelp = "WxH: the size of one label, in --unit: cm, mm or inch (with --batch)";
const char* const PitchHelp = "WxH: from one label's corner to the next one's, across and down (default: the label's size)";
const char* const MarginHelp = "LEFT,TOP: the first label's corner from the page's (default: 0,0)";

namespace {

// A length for the messages: in the unit, without needless digits.
String Show(double mm, const TUnit& unit) {
    std::ostringstream s;
    s.precision(4);
    s << mm / unit.MM;
    return s.str();
}


}  // namespace

int Run(const TArgs& args, std::ostream&, std::ostream& err) {
    const String prefix = args.Program + " " + args.Command + ": ";
    const String& batchName = batch::BatchName(args);
    if (!args.Has("--sheet") || !args.Has("--label"))
        throw TUsageError("print --batch needs --sheet COLSxROWS and --label WxH");
    RequirePrintTarget(args);
    const TUnit unit = UnitOption(args);

    TLayout layout;
    {
        const String& s = args.Option("--sheet");
        const auto x = s.find('x');
        if (x == String::npos)
            throw TUsageError("--sheet: '" + s + "' is not of the form COLSxROWS");
        layout.Columns = ParseInt("--sheet", s.substr(0, x), 1, 1000);
        layout.Rows = ParseInt("--sheet", s.substr(x + 1), 1, 1000);
    }
    const TPair label = ParsePair("--label", args.Option("--label"), 'x', "WxH");
    if (label.A <= 0 || label.B <= 0)
        throw TUsageError("--label: '" + args.Option("--label") + "' is empty");
    layout.LabelWidth = label.A * unit.MM;
    layout.LabelHeight = label.B * unit.MM;
    const TPair pitch = args.Has("--pitch") ? ParsePair("--pitch", args.Option("--pitch"), 'x', "WxH") : label;
    layout.PitchX = pitch.A * unit.MM;
    layout.PitchY = pitch.B * unit.MM;
    if ((layout.Columns > 1 && layout.PitchX < layout.LabelWidth) || (layout.Rows > 1 && layout.PitchY < layout.LabelHeight))
        throw TUsageError("--pitch: " + args.Option("--pitch") + " is less than the label's size " + args.Option("--label") +
                          ": the labels would overlap");
    const TPair margin = args.Has("--margin") ? ParsePair("--margin", args.Option("--margin"), ',', "LEFT,TOP") : TPair{0, 0};
    layout.Left = margin.A * unit.MM;
    layout.Top = margin.B * unit.MM;
    std::optional<TPair> size;
    if (args.Has("--size")) {
        size = ParsePair("--size", args.Option("--size"), 'x', "WxH");
        if (size->A <= 0 || size->B <= 0)
            throw TUsageError("--size: '" + args.Option("--size") + "' is empty");
    }
    // The symbol's corner in its label: given, or (at the given size) centred.
    std::optional<TPair> at;
    if (args.Has("--at"))
        at = ParsePair("--at", args.Option("--at"), ',', "X,Y");
    if (size) {
        const TPair corner = at.value_or(TPair{(label.A - size->A) / 2, (label.B - size->B) / 2});
        if (corner.A < 0 || corner.B < 0 || corner.A + size->A > label.A * (1 + 1e-9) || corner.B + size->B > label.B * (1 + 1e-9))
            throw TUsageError("--size: the symbol of " + args.Option("--size") + " " + unit.Name +
                              (at ? " at " + args.Option("--at") : String()) + " does not fit the label of " +
                              args.Option("--label") + " " + unit.Name);
    }

    host::TPrinter& printer = PrinterFor(args);
    const double paperW = printer.PageWidth() * 25.4 / host::TPrinter::Resolution;
    const double paperH = printer.PageHeight() * 25.4 / host::TPrinter::Resolution;
    // Half a device pixel of slack: the page's size in pixels is rounded.
    const double slack = 25.4 / host::TPrinter::Resolution / 2;
    if (layout.Width() > paperW + slack || layout.Height() > paperH + slack)
        throw TUsageError("the sheet does not fit the paper: " + std::to_string(layout.Columns) + " x " +
                          std::to_string(layout.Rows) + " labels of " + Show(layout.LabelWidth, unit) + " x " +
                          Show(layout.LabelHeight, unit) + " " + unit.Name + " at a pitch of " + Show(layout.PitchX, unit) +
                          " x " + Show(layout.PitchY, unit) + " " + unit.Name + " from " + Show(layout.Left, unit) + "," +
                          Show(layout.Top, unit) + " " + unit.Name + " need " + Show(layout.Width(), unit) + " x " + Show(layout.Height(), unit) + " " + unit.Name +
                          "; the paper (" + (args.Has("--paper") ? args.Option("--paper") : String("A4")) + ") is " +
                          Show(paperW, unit) + " x " + Show(paperH, unit) + " " + unit.Name);
    printer.SetTitle(args.Has("--title") ? args.Option("--title") : String("Labels"));

    const batch::TBatchInput input(batchName);
    const int fd = input.Fd();
    batch::TLineReader reader(fd, input.ShownName());
    TProgress progress(err, TProgress::Draws(err) ? CountLines(fd) : std::nullopt);

    TArgs lineArgs = args;
    for (const char* o : {"--batch", "--sheet", "--label", "--pitch", "--margin", "--size", "--at"})
        lineArgs.Options.erase(o);
    // The screen's pixels per unit, as BarcodePrint converts the control's size.
    const host::TScreen& screen = host::Screen();
    const double screenX = screen.WidthMM() > 0 ? screen.Width() / (screen.WidthMM() / unit.MM) : 0;
    const double screenY = screen.HeightMM() > 0 ? screen.Height() / (screen.HeightMM() / unit.MM) : 0;

    host::TForm form(nullptr);
    std::optional<TJob> job;
    std::uint64_t printed = 0, failed = 0;
    String readError;
    auto report = [&](std::uint64_t line, const String& text) {
        String r;
        batch::AppendReport(prefix, line, text, r);
        progress.Print(r);
    };
    try {
        batch::TLine line;
        while (reader.Next(line)) {
            progress.Update(line.Number);
            if (line.Overlong) {
                ++failed;
                report(line.Number, "the line is " + std::to_string(line.Length) + " bytes long; a batch line holds at most " +
                                        std::to_string(batch::MaxLine));
                continue;
            }
            if (line.Text.find('\0') != String::npos) {
                ++failed;
                report(line.Number, "the line holds a NUL byte, which no content may");
                continue;
            }
            lineArgs.Content = line.Text;
            std::ostringstream notes;
            TBarcode control(nullptr);
            double w = 0, h = 0;  // the symbol's size in the unit
            try {
                Configure(control, lineArgs, notes);
                RequireSymbol(control);
                if (size) {
                    w = size->A;
                    h = size->B;
                } else {
                    // At the size the control has on screen, as `print` without --size.
                    control.SetParent(&form);
                    host::Application().ProcessMessages();
                    if (screenX <= 0 || screenY <= 0)
                        throw host::Exception("the screen's size is not known");
                    w = control.Width() / screenX;
                    h = control.Height() / screenY;
                    if (w <= 0 || h <= 0)
                        throw host::Exception("the symbol is empty");
                    const TPair corner = at.value_or(TPair{(label.A - w) / 2, (label.B - h) / 2});
                    if (corner.A < 0 || corner.B < 0 || corner.A + w > label.A * (1 + 1e-9) || corner.B + h > label.B * (1 + 1e-9))
                        throw host::Exception("the symbol of " + Show(w * unit.MM, unit) + " x " + Show(h * unit.MM, unit) + " " +
                                              unit.Name + " does not fit the label of " + args.Option("--label") + " " +
                                              unit.Name + " (give --size)");
                }
            } catch (const TUsageError& e) {
                if (!notes.str().empty())
                    report(line.Number, notes.str());
                ++failed;
                report(line.Number, e.Message());
                continue;
            } catch (const std::exception& e) {
                if (!notes.str().empty())
                    report(line.Number, notes.str());
                ++failed;
                report(line.Number, e.what());
                continue;
            }
            if (!notes.str().empty())
                report(line.Number, notes.str());
            const TPair corner = at.value_or(TPair{(label.A - w) / 2, (label.B - h) / 2});
            const std::uint64_t cell = printed % static_cast<std::uint64_t>(layout.PerPage());
            const std::uint64_t column = cell % static_cast<std::uint64_t>(layout.Columns);
            const std::uint64_t row = cell / static_cast<std::uint64_t>(layout.Columns);
            const double x = layout.Left / unit.MM + static_cast<double>(column) * pitch.A + corner.A;
            const double y = layout.Top / unit.MM + static_cast<double>(row) * pitch.B + corner.B;
            if (!job)
                job.emplace(printer);
            else if (cell == 0)
                printer.NewPage();
            const double k = 1 / unit.PerControl;
            if (size)
                control.BarcodeCustomPrint(x * k, y * k, w * k, h * k, unit.Control);
            else
                control.BarcodePrint(x * k, y * k, unit.Control);
            ++printed;
        }
    } catch (const std::exception& e) {
        readError = e.what();
    }
    progress.Finish();
    if (!readError.empty()) {
        err << prefix << readError << "; nothing printed\n";
        return 1;
    }
    const std::uint64_t pages = printed == 0 ? 0 : (printed - 1) / static_cast<std::uint64_t>(layout.PerPage()) + 1;
    if (printed == 0) {
        err << prefix << "no label to print: " << failed << " failed, " << reader.EmptyLines() << " empty lines skipped\n";
        return 1;
    }
    job->End();
    err << prefix << printed << " printed on " << pages << (pages == 1 ? " page, " : " pages, ") << failed << " failed, "
        << reader.EmptyLines() << (reader.EmptyLines() == 1 ? " empty line skipped\n" : " empty lines skipped\n");
    return failed != 0 ? 1 : 0;
}

}  // namespace cli::sheet
