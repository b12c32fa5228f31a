#include "sheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>

#include "batch.h"
#include "host/controls.h"
#include "host/printers.h"
#include "printing.h"
#include "progress.h"
#include "vector.h"
#include "verify.h"

namespace cli::sheet {

using namespace barcode;

const char* const BatchHelp =
    "FILE: print one label a line of FILE (- for standard input; spaces and tabs around a line dropped, empty lines "
    "skipped) on a sheet of labels, each symbol centred in its "
    "label, or placed at --at X,Y from the label's corner; a sheet that does not fit the paper is exit 2";
const char* const SheetHelp = "COLSxROWS: the labels of one page (with --batch)";
const char* const LabelHelp = "WxH: the size of one label, such as 70mmx37mm, or 7x3.7 in --unit (with --batch)";
const char* const PitchHelp = "WxH: from one label's corner to the next one's, across and down (default: the label's size)";
const char* const MarginHelp = "LEFT,TOP: the first label's corner from the page's (default: 0,0)";
const char* const OnErrorHelp =
    "skip|blank: a line that fails leaves its label empty (blank, the default: the labels after it keep their "
    "places on the sheet) or gives it to the next line (skip)";
const char* const FirstHelp = "N: start on label N of the first sheet (from 1, left to right and top to bottom), for a sheet already used";
const char* const CopiesHelp = "N: the labels of each line (default: 1), one after the other";
const char* const OutlineHelp = "draw each label's border in grey, on every page printed";

namespace {

// A length for the messages: in the unit, without needless digits.
String Show(double mm, const TUnit& unit) {
    std::ostringstream s;
    s.precision(4);
    s << mm / unit.MM;
    return s.str();
}

// A sheet job as its options give it, every length in the unit.
struct TPlan {
    TLayout Layout;  // in millimetres
    TUnit Unit;
    TPair Label, Pitch;
    std::optional<TPair> Size;  // of each symbol; its size on screen when not given
    std::optional<TPair> At;    // the symbol's corner in its label; centred when not given
    std::optional<double> ModuleAsked;  // --module, in millimetres
    std::optional<TModuleSize> Module;  // made whole pixels of the printer (see Run)
    bool BlankOnError = true;
    std::uint64_t First = 0;    // the first label used on the first sheet, from 0
    std::uint64_t Copies = 1;
    bool Outline = false;
};

// The options of a sheet; TUsageError for a bad one (the paper is checked by FitPaper).
TPlan ParsePlan(const TArgs& args) {
    if (!args.Has("--sheet") || !args.Has("--label"))
        throw TUsageError("print --batch needs --sheet COLSxROWS and --label WxH");
    TPlan plan;
    plan.Unit = UnitOption(args);
    TLayout& layout = plan.Layout;
    {
        const String& s = args.Option("--sheet");
        const auto x = s.find('x');
        if (x == String::npos)
            throw TUsageError("--sheet: '" + s + "' is not of the form COLSxROWS");
        layout.Columns = ParseInt("--sheet", s.substr(0, x), 1, 1000);
        layout.Rows = ParseInt("--sheet", s.substr(x + 1), 1, 1000);
    }
    plan.Label = ParsePair("--label", args.Option("--label"), 'x', "WxH", plan.Unit);
    if (plan.Label.A <= 0 || plan.Label.B <= 0)
        throw TUsageError("--label: '" + args.Option("--label") + "' is empty");
    layout.LabelWidth = plan.Label.A * plan.Unit.MM;
    layout.LabelHeight = plan.Label.B * plan.Unit.MM;
    plan.Pitch = args.Has("--pitch") ? ParsePair("--pitch", args.Option("--pitch"), 'x', "WxH", plan.Unit) : plan.Label;
    layout.PitchX = plan.Pitch.A * plan.Unit.MM;
    layout.PitchY = plan.Pitch.B * plan.Unit.MM;
    if ((layout.Columns > 1 && layout.PitchX < layout.LabelWidth) || (layout.Rows > 1 && layout.PitchY < layout.LabelHeight))
        throw TUsageError("--pitch: " + args.Option("--pitch") + " is less than the label's size " + args.Option("--label") +
                          ": the labels would overlap");
    const TPair margin = args.Has("--margin") ? ParsePair("--margin", args.Option("--margin"), ',', "LEFT,TOP", plan.Unit) : TPair{0, 0};
    layout.Left = margin.A * plan.Unit.MM;
    layout.Top = margin.B * plan.Unit.MM;
    if (args.Has("--size")) {
        plan.Size = ParsePair("--size", args.Option("--size"), 'x', "WxH", plan.Unit);
        if (plan.Size->A <= 0 || plan.Size->B <= 0)
            throw TUsageError("--size: '" + args.Option("--size") + "' is empty");
    }
    plan.ModuleAsked = ModuleOption(args);
    if (args.Has("--at"))
        plan.At = ParsePair("--at", args.Option("--at"), ',', "X,Y", plan.Unit);
    if (plan.Size) {
        const TPair& size = *plan.Size;
        const TPair corner = plan.At.value_or(TPair{(plan.Label.A - size.A) / 2, (plan.Label.B - size.B) / 2});
        if (corner.A < 0 || corner.B < 0 || corner.A + size.A > plan.Label.A * (1 + 1e-9) ||
            corner.B + size.B > plan.Label.B * (1 + 1e-9))
            throw TUsageError("--size: the symbol of " + Show(size.A * plan.Unit.MM, plan.Unit) + "x" +
                              Show(size.B * plan.Unit.MM, plan.Unit) + " " + plan.Unit.Name +
                              (plan.At ? " at " + Show(plan.At->A * plan.Unit.MM, plan.Unit) + "," + Show(plan.At->B * plan.Unit.MM, plan.Unit) : String()) +
                              " does not fit the label of " + Show(layout.LabelWidth, plan.Unit) + "x" +
                              Show(layout.LabelHeight, plan.Unit) + " " + plan.Unit.Name);
    }
    if (args.Has("--on-error")) {
        const String& v = args.Option("--on-error");
        if (v != "skip" && v != "blank")
            throw TUsageError("--on-error: '" + v + "' is neither skip nor blank");
        plan.BlankOnError = v == "blank";
    }
    if (args.Has("--first")) {
        const String& v = args.Option("--first");
        plan.First = static_cast<std::uint64_t>(ParseInt("--first", v, 1, layout.PerPage()) - 1);
    }
    if (args.Has("--copies"))
        plan.Copies = static_cast<std::uint64_t>(ParseInt("--copies", args.Option("--copies"), 1, 10000));
    plan.Outline = args.Has("--outline");
    return plan;
}

// TUsageError when the sheet does not fit the printer's paper.
void FitPaper(const TPlan& plan, const host::TPrinter& printer, const TArgs& args) {
    const TLayout& layout = plan.Layout;
    const TUnit& unit = plan.Unit;
    const double paperW = printer.PageWidth() * 25.4 / host::TPrinter::Resolution;
    const double paperH = printer.PageHeight() * 25.4 / host::TPrinter::Resolution;
    // Half a device pixel of slack: the page's size in pixels is rounded.
    const double slack = 25.4 / host::TPrinter::Resolution / 2;
    if (layout.Width() > paperW + slack || layout.Height() > paperH + slack)
        throw TUsageError("the sheet does not fit the paper: " + std::to_string(layout.Columns) + " x " +
                          std::to_string(layout.Rows) + " labels of " + Show(layout.LabelWidth, unit) + " x " +
                          Show(layout.LabelHeight, unit) + " " + unit.Name + " at a pitch of " + Show(layout.PitchX, unit) +
                          " x " + Show(layout.PitchY, unit) + " " + unit.Name + " from " + Show(layout.Left, unit) + "," +
                          Show(layout.Top, unit) + " " + unit.Name + " need " + Show(layout.Width(), unit) + " x " +
                          Show(layout.Height(), unit) + " " + unit.Name + "; the paper (" +
                          (args.Has("--paper") ? args.Option("--paper") : String("A4")) + ") is " + Show(paperW, unit) + " x " +
                          Show(paperH, unit) + " " + unit.Name);
}

// One line's symbol, configured and measured: its size in the unit.
struct TLabel {
    double W = 0, H = 0;
};

// Configures `control` for one line and measures its symbol; throws what the line fails with.
// The notes go to `notes`.
TLabel MakeLabel(TBarcode& control, const TArgs& lineArgs, const TPlan& plan, host::TForm& form, double screenX,
                 double screenY, std::ostream& notes) {
    Configure(control, lineArgs, notes);
    // By module width the picture is checked at the height it is printed at, below.
    if (plan.Module)
        RequireContent(control);
    else
        RequireSymbol(control);
    if (plan.Size && !plan.Module)
        return {plan.Size->A, plan.Size->B};
    TLabel label;
    if (plan.Module) {
        // By module width: the symbol's own rectangle.
        std::optional<double> w, h;
        if (plan.Size) {
            w = plan.Size->A * plan.Unit.MM;
            h = plan.Size->B * plan.Unit.MM;
        }
        const TSymbolRectangle r = SymbolRectangle(control, lineArgs, *plan.Module, w, h);
        RequireSymbol(control);
        label = {r.Width / plan.Unit.MM, r.Height / plan.Unit.MM};
    } else {
        // At the size the control has on screen, as `print` without --size.
        control.SetParent(&form);
        host::Application().ProcessMessages();
        if (screenX <= 0 || screenY <= 0)
            throw host::Exception("the screen's size is not known");
        label = {control.Width() / screenX, control.Height() / screenY};
    }
    if (label.W <= 0 || label.H <= 0)
        throw host::Exception("the symbol is empty");
    const TPair corner = plan.At.value_or(TPair{(plan.Label.A - label.W) / 2, (plan.Label.B - label.H) / 2});
    if (corner.A < 0 || corner.B < 0 || corner.A + label.W > plan.Label.A * (1 + 1e-9) ||
        corner.B + label.H > plan.Label.B * (1 + 1e-9))
        throw host::Exception("the symbol of " + Show(label.W * plan.Unit.MM, plan.Unit) + " x " +
                              Show(label.H * plan.Unit.MM, plan.Unit) + " " + plan.Unit.Name + " does not fit the label of " +
                              Show(plan.Layout.LabelWidth, plan.Unit) + "x" + Show(plan.Layout.LabelHeight, plan.Unit) + " " +
                              plan.Unit.Name + (plan.Module ? " (give a smaller --module)" : " (give --size)"));
    return label;
}

// The pages of a sheet job: labels are taken in order from the plan's first one; a page is begun
// when a label on it is printed, and every page before it is printed too (blank labels keep
// their places).
class TSheetWriter {
public:
    TSheetWriter(host::TPrinter& printer, const TPlan& plan) : FPrinter(printer), FPlan(plan), FNext(plan.First) {}

