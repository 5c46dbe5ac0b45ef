#pragma once
// The one way this program writes a file it recovers.
//
// A file is written to a temporary file beside its target, named "NAME.partiel-XXXXXX" so that the
// leftover of a crash says what it is, and renamed over the target when the write ends: complete,
// or stopped by its caller (an unreadable sector: the file then holds what was written). A write
// error (a full medium, an I/O error) never replaces anything: the temporary file goes. Until
// then the target is as it was; a SIGINT, SIGTERM or SIGHUP removes the temporary file. Before
// anything is opened for writing the target is checked: never the disk or image being read nor a
// file it reads (a mapfile; a loop device and its backing file count as one, either way), never a
// device, a FIFO or a folder, never an existing file unless the caller says it may be replaced.
//
// One file:
//     base::OutputFile out = base::OutputFile::create(path, &disk, {.force = userSaidYes});
//     if (!out) return fail(out.error());            // refused or not created: nothing was written
//     for (...) if (!out.write(bytes)) break;        // out.error() says why
//     out.commit();                                  // synced and renamed over the target
//     if (out.status() != base::OutputStatus::Ok) report(out.error());
// An OutputFile dropped without commit() removes its temporary file (abandon()).
//
// Many files under one folder (the whole-tree recovery): nothing below the folder is followed.
//     base::OutputFolder root = base::OutputFolder::open(folder, &disk, {});
//     if (!root) return fail(root.error());
//     base::OutputFolder docs = root.subfolder("DOCS");     // made when missing
//     base::OutputFile out = docs.create("NOTES.TXT");      // checks as above, on the entry
//     out.write(...); out.commit();                             // renamed, not synced yet
//     root.finish();                                            // one sync for everything
// In a folder this writer made itself nothing older can be in the way, so a file there is
// written under its own name from the start (created only if the name is free, never through a
// link), marked by the sticky bit until its last byte is written: the leftover of a run killed
// outright is told by that mark (Leftovers.h) as the others by their name, and a signal removes it
// as it removes a temporary file. Where the file system keeps no such bit (FAT), or the name is
// taken, the temporary file and its rename take over.
//
// An image written in place (imaging, resumed from its mapfile) takes the same checks but no
// temporary file: OutputFile::openInPlace, then writeAt(), then commit() syncs it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Said.h"
#include "base/SourceFiles.h"

namespace base {

struct OutputOptions {
    bool force = false;         // an existing file may be replaced (the window's dialog asked; --force)
    bool allowStdout = false;   // "-" and "/dev/stdout" mean standard output
    bool text = false;          // standard output may then be a terminal: the bytes are text
    // All or nothing (a settings file, a mapfile): a failed rename also removes the temporary
    // file, where otherwise it stays under its temporary name for the user to take.
    bool whole = false;
};

enum class OutputStatus : std::uint8_t {
    Ok,
    Refused,        // the checks said no; nothing was opened
    CreateFailed,   // the temporary file (or the in-place file) could not be made
    WriteFailed,    // a write failed; commit() then removes the temporary file
    CloseFailed,    // the sync, the close or the rename failed
};

// Why the checks refused a target.
enum class Refusal : std::uint8_t { None, Empty, Source, Directory, Device, Fifo, Exists, DanglingLink, Terminal };

// The reason of a failed file operation, as one sentence ("Le support est plein."); folder is
// named where the reason concerns it. reasonSaid gives it in French beside.
[[nodiscard]] std::string reasonText(int err, std::string_view folder = {});
[[nodiscard]] Said reasonSaid(int err, std::string_view folder = {});

struct TargetCheck;
struct FolderHandle;

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();   // not committed: abandon()

    // Checks target against source (may be null), then makes its temporary file. A symbolic link
    // is followed: the file it names is replaced, keeping its permissions.
    [[nodiscard]] static OutputFile create(const std::string& target, const SourceFiles* source,
                                           const OutputOptions& options = {});
    // The same checks (an existing file needs force), then target itself opened for writing,
    // created when missing and never emptied.
    [[nodiscard]] static OutputFile openInPlace(const std::string& target, const SourceFiles* source,
                                                const OutputOptions& options = {});

    [[nodiscard]] explicit operator bool() const { return m_fd >= 0 && m_status == OutputStatus::Ok; }
    [[nodiscard]] OutputStatus status() const { return m_status; }
    [[nodiscard]] Refusal refusal() const { return m_refusal; }
    // For the user, in the language shown: a refusal is a whole message; a failure is its reason
    // alone ("Le dossier /x n'existe pas."), to follow the caller's own "Impossible de créer ...".
    [[nodiscard]] const std::string& error() const { return m_error.shown; }
    // The same in French, for an output meant for programs (the recovery's JSON manifest).
    [[nodiscard]] const Said& errorSaid() const { return m_error; }
    [[nodiscard]] int errorNumber() const { return m_errno; }

