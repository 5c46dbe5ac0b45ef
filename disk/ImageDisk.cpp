#include "disk/ImageDisk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

#include "base/Translate.h"

namespace disk {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileHandle::close() {
    if (m_fd >= 0) ::close(m_fd);   // read-only: nothing to lose if close reports an error
    m_fd = -1;
}

namespace {

constexpr unsigned kLoopMajor = 7;   // the loop driver's block major (Documentation/admin-guide/devices.txt)

// The backing file of a loop device: LOOP_GET_STATUS64 gives its device and inode even when it was
// renamed or deleted since; without access to the node, sysfs gives its path. A partition of a loop
// device (major blkext) is looked up through its parent in sysfs.
bool loopBacking(const struct stat& st, int fd, FileIdentity& out) {
    const unsigned maj = major(st.st_rdev);
    const unsigned min = minor(st.st_rdev);
    if (maj == kLoopMajor && fd >= 0) {
        loop_info64 info {};
        if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
            out.hasBacking = true;
            out.backingDev = info.lo_device;
            out.backingIno = info.lo_inode;
            return true;
        }
        if (errno == ENXIO) return false;   // a loop device with nothing bound
    }
    const std::string sys = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
    for (const char* rel : {"/loop/backing_file", "/../loop/backing_file"}) {
        std::ifstream in(sys + rel);
        std::string path;
        if (!in || !std::getline(in, path) || path.empty()) continue;
        struct stat backing {};
        if (::stat(path.c_str(), &backing) != 0) return false;
        out.hasBacking = true;
        out.backingDev = static_cast<std::uint64_t>(backing.st_dev);
        out.backingIno = static_cast<std::uint64_t>(backing.st_ino);
        return true;
    }
    return false;
}

FileIdentity identityOf(const struct stat& st, int fd = -1) {
    FileIdentity id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_rdev), S_ISBLK(st.st_mode)};
    if (id.blockDevice) (void)loopBacking(st, fd, id);
    return id;
}

// Why a file of this kind cannot serve as an image, or empty when it can.
std::string refusal(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return base::format(base::tr("%1 est un dossier, pas une image de disquette."), {path});
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return base::format(
            base::tr("%1 n'est ni un fichier ni un périphérique de disque : il ne peut pas être lu comme une disquette."), {path});
    if (S_ISREG(st.st_mode) && st.st_size == 0) return base::format(base::tr("Le fichier image %1 est vide."), {path});
    return {};
}

}  // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISBLK(st.st_mode) && major(st.st_rdev) == kLoopMajor) {
        // Opening a loop device read-only has no effect on it; the ioctl needs a descriptor.
        const FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        return identityOf(st, fd.get());
    }
    return identityOf(st);
}

std::optional<FileIdentity> FileIdentity::ofFd(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return identityOf(st, fd);
}

bool FileIdentity::sameAs(const FileIdentity& other) const {
    if (dev == other.dev && ino == other.ino) return true;
    if (blockDevice && other.blockDevice && rdev == other.rdev) return true;
    if (hasBacking && backingDev == other.dev && backingIno == other.ino) return true;
    if (other.hasBacking && other.backingDev == dev && other.backingIno == ino) return true;
    return hasBacking && other.hasBacking && backingDev == other.backingDev && backingIno == other.backingIno;
}

std::uint8_t statusFromErrno(int err) {
    switch (err) {
    case EIO:
    case EILSEQ:
        return kStatusCrcError;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
    case ENOENT:
        return kStatusNoMedium;
    default:
        return kStatusControllerFailure;
    }
}

std::uint8_t settleTrack(std::uint8_t status, std::size_t delivered, const Geometry& geometry,
                         std::span<std::uint8_t> statuses) {
    const std::size_t spt = geometry.sectorsPerTrack;
    const std::size_t bps = geometry.bytesPerSector;
    if (status == kStatusOk) {
        std::fill_n(statuses.begin(), spt, kStatusOk);
        return kStatusOk;
    }
    const std::uint8_t rest = status == kStatusSectorNotFound ? status : std::uint8_t{kStatusUnknown};
    for (std::size_t i = 0; i < spt; ++i) statuses[i] = (i + 1) * bps <= delivered ? std::uint8_t{kStatusOk} : rest;
    return status;
}

bool validTrack(const Geometry& geometry, std::uint8_t head, std::span<const std::uint8_t> out,
                 std::span<const std::uint8_t> statuses) {
    const std::size_t spt = geometry.sectorsPerTrack;
    return spt >= 1 && spt <= 255 && geometry.bytesPerSector > 0 && head < geometry.heads &&
           out.size() >= trackBytes(geometry) && statuses.size() >= spt;
}

