#include "disk/DriveTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Translate.h"
#include "disk/BlockDevice.h"
#include "disk/Container.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SourceFactory.h"
#include "disk/FillerDisk.h"
#include "disk/ReadCache.h"

namespace disk {

SourceSpec defaultSource(std::uint8_t drive) { return {drive == 1 ? "/dev/fd1" : "/dev/fd0", {}}; }

namespace {

// True when the map's areas, whatever their status, leave no byte of [0, size) out: a map made
// for another or a shorter image does not describe this one.
bool coversSize(const Mapfile& map, std::uint64_t size) {
    std::uint64_t reached = 0;
    for (const MapArea& a : map.areas()) {
        if (a.pos > reached) return false;
        reached = std::max(reached, a.pos + a.size);
        if (reached >= size) return true;
    }
    return reached >= size;
}

}  // namespace

DriveTable::DriveTable() : DriveTable(defaultSource(0), defaultSource(1)) {}

DriveTable::DriveTable(SourceSpec a, SourceSpec b) {
    m_slots[0].where = std::move(a);
    m_slots[1].where = std::move(b);
}

DriveTable::~DriveTable() = default;

std::uint8_t DriveTable::ensureOpen(Slot& slot) {
    if (slot.disk) {
        if (slot.device == nullptr) return kStatusOk;
        const std::uint8_t status = slot.device->open();
        slot.error = slot.device->lastError();
        return status;
    }

    std::unique_ptr<DiskService> disk;
    BlockDevice* device = nullptr;
    const ContainerSource* container = nullptr;
    FillerDisk* filler = nullptr;
    FluxDisk* flux = nullptr;
    std::uint64_t rawSize = 0;
    std::uint8_t status = kStatusOk;
    slot.notes.clear();
    const PathKind kind = pathKind(slot.where.path);
    if (kind == PathKind::File || kind == PathKind::Other) {
        // The image factory tells a directory or a FIFO apart with its own words.
        OpenedSource opened = openImageFile(slot.where.path, SourceOptions{m_fillerUnreadable, m_stop}, slot.held);
        if (!opened.disk) {
            slot.error = opened.error;
            return kStatusControllerFailure;
        }
        disk = std::move(opened.disk);
        container = opened.container;
        filler = opened.filler;
        flux = opened.flux;
        rawSize = opened.rawSize;
    } else {
        auto drive = std::make_unique<BlockDevice>(slot.where.path);
        device = drive.get();
        status = drive->open();
        // A drive pays a revolution for every read: each good sector is read once, a whole track
        // at a time. An image is read again each time, as another program may be writing it.
        disk = std::make_unique<ReadCache>(std::move(drive), ReadCache::Fetch::Track);
    }

    if (!slot.where.mapPath.empty()) {
        auto map = Mapfile::load(slot.where.mapPath);
        if (slot.where.mapGuessed) {
            // Found by its name only: a map that does not describe this image is left aside.
            if (!map)
                slot.notes.push_back(
                    base::format(base::tr("La carte %1 n'est pas utilisée : %2"), {slot.where.mapPath, map.error}));
            else if (rawSize == 0)
                slot.notes.push_back(
                    base::format(base::tr("La carte %1 n'est pas utilisée : elle ne s'applique qu'à une image brute."),
                                 {slot.where.mapPath}));
            else if (!coversSize(*map.map, rawSize))
                slot.notes.push_back(
                    base::format(base::tr("La carte %1 n'est pas utilisée : elle ne couvre pas les %2 octets de l'image."),
                                 {slot.where.mapPath, std::to_string(rawSize)}));
            else
                disk = std::make_unique<MapfileDisk>(std::move(disk), std::move(*map.map), slot.where.mapPath);
            // Left aside, it is no part of the source: not shown, not guarded as one.
            if (!slot.notes.empty()) slot.where.mapPath.clear();
        } else {
            if (!map) {
                slot.error = map.error;
                return kStatusControllerFailure;
            }
            disk = std::make_unique<MapfileDisk>(std::move(disk), std::move(*map.map), slot.where.mapPath);
        }
    }
    slot.disk = std::move(disk);
    slot.device = device;
    slot.container = container;
    slot.filler = filler;
    slot.flux = flux;
    slot.error = device ? device->lastError() : std::string{};
    return status;
}

std::uint8_t DriveTable::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                              const Geometry& geometry, std::span<std::uint8_t> out) {
    if (drive >= kDriveCount) return kStatusNoMedium;
    if (stopping()) return kStatusControllerFailure;
    Slot& slot = m_slots[drive];
    if (const std::uint8_t status = ensureOpen(slot); status != kStatusOk) return failedOpen(slot, drive, status);
    const std::uint8_t status = slot.disk->read(drive, head, track, sector, geometry, out);
    if (slot.device) slot.error = slot.device->lastError();
    return status;
}