    // All of bytes, or false (partial writes are continued; a write that makes no progress fails).
    bool write(std::span<const std::uint8_t> bytes);
    // In-place files only: all of bytes at offset.
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // In-place files only: the file cut or lengthened to size bytes (a longer file reads zeros
    // there), and its data synced now, without ending the write (an imaging syncs at every
    // track, before its mapfile says what the image holds).
    bool resize(std::uint64_t size);
    bool syncData();
    // Given to the file at commit().
    void setModificationTime(std::time_t when);

    // Ends the write: syncs (unless a bulk folder syncs later), closes, renames over the target.
    // After a failed write, sync or close nothing is renamed: the temporary file is removed and
    // the target stays as it was (or absent). True when the target now holds the file; when the
    // rename fails the temporary file is kept and error() names it (removed with whole).
    bool commit();
    // Removes the temporary file; the target is as it was. Standard output is left as it is.
    void abandon();

    [[nodiscard]] bool toStdout() const { return m_stdout; }
    [[nodiscard]] std::uint64_t bytesWritten() const { return m_written; }
    [[nodiscard]] const std::string& target() const { return m_target; }   // as given

private:
    friend class OutputFolder;
    void refuse(const TargetCheck& check);   // refused before anything was opened
    void fail(OutputStatus status, int err, Said text);
    void closeAll();

    OutputStatus m_status = OutputStatus::CreateFailed;
    Refusal m_refusal = Refusal::None;
    Said m_error;
    int m_errno = 0;

    std::string m_target;       // as given, for messages
    std::string m_name;         // the final name inside the folder
    std::string m_folder;       // the folder, for messages
    std::string m_tempName;     // the name while written; empty: in place or standard output
    int m_dirFd = -1;           // the target's folder: owned, or m_dirShared's
    std::shared_ptr<FolderHandle> m_dirShared;   // a bulk folder's descriptor, kept open while this file needs it
    int m_fd = -1;              // owned unless m_stdout
    int m_slot = -1;            // in the table the signal handler empties
    bool m_stdout = false;
    bool m_inPlace = false;
    bool m_deferSync = false;   // a bulk folder syncs once at its end
    bool m_whole = false;       // OutputOptions::whole
    bool m_done = false;        // committed or abandoned
    bool m_replaces = false;    // an existing file is replaced: its mode is kept
    bool m_direct = false;      // written under its own name (m_tempName == m_name), marked until commit
    mode_t m_mode = 0644;
    std::time_t m_mtime = -1;
    std::uint64_t m_written = 0;
};

// The checks alone, as create() runs them, before anything is opened.
struct TargetCheck {
    Refusal refusal = Refusal::None;
    std::string message;           // the whole refusal, shown; empty when the target may be written
    std::string recordedMessage;   // the same in French, for the outputs meant for programs
    bool stdoutTarget = false;
    bool exists = false;       // a regular file is there (to be replaced: force was given)
    mode_t mode = 0644;        // its permissions, kept by the new file
    std::string resolved;      // the path to write, a link followed
};
[[nodiscard]] TargetCheck checkTarget(const std::string& target, const SourceFiles* source,
                                      const OutputOptions& options);

class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(OutputFolder&&) noexcept;
    OutputFolder& operator=(OutputFolder&&) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // The root of a bulk write: folder (a link to it is followed), made when missing (its parent
    // must exist). options.force lets files already there be replaced; allowStdout plays no part.
    [[nodiscard]] static OutputFolder open(const std::string& folder, const SourceFiles* source,
                                           const OutputOptions& options = {});

    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
    [[nodiscard]] const std::string& error() const { return m_error.shown; }
    [[nodiscard]] const Said& errorSaid() const { return m_error; }
    [[nodiscard]] const std::string& path() const { return m_path; }

    // A folder of one name inside this one, made when missing (0755). A link, a file or a device
    // of that name is refused, never followed; so is a name with '/', ".", ".." or empty.
    [[nodiscard]] OutputFolder subfolder(std::string_view name);
    // A new file of one name in this folder. An entry of that name is checked as create() checks
    // a target, but a link is replaced (with force), never followed.
    [[nodiscard]] OutputFile create(std::string_view name);
    // One sync of every file system the files went to. Call it once, after the last commit().
    bool finish();

private:
    struct Shared;
    OutputFolder(std::shared_ptr<Shared> shared, int fd, std::string path, bool fresh);
    [[nodiscard]] bool createDirect(const std::string& name, OutputFile& out);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<FolderHandle> m_handle;   // owns m_fd; files written here share it
    int m_fd = -1;
    std::string m_path;
    Said m_error;
    bool m_fresh = false;        // made by this writer: nothing older is in it
    dev_t m_device = 0;
    // Learnt by the first create() and kept for the next ones (atomic: files may be made in one
    // folder from several threads). The file system's longest name: 0 until asked, -1 unknown.
    std::atomic<long> m_nameMax{0};
    // Whether the device keeps the sticky bit on files: 0 not known yet, -1 no, otherwise
    // kMarks | the permissions a new file gets here (the umask taken).
    std::atomic<int> m_marks{0};
};

// Removes every temporary file being written now. Async-signal-safe: a program that handles
// SIGINT itself calls it from its handler (create() only installs its own handler for the
// signals still at their default action).
void removePartialFiles() noexcept;

}  // namespace base
