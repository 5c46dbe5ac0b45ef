#include "disk/BlockDevice.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/Translate.h"

namespace disk {
namespace {

constexpr unsigned kFloppyMajor = 2;
constexpr std::size_t kBufferAlignment = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

BlockDevice::BlockDevice(std::string path) : m_path(std::move(path)) {}

BlockDevice::~BlockDevice() = default;

std::uint8_t BlockDevice::open() {
    if (m_fd.isOpen()) return kStatusOk;
    m_lastError.clear();
    m_floppy = false;
    m_direct = false;
    m_blockSize = 512;

    // A FIFO would block the open and a character device is not a disk: look first. A missing
    // node is simply no disk.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        const int err = errno;
        const std::uint8_t status = statusFromErrno(err);
        if (status != kStatusNoMedium) m_lastError = openErrorText(m_path, err);
        return status;
    }
    if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
        m_lastError = base::format(S_ISDIR(st.st_mode) ? base::tr("%1 est un dossier, pas un lecteur de disquettes.")
                                                       : base::tr("%1 n'est pas un périphérique de disque."),
                                   {m_path});
        return kStatusControllerFailure;
    }

    FileHandle fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen()) {
        const int err = errno;
        const std::uint8_t status = statusFromErrno(err);
        if (status != kStatusNoMedium) m_lastError = openErrorText(m_path, err);
        return status;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        m_lastError = openErrorText(m_path, errno);
        return kStatusControllerFailure;
    }
    if (const auto id = FileIdentity::ofFd(fd.get())) m_identity = *id;

    if (S_ISBLK(opened.st_mode)) {
        m_floppy = major(opened.st_rdev) == kFloppyMajor;
        int logical = 0;
        if (::ioctl(fd.get(), BLKSSZGET, &logical) == 0 && logical > 0 &&
            static_cast<std::size_t>(logical) <= kBufferAlignment)
            m_blockSize = static_cast<std::size_t>(logical);
        // Buffered reads go through the page cache a page (eight sectors) at a time: one bad
        // sector would fail its seven neighbours. Direct reads ask for the sector alone.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        m_direct = flags >= 0 && ::fcntl(fd.get(), F_SETFL, flags | O_DIRECT) == 0;
    }
    m_fd = std::move(fd);
    return kStatusOk;
}

std::uint8_t BlockDevice::readDirect(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) {
    delivered = 0;
    if (out.empty()) return kStatusOk;
    const std::uint64_t bs = m_blockSize;
    const std::uint64_t start = offset - offset % bs;
    const std::uint64_t skip = offset - start;
    const std::uint64_t end = offset + out.size();
    const std::uint64_t alignedEnd = (end + bs - 1) / bs * bs;
    const auto length = static_cast<std::size_t>(alignedEnd - start);
    const std::size_t capacity = (length + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    std::unique_ptr<std::uint8_t, FreeDeleter> buffer(
        static_cast<std::uint8_t*>(std::aligned_alloc(kBufferAlignment, capacity)));
    if (!buffer) return readAt(m_fd.get(), offset, out, delivered);

    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t got = 0;
    std::uint8_t status = kStatusOk;
    while (got < length) {
        if (start + got > kMaxOffset) {
            status = kStatusSectorNotFound;
            break;
        }
        const ssize_t n = ::pread(m_fd.get(), buffer.get() + got, length - got, static_cast<off_t>(start + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && got == 0) {
                // The device does not take direct reads of this shape: read through the cache.
                const int flags = ::fcntl(m_fd.get(), F_GETFL);
                if (flags >= 0) (void)::fcntl(m_fd.get(), F_SETFL, flags & ~O_DIRECT);
                m_direct = false;
                return readAt(m_fd.get(), offset, out, delivered);
            }
            status = statusFromErrno(errno);
            break;
        }
        if (n == 0) {
            status = kStatusSectorNotFound;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Deliver what arrived of the asked range, and only that.
    if (got > skip) {
        const std::size_t useful = std::min<std::size_t>(got - static_cast<std::size_t>(skip), out.size());
        std::memcpy(out.data(), buffer.get() + skip, useful);
        delivered = useful;
        if (useful == out.size()) return kStatusOk;
    }
    return status == kStatusOk ? static_cast<std::uint8_t>(kStatusSectorNotFound) : status;
}

std::uint8_t BlockDevice::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                               const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    if (const std::uint8_t status = open(); status != kStatusOk) return status;
    std::size_t delivered = 0;
    return readSpan(geometry.offset(head, track, sector), out, delivered);
}

std::uint8_t BlockDevice::readSpan(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& delivered) {
    const std::uint8_t status = m_direct ? readDirect(offset, out, delivered) : readAt(m_fd.get(), offset, out, delivered);
    // The disk went away: open again next time, so a disk inserted meanwhile is seen.
    if (status == kStatusNoMedium) m_fd.close();
    return status;
}

std::uint8_t BlockDevice::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& geometry,
                                    std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) {
    (void)drive;
    if (!validTrack(geometry, head, out, statuses)) return kStatusSectorNotFound;
    if (const std::uint8_t status = open(); status != kStatusOk) {
        std::fill_n(statuses.begin(), geometry.sectorsPerTrack, status);
        return status;
    }
    // One request for the whole track: the drive reads it in one revolution. When it fails the
    // driver does not say which sector did, so the caller reads them one by one.
    std::size_t delivered = 0;
    const std::uint8_t status = readSpan(geometry.offset(head, track, 1), out.first(trackBytes(geometry)), delivered);
    return settleTrack(status, delivered, geometry, statuses);
}

void BlockDevice::reset(std::uint8_t drive) {
    (void)drive;
    if (!m_fd.isOpen()) return;
    // The driver counts FDRESET among the ioctls that need a descriptor open for writing, which
    // this program never has; when it refuses, closing and reopening is the reset we can do.
    if (m_floppy && ::ioctl(m_fd.get(), FDRESET, FD_RESET_ALWAYS) == 0) return;
    m_fd.close();
}

std::optional<std::uint64_t> BlockDevice::mediumSize(std::uint8_t drive) {
    (void)drive;
    if (open() != kStatusOk) return std::nullopt;
    return sizeOfFd(m_fd.get());
}

bool BlockDevice::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    if (!other) return false;
    if (m_fd.isOpen()) return other->sameAs(m_identity);
    const auto mine = FileIdentity::ofPath(m_path);
    return mine && other->sameAs(*mine);
}

}  // namespace disk
