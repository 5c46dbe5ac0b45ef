/*
 * Unpacks the single file of a zip held in memory and presents the result as a disk. Callbacks
 * over a byte span let minizip walk the archive, and a small owner closes its handle on every way
 * out. The unpacking function first goes through the whole directory, then checks the chosen
 * entry, and only then returns to it and inflates it. The disk class forwards reads to the backend
 * made for the member, adding the zip's own identity and description.
 */
#include "disk/ZipDisk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <unzip.h>

#include "base/Translate.h"

namespace disk {

namespace {

// minizip reads the archive through these, from the bytes we already hold: the zip is never
// opened by minizip and its member never touches the disk.
struct MemoryStream {
    // Not owned: the caller's bytes must stay alive and in place for as long as the Unzip that
    // reads them.
    std::span<const std::uint8_t> bytes;
    std::uint64_t pos = 0;
};

// The path is ignored, and the stream handed back is the opaque pointer itself, so every open
// shares one position and rewinds it.
voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    auto* s = static_cast<MemoryStream*>(opaque);
    s->pos = 0;
    return s;
}
// A read near the end is cut short: with 100 bytes held and pos at 90, asking for 32 gives 10, and
// the next call gives 0.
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
// The offset is unsigned, so a sum that wraps shows up as smaller than base and is refused.
// Landing exactly on the end is allowed: with 100 bytes, 100 is accepted and 101 returns -1. A
// refused seek leaves pos unchanged.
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

// Copying is forbidden because minizip holds the address of m_stream, and two owners would close
// the same handle twice.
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

// Returns an empty string on success, otherwise the translated refusal. The member is left alone
// until the entry has been opened; a later failure can leave it partly filled, so use it only when
// the result is empty.
std::string unzipSingleImage(std::span<const std::uint8_t> zip, const std::string& label, std::size_t maxBytes,
                             ZipMember& member) {
    // %1 is the archive, %2 the file inside it.
    const auto bad = [&label](const char* pattern, const std::string& inside = {}) {
        return base::format(pattern, {label, inside});
    };
    Unzip z(zip);
    if (z.get() == nullptr) return bad(base::tr("L'archive %1 est illisible ou endommagée."));
    // The central directory lists every member; it is read before anything is unpacked.
    int found = 0;
    unz_file_info64 chosen{};
    std::string chosenName;
    unz64_file_pos chosenPos{};
    for (int r = unzGoToFirstFile(z.get()); r == UNZ_OK; r = unzGoToNextFile(z.get())) {
        unz_file_info64 info{};
        // One byte more than minizip may fill, so the last stays zero and a longer name is cut at
        // 1023 bytes yet still terminated.
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(z.get(), &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            return bad(base::tr("L'archive %1 est endommagée (répertoire central illisible)."));
        const std::string n = containerText({reinterpret_cast<const std::uint8_t*>(name), ::strnlen(name, sizeof name)});
        if (!n.empty() && n.back() == '/') continue;   // a folder
        if (++found > 1) return bad(base::tr("L'archive %1 contient plusieurs fichiers : une seule image de disquette est attendue."));
        chosen = info;
        chosenName = n;
        // The loop moves past this entry looking for a second file, so its position is kept for
        // the return below.
        if (unzGetFilePos64(z.get(), &chosenPos) != UNZ_OK) return bad(base::tr("L'archive %1 est endommagée."));
    }
    if (found == 0) return bad(base::tr("L'archive %1 ne contient aucun fichier."));
    if ((chosen.flag & 1u) != 0) return bad(base::tr("L'archive %1 est chiffrée : Dravine ne lit pas les archives protégées par un mot de passe."));
    // Tested before the reserve below, which therefore never asks for more than maxBytes.
    if (chosen.uncompressed_size > maxBytes)
        return bad(base::tr("L'archive %1 contient un fichier trop grand pour une image de disquette (%2)."), chosenName);
    if (unzGoToFilePos64(z.get(), &chosenPos) != UNZ_OK || unzOpenCurrentFile(z.get()) != UNZ_OK)
        return bad(base::tr("L'archive %1 est endommagée : %2 ne peut pas être décompressé."), chosenName);

    member.name = chosenName;
    member.bytes.clear();
    member.bytes.reserve(static_cast<std::size_t>(chosen.uncompressed_size));
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
        const int got = unzReadCurrentFile(z.get(), buf.data(), static_cast<unsigned>(buf.size()));
        if (got < 0) {
            unzCloseCurrentFile(z.get());
            return bad(base::tr("L'archive %1 est endommagée : %2 ne se décompresse pas jusqu'au bout."), chosenName);
        }
        // Zero marks the end of the member. The loop has to get here, since minizip compares the
        // CRC at closing only once everything has been read.
        if (got == 0) break;
        // The sizes in a zip's headers are claims: the bytes unpacked are counted too.
        if (member.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            unzCloseCurrentFile(z.get());
            return bad(base::tr("L'archive %1 contient un fichier trop grand pour une image de disquette (%2)."), chosenName);
        }
        member.bytes.insert(member.bytes.end(), buf.begin(), buf.begin() + got);
    }
    // unzCloseCurrentFile checks the CRC of what was unpacked.
    if (unzCloseCurrentFile(z.get()) != UNZ_OK)
        return bad(base::tr("L'archive %1 est endommagée : %2 ne correspond pas à sa somme de contrôle."), chosenName);
    if (member.bytes.empty()) return bad(base::tr("L'archive %1 contient un fichier vide (%2)."), chosenName);
    return {};
}

ZipDisk::ZipDisk(std::unique_ptr<DiskService> inner, const ContainerSource* innerContainer, std::string member,
                 ContainerKind memberKind, std::optional<FileIdentity> source)
    : ForwardingDisk(std::move(inner)), m_innerContainer(innerContainer), m_member(std::move(member)),
      m_memberKind(memberKind), m_source(source) {}

// Compares file identities rather than path text, so another path to the same zip also matches.
// Without a known source identity, only the inner backend's answer counts.
bool ZipDisk::isSource(const std::string& path) const {
    if (ForwardingDisk::isSource(path)) return true;
    const auto other = FileIdentity::ofPath(path);
    return m_source && other && other->sameAs(*m_source);
}

ContainerInfo ZipDisk::containerInfo() const {
    ContainerInfo info;
    // Taken first so that the fields not overwritten below keep what the inner container reported.
    if (m_innerContainer) info = m_innerContainer->containerInfo();
    info.kind = ContainerKind::Zip;
    info.member = m_member;
    info.memberKind = m_memberKind;
    return info;
}

}  // namespace disk
