#pragma once
// What the analysis tests share: the state set up for a format row, a floppy built byte by byte,
// lookups in a rebuilt tree, and allocation failures on demand (AllocationFailure.cpp).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/UsageMap.h"
#include "disk/Formats.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/MemoryDisk.h"

namespace analysistest {

// While the object lives, the (skip + 1)-th allocation of at least minSize bytes throws
// std::bad_alloc, once, as a real shortage would. failed() tells whether it happened.
class AllocationFailure {
public:
    explicit AllocationFailure(long skip, std::size_t minSize = 0);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    [[nodiscard]] bool failed() const;
};

inline std::string imagePath(const std::string& name) { return std::string(DRAVINE_TEST_IMAGES) + "/" + name; }

// The state as the new-disk procedure leaves it for row `row` before the analysis.
inline void prepare(testsupport::AnalysedVolume& f, std::uint8_t row, disk::DiskService* disque,
                    interaction::Interaction* ui) {
    analysis::INITIALISATION_CHAMPS_ANALYSE(f.volume(), f.findings());
    f.Lecteur = 0;
    f.NbEssais = 1;
    f.NumeroFormat = row;
    f.NbSecteurs = disk::sectorCount(f.F());
    f.ZoneFichiers = disk::fileAreaStart(f.F());
    f.Disque = disque;
    f.Dialogue = ui;
}

// A floppy of a format row, zero-filled but for the first two entries of each FAT copy as a
// formatter writes them (the media byte, then all ones), written field by field.
struct Floppy {
    disk::tFormatDisquette row;
    std::vector<std::uint8_t> bytes;

    explicit Floppy(const disk::tFormatDisquette& r)
        : row(r), bytes(static_cast<std::size_t>(disk::sectorCount(r)) * r[disk::id_NbOctetsSecteur], 0) {
        const std::uint32_t C = r[disk::id_NbSecteursCluster];
        const bool fat16 = C != 0 && disk::sectorCount(r) / C > 4096;
        const std::size_t head = fat16 ? 4 : 3;
        if (r[disk::id_NbSecteursFAT] == 0 || B() < head) return;
        for (int c = 0; c < r[disk::id_NbFATs]; ++c) {
            const std::size_t at = (r[disk::id_NbSecteursReserves] + static_cast<std::size_t>(c) * r[disk::id_NbSecteursFAT]) * B();
            if (at + head > bytes.size()) break;
            std::uint8_t* fat = bytes.data() + at;
            fat[0] = static_cast<std::uint8_t>(r[disk::id_Media]);
            std::fill(fat + 1, fat + head, std::uint8_t{0xFF});
        }
    }

    [[nodiscard]] std::size_t B() const { return row[disk::id_NbOctetsSecteur]; }
    [[nodiscard]] std::uint16_t zone() const { return disk::fileAreaStart(row); }
    [[nodiscard]] std::uint16_t racine() const { return disk::firstRootSector(row); }
    [[nodiscard]] std::uint16_t sectorOf(std::uint16_t cluster) const {
        return static_cast<std::uint16_t>(zone() + (cluster - 2) * row[disk::id_NbSecteursCluster]);
    }
    std::uint8_t* sector(std::size_t n) { return bytes.data() + n * B(); }
    std::uint8_t* fatCopy(int copy) {
        return sector(row[disk::id_NbSecteursReserves] + static_cast<std::size_t>(copy) * row[disk::id_NbSecteursFAT]);
    }
    // Sets a 12-bit entry in the given copies (1, 2 or both when copy is 0).
    void fat12(std::uint32_t k, std::uint16_t v, int copy = 0) {
        for (int c = 0; c < row[disk::id_NbFATs]; ++c) {
            if (copy != 0 && copy != c + 1) continue;
            std::uint8_t* fat = fatCopy(c);
            const std::size_t o = 3 * k / 2;
            std::uint16_t w = static_cast<std::uint16_t>(fat[o] | (fat[o + 1] << 8));
            w = (k & 1) ? static_cast<std::uint16_t>((w & 0x000F) | (v << 4))
                        : static_cast<std::uint16_t>((w & 0xF000) | (v & 0x0FFF));
            fat[o] = static_cast<std::uint8_t>(w);
            fat[o + 1] = static_cast<std::uint8_t>(w >> 8);
        }
    }
    // A chain of clusters in both FATs, the last one ending it.
    void chain(std::initializer_list<std::uint16_t> clusters) {
        const auto* it = clusters.begin();
        for (; it + 1 != clusters.end(); ++it) fat12(*it, *(it + 1));
        fat12(*it, 0xFFF);
    }
    // Entry `index` of the directory sector `n`: name and extension as 11 bytes, space padded.
    void entry(std::size_t n, std::size_t index, std::string_view name11, std::uint8_t attr, std::uint16_t cluster,
               std::uint32_t size = 0) {
        std::uint8_t* e = sector(n) + index * 32;
        std::memcpy(e, name11.data(), std::min<std::size_t>(name11.size(), 11));
        e[11] = attr;
        e[22] = 0x21;   // a time and date that show they are copied: 0x2821, 0x2A21
        e[23] = 0x28;
        e[24] = 0x21;
        e[25] = 0x2A;
        e[26] = static_cast<std::uint8_t>(cluster);
        e[27] = static_cast<std::uint8_t>(cluster >> 8);
        for (int i = 0; i < 4; ++i) e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
};

// A node of the tree by path ("DOCS/SUB1/x.txt"), names compared without case; nullptr if absent.
inline bool sameName(const std::string& a, const char* b) {
    const std::string bs(b);
    return a.size() == bs.size() && std::equal(a.begin(), a.end(), bs.begin(), [](char x, char y) {
               auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
               return up(x) == up(y);
           });
}
inline const analysis::tRepertoire* findDir(const analysis::tRepertoire& root, const std::string& path) {
    const analysis::tRepertoire* r = &root;
    std::size_t start = 0;
    while (r != nullptr && start < path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        const analysis::tRepertoire* next = nullptr;
        for (const auto& d : r->SousRepertoires)
            if (sameName(part, d->Donnees.Nom.data())) { next = d.get(); break; }
        r = next;
        start = slash + 1;
    }
    return r;
}
inline const analysis::tDonneesFichier* findNode(const analysis::tRepertoire& root, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const analysis::tRepertoire* dir = slash == std::string::npos ? &root : findDir(root, path.substr(0, slash));
    if (dir == nullptr) return nullptr;
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const auto& fi : dir->Fichiers)
        if (sameName(leaf, fi->Donnees.Nom.data())) return &fi->Donnees;
    for (const auto& d : dir->SousRepertoires)
        if (sameName(leaf, d->Donnees.Nom.data())) return &d->Donnees;
    return nullptr;
}
inline std::vector<std::string> names(const std::vector<std::unique_ptr<analysis::tFichier>>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.emplace_back(x->Donnees.Nom.data());
    return out;
}
inline std::vector<std::string> names(const std::vector<std::unique_ptr<analysis::tRepertoire>>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.emplace_back(x->Donnees.Nom.data());
    return out;
}

}  // namespace analysistest
