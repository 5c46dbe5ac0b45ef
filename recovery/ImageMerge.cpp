/*
 * Builds one image and one mapfile from several reads of a disk, block by block. mergeImages()
 * first checks the paths and opens each input with its map, which fixes the merged size. It then
 * goes through the blocks: the first input that holds a block supplies its bytes, and later ones
 * that hold it are compared with these. Both outputs stay uncommitted until everything has been
 * written, so an error found before then replaces nothing.
 */
#include "recovery/ImageMerge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "disk/ImageDisk.h"
#include "recovery/Imaging.h"
#include "disk/Mapfile.h"
#include "base/OutputFile.h"
#include "base/Translate.h"

namespace recovery {

using disk::FileHandle;
using disk::FileIdentity;
using disk::Geometry;
using disk::MapArea;
using disk::Mapfile;
using disk::DiskService;
using namespace disk;   // the BIOS statuses

namespace {

// One input kept open during the merge: the descriptor its bytes are read from, its map, and the
// size that limits how far the map is believed.
struct Opened {
    FileHandle fd;
    Mapfile map;
    std::uint64_t fileSize = 0;
};

// Compares the text first, then the identity of the files, so that two spellings of one path are
// seen as the same file. A path without an identity can match by its text alone.
bool samePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto ia = FileIdentity::ofPath(a);
    const auto ib = FileIdentity::ofPath(b);
    return ia && ib && ia->sameAs(*ib);
}

}  // namespace

using base::format;
using base::tr;

