/*
 * Presents an Expert Witness file set as a source of sectors, by way of libewf. open() does all
 * the set-up: it finds the segments, opens the handle and records the media size, the
 * acquisition's bad ranges and the descriptive text. read() turns a position into a media offset,
 * refuses what is already known to be bad, then asks libewf and goes through its checksum errors
 * before it delivers anything. Failures met there go into m_knownBad, which later reads consult,
 * while knownUnreadable() reports only the ranges recorded at opening.
 */
#include "disk/EwfDisk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <libewf.h>

#include "base/Translate.h"

namespace disk {

namespace {

libewf_handle_t* handleOf(void* h) { return static_cast<libewf_handle_t*>(h); }

// libewf's error as one line of text, and the error freed.
std::string takeError(libewf_error_t*& error) {
    // A null error gives empty text. The caller's variable is null again on return, since the same
    // one is passed to the next libewf call.
    std::string text;
    if (error != nullptr) {
        char buf[512] = {};
        if (libewf_error_sprint(error, buf, sizeof buf) > 0) text = buf;
        libewf_error_free(&error);
        error = nullptr;
    }
    const std::size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    return containerText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A field that is absent and one that cannot be read both come back empty, so callers simply leave
// it out.
std::string headerValue(libewf_handle_t* h, const char* id) {
    libewf_error_t* error = nullptr;
    std::uint8_t buf[1024] = {};
    const int got = libewf_handle_get_utf8_header_value(h, reinterpret_cast<const std::uint8_t*>(id), std::strlen(id),
                                                        buf, sizeof buf, &error);
    if (error) libewf_error_free(&error);
    if (got != 1) return {};
    return containerText({buf, ::strnlen(reinterpret_cast<const char*>(buf), sizeof buf)});
}

}  // namespace

// Also runs when open() gives up after storing the handle. Errors from closing are dropped, as
// nobody is left to receive them.
EwfDisk::~EwfDisk() {
    if (m_handle != nullptr) {
        libewf_handle_t* h = handleOf(m_handle);
        libewf_error_t* error = nullptr;
        libewf_handle_close(h, &error);
        if (error) libewf_error_free(&error);
        libewf_handle_free(&h, &error);
        if (error) libewf_error_free(&error);
    }
}

OpenResult<EwfDisk> EwfDisk::open(const std::string& path) {
    const auto refused = [&path](const std::string& why) {
        return base::format(base::tr("Le fichier %1 n'a pas pu être lu comme une image Expert Witness (.E01) : %2"), {path, why});
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {nullptr, openErrorText(path, errno)};
    if (!S_ISREG(st.st_mode)) return {nullptr, base::format(base::tr("%1 n'est pas un fichier ordinaire."), {path})};

    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1 || count <= 0)
        return {nullptr, refused(takeError(error))};

    // Identities are taken while the names still exist, so that isSource() recognises the later
    // segments as well as the path given.
    std::unique_ptr<EwfDisk> disk(new EwfDisk());
    for (int i = 0; i < count; ++i)
        if (const auto id = FileIdentity::ofPath(names[i])) disk->m_segments.push_back(*id);

    libewf_handle_t* h = nullptr;
    // On failure m_handle is still null and the destructor does nothing; the names have to be
    // freed here.
    if (libewf_handle_initialize(&h, &error) != 1) {
        libewf_glob_free(names, count, nullptr);
        return {nullptr, refused(takeError(error))};
    }
    // Stored before the opening, so that every return below releases the handle through the
    // destructor.
    disk->m_handle = h;
    // LIBEWF_OPEN_READ opens every segment read-only.
    const int opened = libewf_handle_open(h, names, count, LIBEWF_OPEN_READ, &error);
    // Freed before the result is tested, which covers success and failure alike; the error is
    // separate and still readable.
    libewf_glob_free(names, count, nullptr);
    if (opened != 1) return {nullptr, refused(takeError(error))};

    size64_t size = 0;
    if (libewf_handle_get_media_size(h, &size, &error) != 1) return {nullptr, refused(takeError(error))};
    disk->m_mediaSize = size;
    std::uint32_t bytesPerSector = 512;
    // An unknown or zero sector size falls back to 512, because the error ranges below are
    // multiplied by it.
    if (libewf_handle_get_bytes_per_sector(h, &bytesPerSector, &error) != 1 || bytesPerSector == 0) {
        takeError(error);
        bytesPerSector = 512;
    }

    // Sectors the acquisition could not read: the tool stored filler for them.
    std::uint32_t nbErrors = 0;
    if (libewf_handle_get_number_of_acquiry_errors(h, &nbErrors, &error) != 1) {
        takeError(error);
        nbErrors = 0;
    }
    for (std::uint32_t i = 0; i < nbErrors; ++i) {
        std::uint64_t first = 0, n = 0;
        if (libewf_handle_get_acquiry_error(h, i, &first, &n, &error) != 1) {
            takeError(error);
            continue;
        }
        // Sector numbers become a half-open byte range: first 100, n 2 at 512 bytes gives 51200 to
        // 52224.
        disk->m_errors.push_back({first * bytesPerSector, (first + n) * bytesPerSector});
    }

    ContainerInfo& info = disk->m_info;
    info.kind = ContainerKind::Ewf;
    // The tool's own words, and our labels for its fields: French in the JSON's copy.
    const auto join = [](base::Said& to, const base::Said& more, const char* between) {
        // An empty part adds no separator, and neither does the first part; both language copies
        // grow in step.
        if (more.empty()) return;
        to = base::Said{to.french + (to.empty() ? "" : between) + more.french, to.shown + (to.empty() ? "" : between) + more.shown};
    };
    base::Said comment{headerValue(h, "description")};
    join(comment, base::Said{headerValue(h, "notes")}, "\n");
    for (const auto& [id, label] : {std::pair{"case_number", base::trNoop("dossier")},
                                    std::pair{"evidence_number", base::trNoop("pièce")},
                                    std::pair{"examiner_name", base::trNoop("examinateur")}}) {
        const std::string v = headerValue(h, id);
        if (!v.empty()) join(comment, base::say(base::trNoop("%1 : %2"), {base::say(label, {}), v}), "\n");
    }
    info.comment = std::move(comment);
    base::Said creator{headerValue(h, "acquiry_software")};
    const std::string version = headerValue(h, "acquiry_software_version");
    // A version without a software name gets a phrase of its own; otherwise it follows the name
    // after a space. The date comes last, after a comma if anything precedes it.
    if (!version.empty()) {
        if (creator.empty())
            creator = base::say(base::trNoop("logiciel d'acquisition %1"), {version});
        else
            join(creator, base::Said{version}, " ");
    }
    join(creator, base::Said{headerValue(h, "acquiry_date")}, ", ");
    info.creator = std::move(creator);
    return {std::move(disk), {}};
}

bool EwfDisk::inError(std::uint64_t begin, std::uint64_t end) const {
    // Two half-open ranges overlap when each begins before the other ends: a sector at 512 to 1024
    // does not touch an error starting at 1024.
    return std::any_of(m_errors.begin(), m_errors.end(), [&](const Range& r) { return begin < r.end && r.begin < end; });
}

std::uint8_t EwfDisk::read(std::uint8_t drive, std::uint8_t head, std::uint8_t track, std::uint8_t sector,
                           const Geometry& geometry, std::span<std::uint8_t> out) {
    (void)drive;
    if (!validPosition(geometry, head, sector)) return kStatusSectorNotFound;
    const std::uint64_t offset = geometry.offset(head, track, sector);
    if (offset >= m_mediaSize) return kStatusSectorNotFound;
    const std::uint64_t end = offset + out.size();
    // Answered without calling libewf. m_knownBad matches only the exact offset at which a failed
    // read began.
    if (inError(offset, end) || m_knownBad.count(offset) != 0) return kStatusCrcError;

    libewf_handle_t* h = handleOf(m_handle);
    libewf_error_t* error = nullptr;
    std::uint32_t before = 0;
    if (libewf_handle_get_number_of_checksum_errors(h, &before, &error) != 1) takeError(error);

    // Read into a buffer of our own: a chunk that fails its checksum delivers nothing.
    std::vector<std::uint8_t> buf(out.size());
    // Clipped at the media's end: with 1300 bytes of media, a 512-byte read at 1024 asks for 276.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_mediaSize - offset));
    const ssize_t got = libewf_handle_read_random(h, buf.data(), want, static_cast<off64_t>(offset), &error);
    if (got < 0) {
        takeError(error);
        m_knownBad.insert(offset);
        return kStatusCrcError;
    }
    std::uint32_t after = before;
    if (libewf_handle_get_number_of_checksum_errors(h, &after, &error) != 1) takeError(error);
    // Walks the list from 0, not from before, so an error recorded while reading a neighbouring
    // sector also condemns this one.
    for (std::uint32_t i = 0; i < after; ++i) {
        std::uint64_t first = 0, n = 0;
        if (libewf_handle_get_checksum_error(h, i, &first, &n, &error) != 1) {
            takeError(error);
            continue;
        }
        // Checksum errors are counted in the media's sectors.
        std::uint32_t bps = 512;
        if (libewf_handle_get_bytes_per_sector(h, &bps, &error) != 1 || bps == 0) {
            takeError(error);
            bps = 512;
        }
        // With first 64, n 64 and 512-byte sectors, the damage covers 32768 to 65536; a read at
        // 65536 passes.
        if (offset < (first + n) * bps && first * bps < end) {
            m_knownBad.insert(offset);
            return kStatusCrcError;
        }
    }
    // A short read delivers the bytes it got but reports kStatusSectorNotFound, so the caller does
    // not take the sector as complete.
    std::copy_n(buf.begin(), static_cast<std::size_t>(got), out.begin());
    return static_cast<std::size_t>(got) < out.size() ? kStatusSectorNotFound : kStatusOk;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> EwfDisk::knownUnreadable(std::uint8_t drive, std::uint64_t size) {
    (void)drive;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    // Ranges starting at or past size are dropped and the rest cut to it: 512 to 1536 with size
    // 1000 becomes 512 to 1000.
    for (const Range& r : m_errors)
        if (r.begin < size) out.emplace_back(r.begin, std::min(r.end, size));
    std::sort(out.begin(), out.end());
    return out;
}

bool EwfDisk::isSource(const std::string& path) const {
    // Compares file identities, not path text; a path whose identity cannot be obtained is no
    // source.
    const auto other = FileIdentity::ofPath(path);
    if (!other) return false;
    return std::any_of(m_segments.begin(), m_segments.end(), [&](const FileIdentity& id) { return id.sameAs(*other); });
}

}  // namespace disk