    // Leaves the next `count` labels empty.
    void Leave(std::uint64_t count) { FNext += count; }

    // Prints `control` on the next label.
    void Print(TBarcode& control, const TLabel& label) {
        const std::uint64_t perPage = static_cast<std::uint64_t>(FPlan.Layout.PerPage());
        const std::uint64_t page = FNext / perPage, cell = FNext % perPage;
        while (!FJob || FPage < page) {
            if (!FJob) {
                FJob.emplace(FPrinter);
                FPage = 0;
            } else {
                FPrinter.NewPage();
                ++FPage;
            }
            if (FPlan.Outline)
                DrawOutlines();
        }
        const TPair corner = FPlan.At.value_or(TPair{(FPlan.Label.A - label.W) / 2, (FPlan.Label.B - label.H) / 2});
        const TUnit& unit = FPlan.Unit;
        const auto columns = static_cast<std::uint64_t>(FPlan.Layout.Columns);
        const std::uint64_t column = cell % columns, row = cell / columns;
        const double x = FPlan.Layout.Left / unit.MM + static_cast<double>(column) * FPlan.Pitch.A + corner.A;
        const double y = FPlan.Layout.Top / unit.MM + static_cast<double>(row) * FPlan.Pitch.B + corner.B;
        // As shapes and text at the label's exact place; the size is the one asked for, or the
        // control's on screen as BarcodePrint converts it (MakeLabel).
        DrawSymbol(FPrinter, control, x * unit.MM, y * unit.MM, label.W * unit.MM, label.H * unit.MM);
        ++FNext;
        ++FPrinted;
    }

