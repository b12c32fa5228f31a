// Replacing a file as a whole: every file the library and its programs write over goes through
// TReplacingFile, so a save or an edit leaves either the old file or the new one, complete,
// whatever happens to the program or the system while it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/system.h"

struct stat;

namespace host {

// The new contents are written to a file without a name in the target's folder, flushed to the
// disk and then given the target's name in one step: as it is when the name is free, else through
// a hidden temporary name renamed over the target. Where the file system cannot make a file
// without a name, the file has the temporary name from the start. A temporary name says which
// writer made it (".tarvik-PID-START-BOOT-MACHINE-NS-XXXXXX": the process, when it started, on
// which boot of which machine, in which pid namespace), so that what a killed writer left can be
// told from what a live one is writing (see RemoveLeftTemporaryFiles).
//
// - A regular file keeps its permissions, and its owner and group where this user may keep them.
// - A symbolic link stays: the new file replaces the file the link points to (a dangling link:
//   the file it names is made).
// - A directory, a device, a FIFO or a socket is refused and left as it is; the message names
//   its kind ("cannot write /dev/full: a character device").
// - Every failure raises EFCreateError (the file cannot be made: the folder is missing, the
//   target is refused, permissions) or EWriteError (the data or the rename did not complete),
//   with the system's reason: "cannot write out/x.bmp: No such file or directory". The old file
//   is then untouched and no temporary file is left.
//
// Writers that have their bytes at hand use ReplaceFile(path, data, size); writers that produce
// them piece by piece (a PDF written through a stream callback) call Write as they go and Commit
// at the end. An object destroyed without Commit discards what was written.
class TARVIK_API TReplacingFile {
public:
    explicit TReplacingFile(const String& path);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Appends to the new contents; EWriteError when the system refuses (full disk, file-size limit).
    void Write(const void* data, std::size_t size);
    // Puts the new file in place of the old one. Once only; nothing may be written after it.
    void Commit();
    // The file being written, for writers that need a descriptor; valid until Commit.
    int Handle() const noexcept { return FFd; }
    // The name the caller gave, for messages.
    const String& Path() const noexcept { return FPath; }

    // For TReplacingGroup: StartFlush sets the new contents on their way to the disk without
    // waiting; Flush waits until they are there (raising EWriteError as Commit does), and Commit
    // then does not wait again.
    void StartFlush() noexcept;
    void Flush();
    // True while the new file has no name at all (made with O_TMPFILE): nothing is left behind
    // if the program ends before Commit.
    bool Unnamed() const noexcept { return FFd >= 0 && !FNamed; }

private:
    void Discard() noexcept;
    [[noreturn]] void Fail(int err, bool create);
    // Looks at what has the name: true when it is a file to replace (`st` its status); refuses
    // other kinds. Sets FTarget to the file a link leads to.
    bool LookUp(struct stat& st);
    void KeepOwnerAndMode(bool replacing, const struct stat& st);
    void CopyTo(const String& target);

    String FPath;      // as given
    String FTarget;    // the file replaced: FPath with its symbolic links resolved
    String FTemp;      // the temporary name while it has one
    int FFd = -1;
    int FSlot = -1;    // the entry of FTemp in the list that the signal handlers clean up
    bool FNamed = false;
    bool FUnlooked = false;  // made without a name before the name was looked up
    bool FFlushed = false;   // on the disk already (Flush)
};

// Files replaced together, as a batch writes them: each is made and written as one
// TReplacingFile and keeps its rule (its contents are on the disk before it has its name), but
// the group waits on the disk once for all of them where single files would wait once each:
// the writing of every file is started, then each is waited for, then each is named.
class TARVIK_API TReplacingGroup {
public:
    explicit TReplacingGroup(std::size_t capacity) : FCapacity(capacity == 0 ? 1 : capacity) {}

    // Makes `path`'s new file with `data` in it, raising at once what making or writing raises.
    // True when the file waits for Commit; false when it is in place already: a file that needs
    // a temporary name (a file system without O_TMPFILE) is put in place at once, so that a
    // killed program never leaves more than one such name behind.
    bool Add(const String& path, const void* data, std::size_t size);
    std::size_t Size() const noexcept { return FFiles.size(); }
    bool Full() const noexcept { return FFiles.size() >= FCapacity; }
    // Puts the waiting files in place in the order they were added and empties the group. One
    // entry per file: empty when it is in place, else the message of its failure ("cannot write
    // out/7.bmp: a FIFO"); a failed file leaves its target as it was, and the others go on.
    std::vector<String> Commit();

private:
    std::size_t FCapacity;
    std::vector<std::unique_ptr<TReplacingFile>> FFiles;
};

// The whole file at once.
TARVIK_API void ReplaceFile(const String& path, const void* data, std::size_t size);
inline void ReplaceFile(const String& path, const std::vector<std::uint8_t>& data) {
    ReplaceFile(path, data.data(), data.size());
}
inline void ReplaceFile(const String& path, const String& data) { ReplaceFile(path, data.data(), data.size()); }
// The contents written by `write` (which may throw: the old file then stays).
TARVIK_API void ReplaceFile(const String& path, const std::function<void(TReplacingFile&)>& write);

// What a file of that st_mode is, for messages: "a directory", "a character device", "a FIFO"...
TARVIK_API const char* FileKindName(unsigned mode);

// Makes SIGINT and SIGTERM remove the temporary files that replaces have in flight, in every
// thread, before the program ends as the signal says: the handler first stops every thread from
// making another, then removes them all. Programs opt in once at start; a handler the program has
// set itself is kept. (A file without a name, the usual case, needs nothing: the system drops it.)
TARVIK_API void RemoveTemporaryFilesOnSignal();

// Removes from `folder` ("" for the current one) the temporary files of replaces whose writer is
// gone: a program ended by SIGKILL, or a system that went down, while the file had its temporary
// name. A writer is gone when no process of its pid runs in this boot and pid namespace, or the one
// that does started at another time; or when it ran in an earlier boot of this machine and the
// file is older than this boot. A name whose writer may still run, or cannot be told (another
// machine, another pid namespace), is left alone, and so is every other name. Returns how many
// were removed; raises nothing.
TARVIK_API std::size_t RemoveLeftTemporaryFiles(const String& folder);

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail with EFBIG in the whole program
// instead of ending it with SIGXFSZ. The writer then needs no signal mask around each write;
// without this call it holds SIGXFSZ back for the moment of writing, as a library must.
TARVIK_API void IgnoreFileSizeSignal();

}  // namespace host
