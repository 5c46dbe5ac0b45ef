#pragma once
// What the drive choice dialog needs to know about the drives: where each one reads from, and a
// way to put an image file in one of them.

#include <cstdint>
#include <memory>
#include <string>

namespace ui {

struct DriveSources {
    virtual ~DriveSources() = default;
    // Where the drive reads from, in French, short enough for one line of the dialog.
    [[nodiscard]] virtual std::string describe(std::uint8_t drive) const = 0;
    // The same with whole paths (the dialog's tooltip); empty: the short text says it all.
    [[nodiscard]] virtual std::string details(std::uint8_t drive) const { (void)drive; return {}; }
    // Makes the drive read the image at path, with the mapfile found beside it. Returns an empty
    // text on success, else why not (French), and the drive keeps what it had.
    virtual std::string useImage(std::uint8_t drive, const std::string& path) = 0;
    // The image file the drive reads, empty when it reads a device (or nothing).
    [[nodiscard]] virtual std::string imagePath(std::uint8_t drive) const { (void)drive; return {}; }
    // True when the drive reads a real drive (a device), not an image file.
    [[nodiscard]] virtual bool isDrive(std::uint8_t drive) const { (void)drive; return false; }
    // What the drives read from now, and putting it back: an image picked in a drive choice that
    // was then cancelled must not replace the disk being worked on. Null: nothing to put back.
    [[nodiscard]] virtual std::shared_ptr<const void> save() const { return nullptr; }
    virtual void restore(const std::shared_ptr<const void>& saved) { (void)saved; }
};

}  // namespace ui
