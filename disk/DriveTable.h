#pragma once
// Drives A: and B: and where each one reads from (a floppy drive, an image, an image with its
// ddrescue mapfile), and the command-line rule that chooses them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/DiskService.h"

namespace disk {

class BlockDevice;
class ContainerSource;
class FluxDisk;
class FillerDisk;
struct ContainerInfo;

// Where one drive reads from. mapPath empty: no mapfile. mapGuessed: the mapfile was not named
// by the user but found beside the image by its name with the extension replaced; such a map is
// used only when it parses and covers the image, else left aside with a note.
struct SourceSpec {
    std::string path;
    std::string mapPath;
    bool mapGuessed = false;
    friend bool operator==(const SourceSpec&, const SourceSpec&) = default;
};

inline constexpr std::uint8_t kDriveCount = 2;
inline constexpr std::uint8_t kNoDrive = 255;

// A: is /dev/fd0, B: is /dev/fd1.
[[nodiscard]] SourceSpec defaultSource(std::uint8_t drive);

class DriveTable final : public DiskService {
public:
    DriveTable();   // both drives on their defaults
    DriveTable(SourceSpec a, SourceSpec b);
    ~DriveTable() override;
    DriveTable(const DriveTable&) = delete;
    DriveTable& operator=(const DriveTable&) = delete;

    // A source opens at its first read, and again at each read after a failed open, so a disk
    // inserted or an image fixed later is picked up. A regular file opens as an image, a block
    // device or a missing path as a drive, "no disk" (kStatusNoMedium) while it is missing;
    // either sits behind the source's mapfile when it has one. A source that cannot be used (a bad mapfile, a
    // directory, no permission) gives kStatusControllerFailure with the reason in openError().
    // A drive other than 0 and 1 gives kStatusNoMedium.
    [[nodiscard]] std::uint8_t read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                    const Geometry& geometry, std::span<std::uint8_t> out) override;
    [[nodiscard]] std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track,
                                         const Geometry& geometry, std::span<std::uint8_t> out,
                                         std::span<std::uint8_t> statuses) override;
    void reset(std::uint8_t drive) override;
    // Forgets what the drive's read cache holds.
    void diskMayHaveChanged(std::uint8_t drive) override;
    // What the drive's source knows (its mapfile); opens it first if need be.
    [[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t drive,
                                                                                     std::uint64_t size) override;
    [[nodiscard]] std::vector<LateRead> knownLateReads(std::uint8_t drive, std::uint64_t size) override;
    // True for the image, the mapfile or the device of either drive.
    [[nodiscard]] bool isSource(const std::string& path) const override;
    // True for the mapfile of either drive.
    [[nodiscard]] bool isSourceMap(const std::string& path) const override;
    // openError(), for the new-disk procedure.
    [[nodiscard]] std::string whyUnusable(std::uint8_t drive) const override { return openError(drive).value_or(""); }
    // The size of the drive's source, opening it first.
    [[nodiscard]] std::optional<std::uint64_t> mediumSize(std::uint8_t drive) override;

    // Changes a drive's source; the old one is closed, the new one opens at the next read.
    void setSource(std::uint8_t drive, SourceSpec where);
    // The bytes of the drive's file, when the caller has read it whole already (a batch reads each
    // image once, for its digest and its sectors): a raw image's reads are then served from them,
    // never from the file again. Until the next setSource(); takes effect at the next opening.
    void holdBytes(std::uint8_t drive, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    [[nodiscard]] const SourceSpec& source(std::uint8_t drive) const;

    // Where the drive reads from, for the user: "Image disk.img (carte disk.img.map)",
    // "Périphérique /dev/fd0", "Dossier photos" for a folder no drive can read.
    [[nodiscard]] std::string describe(std::uint8_t drive) const;

    // Why the drive's source could not be opened at its last attempt (for the user), if it could not.
    // A drive with no disk in it is not an error.
    [[nodiscard]] std::optional<std::string> openError(std::uint8_t drive) const;
    // Opens the source now and returns openError(): the front ends check a source given on the
    // command line or chosen in a dialog before they start.
    std::optional<std::string> validate(std::uint8_t drive);
    // validate(), and on a refusal the drive goes back to its default source, so that the drive
    // choice that follows offers the drive, never the source just refused. Returns the reason.
    std::optional<std::string> validateOrRestoreDefault(std::uint8_t drive);

    // What the drive's container says about itself (an image file opened as IMD, E01, zip...);
    // nothing for a raw image, a device, or a source not opened yet.
    [[nodiscard]] std::optional<ContainerInfo> containerInfo(std::uint8_t drive) const;
    // One-line notes for the user about the last opening (a mapfile found beside the image and left
    // aside); they do not stop anything.
    [[nodiscard]] const std::vector<std::string>& notes(std::uint8_t drive) const;
    // Whether a raw image's sectors of flux-tool filler read as unreadable (the default); applies
    // to the open sources and to those opened later.
    void setFillerUnreadable(bool on);
    [[nodiscard]] bool fillerUnreadable() const { return m_fillerUnreadable; }
    // The filler detector of the drive's raw image, when it is one and is open.
    [[nodiscard]] const FillerDisk* filler(std::uint8_t drive) const;
    // The decoder of the drive's flux capture, when it is one and is open.
    [[nodiscard]] FluxDisk* flux(std::uint8_t drive) const;
    // The report's line on the flux tools' filler of the drive's raw image ("Remplissage de
    // lecteur de flux : 2 secteurs « -=[BAD SECTOR]=- », comptés comme illisibles."), empty when
    // it has none among its first count sectors.
    [[nodiscard]] std::string fillerLine(std::uint8_t drive, std::uint32_t bytesPerSector, std::uint64_t count) const;
    // Once stop() says so, every read and reset gives up at once with kStatusControllerFailure,
    // without touching the source: a run that is being stopped waits for the read under way
    // only, never for the rest of a slow disk. Empty: never.
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }

private:
    struct Slot {
        SourceSpec where;
        std::unique_ptr<DiskService> disk;
        BlockDevice* device = nullptr;   // the drive inside disk, when the source is a device
        const ContainerSource* container = nullptr;   // inside disk, when the file is a container
        FillerDisk* filler = nullptr;                 // inside disk, when the file is a raw image
        FluxDisk* flux = nullptr;                     // inside disk, when the file is a flux capture
        std::string error;
        std::vector<std::string> notes;
        std::shared_ptr<const std::vector<std::uint8_t>> held;
    };
    std::uint8_t ensureOpen(Slot& slot);
    static std::uint8_t failedOpen(Slot& slot, std::uint8_t drive, std::uint8_t status);

    std::array<Slot, kDriveCount> m_slots;
    bool m_fillerUnreadable = true;
    std::function<bool()> m_stop;
    [[nodiscard]] bool stopping() const { return m_stop && m_stop(); }
};

