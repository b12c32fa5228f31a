#include "batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "progress.h"

namespace cli::batch {

namespace {

String SystemError(int err) { return std::strerror(err); }

}  // namespace

// ---- Arguments -------------------------------------------------------------------------------
const String& BatchName(const TArgs& args) {
    if (args.Content)
        throw TUsageError("--batch reads the contents from its file: leave CONTENT out");
    const String& name = args.Option("--batch");
    if (name.empty())
        throw TUsageError("--batch needs a file (- for standard input)");
    return name;
}

bool CsvInput(const TArgs& args) { return args.Has("--csv") || args.Has("--column") || args.Has("--type-column"); }

std::optional<String> CsvColumn(const TArgs& args) {
    if (!CsvInput(args))
        return std::nullopt;
    if (args.Has("--column") && args.Option("--column").empty())
        throw TUsageError("--column needs a column's name or number");
    return args.Option("--column");
}

std::optional<String> TypeColumn(const TArgs& args) {
    if (!args.Has("--type-column"))
        return std::nullopt;
    if (args.Option("--type-column").empty())
        throw TUsageError("--type-column needs a column's name or number");
    if (args.Type)
        throw TUsageError("--type and --type-column both give the symbology: give one of them");
    return args.Option("--type-column");
}

void RequireBatchForCsv(const TArgs& args) {
    if (CsvInput(args) && !args.Has("--batch"))
        throw TUsageError(String(args.Has("--csv") ? "--csv" : args.Has("--column") ? "--column" : "--type-column") +
                          " reads the contents of --batch FILE: give --batch");
}

const char* const BatchHelp =
    "FILE: one content a line (- for standard input; CRLF taken, spaces and tabs around a line dropped, empty "
    "lines and lines of spaces skipped); save writes one file a "
    "line, named by -o TEMPLATE with {n} (the line number), {n:6} (zero-padded) and {content} (the content with "
    "every byte but letters, digits and .-_ as %XX, a leading dot or dash too; cut and marked %- and a hash when "
    "the name would pass 255 bytes); encode prints one JSON object a line with its \"line\". A line that fails is "
    "reported with its number and the rest go on (exit 1). Every line gets a name of its own when {n} is set apart "
    "from {content} by a character other than a digit ({n}-{content}); with any other template, a line whose name "
    "an earlier line had is reported, not written. Lines longer than 4096 bytes or with a NUL byte are refused. A "
    "progress bar goes to standard error when it is a terminal";
const char* const CsvHelp =
    "read FILE as CSV (RFC 4180) with a header line: fields in double quotes may hold commas, line ends and "
    "quotes (written twice), a UTF-8 byte order mark is dropped, spaces and tabs around a field that is not quoted "
    "too; the content is the first column (or --column's); {NAME} in -o is the field of column NAME, made safe as "
    "{content} is, and {n} the record's number (the header not counted); {n}, {n:W} and {content} keep their "
    "meaning where a column has their name. A record that fails is reported by its number and its column";
const char* const ColumnHelp = "NAME|N: the column of the content, by its name in the header or its number from 1 (implies --csv)";
const char* const TypeColumnHelp =
    "NAME|N: the column that names each record's symbology as --type does (ean13, code128, gs1-128, ...), so that one "
    "batch or sheet holds several; each record is then held to its own, as with --type (implies --csv; not with "
    "--type)";
const char* const JobsHelp = "N: lines saved at once (default: the processors); the files are the same as with one";
// ---- Running ---------------------------------------------------------------------------------
int DefaultJobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// One line on its way through the jobs.
struct TSlot {
    std::uint64_t Line = 0;
    String Content, Name, Type;
    String Out, Err;
    // Set when the line is refused before it reaches a job.
    String Refusal;
    int Status = 0;
    bool Done = false;
};

// What a job keeps from one line to the next: its own arguments and streams, and the files it
// has written that wait to be put in place together.
class TWorker {
public:
    TWorker(const TArgs& args, std::size_t group) : FArgs(args) {
        for (const char* o : {"--batch", "--jobs", "--csv", "--column", "--type-column", "-o"})
            FArgs.Options.erase(o);
        if (group > 0) {
            FGroup.emplace(group);
            FContext.Files = &*FGroup;
        }
    }