std::uint8_t DriveTable::failedOpen(Slot& slot, std::uint8_t drive, std::uint8_t status) {
    // The drive has no disk now: the one that comes next may be another.
    if (status == kStatusNoMedium && slot.disk) slot.disk->diskMayHaveChanged(drive);
    return status;
}

std::uint8_t DriveTable::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& geometry,
                                   std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) {
    if (drive >= kDriveCount) return kStatusNoMedium;
    if (stopping()) {
        if (validTrack(geometry, head, out, statuses)) std::fill_n(statuses.begin(), geometry.sectorsPerTrack, kStatusControllerFailure);
        return kStatusControllerFailure;
    }
    Slot& slot = m_slots[drive];
    if (const std::uint8_t status = ensureOpen(slot); status != kStatusOk) {
        if (validTrack(geometry, head, out, statuses)) std::fill_n(statuses.begin(), geometry.sectorsPerTrack, status);
        return failedOpen(slot, drive, status);
    }
    const std::uint8_t status = slot.disk->readTrack(drive, head, track, geometry, out, statuses);
    if (slot.device) slot.error = slot.device->lastError();
    return status;
}

void DriveTable::diskMayHaveChanged(std::uint8_t drive) {
    if (drive < kDriveCount && m_slots[drive].disk) m_slots[drive].disk->diskMayHaveChanged(drive);
}

std::optional<std::uint64_t> DriveTable::mediumSize(std::uint8_t drive) {
    if (drive >= kDriveCount) return std::nullopt;
    Slot& slot = m_slots[drive];
    if (ensureOpen(slot) != kStatusOk || !slot.disk) return std::nullopt;
    return slot.disk->mediumSize(drive);
}

