#include "disk/MemoryImage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unzip.h>

#include "disk/EwfDisk.h"
#include "disk/Formats.h"
#include "disk/FluxCapture.h"
#include "disk/FluxDisk.h"
#include "disk/ImdDisk.h"
#include "disk/LibdskDisk.h"

namespace disk {

// ---- Raw image in memory -----------------------------------------------------------------------

MemoryImageDisk::MemoryImageDisk(std::vector<std::uint8_t> bytes, std::optional<FileIdentity> source)
    : m_bytes(std::move(bytes)), m_source(source) {}

std::uint8_t MemoryImageDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                                   const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    const std::uint64_t offset = geometry.offset(head, track, sector);
    if (offset >= m_bytes.size()) return kStatusSectorNotFound;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_bytes.size() - offset));
    std::memcpy(out.data(), m_bytes.data() + offset, n);
    return n < out.size() ? kStatusSectorNotFound : kStatusOk;
}

bool MemoryImageDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    return m_source && other && other->sameAs(*m_source);
}

// ---- Zip ---------------------------------------------------------------------------------------

namespace {

// minizip reads the archive through these, from the bytes we already hold: the zip is never
// opened by minizip and its member never touches the disk.
struct MemoryStream {
    std::span<const std::uint8_t> bytes;
    std::uint64_t pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    auto* s = static_cast<MemoryStream*>(opaque);
    s->pos = 0;
    return s;
}
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->pos >= s->bytes.size()) return 0;
    const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, s->bytes.size() - s->pos));
    std::memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return n;
}
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = s->bytes.size(); break;
    default: return -1;
    }
    const std::uint64_t to = base + offset;
    if (to < base || to > s->bytes.size()) return -1;
    s->pos = to;
    return 0;
}
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

class Unzip {
public:
    explicit Unzip(std::span<const std::uint8_t> bytes) : m_stream{bytes, 0} {
        zlib_filefunc64_def f{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &m_stream};
        m_zip = unzOpen2_64("", &f);
    }
    ~Unzip() {
        if (m_zip) unzClose(m_zip);
    }
    Unzip(const Unzip&) = delete;
    Unzip& operator=(const Unzip&) = delete;
    [[nodiscard]] unzFile get() const { return m_zip; }

private:
    MemoryStream m_stream;
    unzFile m_zip = nullptr;
};

}  // namespace

std::string unzipSingleImage(std::span<const std::uint8_t> zip, const std::string& label, std::size_t maxBytes,
                             ZipMember& member) {
    const std::string bad = "L'archive " + label + " ";
    Unzip z(zip);
    if (z.get() == nullptr) return bad + "est illisible ou endommagée.";
    // The central directory lists every member; it is read before anything is unpacked.
    int found = 0;
    unz_file_info64 chosen{};
    std::string chosenName;
    unz64_file_pos chosenPos{};
    for (int r = unzGoToFirstFile(z.get()); r == UNZ_OK; r = unzGoToNextFile(z.get())) {
        unz_file_info64 info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(z.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return bad + "est endommagée (répertoire central illisible).";
        const std::string n = containerText({reinterpret_cast<const std::uint8_t*>(name), ::strnlen(name, sizeof name)});
        if (!n.empty() && n.back() == '/') continue;   // a folder
        if (++found > 1) return bad + "contient plusieurs fichiers : une seule image de disquette est attendue.";
        chosen = info;
        chosenName = n;
        if (unzGetFilePos64(z.get(), &chosenPos) != UNZ_OK) return bad + "est endommagée.";
    }
    if (found == 0) return bad + "ne contient aucun fichier.";
    if ((chosen.flag & 1u) != 0) return bad + "est chiffrée : Dravine ne lit pas les archives protégées par un mot de passe.";
    if (chosen.uncompressed_size > maxBytes)
        return bad + "contient un fichier trop grand pour une image de disquette (" + chosenName + ").";
    if (unzGoToFilePos64(z.get(), &chosenPos) != UNZ_OK || unzOpenCurrentFile(z.get()) != UNZ_OK)
        return bad + "est endommagée : " + chosenName + " ne peut pas être décompressé.";

    member.name = chosenName;
    member.bytes.clear();
    member.bytes.reserve(static_cast<std::size_t>(chosen.uncompressed_size));
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
        const int got = unzReadCurrentFile(z.get(), buf.data(), static_cast<unsigned>(buf.size()));
        if (got < 0) {
            unzCloseCurrentFile(z.get());
            return bad + "est endommagée : " + chosenName + " ne se décompresse pas jusqu'au bout.";
        }
        if (got == 0) break;
        // The sizes in a zip's headers are claims: the bytes unpacked are counted too.
        if (member.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            unzCloseCurrentFile(z.get());
            return bad + "contient un fichier trop grand pour une image de disquette (" + chosenName + ").";
        }
        member.bytes.insert(member.bytes.end(), buf.begin(), buf.begin() + got);
    }
    // unzCloseCurrentFile checks the CRC of what was unpacked.
    if (unzCloseCurrentFile(z.get()) != UNZ_OK)
        return bad + "est endommagée : " + chosenName + " ne correspond pas à sa somme de contrôle.";
    if (member.bytes.empty()) return bad + "contient un fichier vide (" + chosenName + ").";
    return {};
}