    // True when the line is done; false when its file waits in the group (Flush finishes it).
    bool Work(TSlot& slot, const TLineMaker& make) {
        if (!slot.Refusal.empty()) {
            slot.Status = 1;
            slot.Err = slot.Refusal;
            return true;
        }
        FArgs.Content = slot.Content;
        FOut.str(String());
        FErr.str(String());
        const std::size_t held = FGroup ? FGroup->Size() : 0;
        try {
            if (!slot.Type.empty())
                FArgs.Type = ParseType(slot.Type);
            make(FArgs, slot.Name, FContext, FOut, FErr);
            slot.Status = 0;
        } catch (const TUsageError& e) {
            slot.Status = 2;
            FErr << e.Message() << "\n";
        } catch (const host::EOutOfResources& e) {
            slot.Status = 2;
            FErr << e.Message() << "\n";
        } catch (const std::exception& e) {
            slot.Status = 1;
            FErr << e.what() << "\n";
        }
        slot.Out = FOut.str();
        slot.Err = FErr.str();
        if (FGroup && FGroup->Size() > held) {
            FHeld.push_back(&slot);
            return false;
        }
        return true;
    }

    bool Holding() const noexcept { return !FHeld.empty(); }
    bool Full() const noexcept { return FGroup && FGroup->Full(); }

    // Puts the waiting files in place and calls `done` for each of their lines, in order; a file
    // that could not be put in place fails its line with the reason.
    template <class TDone>
    void Flush(TDone&& done) {
        if (FHeld.empty())
            return;
        std::vector<String> failures;
        String whole;  // when the group could not even be committed: every line fails with it
        try {
            failures = FGroup->Commit();
        } catch (const std::exception& e) {
            whole = e.what();
        }
        for (std::size_t i = 0; i < FHeld.size(); ++i) {
            TSlot& slot = *FHeld[i];
            const String& failure = i < failures.size() ? failures[i] : whole;
            if (!failure.empty()) {
                slot.Status = 1;
                slot.Err += failure;
                slot.Err += '\n';
            }
            done(slot);
        }
        FHeld.clear();
    }

private:
    TLineContext FContext;  // this job's control, kept from line to line (a save reuses it)
    TArgs FArgs;            // the batch's, with the line's content
    std::ostringstream FOut, FErr;
    std::optional<host::TReplacingGroup> FGroup;
    std::vector<TSlot*> FHeld;  // the lines whose files wait in FGroup, in order
};

// The lines in flight: a ring of slots that the reader fills in order, the jobs work on in any
// order and the reporter empties in order again.
class TPipeline {
public:
    TPipeline(std::size_t slots) : FSlots(slots) {}

    TSlot& SlotOf(std::uint64_t seq) { return FSlots[seq % FSlots.size()]; }
    std::size_t Size() const { return FSlots.size(); }

    // The reader: the slots of the next `count` sequences are filled; hand them to the jobs.
    void Publish(std::uint64_t count) {
        if (count == 0)
            return;
        std::lock_guard lock(FMutex);
        FPublished += count;
        if (count == 1)
            FWork.notify_one();
        else
            FWork.notify_all();
    }
    void Close() {
        std::lock_guard lock(FMutex);
        FClosed = true;
        FWork.notify_all();
    }
    // A job that holds files: the next sequence if one is waiting, else nothing at once.
    std::optional<std::uint64_t> TryTake() {
        std::lock_guard lock(FMutex);
        if (FTaken == FPublished)
            return std::nullopt;
        return FTaken++;
    }
    // A job: the next sequence to work on, or nothing when the reader is done.
    std::optional<std::uint64_t> Take() {
        std::unique_lock lock(FMutex);
        FWork.wait(lock, [&] { return FTaken < FPublished || FClosed; });
        if (FTaken == FPublished)
            return std::nullopt;
        return FTaken++;
    }
    void MarkDone(TSlot& slot) {
        std::lock_guard lock(FMutex);
        slot.Done = true;
        if (FReporterWaitsFor == &slot)
            FDone.notify_one();
    }
    // The reporter: waits until `slot` is done.
    void WaitDone(TSlot& slot) {
        std::unique_lock lock(FMutex);
        FReporterWaitsFor = &slot;
        FDone.wait(lock, [&] { return slot.Done; });
        FReporterWaitsFor = nullptr;
    }
    bool IsDone(TSlot& slot) {
        std::lock_guard lock(FMutex);
        return slot.Done;
    }

private:
    std::vector<TSlot> FSlots;
    std::mutex FMutex;
    std::condition_variable FWork, FDone;
    std::uint64_t FPublished = 0, FTaken = 0;
    bool FClosed = false;
    const TSlot* FReporterWaitsFor = nullptr;
};

}  // namespace