void DriveTable::reset(std::uint8_t drive) {
    if (drive >= kDriveCount || !m_slots[drive].disk || stopping()) return;
    m_slots[drive].disk->reset(drive);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> DriveTable::knownUnreadable(std::uint8_t drive,
                                                                                 std::uint64_t size) {
    if (drive >= kDriveCount) return {};
    Slot& slot = m_slots[drive];
    if (!slot.disk && ensureOpen(slot) != kStatusOk) return {};
    return slot.disk ? slot.disk->knownUnreadable(drive, size) : std::vector<std::pair<std::uint64_t, std::uint64_t>>{};
}

std::vector<DiskService::LateRead> DriveTable::knownLateReads(std::uint8_t drive, std::uint64_t size) {
    if (drive >= kDriveCount) return {};
    Slot& slot = m_slots[drive];
    if (!slot.disk && ensureOpen(slot) != kStatusOk) return {};
    return slot.disk ? slot.disk->knownLateReads(drive, size) : std::vector<LateRead>{};
}

bool DriveTable::isSource(const std::string& path) const {
    const auto target = FileIdentity::ofPath(path);
    if (!target) return false;
    for (const Slot& slot : m_slots) {
        if (slot.disk && slot.disk->isSource(path)) return true;
        // Not opened yet (or not openable): compare with what it would open.
        for (const std::string* p : {&slot.where.path, &slot.where.mapPath}) {
            const auto mine = FileIdentity::ofPath(*p);
            if (mine && mine->sameAs(*target)) return true;
        }
    }
    return false;
}

bool DriveTable::isSourceMap(const std::string& path) const {
    const auto target = FileIdentity::ofPath(path);
    if (!target) return false;
    for (const Slot& slot : m_slots) {
        if (slot.disk && slot.disk->isSourceMap(path)) return true;
        const auto mine = FileIdentity::ofPath(slot.where.mapPath);
        if (mine && mine->sameAs(*target)) return true;
    }
    return false;
}

void DriveTable::setSource(std::uint8_t drive, SourceSpec where) {
    if (drive >= kDriveCount) return;
    m_slots[drive] = Slot{std::move(where), nullptr, nullptr, nullptr, nullptr, nullptr, {}, {}, {}};
}

void DriveTable::holdBytes(std::uint8_t drive, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    if (drive < kDriveCount) m_slots[drive].held = std::move(bytes);
}

std::string DriveTable::fillerLine(std::uint8_t drive, std::uint32_t bytesPerSector, std::uint64_t count) const {
    const FillerDisk* f = filler(drive);
    if (f == nullptr) return {};
    const std::size_t n = f->countFiller(bytesPerSector, count);
    if (n == 0) return {};
    // One sentence per form: the participle agrees with the count as the noun does.
    const char* pattern =
        f->fillerUnreadable()
            ? base::trn("Remplissage de lecteur de flux : %1 secteur « %2 », compté comme illisible.",
                        "Remplissage de lecteur de flux : %1 secteurs « %2 », comptés comme illisibles.", n)
            : base::trn("Remplissage de lecteur de flux : %1 secteur « %2 », lu comme des données (--no-filler).",
                        "Remplissage de lecteur de flux : %1 secteurs « %2 », lus comme des données (--no-filler).", n);
    return base::format(pattern, {std::to_string(n), kFluxFiller});
}

const SourceSpec& DriveTable::source(std::uint8_t drive) const {
    static const SourceSpec none;
    return drive < kDriveCount ? m_slots[drive].where : none;
}

std::string DriveTable::describe(std::uint8_t drive) const {
    if (drive >= kDriveCount) return base::tr("Aucun lecteur");
    const SourceSpec& where = m_slots[drive].where;
    const PathKind kind = pathKind(where.path);
    struct stat st {};
    const bool folder = kind == PathKind::Other && ::stat(where.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A missing path is a drive whose device is not there (yet): it stays a device.
    const char* what = kind == PathKind::File                 ? base::tr("Image %1")
                       : folder                                ? base::tr("Dossier %1")
                       : kind == PathKind::Other               ? base::tr("Fichier spécial %1")
                                                               : base::tr("Périphérique %1");
    if (where.mapPath.empty()) return base::format(what, {where.path});
    return base::format(base::tr("%1 (carte %2)"), {base::format(what, {where.path}), where.mapPath});
}

std::optional<std::string> DriveTable::openError(std::uint8_t drive) const {
    if (drive >= kDriveCount) return std::nullopt;
    const std::string& error = m_slots[drive].error;
    return error.empty() ? std::nullopt : std::optional<std::string>(error);
}

std::optional<std::string> DriveTable::validate(std::uint8_t drive) {
    if (drive >= kDriveCount) return base::tr("Ce lecteur n'existe pas : seuls A: et B: peuvent être lus.");
    (void)ensureOpen(m_slots[drive]);
    return openError(drive);
}

std::optional<std::string> DriveTable::validateOrRestoreDefault(std::uint8_t drive) {
    std::optional<std::string> refusal = validate(drive);
    if (refusal && drive < kDriveCount) setSource(drive, defaultSource(drive));
    return refusal;
}

std::optional<ContainerInfo> DriveTable::containerInfo(std::uint8_t drive) const {
    if (drive >= kDriveCount || m_slots[drive].container == nullptr) return std::nullopt;
    return m_slots[drive].container->containerInfo();
}

const std::vector<std::string>& DriveTable::notes(std::uint8_t drive) const {
    static const std::vector<std::string> none;
    return drive < kDriveCount ? m_slots[drive].notes : none;
}

void DriveTable::setFillerUnreadable(bool on) {
    m_fillerUnreadable = on;
    for (Slot& slot : m_slots)
        if (slot.filler) slot.filler->setFillerUnreadable(on);
}

const FillerDisk* DriveTable::filler(std::uint8_t drive) const {
    return drive < kDriveCount ? m_slots[drive].filler : nullptr;
}

FluxDisk* DriveTable::flux(std::uint8_t drive) const {
    return drive < kDriveCount ? m_slots[drive].flux : nullptr;
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISBLK(st.st_mode)) return PathKind::Device;
    return PathKind::Other;
}

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// 0 for A, 1 for B, 255 for any other character.
std::uint8_t driveOfLetter(char c) {
    if (c == 'A' || c == 'a') return 0;
    if (c == 'B' || c == 'b') return 1;
    return kNoDrive;
}

bool isDriveLetter(std::string_view s) { return (s.size() == 1 || (s.size() == 2 && s[1] == ':')) && isLetter(s[0]); }

DiskArguments refused(std::string error) {
    DiskArguments result;
    result.error = std::move(error);
    return result;
}

}  // namespace