ZipDisk::ZipDisk(std::unique_ptr<DiskService> inner, const ContainerSource* innerContainer, std::string member,
                 ContainerKind memberKind, std::optional<FileIdentity> source)
    : m_inner(std::move(inner)), m_innerContainer(innerContainer), m_member(std::move(member)),
      m_memberKind(memberKind), m_source(source) {}

bool ZipDisk::isSource(const std::string& path) const {
    const auto other = FileIdentity::ofPath(path);
    return m_source && other && other->sameAs(*m_source);
}

ContainerInfo ZipDisk::containerInfo() const {
    ContainerInfo info;
    if (m_innerContainer) info = m_innerContainer->containerInfo();
    info.kind = ContainerKind::Zip;
    info.member = m_member;
    info.memberKind = m_memberKind;
    return info;
}

// ---- Filler ------------------------------------------------------------------------------------

bool isFluxFiller(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kFluxFiller.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(kFluxFiller[i % kFluxFiller.size()])) return false;
    return true;
}

FillerDisk::FillerDisk(std::unique_ptr<DiskService> inner, bool fillerUnreadable, ReadAt readAt)
    : m_inner(std::move(inner)), m_fillerUnreadable(fillerUnreadable), m_readAt(std::move(readAt)) {}

void FillerDisk::note(std::uint64_t offset, std::uint32_t sectorBytes, Seen what) const {
    if (sectorBytes == 0 || offset % sectorBytes != 0) return;
    if (m_seenBytes != sectorBytes) {
        m_seen.clear();
        m_seenBytes = sectorBytes;
    }
    const std::uint64_t n = offset / sectorBytes;
    // A read far past any disk the program analyses is not worth a table that long.
    if (n >= std::max<std::uint64_t>(m_seen.size(), kMapRecords)) return;
    if (n >= m_seen.size()) m_seen.resize(static_cast<std::size_t>(n) + 1, Seen::Unknown);
    m_seen[static_cast<std::size_t>(n)] = what;
}

bool FillerDisk::survey(std::uint32_t sectorBytes, std::uint64_t count) const {
    // Whole sectors per piece: every sector size of a floppy divides 64 KiB.
    if (!m_readAt || sectorBytes == 0 || sectorBytes > 65536) return false;
    if (m_seenBytes != sectorBytes) {
        m_seen.clear();
        m_seenBytes = sectorBytes;
    }
    if (m_seen.size() < count) m_seen.resize(static_cast<std::size_t>(count), Seen::Unknown);
    const std::size_t B = sectorBytes;
    const std::size_t perPiece = std::size_t{65536} / B;
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < count;) {
        if (m_seen[i] != Seen::Unknown) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < count && j - i < perPiece && m_seen[j] == Seen::Unknown) ++j;
        piece.resize((j - i) * B);
        const std::size_t got = m_readAt(static_cast<std::uint64_t>(i) * B, piece);
        m_scannedBytes += got;
        const std::size_t whole = std::min(got / B, j - i);
        for (std::size_t s = 0; s < whole; ++s) {
            const std::span<const std::uint8_t> sector(piece.data() + s * B, B);
            const bool filler = sector[0] == static_cast<std::uint8_t>(kFluxFiller[0]) && isFluxFiller(sector);
            m_seen[i + s] = filler ? Seen::Filler : Seen::Data;
        }
        if (whole < j - i) {
            // The image ends (or stops reading) here: nothing past it is filler.
            for (std::size_t s = i + whole; s < count; ++s)
                if (m_seen[s] == Seen::Unknown) m_seen[s] = Seen::Data;
            break;
        }
        i = j;
    }
    return true;
}