bool validPosition(const Geometry& geometry, std::uint8_t head, std::uint8_t sector) {
    return sector >= 1 && sector <= geometry.sectorsPerTrack && head < geometry.heads;
}

std::uint8_t readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) {
    delivered = 0;
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    while (delivered < out.size()) {
        const std::uint64_t at = offset + delivered;
        if (at < offset || at > kMaxOffset) return kStatusSectorNotFound;
        const ssize_t got = ::pread(fd, out.data() + delivered, out.size() - delivered, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            return statusFromErrno(errno);
        }
        if (got == 0) return kStatusSectorNotFound;
        delivered += static_cast<std::size_t>(got);
    }
    return kStatusOk;
}

base::Said openErrorSaid(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return base::say(base::trNoop("Fichier introuvable : %1"), {path});
    case EACCES:
    case EPERM:
        return base::say(base::trNoop("Accès refusé en lecture : %1"), {path});
    case ENOMEDIUM:
    case ENXIO:
        return base::say(base::trNoop("Aucune disquette dans %1"), {path});
    case ENODEV:
        return base::say(base::trNoop("Le périphérique %1 n'existe pas."), {path});
    case EISDIR:
        return base::say(base::trNoop("%1 est un dossier, pas une image de disquette."), {path});
    case ELOOP:
        return base::say(base::trNoop("Trop de liens symboliques : %1"), {path});
    case ENAMETOOLONG:
        return base::say(base::trNoop("Chemin trop long : %1"), {path});
    default:
        return base::say(base::trNoop("Impossible d'ouvrir %1 (erreur système %2)."), {path, std::to_string(err)});
    }
}

std::string openErrorText(const std::string& path, int err) { return openErrorSaid(path, err).shown; }

std::optional<std::uint64_t> sizeOfFd(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    std::uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
    return std::nullopt;
}

ImageDisk::ImageDisk(std::string path, FileHandle fd, FileIdentity identity)
    : m_path(std::move(path)), m_fd(std::move(fd)), m_identity(identity) {}

OpenResult<ImageDisk> ImageDisk::open(const std::string& path) {
    if (path.empty()) return {nullptr, base::tr("Aucun fichier image n'a été indiqué.")};
    // Look before opening: opening a FIFO waits for a writer, opening a tape may rewind it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {nullptr, openErrorText(path, errno)};
    if (std::string why = refusal(path, st); !why.empty()) return {nullptr, why};

    // O_NONBLOCK covers the path being swapped for a FIFO between the look and the open; it changes
    // nothing for a regular file. A block device opens without it, so the driver checks the medium.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (S_ISREG(st.st_mode)) flags |= O_NONBLOCK;
    FileHandle fd(::open(path.c_str(), flags));
    if (!fd.isOpen()) return {nullptr, openErrorText(path, errno)};

    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return {nullptr, openErrorText(path, errno)};
    if (std::string why = refusal(path, opened); !why.empty()) return {nullptr, why};

    const FileIdentity identity = identityOf(opened, fd.get());
    return {std::unique_ptr<ImageDisk>(new ImageDisk(path, std::move(fd), identity)), {}};
}

std::uint8_t ImageDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                             const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    std::size_t delivered = 0;
    return readBytes(geometry.offset(head, track, sector), out, delivered);
}

std::uint8_t ImageDisk::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& geometry,
                                  std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) {
    (void)drive;
    if (!validTrack(geometry, head, out, statuses)) return kStatusSectorNotFound;
    std::size_t delivered = 0;
    const std::uint8_t status =
        readBytes(geometry.offset(head, track, 1), out.first(trackBytes(geometry)), delivered);
    return settleTrack(status, delivered, geometry, statuses);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ImageDisk::knownUnreadable(std::uint8_t drive,
                                                                                std::uint64_t size) {
    (void)drive;
    const auto have = currentSize();
    if (!have || *have >= size) return {};
    return {{*have, size}};
}

std::optional<std::uint64_t> ImageDisk::mediumSize(std::uint8_t drive) {
    (void)drive;
    return currentSize();
}

std::uint8_t ImageDisk::readHeld(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) const {
    // As readAt gives it from the file: the bytes that exist, and "not found" when the end comes first.
    delivered = offset >= m_held->size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_held->size() - offset));
    if (delivered > 0) std::memcpy(out.data(), m_held->data() + offset, delivered);
    return delivered < out.size() ? kStatusSectorNotFound : kStatusOk;
}

bool ImageDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    return other && other->sameAs(m_identity);
}

}  // namespace disk
