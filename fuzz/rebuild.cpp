// The rebuild of files from their chains: after the whole analysis of an image, a few tree
// entries chosen by the input have their chain walked and written out, cut to their size or not,
// stopping or going on at an unreadable sector; then the "Récupérer" button runs on a list mixing
// those sectors with sectors the input names. Every byte written is checked against the image.
//
// Input layout, before the image part of fuzzsupport::prepareImage:
//   byte      bit 0: FAT 2's tree and map; bit 1: keep unreadable sectors; bit 2: cut to the
//             entry's size; bit 3: run the button; bits 4-5: how many entries, less one
//   2 bytes per entry: its index among the tree's nodes
//   2 bytes x 3: sectors added to the button's list (high bit: FAT 2's list)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Copies.h"
#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "disk/SectorReader.h"
#include "fuzz/FuzzSupport.h"
#include "recovery/Rebuild.h"

namespace {

using namespace fuzzsupport;

// The rebuilt file, in the target's scratch folder: the writer renames a temporary file over
// it, so it must be a real file in a real folder.
struct OutputPath {
    std::string path = scratchFolder() + "/rebuilt.bin";
    std::vector<std::uint8_t> contents() const {
        std::vector<std::uint8_t> out;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return out;
        std::uint8_t buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        ::close(fd);
        return out;
    }
};

OutputPath& output() {
    static OutputPath file;
    return file;
}

// What the file must hold for these sectors: each one as a read delivers it (zeros where it
// delivers nothing), up to the first unreadable one when stopping, cut to limit bytes.
std::vector<std::uint8_t> expected(const MemoryDisk& disk, const interaction::tFenetrePrincipale& f,
                                   const std::vector<std::uint16_t>& sectors, bool keep, std::uint64_t limit,
                                   bool& stopped) {
    const std::size_t bps = f.F()[disk::id_NbOctetsSecteur];
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> sector(bps);
    stopped = false;
    for (const std::uint16_t n : sectors) {
        if (out.size() >= limit) break;
        std::fill(sector.begin(), sector.end(), 0);
        if (disk.deliver(static_cast<std::uint64_t>(n) * bps, sector) != disk::kStatusOk && !keep) {
            stopped = true;
            break;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bps, limit - out.size()));
        out.insert(out.end(), sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return out;
}

// The chain of an entry walked again from the FAT's own bytes, written plainly from the FAT's
// definition and sharing nothing with the usage map or its walker: a wrong link in either shows
// as a difference. FAT sectors are read as the analysis reads them (the copy's sectors in order;
// one that does not read leaves zeros and makes the entries that start in it, or on the byte
// after it, unknown: the chain ends there), entries past the loaded bytes read as zero.
std::vector<std::uint16_t> referenceChain(const MemoryDisk& disk, const interaction::tFenetrePrincipale& f, int fat,
                                          std::uint16_t firstCluster) {
    const auto& row = f.F();
    const std::uint32_t B = row[disk::id_NbOctetsSecteur];
    const std::uint32_t C = row[disk::id_NbSecteursCluster];
    const std::uint32_t R = row[disk::id_NbSecteursReserves];
    const std::uint32_t S = row[disk::id_NbSecteursFAT];
    const std::uint32_t T = f.NbSecteurs;
    const std::uint32_t Z = f.ZoneFichiers;
    std::vector<std::uint16_t> chain;
    if (firstCluster < 2 || C == 0 || B == 0) return chain;

    std::vector<std::uint8_t> bytes(disk::kFatImageBytes, 0);
    std::vector<std::uint32_t> unreadable;   // byte offset of each unreadable FAT sector
    std::vector<std::uint8_t> sector(B);
    const std::uint32_t first = fat == 1 ? R : R + S;
    for (std::uint32_t n = 0; n < std::max<std::uint32_t>(S, 1) && n * B < bytes.size(); ++n) {
        const auto logical = static_cast<std::uint16_t>(first + n);   // as the reader's 16-bit number
        if (disk.deliver(static_cast<std::uint64_t>(logical) * B, sector) == disk::kStatusOk)
            std::copy_n(sector.begin(), std::min<std::size_t>(B, bytes.size() - n * B), bytes.begin() + n * B);
        else
            unreadable.push_back(n * B);
    }
    auto byteAt = [&](std::uint32_t at) -> std::uint32_t { return at < bytes.size() ? bytes[at] : 0u; };

    const bool fat16 = T / C > 4096;
    const std::uint32_t limit = std::min<std::uint32_t>(T, disk::kMapRecords);
    std::vector<bool> seen(limit, false);
    std::uint32_t k = firstCluster;
    for (;;) {
        const std::uint64_t start = static_cast<std::uint64_t>(k - 2) * C + Z;
        for (std::uint32_t j = 0; j < C; ++j) {
            const std::uint64_t n = start + j;
            if (n >= limit || seen[n]) return chain;
            seen[n] = true;
            chain.push_back(static_cast<std::uint16_t>(n));
        }
        const std::uint32_t at = fat16 ? 2 * k : 3 * k / 2;
        for (const std::uint32_t bad : unreadable)
            if (bad <= at && at <= bad + B) return chain;
        const std::uint32_t word = byteAt(at) | byteAt(at + 1) << 8;
        const std::uint32_t v = fat16 ? word : ((k & 1u) != 0 ? word >> 4 : word & 0xFFFu);
        // Free, reserved, bad and end-of-chain values all end the chain.
        if (v == 0 || v >= (fat16 ? 0xFFF0u : 0xFF0u)) return chain;
        const std::int64_t next = (static_cast<std::int64_t>(v) - 2) * C + Z;
        if (next < static_cast<std::int64_t>(Z) || next >= static_cast<std::int64_t>(T)) return chain;
        k = v;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    MemoryDisk disk;
    SilentInteraction ui;
    interaction::tFenetrePrincipale f;
    prepareState(f, disk, ui);
    // No report is shown before a rebuild (the analysis target covers it).
    f.reportDamage = false;
    f.reportDeletedAndLost = false;

    // The choices come first so that the image, which must stay last, keeps its offsets.
    const std::uint8_t choice = in.byte();
    const unsigned nbEntries = ((choice >> 4) & 3u) + 1;
    std::uint16_t picks[4] = {};
    for (unsigned i = 0; i < nbEntries; ++i) picks[i] = in.word();
    std::uint16_t extra[3] = {};
    for (auto& e : extra) e = in.word();
    prepareImage(in, disk, f);

    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
    const int fat = (choice & 1u) ? 2 : 1;
    const bool keep = (choice & 2u) != 0;
    const bool trim = (choice & 4u) != 0;
    const analysis::Copy copy = fat == 2 ? analysis::Copy::Fat2 : analysis::Copy::Fat1;
    const auto& map = analysis::sharedMapOf(f, copy);
    const auto& root = analysis::sharedTreeOf(f, copy);

    // Somewhere to come back to: the rebuild must leave the current sector as it found it.
    f.SecteurLogique = static_cast<std::uint16_t>(f.NbSecteurs > 0 ? extra[0] % f.NbSecteurs : 0);
    disk::CALCUL_COORDONNEES_PHYSIQUES(f);
    for (std::size_t i = 0; i < f.ContenuSecteur.size(); ++i) f.ContenuSecteur[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint16_t shown = f.SecteurLogique;
    const interaction::tTab1024 shownBytes = f.ContenuSecteur;

    OutputPath& file = output();
    std::vector<std::int32_t> items;
    if (map && root) {
        std::vector<const analysis::tDonneesFichier*> nodes;
        collectNodes(*root, 0, nodes);
        for (unsigned i = 0; i < nbEntries; ++i) {
            const analysis::tDonneesFichier& d = *nodes[picks[i] % nodes.size()];
            const std::vector<std::uint16_t> chain = analysis::fileChain(*map, d, f.NbSecteurs);
            check(chain == referenceChain(disk, f, fat, d.ClusterDepart), "chain differs from the FAT's own bytes");
            recovery::WriteOptions options;
            options.policy = keep ? recovery::BadSectorPolicy::Keep : recovery::BadSectorPolicy::Stop;
            options.output.force = true;   // the same file each time
            if (trim) options.maxBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(d.Taille, 0));
            const recovery::WriteResult r = recovery::writeSectors(f, chain, file.path, options);
            check(r.refusal.empty(), "a rebuild of an analysed disk was refused");

            bool stopped = false;
            const auto want = expected(disk, f, chain, keep, options.maxBytes.value_or(UINT64_MAX), stopped);
            const auto got = file.contents();
            check(got == want, "rebuilt file differs from the sectors of the image");
            check(r.bytesWritten == got.size(), "bytes written miscounted");
            check(stopped == (r.error == analysis::er_LectureSecteur), "stop at an unreadable sector misreported");
            check(stopped || r.error == analysis::er_Aucune, "unexpected rebuild error");
            check(f.SecteurLogique == shown && f.ContenuSecteur == shownBytes, "current sector not given back");
            for (const std::uint16_t s : chain) items.push_back(static_cast<std::int32_t>((fat == 2 ? 301 : 201) << 16 | s));
        }
    }

    // The button, on the chains and on sectors the input names (inside the disk, as the lists hold).
    if ((choice & 8u) != 0 && f.NbSecteurs > 0 && disk::formatBeyondLimits(f.F()).empty()) {
        for (const std::uint16_t e : extra) {
            const std::int32_t list = (e & 0x8000u) ? 301 : 201;
            items.push_back(list << 16 | static_cast<std::int32_t>((e & 0x7FFFu) % f.NbSecteurs));
        }
        ui.saveAnswer = file.path;
        ui.yesNo = keep ? interaction::id_Yes : interaction::id_No;
        const recovery::RebuildResult r = recovery::IDRECUPERER(f.volume(), f.findings(), f.Repertoire, f.trimRebuiltFile, items);
        check(r.outcome == recovery::RebuildOutcome::Done, "the button did not rebuild");
        const std::string name = recovery::proposedFileName(f, items);
        check(!name.empty() && name.find('/') == std::string::npos && validUtf8(name), "unsafe proposed name");
        check(f.SecteurLogique == shown && f.ContenuSecteur == shownBytes, "current sector not given back");
    }
    check(ui.busy == 0, "wait cursor left on");
    return 0;
}