// Each early return carries its reason in r.error; an empty error means that both outputs were
// committed.
MergeResult mergeImages(const std::vector<MergeInput>& inputs, const std::string& outImage, const std::string& outMap,
                        std::uint32_t blockSize, const std::string& commandLine, bool force) {
    MergeResult r;
    if (inputs.empty()) {
        r.error = tr("Il faut au moins une image à fusionner.");
        return r;
    }
    if (blockSize == 0) blockSize = 512;
    if (samePath(outImage, outMap)) {
        r.error = tr("L'image fusionnée et son fichier de correspondance doivent être deux fichiers différents.");
        return r;
    }
    // Each output is compared with both files of each input, since replacing any of them would
    // destroy a read of the disk.
    for (const MergeInput& in : inputs)
        for (const std::string* out : {&outImage, &outMap})
            for (const std::string* p : {&in.imagePath, &in.mapPath})
                if (samePath(*out, *p)) {
                    r.error = format(tr("La destination %1 est l'une des lectures à fusionner : elle ne peut pas être écrasée."), {*out});
                    return r;
                }
    for (const std::string* out : {&outImage, &outMap}) {
        const base::TargetCheck check = base::checkTarget(*out, nullptr, base::OutputOptions{.force = force});
        // An existing file has its own message because the user can get past it with --force; the
        // other refusals bring their own text.
        if (check.refusal == base::Refusal::Exists) {
            r.error = format(tr("Le fichier %1 existe déjà : utilisez --force pour le remplacer."), {*out});
            return r;
        }
        if (check.refusal != base::Refusal::None) {
            r.error = check.message;
            return r;
        }
    }

    std::vector<Opened> opened;
    for (const MergeInput& in : inputs) {
        // This open serves to refuse a file that cannot be taken as an image; the merge reads
        // through the plain descriptor opened below.
        auto image = ImageDisk::open(in.imagePath);
        if (!image) {
            r.error = image.error;
            return r;
        }
        auto map = Mapfile::load(in.mapPath);
        if (!map) {
            r.error = map.error;
            return r;
        }
        const int fd = ::open(in.imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            r.error = openErrorText(in.imagePath, errno);
            // No FileHandle owns the descriptor yet, so it is closed by hand. The error text is
            // made first, while errno still belongs to the call that failed.
            if (fd >= 0) ::close(fd);
            return r;
        }
        Opened o{FileHandle(fd), std::move(*map.map), static_cast<std::uint64_t>(st.st_size)};
        // Areas past the image's end are no sectors of it: the map is cut at the image's size.
        std::uint64_t extent = 0;
        for (const MapArea& a : o.map.areas()) extent = std::max(extent, a.pos + a.size);
        if (extent > o.fileSize)
            r.notes.push_back(format(tr("note : la carte %1 va jusqu'à l'octet %2, l'image %3 n'en a que %4 : la carte est coupée à sa taille"),
                                     {in.mapPath, std::to_string(extent), in.imagePath, std::to_string(o.fileSize)}));
        // An input counts for the smaller of its map's extent and its file's size, and the largest
        // such value wins: a map up to 1474560 beside an image of 737280 bytes counts for 737280.
        r.size = std::max(r.size, std::min(extent, o.fileSize));
        opened.push_back(std::move(o));
    }

    // Rounded up so that a short last block is counted: 1300 bytes in blocks of 512 make 3 blocks,
    // the last one 276 bytes long.
    r.sectors = (r.size + blockSize - 1) / blockSize;
    Mapfile merged;
    base::OutputFile image = base::OutputFile::create(outImage, nullptr, base::OutputOptions{.force = force});
    if (!image) {
        r.error = format(tr("Impossible de créer l'image %1. %2"), {outImage, image.error()});
        return r;
    }
    // kept holds the bytes that will be written, other those of a later input, read to be compared
    // with them.
    std::vector<std::uint8_t> kept(blockSize), other(blockSize);
    for (std::uint64_t n = 0; n < r.sectors && image; ++n) {
        const std::uint64_t pos = n * blockSize;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, r.size - pos));
        // Index of the input that supplied the block, empty as long as none has it.
        std::optional<std::size_t> from;
        bool untried = true;
        for (std::size_t i = 0; i < opened.size(); ++i) {
            Opened& o = opened[i];
            // The whole block must be finished in the map and lie within the file; a block held in
            // part is not taken.
            const bool good = o.map.finished(pos, length) && pos + length <= o.fileSize;
            // Looks for the area that holds the block's first byte. An input without an area there
            // leaves untried as it is, and a block marked finished but cut off by the file's end
            // makes it false, so that it ends as bad.
            if (!good) {
                // '?' in every read that lacks it: not tried; any other status: bad.
                for (const MapArea& a : o.map.areas())
                    if (a.pos <= pos && pos < a.pos + a.size && a.status != '?') untried = false;
                continue;
            }
            std::vector<std::uint8_t>& into = from ? other : kept;
            std::size_t got = 0;
            // A block the map calls finished but that cannot be read ends the merge, rather than
            // being taken from another input.
            if (readAt(o.fd.get(), pos, std::span(into).first(length), got) != kStatusOk) {
                r.error = format(tr("Lecture impossible de %1 à l'octet %2."), {inputs[i].imagePath, std::to_string(pos)});
                return r;
            }
            if (!from) {
                from = i;
            } else if (!std::equal(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(length), other.begin())) {
                // Each later input is compared with the kept bytes and not with the others, so two
                // inputs that agree against the first give two conflicts.
                r.conflicts.push_back({n, *from, i});
            }
        }
        // The last block may be short: its area ends with the image.
        if (from) {
            (void)merged.mark(pos, length, kGood);
            ++r.good;
        } else {
            (void)merged.mark(pos, length, untried ? kNotTried : kBad);
            // The buffer still holds an earlier block's bytes; without this they would be written
            // where nothing was read.
            std::fill(kept.begin(), kept.end(), std::uint8_t{0});
        }
        if (!image.write(std::span<const std::uint8_t>(kept).first(length))) break;
    }
    // A medium that fills is no disk's damage: nothing is renamed, and no map says the rest is bad.
    if (!image) {
        r.error = format(tr("Erreur d'écriture dans l'image %1 : rien n'a été remplacé. %2"), {outImage, image.error()});
        return r;
    }

    // Status '+' at position 0 marks the map as that of a finished run.
    merged.setCurrent(0, kGood, 1);
    for (const MergeConflict& c : r.conflicts) {
        char line[160];
        // Inputs are numbered from 1 in the note and from 0 in MergeConflict. With 512-byte
        // blocks, sector 19 is written with the offset 0x00002600.
        std::snprintf(line, sizeof line, "conflict: sector %" PRIu64 " (0x%08" PRIX64 "), kept input %zu, differs in input %zu",
                      c.sector, c.sector * blockSize, c.kept + 1, c.other + 1);
        merged.addNote(line);
    }
    const std::string text = merged.text(mapfileHeader(commandLine, disk::localTimeText()));

    // The map is written before the image takes its name: a map that cannot be written leaves
    // both outputs as they were, never a new image beside an older map.
    base::OutputFile map = base::OutputFile::create(outMap, nullptr, base::OutputOptions{.force = force});
    if (!map || !map.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        r.error = format(tr("Impossible d'écrire le fichier de correspondance %1 : rien n'a été remplacé. %2"), {outMap, map.error()});
        return r;
    }
    if (!image.commit()) {
        r.error = format(tr("Erreur d'écriture dans l'image %1 : rien n'a été remplacé. %2"), {outImage, image.error()});
        return r;
    }
    if (!map.commit()) {
        r.error = format(tr("Impossible d'écrire le fichier de correspondance %1. %2"), {outMap, map.error()});
        return r;
    }
    return r;
}

}  // namespace recovery