// What a path names, as the command-line rule needs to know it.
enum class PathKind : std::uint8_t { Missing, File, Device, Other };
[[nodiscard]] PathKind pathKind(const std::string& path);
using PathKindOf = std::function<PathKind(const std::string&)>;

struct DiskArguments {
    std::uint8_t drive = kNoDrive;   // 0 = A:, 1 = B:, 255 = not given (the drive dialog asks)
    SourceSpec a = defaultSource(0);
    SourceSpec b = defaultSource(1);
    std::string error;                    // for the user; when set, the arguments are refused
};

// The disk arguments, program name excluded, in any order:
// - a drive letter, "A", "a", "A:", "b:"..., selects that drive;
// - an argument naming an existing file or device is the disk in drive A: (so "backup.img" is
//   an image, not drive B:);
// - any other argument whose first character is A/a/B/b selects that drive, as the program
//   always did; any other argument is refused;
// - "--map FILE" or "--map=FILE" gives the image's mapfile; without it, IMAGE.map or else
//   IMAGE.mapfile beside the image is used when it exists, or else the image's name with its
//   extension replaced by .map (disk.map beside disk.img), marked mapGuessed;
// - "--" ends the options. Other options, a second disk argument, a "--map" without an image
//   are refused. Callers remove their own options first.
[[nodiscard]] DiskArguments parseDiskArguments(std::span<const std::string> args, const PathKindOf& kindOf = pathKind);
[[nodiscard]] DiskArguments parseDiskArguments(int argc, const char* const* argv, const PathKindOf& kindOf = pathKind);

}  // namespace disk