DiskArguments parseDiskArguments(std::span<const std::string> args, const PathKindOf& kindOf) {
    std::optional<std::string> disk;
    std::optional<std::string> map;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == "--map" || arg.starts_with("--map="))) {
            if (map) return refused(base::tr("L'option --map est donnée deux fois."));
            if (arg == "--map") {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    return refused(base::tr("L'option --map demande le nom d'un fichier de correspondance."));
                map = args[++i];
            } else {
                map = arg.substr(6);
                if (map->empty()) return refused(base::tr("L'option --map demande le nom d'un fichier de correspondance."));
            }
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return refused(base::format(base::tr("Option inconnue : %1"), {arg}));
        if (disk) return refused(base::format(base::tr("Argument en trop : %1"), {arg}));
        disk = arg;
    }

    DiskArguments result;
    if (!disk) {
        if (map) return refused(base::tr("L'option --map demande une image de disquette."));
        return result;
    }

    const std::string& d = *disk;
    if (isDriveLetter(d) && driveOfLetter(d[0]) != kNoDrive) {
        if (map) return refused(base::tr("L'option --map demande une image de disquette, pas un lecteur."));
        result.drive = driveOfLetter(d[0]);
        return result;
    }

    const PathKind kind = d.empty() ? PathKind::Missing : kindOf(d);
    if (kind == PathKind::Missing) {
        if (!d.empty() && driveOfLetter(d[0]) != kNoDrive) {
            if (map) return refused(base::format(base::tr("Fichier introuvable : %1"), {d}));
            result.drive = driveOfLetter(d[0]);
            return result;
        }
        if (isDriveLetter(d))
            return refused(
                base::format(base::tr("Lecteur %1: non pris en charge : seuls A: et B: peuvent être lus."), {d.substr(0, 1)}));
        return refused(base::format(base::tr("Fichier ou périphérique introuvable : %1"), {d}));
    }

    result.drive = 0;
    result.a.path = d;
    if (map) {
        if (kind == PathKind::Device) return refused(base::tr("L'option --map ne s'applique qu'à un fichier image."));
        const PathKind mapKind = kindOf(*map);
        if (mapKind == PathKind::Missing)
            return refused(base::format(base::tr("Fichier de correspondance introuvable : %1"), {*map}));
        if (mapKind != PathKind::File)
            return refused(base::format(base::tr("Le fichier de correspondance %1 n'est pas un fichier ordinaire."), {*map}));
        result.a.mapPath = *map;
    } else if (kind == PathKind::File) {
        for (const char* suffix : {".map", ".mapfile"}) {
            if (kindOf(d + suffix) == PathKind::File) {
                result.a.mapPath = d + suffix;
                break;
            }
        }
        if (result.a.mapPath.empty()) {
            // disk.map beside disk.img, as people name them.
            const std::size_t slash = d.find_last_of('/');
            const std::size_t dot = d.find_last_of('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
                const std::string guess = d.substr(0, dot) + ".map";
                if (guess != d && kindOf(guess) == PathKind::File) {
                    result.a.mapPath = guess;
                    result.a.mapGuessed = true;
                }
            }
        }
    }
    return result;
}

DiskArguments parseDiskArguments(int argc, const char* const* argv, const PathKindOf& kindOf) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return parseDiskArguments(args, kindOf);
}

}  // namespace disk