std::size_t FillerDisk::countFiller(std::uint32_t bytesPerSector, std::uint64_t count) const {
    if (!survey(bytesPerSector, count)) return m_found.size();
    return static_cast<std::size_t>(
        std::count(m_seen.begin(), m_seen.begin() + static_cast<std::ptrdiff_t>(count), Seen::Filler));
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FillerDisk::knownUnreadable(std::uint8_t drive,
                                                                                 std::uint64_t size) {
    auto out = m_inner->knownUnreadable(drive, size);
    const std::uint64_t B = m_sectorBytes;
    if (!m_fillerUnreadable || B == 0 || !survey(m_sectorBytes, (size + B - 1) / B)) return out;
    for (std::uint64_t n = 0; n < (size + B - 1) / B; ++n) {
        if (m_seen[static_cast<std::size_t>(n)] != Seen::Filler) continue;
        const std::uint64_t begin = n * B, end = std::min(begin + B, size);
        if (!out.empty() && out.back().second == begin)
            out.back().second = end;
        else
            out.emplace_back(begin, end);
    }
    std::sort(out.begin(), out.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : out) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::uint8_t FillerDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                              const Geometry& geometry, std::span<std::uint8_t> out) {
    m_sectorBytes = geometry.bytesPerSector;
    // The read goes through the buffer, so that a refused filler sector leaves out untouched.
    // The buffer starts as out: a failed read changes only the bytes the source delivered (a cut
    // sector's bytes up to the image's end), as a read into out would. One read only: on a
    // failing medium each read costs a revolution and wear.
    m_buffer.assign(out.begin(), out.end());
    const std::uint8_t status = m_inner->read(drive, head, track, sector, geometry, m_buffer);
    const bool filler = status == kStatusOk && isFluxFiller(m_buffer);
    // A sector that does not read whole is no filler: the scans need not read it again.
    if (out.size() == geometry.bytesPerSector)
        note(geometry.offset(head, track, sector), geometry.bytesPerSector, filler ? Seen::Filler : Seen::Data);
    if (filler) {
        m_found.insert(geometry.offset(head, track, sector));
        if (m_fillerUnreadable) return kStatusCrcError;
    }
    std::copy(m_buffer.begin(), m_buffer.end(), out.begin());
    return status;
}

std::uint8_t FillerDisk::readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& geometry,
                                   std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) {
    m_sectorBytes = geometry.bytesPerSector;
    std::uint8_t status = m_inner->readTrack(drive, head, track, geometry, out, statuses);
    if (statuses.size() < geometry.sectorsPerTrack || out.size() < trackBytes(geometry)) return status;
    for (std::size_t i = 0; i < geometry.sectorsPerTrack; ++i) {
        const auto sector = static_cast<std::uint8_t>(i + 1);
        const std::uint64_t offset = geometry.offset(head, track, sector);
        if (statuses[i] == kStatusUnknown) continue;
        const auto bytes = out.subspan(i * geometry.bytesPerSector, geometry.bytesPerSector);
        const bool filler = statuses[i] == kStatusOk && isFluxFiller(bytes);
        note(offset, geometry.bytesPerSector, filler ? Seen::Filler : Seen::Data);
        if (!filler) continue;
        m_found.insert(offset);
        if (!m_fillerUnreadable) continue;
        statuses[i] = kStatusUnknown;
        if (status == kStatusOk) status = kStatusCrcError;
    }
    return status;
}

// ---- Choosing the backend ----------------------------------------------------------------------

namespace {

OpenedSource refusedSource(std::string why) {
    OpenedSource s;
    s.error = std::move(why);
    return s;
}

OpenedSource fluxSource(std::unique_ptr<FluxCapture> capture, std::optional<FileIdentity> source) {
    std::vector<std::unique_ptr<FluxCapture>> captures;
    captures.push_back(std::move(capture));
    auto d = std::make_unique<FluxDisk>(std::move(captures), source);
    OpenedSource s;
    s.container = d.get();
    s.flux = d.get();
    s.disk = std::move(d);
    return s;
}

std::string unsupportedText(const std::string& label, std::string_view name) {
    return "Le fichier " + label + " est une image au format " + std::string(name) +
           " : Dravine ne sait pas lire ce format.";
}

}  // namespace