    std::uint64_t Printed() const noexcept { return FPrinted; }
    std::uint64_t Pages() const noexcept { return FJob ? FPage + 1 : 0; }
    void End() {
        if (FJob)
            FJob->End();
    }

private:
    // Each label's border, a grey line of two device pixels inside it.
    void DrawOutlines() {
        host::TCanvas& canvas = FPrinter.Canvas();
        canvas.Brush().SetColor(host::clGray);
        const double px = host::TPrinter::Resolution / 25.4;  // device pixels a millimetre
        const int t = std::max(1, host::TPrinter::Resolution / 300);
        const TLayout& l = FPlan.Layout;
        for (int row = 0; row < l.Rows; ++row)
            for (int column = 0; column < l.Columns; ++column) {
                const int left = static_cast<int>(std::lround((l.Left + column * l.PitchX) * px));
                const int top = static_cast<int>(std::lround((l.Top + row * l.PitchY) * px));
                const int right = static_cast<int>(std::lround((l.Left + column * l.PitchX + l.LabelWidth) * px));
                const int bottom = static_cast<int>(std::lround((l.Top + row * l.PitchY + l.LabelHeight) * px));
                canvas.FillRect({left, top, right, top + t});
                canvas.FillRect({left, bottom - t, right, bottom});
                canvas.FillRect({left, top, left + t, bottom});
                canvas.FillRect({right - t, top, right, bottom});
            }
    }