// What a line's command told on its error stream, each line of it headed by the batch's line
// number: "tarvik save: line 7: ...".
void AppendReport(const String& prefix, std::uint64_t line, const String& text, String& out, std::string_view unit) {
    const String programPrefix = prefix.substr(0, prefix.find(' ')) + ": ";
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == String::npos)
            end = text.size();
        std::string_view row(text.data() + at, end - at);
        if (row.substr(0, prefix.size()) == prefix)
            row.remove_prefix(prefix.size());
        else if (row.substr(0, programPrefix.size()) == programPrefix)
            row.remove_prefix(programPrefix.size());
        out += prefix;
        out += unit;
        out += ' ';
        out += std::to_string(line);
        out += ": ";
        out += row;
        out += '\n';
        at = end + 1;
    }
}

int Run(const TArgs& args, std::ostream& out, std::ostream& err, const TLineMaker& make) {
    const bool saving = args.Command == "save";
    const String prefix = args.Program + " " + args.Command + ": ";
    const String& batchName = BatchName(args);
    std::optional<TNameTemplate> names;
    if (saving) {
        if (!args.Has("-o") || args.Option("-o").empty())
            throw TUsageError("save --batch needs -o TEMPLATE, a file name with {n}, {n:6} or {content}");
        // A CSV file's template is read once the header has told the columns.
        if (!CsvInput(args))
            names.emplace(args.Option("-o"));
    }
    const std::optional<String> column = CsvColumn(args), typeColumn = TypeColumn(args);
    const int jobs = args.Has("--jobs") ? ParseInt("--jobs", args.Option("--jobs"), 1, 1024) : DefaultJobs();

    const TBatchInput input(batchName);
    const int fd = input.Fd();
    const std::optional<std::uint64_t> total = TProgress::Draws(err) ? CountLines(fd) : std::nullopt;
    TBatchReader reader(fd, input.ShownName(), column, typeColumn);
    if (saving && reader.Csv())
        names.emplace(args.Option("-o"), reader.Columns());
    const char* const unit = reader.Unit();

    if (names && !names->Folder().empty()) {
        struct stat st{};
        if (::stat(names->Folder().c_str(), &st) != 0) {
            err << prefix << "cannot write into '" << names->Folder() << "': " << SystemError(errno) << "\n";
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            err << prefix << "cannot write into '" << names->Folder() << "': " << SystemError(ENOTDIR) << "\n";
            return 1;
        }
    }
    if (names) {
        // Temporary files that a writer killed before it could remove them left in the folder
        // (SIGKILL, a crash: see host/files.h); a live writer's are left alone.
        const std::size_t left = host::RemoveLeftTemporaryFiles(names->Folder());
        if (left > 0)
            err << prefix << "removed " << left << (left == 1 ? " temporary file" : " temporary files") << " left in "
                << (names->Folder().empty() ? String("the current folder") : "'" + names->Folder() + "'")
                << " by a writer that is gone\n";
    }
    TProgress progress(err, total);
    // The names a batch gives are unique by construction where the template makes them so (the
    // line number can be read back from each); else each is checked against every name given
    // before it, and a line whose name was given is refused, never written over the other.
    std::optional<TNameSet> taken;
    String collision;
    if (names && !names->UniqueNames()) {
        taken.emplace();
        collision =
            names->HasNumber()
                ? "' is the name of an earlier line; not written again (a template whose {n} has a character other "
                  "than a digit between it and {content}, such as {n}-{content}, gives every line a name of its own)"
                : "' is the name of an earlier line; not written again (put {n} in the template to keep both)";
    }

    // Each job puts its files in place a group at a time: one wait on the disk for the group
    // instead of one a file. A line is reported once its file is in place. The groups are kept
    // small enough that all of them together hold a few hundred open files at the most.
    const std::size_t group = saving ? std::clamp<std::size_t>(512 / static_cast<std::size_t>(jobs), 1, 32) : 0;
    // The reader refills half the ring at a time, so that the jobs always have lines waiting and
    // the reader and the jobs wake each other seldom; the ring holds two groups a job.
    TPipeline pipeline(static_cast<std::size_t>(jobs) * std::max<std::size_t>(16, 2 * group));
    std::vector<std::unique_ptr<TWorker>> workers;
    workers.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i)
        workers.push_back(std::make_unique<TWorker>(args, group));
    std::vector<std::thread> threads;
    threads.reserve(jobs > 1 ? static_cast<std::size_t>(jobs) : 0);
    if (jobs > 1)
        for (int i = 0; i < jobs; ++i)
            threads.emplace_back([&, worker = workers[static_cast<std::size_t>(i)].get()] {
                const auto done = [&](TSlot& slot) { pipeline.MarkDone(slot); };
                for (;;) {
                    // A job that holds files never waits for lines: it puts them in place first,
                    // as the reporter may be waiting for one of them.
                    const auto seq = worker->Holding() ? pipeline.TryTake() : pipeline.Take();
                    if (!seq) {
                        if (!worker->Holding())
                            break;
                        worker->Flush(done);
                        continue;
                    }
                    TSlot& slot = pipeline.SlotOf(*seq);
                    if (worker->Work(slot, make))
                        pipeline.MarkDone(slot);
                    else if (worker->Full())
                        worker->Flush(done);
                }
            });

    std::uint64_t done = 0, failed = 0, produced = 0, published = 0, reported = 0;
    String report;
    auto reportOne = [&] {
        TSlot& slot = pipeline.SlotOf(reported);
        if (jobs > 1)
            pipeline.WaitDone(slot);
        if (slot.Status == 0) {
            ++done;
            if (!saving && !slot.Out.empty() && slot.Out[0] == '{') {
                out << "{\"" << unit << "\":" << slot.Line << ',';
                out.write(slot.Out.data() + 1, static_cast<std::streamsize>(slot.Out.size() - 1));
            } else {
                out << slot.Out;
            }
        } else {
            ++failed;
        }
        if (!slot.Err.empty() || slot.Status != 0) {
            report.clear();
            AppendReport(prefix, slot.Line, slot.Err.empty() ? String("failed") : slot.Err, report, unit);
            progress.Print(report);
        }
        progress.Update(slot.Line);
        slot.Done = false;
        ++reported;
    };

    String readError;
    try {
        TItem item;
        while (reader.Next(item)) {
            if (produced - reported >= pipeline.Size()) {
                pipeline.Publish(produced - published);
                published = produced;
                while (produced - reported > pipeline.Size() / 2)
                    reportOne();
            }
            TSlot& slot = pipeline.SlotOf(produced);
            slot.Line = item.Number;
            slot.Refusal = std::move(item.Refusal);
            slot.Content.clear();
            slot.Name.clear();
            slot.Type.assign(item.Type);
            if (slot.Refusal.empty() && item.Content.find('\0') != String::npos) {
                slot.Refusal = String("the ") + unit + " holds a NUL byte, which no content may";
            } else if (slot.Refusal.empty() && names && item.Fields.size() < names->FieldsNeeded()) {
                slot.Refusal = "column '" + reader.Columns()[item.Fields.size()] + "' of the name is missing: the record has " +
                               std::to_string(item.Fields.size()) + (item.Fields.size() == 1 ? " field" : " fields");
            } else if (slot.Refusal.empty()) {
                slot.Content.assign(item.Content);
                if (names) {
                    names->Expand(item.Number, slot.Content, slot.Name, item.Fields);
                    if (taken && !taken->Insert(slot.Name))
                        slot.Refusal = "'" + slot.Name + collision;
                }
            }
            ++produced;
            // The first lines go out at once, the rest half a ring at a time.
            if (jobs > 1) {
                if (produced <= static_cast<std::uint64_t>(jobs)) {
                    pipeline.Publish(produced - published);
                    published = produced;
                }
            } else {
                // One job: the lines are reported when no file before them waits any more.
                TWorker& worker = *workers[0];
                worker.Work(slot, make);
                if (worker.Full())
                    worker.Flush([](TSlot&) {});
                if (!worker.Holding())
                    while (reported < produced)
                        reportOne();
            }
        }
    } catch (const std::exception& e) {
        readError = e.what();
    }
    if (jobs == 1)
        workers[0]->Flush([](TSlot&) {});
    pipeline.Publish(produced - published);
    pipeline.Close();
    while (reported < produced)
        reportOne();
    for (std::thread& t : threads)
        t.join();
    progress.Finish();

    if (!readError.empty())
        err << prefix << readError << "\n";
    err << prefix << done << (saving ? " written, " : " encoded, ") << failed << " failed, " << reader.EmptyLines()
        << (reader.EmptyLines() == 1 ? " empty line skipped\n" : " empty lines skipped\n");
    out << std::flush;
    return failed != 0 || !readError.empty() ? 1 : 0;
}

}  // namespace cli::batch
