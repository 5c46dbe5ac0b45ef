#pragma once
// Files this layer writes (the mapfiles of an imaging, a merged image): written whole into a
// temporary file beside the target, synced, then renamed over it, so a crash, a full disk or a
// pulled cable leaves either the old file or the new one, never half of one.

#include <cstdint>
#include <span>
#include <string>

#include "disk/ImageDisk.h"

namespace disk {

// Why path cannot be written as a target, in French, or empty when it can: it names a
// directory, a device, a FIFO or a socket, or an empty path.
[[nodiscard]] std::string targetRefusal(const std::string& path);

class AtomicFile {
public:
    // Creates the temporary file in path's folder; ok() tells whether it could, error() why.
    explicit AtomicFile(std::string path);
    ~AtomicFile();   // removes the temporary file unless commit() renamed it
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    [[nodiscard]] bool ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // Appends bytes; after a failure every later call fails too.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(const std::string& text);
    // Syncs and renames over the target. False (with error()) when any step failed; the target
    // is then as it was.
    bool commit(bool sync = true);

private:
    std::string m_path;
    std::string m_temp;
    FileHandle m_fd;
    std::string m_error;
    bool m_committed = false;
};

// Writes text as path's whole new content through an AtomicFile. Empty on success, else why.
// sync false leaves the data to the kernel's own pace: the rename is still atomic for any
// reader and after a crash of the program, though not after a power cut.
[[nodiscard]] std::string replaceFile(const std::string& path, const std::string& text, bool sync = true);

}  // namespace disk
