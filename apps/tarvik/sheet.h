// Sheets of labels: `print --batch FILE --sheet COLSxROWS --label WxH`, one symbol per label,
// left to right and top to bottom, on as many pages as the batch needs.
#pragma once

#include <iosfwd>

#include "cli.h"

namespace cli::sheet {

// The help texts of the sheet's options.
extern const char* const BatchHelp;
extern const char* const SheetHelp;
extern const char* const LabelHelp;
extern const char* const PitchHelp;
extern const char* const MarginHelp;
extern const char* const OnErrorHelp;
extern const char* const FirstHelp;
extern const char* const CopiesHelp;
extern const char* const OutlineHelp;

// The place of the labels on the page, in millimetres.
struct TLayout {
    int Columns = 1, Rows = 1;
    double LabelWidth = 0, LabelHeight = 0;
    double PitchX = 0, PitchY = 0;  // from one label's corner to the next one's
    double Left = 0, Top = 0;       // the first label's corner from the page's
    // The extent of the whole sheet.
    double Width() const { return Left + (Columns - 1) * PitchX + LabelWidth; }
    double Height() const { return Top + (Rows - 1) * PitchY + LabelHeight; }
    int PerPage() const { return Columns * Rows; }
};

// Runs `print --batch`: 0 when every line was printed, 1 when a line failed or the job could
// not be delivered; TUsageError (before anything is printed) for bad arguments, among them a
// sheet that does not fit the paper.
int Run(const TArgs& args, std::ostream& out, std::ostream& err);

}  // namespace cli::sheet