    host::TPrinter& FPrinter;
    const TPlan& FPlan;
    std::optional<TJob> FJob;
    std::uint64_t FNext, FPage = 0, FPrinted = 0;
};

}  // namespace

int Run(const TArgs& args, std::ostream&, std::ostream& err) {
    const String prefix = args.Program + " " + args.Command + ": ";
    const String& batchName = batch::BatchName(args);
    TPlan plan = ParsePlan(args);
    RequirePrintTarget(args);
    const std::optional<String> column = batch::CsvColumn(args), typeColumn = batch::TypeColumn(args);
    host::TPrinter& printer = PrinterFor(args);
    FitPaper(plan, printer, args);
    // The device's dots an inch, where a module width or reading back needs them: a print queue
    // is asked once for the whole sheet.
    const int dpi = plan.ModuleAsked || VerifyAsked(args) ? printer.DeviceResolution() : host::TPrinter::Resolution;
    if (plan.ModuleAsked) {
        // Whole pixels of the device that prints the sheet; told once for every label.
        plan.Module = SnapModule(args, *plan.ModuleAsked, dpi);
        if (!plan.Module->Note.empty())
            err << args.Program << ": " << plan.Module->Note << "\n";
    }
    printer.SetTitle(args.Has("--title") ? args.Option("--title") : String("Labels"));

    const batch::TBatchInput input(batchName);
    const int fd = input.Fd();
    const std::optional<std::uint64_t> total = TProgress::Draws(err) ? CountLines(fd) : std::nullopt;
    batch::TBatchReader reader(fd, input.ShownName(), column, typeColumn);
    const char* const unit = reader.Unit();
    TProgress progress(err, total);

    TArgs lineArgs = args;
    for (const char* o : {"--batch", "--sheet", "--label", "--pitch", "--margin", "--size", "--at", "--csv", "--column",
                          "--type-column", "--on-error", "--first", "--copies", "--outline"})
        lineArgs.Options.erase(o);
    // The screen's pixels per unit, as BarcodePrint converts the control's size.
    const host::TScreen& screen = host::Screen();
    const double screenX = screen.WidthMM() > 0 ? screen.Width() / (screen.WidthMM() / plan.Unit.MM) : 0;
    const double screenY = screen.HeightMM() > 0 ? screen.Height() / (screen.HeightMM() / plan.Unit.MM) : 0;

    host::TForm form(nullptr);
    TSheetWriter sheet(printer, plan);
    std::uint64_t failed = 0;
    String readError;
    auto report = [&](std::uint64_t number, const String& text) {
        String r;
        batch::AppendReport(prefix, number, text, r, unit);
        progress.Print(r);
    };
    // A line that fails: told, and its labels left empty or given to the next line.
    auto fail = [&](std::uint64_t number, const String& notes, const String& why) {
        if (!notes.empty())
            report(number, notes);
        ++failed;
        report(number, why);
        if (plan.BlankOnError)
            sheet.Leave(plan.Copies);
    };
    try {
        batch::TItem item;
        while (reader.Next(item)) {
            progress.Update(item.Number);
            if (!item.Refusal.empty()) {
                fail(item.Number, String(), item.Refusal);
                continue;
            }
            if (item.Content.find('\0') != String::npos) {
                fail(item.Number, String(), String("the ") + unit + " holds a NUL byte, which no content may");
                continue;
            }
            lineArgs.Content = item.Content;
            std::ostringstream notes;
            TBarcode control(nullptr);
            TLabel label;
            try {
                if (!item.Type.empty())
                    lineArgs.Type = ParseType(item.Type);
                label = MakeLabel(control, lineArgs, plan, form, screenX, screenY, notes);
                if (VerifyAsked(args))
                    VerifyPrinted(control, label.W * plan.Unit.MM, label.H * plan.Unit.MM, dpi);
            } catch (const TUsageError& e) {
                fail(item.Number, notes.str(), e.Message());
                continue;
            } catch (const std::exception& e) {
                fail(item.Number, notes.str(), e.what());
                continue;
            }
            if (!notes.str().empty())
                report(item.Number, notes.str());
            for (std::uint64_t copy = 0; copy < plan.Copies; ++copy)
                sheet.Print(control, label);
        }
    } catch (const std::exception& e) {
        readError = e.what();
    }
    progress.Finish();
    if (!readError.empty()) {
        err << prefix << readError << "; nothing printed\n";
        return 1;
    }
    const std::uint64_t printed = sheet.Printed(), pages = sheet.Pages();
    if (printed == 0) {
        err << prefix << "no label to print: " << failed << " failed, " << reader.EmptyLines() << " empty lines skipped\n";
        return 1;
    }
    sheet.End();
    err << prefix << printed << " printed on " << pages << (pages == 1 ? " page, " : " pages, ") << failed << " failed, "
        << reader.EmptyLines() << (reader.EmptyLines() == 1 ? " empty line skipped\n" : " empty lines skipped\n");
    return failed != 0 ? 1 : 0;
}

}  // namespace cli::sheet
