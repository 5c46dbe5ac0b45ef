#include "disk/LibdskDisk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libdsk.h>

#include "base/Translate.h"
#include "disk/Bytes.h"

// Present only in sanitizer builds; the child clears it so that a crash inside libdsk is just
// the child's death, not a report of ours.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace disk {

namespace {

// How long the child may take: to open a container (libdsk decodes it whole), and to answer one
// track. Both are in memory and take milliseconds; only a libdsk stuck in a loop reaches them.
constexpr int kOpenTimeoutMs = 10000;
constexpr int kTrackTimeoutMs = 5000;
constexpr std::size_t kCommentMax = 4096;
constexpr std::size_t kSectorMax = 8192;   // libdsk's largest sector (size code 6)

// ---- Pipes -------------------------------------------------------------------------------------

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Blocking read of exactly size bytes; timeoutMs < 0 waits for ever (the child's side).
bool readAll(int fd, void* data, std::size_t size, int timeoutMs) {
    auto* p = static_cast<std::uint8_t*>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
        }
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void putU16(std::vector<std::uint8_t>& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// ---- The child ---------------------------------------------------------------------------------
//
// Hello, child to parent: u8 1, then u16 cylinders, heads, sectors, sector size, u8 geometry
// known, u16 comment length and the comment; or u8 0 and u16 minus libdsk's error code.
// Request, parent to child: u8 cylinder, head, first sector, count, u16 sector size, u8 heads,
// sectors per track (the geometry the drivers of flat files place sectors by).
// Answer: per sector, u8 status, u16 bytes delivered, then the sector's size in bytes (the
// delivered ones first, zeros after them), so that the whole track comes in one read. A count
// of 0 asks for a survey of the container's own geometry: u16 n, then n u16 logical sectors.

void quiet(const char*) {}
void quietEnd() {}

std::uint8_t statusOf(dsk_err_t err) {
    switch (err) {
    case DSK_ERR_OK: return kStatusOk;
    case DSK_ERR_NOADDR:     // no sector with that address in the track
    case DSK_ERR_NODATA:     // the record is there, its data is not ("unavailable")
    case DSK_ERR_SEEKFAIL:   // no such track
        return kStatusSectorNotFound;
    default:                 // a data error, a record of another size, a damaged container
        return kStatusCrcError;
    }
}

// Reads one sector, trying the container's data rate and recording mode first, then the others:
// libdsk only finds a sector recorded at the rate the geometry names, and a disk may mix them.
dsk_err_t readSector(DSK_PDRIVER drv, DSK_GEOMETRY& g, std::uint8_t* buf, int cyl, int head, int sector) {
    dsk_err_t err = dsk_pread(drv, &g, buf, static_cast<dsk_pcyl_t>(cyl), static_cast<dsk_phead_t>(head),
                              static_cast<dsk_psect_t>(sector));
    if (err != DSK_ERR_NOADDR) return err;
    DSK_GEOMETRY other = g;
    for (int fm = 0; fm <= 1; ++fm)
        for (int rate = RATE_HD; rate <= RATE_ED; ++rate) {
            if (rate == g.dg_datarate && fm == (g.dg_fm & RECMODE_MASK)) continue;
            other.dg_datarate = static_cast<dsk_rate_t>(rate);
            other.dg_fm = (g.dg_fm & ~RECMODE_MASK) | fm;
            const dsk_err_t e = dsk_pread(drv, &other, buf, static_cast<dsk_pcyl_t>(cyl),
                                          static_cast<dsk_phead_t>(head), static_cast<dsk_psect_t>(sector));
            if (e != DSK_ERR_NOADDR) {
                g.dg_datarate = other.dg_datarate;   // the next tracks are most likely the same
                g.dg_fm = other.dg_fm;
                return e;
            }
        }
    return err;
}

// The container as a path libdsk can open: a memory file seen through /proc, or else a
// temporary file removed as soon as libdsk has it open.
int containerPath(const std::vector<std::uint8_t>& bytes, std::string& path, bool& unlinkAfter) {
    int fd = ::memfd_create("dravine-container", 0);
    if (fd >= 0) {
        path = "/proc/self/fd/" + std::to_string(fd);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    unlinkAfter = false;
    if (fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravine-container-XXXXXX";
        fd = ::mkstemp(pattern.data());
        if (fd < 0) return -1;
        path = pattern;
        unlinkAfter = true;
    }
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

[[noreturn]] void runWorker(const std::vector<std::uint8_t>& bytes, const char* driver, int in, int out) {
    std::string path;
    bool unlinkAfter = false;
    const int fd = containerPath(bytes, path, unlinkAfter);
    std::vector<std::uint8_t> msg;
    DSK_PDRIVER drv = nullptr;
    const dsk_err_t err = fd < 0 ? DSK_ERR_SYSERR : dsk_open(&drv, path.c_str(), driver, nullptr);
    if (unlinkAfter) ::unlink(path.c_str());
    if (err != DSK_ERR_OK) {
        msg.push_back(0);
        putU16(msg, static_cast<std::uint16_t>(-err));
        (void)writeAll(out, msg.data(), msg.size());
        ::_exit(0);
    }
    DSK_GEOMETRY g{};
    const bool known = dsk_getgeom(drv, &g) == DSK_ERR_OK;
    if (!known) {
        g = DSK_GEOMETRY{};
        g.dg_datarate = RATE_HD;
    }
    char* comment = nullptr;
    if (dsk_get_comment(drv, &comment) != DSK_ERR_OK) comment = nullptr;
    const std::string text = comment ? std::string(comment).substr(0, kCommentMax) : std::string();
    msg.push_back(1);
    putU16(msg, std::min<std::size_t>(g.dg_cylinders, 0xFFFF));
    putU16(msg, std::min<std::size_t>(g.dg_heads, 0xFFFF));
    putU16(msg, std::min<std::size_t>(g.dg_sectors, 0xFFFF));
    putU16(msg, std::min<std::size_t>(g.dg_secsize, 0xFFFF));
    msg.push_back(known ? 1 : 0);
    putU16(msg, text.size());
    msg.insert(msg.end(), text.begin(), text.end());
    if (!writeAll(out, msg.data(), msg.size())) ::_exit(0);

    std::vector<std::uint8_t> a(kSectorMax), b(kSectorMax);
    for (;;) {
        std::uint8_t req[8];
        if (!readAll(in, req, sizeof req, -1)) break;
        const std::size_t size = std::clamp<std::size_t>(readLe16(req + 4), 1, kSectorMax);
        msg.clear();
        if (req[3] == 0) {
            // A survey of the container's own geometry: the logical sectors without good data.
            std::vector<std::uint16_t> bad;
            const unsigned heads = std::max<unsigned>(g.dg_heads, 1), spt = std::max<unsigned>(g.dg_sectors, 1);
            for (unsigned c = 0; c < std::min<unsigned>(g.dg_cylinders, 256); ++c)
                for (unsigned h = 0; h < heads; ++h)
                    for (unsigned s = 1; s <= spt; ++s) {
                        DSK_GEOMETRY rg = g;
                        rg.dg_secsize = size;
                        rg.dg_secbase = 1;
                        const unsigned n = (c * heads + h) * spt + s - 1;
                        if (n > 0xFFFF) break;
                        if (readSector(drv, rg, a.data(), static_cast<int>(c), static_cast<int>(h), static_cast<int>(s)) !=
                            DSK_ERR_OK)
                            bad.push_back(static_cast<std::uint16_t>(n));
                        g.dg_datarate = rg.dg_datarate;
                        g.dg_fm = rg.dg_fm;
                    }
            putU16(msg, bad.size());
            for (const std::uint16_t n : bad) putU16(msg, n);
            if (!writeAll(out, msg.data(), msg.size())) break;
            continue;
        }
        for (int i = 0; i < req[3]; ++i) {
            DSK_GEOMETRY rg = g;
            rg.dg_cylinders = 256;
            rg.dg_heads = std::max<unsigned>(req[6], 1);
            rg.dg_sectors = std::max<unsigned>(req[7], 1);
            rg.dg_secbase = 1;
            rg.dg_secsize = size;
            // Twice over different fillings on a data error: the bytes libdsk really delivered
            // are those both reads agree on (a short record fills only its own length).
            std::memset(a.data(), 0x00, size);
            const dsk_err_t e = readSector(drv, rg, a.data(), req[0], req[1], req[2] + i);
            g.dg_datarate = rg.dg_datarate;
            g.dg_fm = rg.dg_fm;
            const std::uint8_t status = statusOf(e);
            std::size_t delivered = 0;
            if (e == DSK_ERR_OK) {
                delivered = size;
            } else if (status == kStatusCrcError) {
                std::memset(b.data(), 0xFF, size);
                (void)readSector(drv, rg, b.data(), req[0], req[1], req[2] + i);
                while (delivered < size && a[delivered] == b[delivered]) ++delivered;
            }
            msg.push_back(status);
            putU16(msg, delivered);
            if (delivered < size) std::memset(a.data() + delivered, 0, size - delivered);
            msg.insert(msg.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(size));
        }
        if (!writeAll(out, msg.data(), msg.size())) break;
    }
    ::_exit(0);
}

// Why libdsk would not open the container, for the user.
std::string openRefusal(int err) {
    switch (err) {
    case DSK_ERR_NOTME:
    case DSK_ERR_BADFMT:
        return base::tr("son contenu n'est pas celui d'un fichier de ce format");
    case DSK_ERR_NOMEM:
        // The reader runs in a process of its own holding a few megabytes: libdsk's "no memory"
        // comes from a size field of the file (a sector size code of 0x58 asks for 2^95 bytes).
        return base::format(base::tr("il est endommagé : il annonce une taille impossible (erreur libdsk %1)"), {std::to_string(err)});
    default:
        return base::format(base::tr("il est tronqué ou endommagé (erreur libdsk %1)"), {std::to_string(err)});
    }
}

}  // namespace

const char* libdskDriver(ContainerKind kind) {
    switch (kind) {
    case ContainerKind::ImageDisk: return "imd";
    case ContainerKind::TeleDisk: return "tele";
    case ContainerKind::CopyQm: return "copyqm";
    case ContainerKind::CpcDsk: return "dsk";
    case ContainerKind::CpcEdsk: return "edsk";
    case ContainerKind::ApriDisk: return "apridisk";
    case ContainerKind::Cfi: return "cfi";
    default: return nullptr;
    }
}

LibdskDisk::LibdskDisk(std::vector<std::uint8_t> bytes, ContainerKind kind, std::string label)
    : m_bytes(std::move(bytes)), m_kind(kind), m_label(std::move(label)) {
    m_info.kind = kind;
}

LibdskDisk::~LibdskDisk() { stopWorker(); }

OpenResult<LibdskDisk> LibdskDisk::open(const std::string& path, ContainerKind kind) {
    std::vector<std::uint8_t> bytes;
    FileIdentity identity;
    if (base::Said why = readSourceFile(path, kMaxBytes, bytes, &identity); !why.empty()) return {nullptr, why.shown};
    auto opened = fromBytes(std::move(bytes), kind, path);
    if (opened) opened.disk->m_identity = identity;
    return opened;
}

OpenResult<LibdskDisk> LibdskDisk::fromBytes(std::vector<std::uint8_t> bytes, ContainerKind kind,
                                             const std::string& label) {
    if (libdskDriver(kind) == nullptr) return {nullptr, base::format(base::tr("Format de conteneur inattendu pour %1."), {label})};
    std::unique_ptr<LibdskDisk> disk(new LibdskDisk(std::move(bytes), kind, label));
    if (std::string why = disk->startWorker(); !why.empty()) return {nullptr, why};
    if (kind == ContainerKind::ImageDisk) {
        // libdsk gives the comment; the line before it names the program that wrote the file.
        if (const auto header = parseImdHeader(disk->m_bytes))
            disk->m_info.creator = base::Said{"IMD " + header->creator};
    }
    return {std::move(disk), {}};
}

std::string LibdskDisk::startWorker() {
    const auto damaged = [this](const std::string& why) {
        return base::format(base::tr("Le fichier %1 n'a pas pu être lu comme une image %2 : %3"),
                            {m_label, containerLabel(m_kind), why});
    };
    const auto systemError = [](const char* pattern) {
        const int err = errno;   // before any lookup of the pattern
        return base::format(base::tr(pattern), {std::to_string(err)});
    };
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return damaged(systemError(base::trNoop("pas de tube (erreur système %1).")));
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return damaged(systemError(base::trNoop("pas de tube (erreur système %1).")));
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
        return damaged(systemError(base::trNoop("impossible de créer le processus de lecture (erreur système %1).")));
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
        for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(sig, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // libdsk talks on the terminal and reads ~/.libdskrc: nothing of that may reach the user.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        dsk_reportfunc_set(quiet, quietEnd);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        runWorker(m_bytes, libdskDriver(m_kind), toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_pid = pid;
    m_toWorker = FileHandle(toChild[1]);
    m_fromWorker = FileHandle(fromChild[0]);

    std::uint8_t ok = 0;
    if (!readAll(m_fromWorker.get(), &ok, 1, kOpenTimeoutMs)) {
        stopWorker();
        return damaged(base::tr("libdsk s'est arrêté en le lisant ; le fichier est sans doute endommagé."));
    }
    if (ok == 0) {
        std::uint8_t code[2] = {0, 0};
        (void)readAll(m_fromWorker.get(), code, 2, kOpenTimeoutMs);
        stopWorker();
        return damaged(openRefusal(-static_cast<int>(readLe16(code))) + ".");
    }
    std::uint8_t hello[11];
    if (!readAll(m_fromWorker.get(), hello, sizeof hello, kOpenTimeoutMs)) {
        stopWorker();
        return damaged(base::tr("libdsk s'est arrêté en le lisant ; le fichier est sans doute endommagé."));
    }
    std::vector<std::uint8_t> comment(std::min<std::size_t>(readLe16(hello + 9), kCommentMax));
    if (!comment.empty() && !readAll(m_fromWorker.get(), comment.data(), comment.size(), kOpenTimeoutMs)) {
        stopWorker();
        return damaged(base::tr("libdsk s'est arrêté en le lisant ; le fichier est sans doute endommagé."));
    }
    if (hello[8] != 0)
        m_info.geometry = ContainerGeometry{readLe16(hello), readLe16(hello + 2), readLe16(hello + 4), readLe16(hello + 6)};
    m_info.comment = base::Said{containerText(comment)};
    return {};
}

namespace {

// Children killed but not yet gone: waiting for each one's end would cost a run of the command
// line a third of a millisecond, so they are collected later, without waiting.
std::vector<pid_t>& unreaped() {
    static std::vector<pid_t> pids;
    return pids;
}

void reapFinished() {
    auto& pids = unreaped();
    std::erase_if(pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

void LibdskDisk::stopWorker() {
    m_toWorker.close();
    m_fromWorker.close();
    if (m_pid > 0) {
        // The child holds nothing worth a clean end: the container is a private copy.
        ::kill(m_pid, SIGKILL);
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) unreaped().push_back(m_pid);
    }
    m_pid = -1;
    reapFinished();
}

bool LibdskDisk::fetchTrack(const TrackKey& key, std::vector<Sector>& sectors) {
    if (m_pid <= 0) {
        // A child that died on an earlier track is started again: the track that killed it
        // stays unreadable, the others may still be read.
        if (!startWorker().empty()) return false;
    }
    const auto [cyl, head, heads, spt, size] = key;
    const std::uint8_t count = static_cast<std::uint8_t>(std::min<std::uint16_t>(spt, 255));
    const std::uint8_t req[8] = {cyl, head, 1, count, static_cast<std::uint8_t>(size & 0xFF),
                                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(std::min<std::uint16_t>(heads, 255)),
                                 count};
    if (!writeAll(m_toWorker.get(), req, sizeof req)) {
        stopWorker();
        return false;
    }
    const std::size_t record = 3u + size;
    std::vector<std::uint8_t> answer(record * count);
    if (!readAll(m_fromWorker.get(), answer.data(), answer.size(), kTrackTimeoutMs)) {
        stopWorker();
        return false;
    }
    sectors.assign(count, Sector{});
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = answer.data() + i * record;
        const std::size_t delivered = std::min<std::size_t>(readLe16(r + 1), size);
        sectors[i].status = r[0];
        sectors[i].bytes.assign(r + 3, r + 3 + delivered);
    }
    return true;
}

std::uint8_t LibdskDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                              const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector) || geometry.bytesPerSector == 0 ||
        geometry.bytesPerSector > kSectorMax)
        return kStatusSectorNotFound;
    const TrackKey key{track, head, geometry.heads, geometry.sectorsPerTrack, geometry.bytesPerSector};
    auto it = m_tracks.find(key);
    if (it == m_tracks.end()) {
        std::vector<Sector> sectors;
        if (!fetchTrack(key, sectors)) {
            // The child died or stalled on this track: every sector of it is unreadable.
            sectors.assign(std::min<std::uint16_t>(geometry.sectorsPerTrack, 255), Sector{kStatusCrcError, {}});
        }
        it = m_tracks.emplace(key, std::move(sectors)).first;
    }
    if (sector > it->second.size()) return kStatusSectorNotFound;
    const Sector& s = it->second[sector - 1u];
    const std::size_t n = std::min(s.bytes.size(), out.size());
    std::copy_n(s.bytes.begin(), n, out.begin());
    if (s.status == kStatusOk && s.bytes.size() < out.size()) return kStatusSectorNotFound;
    return s.status;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> LibdskDisk::knownUnreadable(std::uint8_t drive, std::uint64_t size) {
    (void)drive;
    if (!m_known) {
        m_known.emplace();
        if (!m_info.geometry || m_info.geometry->bytesPerSector == 0 || m_info.geometry->bytesPerSector > kSectorMax)
            return {};
        if (m_pid <= 0 && !startWorker().empty()) return {};
        const std::uint16_t bps = m_info.geometry->bytesPerSector;
        const std::uint8_t req[8] = {0, 0, 1, 0, static_cast<std::uint8_t>(bps & 0xFF), static_cast<std::uint8_t>(bps >> 8), 0, 0};
        std::uint8_t n[2];
        // A whole container read in the child's memory: far below a second, but longer than a track.
        if (!writeAll(m_toWorker.get(), req, sizeof req) || !readAll(m_fromWorker.get(), n, 2, kOpenTimeoutMs)) {
            stopWorker();
            return {};
        }
        std::vector<std::uint8_t> list(2u * readLe16(n));
        if (!list.empty() && !readAll(m_fromWorker.get(), list.data(), list.size(), kOpenTimeoutMs)) {
            stopWorker();
            return {};
        }
        for (std::size_t i = 0; i < list.size(); i += 2) {
            const std::uint64_t begin = std::uint64_t{readLe16(&list[i])} * bps;
            if (!m_known->empty() && m_known->back().second == begin)
                m_known->back().second = begin + bps;
            else
                m_known->emplace_back(begin, begin + bps);
        }
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& [begin, end] : *m_known)
        if (begin < size) out.emplace_back(begin, std::min(end, size));
    return out;
}

std::optional<std::uint64_t> LibdskDisk::mediumSize(std::uint8_t drive) {
    (void)drive;
    if (!m_info.geometry) return std::nullopt;
    const ContainerGeometry& g = *m_info.geometry;
    const std::uint64_t bytes = std::uint64_t{g.cylinders} * g.heads * g.sectorsPerTrack * g.bytesPerSector;
    return bytes ? std::optional<std::uint64_t>(bytes) : std::nullopt;
}

bool LibdskDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    return m_identity && other && other->sameAs(*m_identity);
}

}  // namespace disk