OpenedSource openImageBytes(std::vector<std::uint8_t> bytes, const std::string& label,
                            std::optional<FileIdentity> source, const SourceOptions& options, const std::string& name,
                            bool insideZip) {
    const ContainerType type =
        detectContainer(std::span(bytes).first(std::min(bytes.size(), kContainerProbeBytes)), name);
    OpenedSource s;
    switch (type.kind) {
    case ContainerKind::Raw: {
        s.rawSize = bytes.size();
        auto image = std::make_unique<MemoryImageDisk>(std::move(bytes), source);
        const MemoryImageDisk* held = image.get();
        auto filler = std::make_unique<FillerDisk>(
            std::move(image), options.fillerUnreadable, [held](std::uint64_t offset, std::span<std::uint8_t> out) {
                const auto& b = held->bytes();
                if (offset >= b.size()) return std::size_t{0};
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), b.size() - offset));
                std::memcpy(out.data(), b.data() + offset, n);
                return n;
            });
        s.filler = filler.get();
        s.disk = std::move(filler);
        return s;
    }
    case ContainerKind::Unsupported:
        return refusedSource(unsupportedText(label, type.unsupportedName));
    case ContainerKind::Ewf:
        return refusedSource("Le fichier " + label +
                             " est une image Expert Witness (.E01) : elle se lit telle quelle, pas dans une archive.");
    case ContainerKind::Zip: {
        if (insideZip) return refusedSource("L'archive " + label + " contient une autre archive : Dravine ne la lit pas.");
        ZipMember member;
        if (std::string why = unzipSingleImage(bytes, label, LibdskDisk::kMaxBytes, member); !why.empty())
            return refusedSource(why);
        bytes = {};
        const ContainerKind memberKind =
            detectContainer(std::span(member.bytes).first(std::min(member.bytes.size(), kContainerProbeBytes)),
                            member.name)
                .kind;
        OpenedSource inner =
            openImageBytes(std::move(member.bytes), label + " (" + member.name + ")", source, options, member.name, true);
        if (!inner.disk) return inner;
        s.filler = inner.filler;
        s.rawSize = inner.rawSize;
        auto zip = std::make_unique<ZipDisk>(std::move(inner.disk), inner.container, member.name, memberKind, source);
        s.container = zip.get();
        s.disk = std::move(zip);
        return s;
    }
    case ContainerKind::Scp:
    case ContainerKind::Hfe:
    case ContainerKind::KryoFlux: {
        std::string why;
        std::unique_ptr<FluxCapture> capture;
        if (type.kind == ContainerKind::Scp)
            capture = openScp(memoryBytes(std::move(bytes)), label, why);
        else if (type.kind == ContainerKind::Hfe)
            capture = openHfe(memoryBytes(std::move(bytes)), label, why);
        else
            capture = kryoFluxFromStreams({{{0u, 0u}, std::move(bytes)}});
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), source);
    }
    case ContainerKind::ImageDisk: {
        auto opened = ImdDisk::fromBytes(std::move(bytes), label, source);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    default: {
        auto opened = LibdskDisk::fromBytes(std::move(bytes), type.kind, label);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    }
}

OpenedSource openImageFile(const std::string& path, const SourceOptions& options) {
    // A KryoFlux set is a folder of streams, one a track.
    if (isKryoFluxFolder(path)) {
        std::string why;
        auto capture = openKryoFlux(path, why);
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), std::nullopt);
    }
    // Look at the first bytes through the plain image backend: it refuses directories, FIFOs and
    // empty files in its own words, and a raw image is then read from the file, not from memory.
    auto image = ImageDisk::open(path);
    if (!image) return refusedSource(image.error);
    std::array<std::uint8_t, kContainerProbeBytes> head{};
    std::size_t got = 0;
    {
        FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.isOpen()) return refusedSource(openErrorText(path, errno));
        (void)readAt(fd.get(), 0, head, got);
    }
    const ContainerType type = detectContainer(std::span(head).first(got), path);
    OpenedSource s;
    switch (type.kind) {
    case ContainerKind::Raw: {
        struct stat st {};
        s.rawSize = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        auto filler = std::make_unique<FillerDisk>(
            std::move(image.disk), options.fillerUnreadable,
            [path, fd = std::make_shared<FileHandle>(), stop = options.stop](std::uint64_t offset, std::span<std::uint8_t> out) {
                if (stop && stop()) return std::size_t{0};
                if (!fd->isOpen()) *fd = FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
                std::size_t delivered = 0;
                if (fd->isOpen()) (void)readAt(fd->get(), offset, out, delivered);
                return delivered;
            });
        s.filler = filler.get();
        s.disk = std::move(filler);
        return s;
    }
    case ContainerKind::Unsupported:
        return refusedSource(unsupportedText(path, type.unsupportedName));
    case ContainerKind::Scp:
    case ContainerKind::Hfe:
    case ContainerKind::KryoFlux: {
        // Read a track at a time from the file: a capture is tens of megabytes.
        std::string why;
        std::unique_ptr<FluxCapture> capture;
        if (type.kind == ContainerKind::KryoFlux) {
            capture = openKryoFlux(path, why);
        } else if (auto bytes = fileBytes(path, why)) {
            capture = type.kind == ContainerKind::Scp ? openScp(std::move(bytes), path, why)
                                                      : openHfe(std::move(bytes), path, why);
        }
        if (!capture) return refusedSource(why);
        return fluxSource(std::move(capture), FileIdentity::ofPath(path));
    }
    case ContainerKind::Ewf: {
        auto opened = EwfDisk::open(path);
        if (!opened) return refusedSource(opened.error);
        s.container = opened.disk.get();
        s.disk = std::move(opened.disk);
        return s;
    }
    default: {
        std::vector<std::uint8_t> bytes;
        FileIdentity identity;
        if (std::string why = readSourceFile(path, LibdskDisk::kMaxBytes, bytes, &identity); !why.empty())
            return refusedSource(why);
        return openImageBytes(std::move(bytes), path, identity, options, path);
    }
    }
}

}  // namespace disk
