// Batches: one content a line (or a CSV record), read as a stream, each made into a file named by
// a template or into one JSON object; the lines are worked on by several jobs and reported in
// their order. The input is batch_input.h's, the names batch_names.h's; this is the pipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "batch_input.h"
#include "batch_names.h"
#include "cli.h"

namespace cli::batch {

// The file of --batch ("-" for standard input); TUsageError when it is empty or when CONTENT was
// given as well.
const String& BatchName(const TArgs& args);

// Whether `args` asks for CSV input (--csv, --column or --type-column).
bool CsvInput(const TArgs& args);
// For TBatchReader: none for a plain list, or the column --column names ("" for the first);
// TUsageError for a --column without its value.
std::optional<String> CsvColumn(const TArgs& args);
// TUsageError for --csv or --column without --batch.
void RequireBatchForCsv(const TArgs& args);
// --type-column's column, none without it; TUsageError when it is empty or --type is given too.
std::optional<String> TypeColumn(const TArgs& args);

// The help texts of --batch, --jobs, --csv, --column and --type-column.
extern const char* const BatchHelp;
extern const char* const JobsHelp;
extern const char* const CsvHelp;
extern const char* const ColumnHelp;
extern const char* const TypeColumnHelp;

// What a batch does with one line: makes its symbol from `args` (the batch's arguments with the
// line's content) into the file `name` (save; empty for encode) or onto `out`, with the job's
// `context`. Failures are exceptions, as for one symbol; notes go to `err`.
using TLineMaker = std::function<void(const TArgs& args, const String& name, TLineContext& context, std::ostream& out,
                                      std::ostream& err)>;

// Runs `save --batch FILE -o TEMPLATE` or `encode --batch FILE`: `make` for each line, on --jobs
// threads (each job with a context of its own; the host's shared parts take locks); returns the
// exit code: 0 when every line was done, 1 when one failed or the batch could not be read.
// TUsageError for bad arguments, before anything is written.
int Run(const TArgs& args, std::ostream& out, std::ostream& err, const TLineMaker& make);

// Appends the report of one line to `out`: each line of `text` (what the line's command told on
// its error stream, "PROGRAM COMMAND: ..." or "PROGRAM: ...") as "PROGRAM COMMAND: line N: ...",
// where `prefix` is "PROGRAM COMMAND: " (and `unit` "line", or "record" for a CSV file's).
void AppendReport(const String& prefix, std::uint64_t line, const String& text, String& out, std::string_view unit = "line");

// The number of jobs when --jobs is not given: the processors this process may run on.
int DefaultJobs();

}  // namespace cli::batch
