#include "interaction/Program.h"
#include "cli/Archive.h"

// The low-level digest functions, as the whole-tree recovery uses them: the EVP interface would
// first load OpenSSL's provider tables, which costs more than hashing a whole floppy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>

#include "analysis/Copies.h"
#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/Tree.h"
#include "disk/Bytes.h"
#include "disk/SectorReader.h"
#include "recovery/TreeRecovery.h"

namespace cli {
namespace {

using analysis::tDonneesFichier;
using analysis::tRepertoire;

constexpr const char* kDravineNamespace = "https://dravine.invalid/dfxml/1";
using disk::kAttrVolume;   // labels, and long-name slots (0x0F)

// One node of the walk, in the order fls lists them (each directory's entries in their on-disk
// order, a folder's contents right after it).
struct Node {
    const tDonneesFichier* d = nullptr;
    std::string path;              // "Docs/Sous dossier/x", without the leading '/'
    bool directory = false;
    bool deleted = false;
    std::uint64_t inode = 0;
    std::uint64_t parent = 2;      // the root is inode 2, as TSK numbers it
    std::vector<std::uint16_t> sectors;   // data, in order
    std::uint64_t size = 0;        // a file's size; a folder's: its chain's bytes, as TSK gives it
    std::uint64_t hashed = 0;      // the bytes the digests cover: what a recovery writes of it
};

struct Walk {
    interaction::tFenetrePrincipale& f;
    const analysis::tTabSecteurs* map = nullptr;
    const analysis::DeletedAndLost* deleted = nullptr;
    std::size_t bytesPerSector = 512;
    std::uint16_t rootStart = 0;
    std::uint64_t fileArea = 0;   // bytes of the data area
    std::vector<Node> nodes;
};

// TSK numbers an entry by its place: (its sector - the root's first) x entries per sector +
// its index there + 3, so the numbers agree with fls and fiwalk.
std::uint64_t inodeOf(const Walk& w, const tDonneesFichier& d) {
    // An entry without a recorded sector, or one before the root, gets 0; without this test the
    // unsigned subtraction below would wrap to a huge number.
    if (d.entrySector == 0xFFFF || d.entrySector < w.rootStart) return 0;
    // Entries are 32 bytes long, so a 512-byte sector holds 16. With rootStart 19, sector 19
    // offset 0 gives 3, sector 19 offset 64 gives 5, and sector 20 offset 0 gives 1 x 16 + 0 + 3 =
    // 19.
    return static_cast<std::uint64_t>(d.entrySector - w.rootStart) * (w.bytesPerSector / 32) + d.entryOffset / 32 + 3;
}

// The name recover writes (one spelling in every output), without its folder's collisions: the
// peers' own names for the same files.
std::string nameOf(const Walk& w, const tDonneesFichier& d, bool deleted) {
    const analysis::DeletedNode* n = deleted && w.deleted != nullptr ? w.deleted->deletedNode(d) : nullptr;
    return recovery::recoveredName(d, n);
}

void walk(Walk& w, const tRepertoire& dir, const std::string& prefix, std::uint64_t parent, bool underDeleted) {
    struct Child {
        const tDonneesFichier* d;
        const tRepertoire* sub;
        std::uint64_t order;
    };
    // Entries of a folder in on-disk order: files and folders are kept in two lists, so they are
    // put back in the order of their directory's sectors.
    std::unordered_map<std::uint16_t, std::uint64_t> sectorRank;
    if (!prefix.empty()) {
        const auto chain = analysis::fileChain(*w.map, dir.Donnees, w.f.NbSecteurs);
        for (std::size_t i = 0; i < chain.size(); ++i) sectorRank.emplace(chain[i], i);
    }
    const auto orderOf = [&](const tDonneesFichier& d) {
        const auto it = sectorRank.find(d.entrySector);
        const std::uint64_t rank = prefix.empty() ? d.entrySector : (it == sectorRank.end() ? 0xFFFFFF : it->second);
        return rank * 65536 + d.entryOffset;
    };
    std::vector<Child> children;
    for (const auto& file : dir.Fichiers) children.push_back({&file->Donnees, nullptr, orderOf(file->Donnees)});
    for (const auto& sub : dir.SousRepertoires) children.push_back({&sub->Donnees, sub.get(), orderOf(sub->Donnees)});
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.order < b.order; });

    for (const Child& c : children) {
        const tDonneesFichier& d = *c.d;
        if ((d.Attribut & kAttrVolume) != 0 || d.Nom[0] == '\0') continue;
        const bool deleted = analysis::deletedEntry(d, underDeleted);
        if (deleted && w.deleted == nullptr) continue;
        Node n;
        n.d = &d;
        n.directory = c.sub != nullptr;
        n.deleted = deleted;
        n.path = prefix + nameOf(w, d, deleted);
        n.inode = inodeOf(w, d);
        n.parent = parent;
        n.sectors = deleted ? w.deleted->sectorsOf(d) : analysis::fileChain(*w.map, d, w.f.NbSecteurs);
        const std::uint64_t chainBytes = std::uint64_t{n.sectors.size()} * w.bytesPerSector;
        // The entry's size is an unsigned 32-bit number, which the tree keeps signed.
        n.size = n.directory ? chainBytes : std::uint64_t{static_cast<std::uint32_t>(d.Taille)};
        // A garbled entry can claim gigabytes: a size no file of this disk can have is hashed
        // only as far as its chain reaches, as the recovery writes it.
        n.hashed = n.size > w.fileArea ? std::min(n.size, chainBytes) : n.size;
        const std::uint64_t inode = n.inode;
        const std::string path = n.path;
        w.nodes.push_back(std::move(n));
        if (c.sub != nullptr) walk(w, *c.sub, path + "/", inode, deleted);
    }
}

Walk walkTree(interaction::tFenetrePrincipale& f, const ArchiveOptions& options,
              std::shared_ptr<const analysis::DeletedAndLost>& keep) {
    const analysis::tTabSecteurs* map = analysis::mapOf(f, options.copy);
    Walk w{f, map, nullptr, 512, 0, 0, {}};
    w.bytesPerSector = f.F()[disk::id_NbOctetsSecteur];
    w.fileArea = std::uint64_t{f.NbSecteurs > f.ZoneFichiers ? f.NbSecteurs - f.ZoneFichiers : 0u} * w.bytesPerSector;
    w.rootStart = disk::firstRootSector(f.F());
    const tRepertoire* root = analysis::treeOf(f, options.copy);
    if (map == nullptr || root == nullptr || w.bytesPerSector == 0) return w;
    if (options.deleted) {
        keep = std::make_shared<const analysis::DeletedAndLost>(
            analysis::findDeletedAndLost(f, static_cast<int>(options.copy), analysis::Wanted{.deleted = true, .lost = false}));
        w.deleted = keep.get();
    }
    walk(w, *root, "", 2, false);
    return w;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first: 0xA5 becomes "a5".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

struct Digests {
    std::string md5, sha1, sha256;
};

// A node's bytes as a recovery keeps them (the disk's bytes, zeros where it delivered nothing),
// hashed as they are read; the sectors that could not be read are listed.
Digests hashNode(interaction::tFenetrePrincipale& f, const Node& n, std::size_t bytesPerSector,
                 std::vector<std::uint16_t>& unreadable) {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    MD5_Init(&md5);
    SHA1_Init(&sha1);
    SHA256_Init(&sha256);
    std::uint64_t left = n.hashed;
    for (const std::uint16_t s : n.sectors) {
        if (left == 0) break;
        f.ContenuSecteur.fill(0);
        if (disk::readLogicalSector(f, s) != 0) unreadable.push_back(s);
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytesPerSector));
        MD5_Update(&md5, f.ContenuSecteur.data(), take);
        SHA1_Update(&sha1, f.ContenuSecteur.data(), take);
        SHA256_Update(&sha256, f.ContenuSecteur.data(), take);
        left -= take;
    }
    // A chain shorter than the size: the rest is filled with zeros, as the recovery writes it.
    static constexpr unsigned char kZeros[1024] = {};
    while (left > 0) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof kZeros));
        MD5_Update(&md5, kZeros, take);
        SHA1_Update(&sha1, kZeros, take);
        SHA256_Update(&sha256, kZeros, take);
        left -= take;
    }
    unsigned char a[MD5_DIGEST_LENGTH], b[SHA_DIGEST_LENGTH], c[SHA256_DIGEST_LENGTH];
    MD5_Final(a, &md5);
    SHA1_Final(b, &sha1);
    SHA256_Final(c, &sha256);
    return {hex(a, sizeof a), hex(b, sizeof b), hex(c, sizeof c)};
}


// "2024-03-01T13:30:12Z": the entry's local time as an instant.
std::string isoUtc(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::optional<std::time_t> creationTime(const tDonneesFichier& d) {
    // A zero date means that none was recorded.
    if (d.creationDate == 0) return std::nullopt;
    auto t = recovery::entryTime(d.creationDate, d.creationTime);
    // Byte 13 counts hundredths of a second past the 2-second step: 100 and more is one second.
    if (t && d.creationHundredths >= 100) *t += 1;
    return t;
}
std::optional<std::time_t> accessTime(const tDonneesFichier& d) {
    if (d.accessDate == 0) return std::nullopt;
    // FAT keeps only a date for the last access, so the time is given as midnight.
    return recovery::entryTime(d.accessDate, 0);
}

std::string fatType(const interaction::tFenetrePrincipale& f) {
    const auto& F = f.F();
    const unsigned spc = F[disk::id_NbSecteursCluster];
    // A zero cluster size or a file area starting past the end of the disk counts as no clusters,
    // which avoids a division by zero and an unsigned wrap. The type follows from the count alone:
    // 2880 sectors with files from 33 and one sector per cluster give 2847 clusters, below 4085,
    // so fat12.
    const unsigned clusters = spc == 0 || f.NbSecteurs < f.ZoneFichiers ? 0 : (f.NbSecteurs - f.ZoneFichiers) / spc;
    return clusters < 4085 ? "fat12" : "fat16";
}

// XML 1.0 allows no control character but tab, line feed and carriage return, not even as a
// reference ("&#17;"): a name with a control byte from a garbled entry would make the whole
// document unreadable. Each such character, and any byte that is no UTF-8, becomes '^', as fls
// shows them.
std::string xmlSafe(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        const std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = length == 1 ? c : length == 2 ? (c & 0x1Fu) : length == 3 ? (c & 0x0Fu) : (c & 0x07u);
        bool good = length != 0 && i + length <= n;
        for (std::size_t k = 1; good && k < length; ++k) {
            good = (bytes[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (bytes[i + k] & 0x3Fu);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        good = good && cp >= kSmallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
               cp != 0xFFFE && cp != 0xFFFF && (cp >= 0x20 || cp == 0x09 || cp == 0x0A || cp == 0x0D);
        if (good) out.append(value, i, length);
        else out += '^';
        i += good ? length : 1;
    }
    return out;
}

void text(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text().set(xmlSafe(value).c_str());
}
void number(pugi::xml_node parent, const char* name, std::uint64_t value) {
    parent.append_child(name).text().set(static_cast<unsigned long long>(value));
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::string>> fileDigest(const std::string& path, bool (*stop)()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    std::uint64_t total = 0;
    // Small reads, so that a stop waits for little on a slow medium.
    std::vector<unsigned char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t r = stop != nullptr && stop() ? -1 : ::read(fd, buffer.data(), buffer.size());
        if (r < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        SHA256_Update(&ctx, buffer.data(), static_cast<std::size_t>(r));
        total += static_cast<std::uint64_t>(r);
    }
    ::close(fd);
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256_Final(md, &ctx);
    return std::pair{total, hex(md, sizeof md)};
}

std::string dfxmlOf(interaction::tFenetrePrincipale& f, const ArchiveOptions& options) {
    const disk::PositionGuard keep(f);
    std::shared_ptr<const analysis::DeletedAndLost> deleted;
    const Walk w = walkTree(f, options, deleted);
    const std::size_t B = w.bytesPerSector;
    // Inside a container the sectors lie elsewhere than at their offset on the disk.
    const bool raw = options.container.empty() || options.container == "raw";

    const analysis::DamageReport damage = analysis::damageReport(f);
    std::unordered_map<const tDonneesFichier*, const analysis::DamagedEntry*> damaged;
    for (const auto& e : damage.of(options.copy).entries) damaged.emplace(e.node, &e);
    const std::string copyKey = options.copy == analysis::Copy::Merged ? std::string("merged")
                                                                         : std::to_string(static_cast<int>(options.copy));

    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto dfxml = doc.append_child("dfxml");
    dfxml.append_attribute("xmlns") = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
    dfxml.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    dfxml.append_attribute("xmlns:dravine") = kDravineNamespace;
    dfxml.append_attribute("version") = "1.0";
    text(dfxml.append_child("metadata"), "dc:type", "Disk Image");
    auto creator = dfxml.append_child("creator");
    creator.append_attribute("version") = "1.0";
    text(creator, "program", "dravine-cli");
    text(creator, "version", std::string(interaction::kVersion));
    auto exec = creator.append_child("execution_environment");
    text(exec, "command_line", options.commandLine);
    text(exec, "start_time", isoUtc(std::time(nullptr)));

    auto source = dfxml.append_child("source");
    text(source, "image_filename", options.image);
    if (const auto digest = fileDigest(options.image, options.stop)) {
        number(source, "image_size", digest->first);
        auto h = source.append_child("hashdigest");
        h.append_attribute("type") = "sha256";
        h.text().set(digest->second.c_str());
    }
    if (!options.container.empty()) text(source, "dravine:container", options.container);

    const auto& F = f.F();
    auto volume = dfxml.append_child("volume");
    volume.append_attribute("offset") = "0";
    number(volume, "partition_offset", 0);
    number(volume, "sector_size", B);
    number(volume, "block_size", B);
    text(volume, "ftype_str", fatType(f));
    number(volume, "block_count", f.NbSecteurs);
    number(volume, "first_block", 0);
    number(volume, "last_block", f.NbSecteurs == 0 ? 0 : f.NbSecteurs - 1u);
    number(volume, "dravine:format_row", f.NumeroFormat);
    number(volume, "dravine:heads", F[disk::id_NbFaces]);
    number(volume, "dravine:tracks_per_head", F[disk::id_NbPistesFace]);
    number(volume, "dravine:sectors_per_track", F[disk::id_NbSecteursPiste]);
    number(volume, "dravine:sectors_per_cluster", F[disk::id_NbSecteursCluster]);
    number(volume, "dravine:reserved_sectors", F[disk::id_NbSecteursReserves]);
    number(volume, "dravine:fats", F[disk::id_NbFATs]);
    number(volume, "dravine:sectors_per_fat", F[disk::id_NbSecteursFAT]);
    number(volume, "dravine:root_sectors", F[disk::id_NbSecteursRacine]);
    number(volume, "dravine:first_data_sector", f.ZoneFichiers);
    text(volume, "dravine:fat1", f.ErreurFAT1 ? "damaged" : "ok");
    text(volume, "dravine:fat2", f.ErreurFAT2 ? "damaged" : "ok");
    text(volume, "dravine:fats_identical", f.FATsIdentiques ? "1" : "0");
    text(volume, "dravine:unreadable_sectors", analysis::sectorList(damage.unreadable));

    std::uint64_t id = 0;
    for (const Node& n : w.nodes) {
        auto fo = volume.append_child("fileobject");
        number(fo.append_child("parent_object"), "inode", n.parent);
        text(fo, "filename", n.path);
        number(fo, "partition", 1);
        number(fo, "id", ++id);
        text(fo, "name_type", n.directory ? "d" : "r");
        number(fo, "filesize", n.size);
        number(fo, "alloc", n.deleted ? 0 : 1);
        number(fo, "used", 1);
        number(fo, "inode", n.inode);
        number(fo, "meta_type", n.directory ? 2 : 1);
        number(fo, "mode", 511);
        number(fo, "nlink", 1);
        number(fo, "uid", 0);
        number(fo, "gid", 0);
        if (const auto t = recovery::entryTime(n.d->Date, n.d->Heure)) {
            auto e = fo.append_child("mtime");
            e.append_attribute("prec") = "2";
            e.text().set(isoUtc(*t).c_str());
        }
        if (const auto t = accessTime(*n.d)) {
            auto e = fo.append_child("atime");
            e.append_attribute("prec") = "86400";
            e.text().set(isoUtc(*t).c_str());
        }
        if (const auto t = creationTime(*n.d)) {
            auto e = fo.append_child("crtime");
            e.append_attribute("prec") = "2";
            e.text().set(isoUtc(*t).c_str());
        }
        // One run per stretch of consecutive sectors, the last cut to the size, as fiwalk gives them.
        if (!n.sectors.empty() && n.size > 0) {
            auto runs = fo.append_child("byte_runs");
            std::uint64_t fileOffset = 0;
            for (std::size_t i = 0; i < n.sectors.size() && fileOffset < n.size;) {
                std::size_t j = i + 1;
                while (j < n.sectors.size() && n.sectors[j] == n.sectors[j - 1] + 1) ++j;
                const std::uint64_t len = std::min<std::uint64_t>(std::uint64_t{j - i} * B, n.size - fileOffset);
                auto run = runs.append_child("byte_run");
                const std::uint64_t offset = std::uint64_t{n.sectors[i]} * B;
                run.append_attribute("file_offset") = static_cast<unsigned long long>(fileOffset);
                run.append_attribute("fs_offset") = static_cast<unsigned long long>(offset);
                if (raw) run.append_attribute("img_offset") = static_cast<unsigned long long>(offset);
                run.append_attribute("len") = static_cast<unsigned long long>(len);
                fileOffset += len;
                i = j;
            }
        }
        std::vector<std::uint16_t> unreadable;
        const Digests digests = n.size > 0 ? hashNode(f, n, B, unreadable) : Digests{};
        // As fiwalk: an empty file has no digests.
        if (n.size > 0)
            for (const auto& [type, value] : {std::pair{"md5", &digests.md5}, std::pair{"sha1", &digests.sha1},
                                              std::pair{"sha256", &digests.sha256}}) {
                auto h = fo.append_child("hashdigest");
                h.append_attribute("type") = type;
                h.text().set(value->c_str());
            }
        text(fo, "dravine:copy", copyKey);
        const auto it = damaged.find(n.d);
        std::string status = n.deleted ? "deleted" : "intact";
        if (!n.deleted && it != damaged.end()) status = std::string(analysis::statusName(it->second->status));
        if (status == "intact" && !unreadable.empty()) status = "damaged";
        text(fo, "dravine:status", status);
        if (n.deleted && w.deleted != nullptr)
            if (const auto* dn = w.deleted->deletedNode(*n.d)) text(fo, "dravine:guess", std::string(analysis::guessName(dn->guess)));
        if (!unreadable.empty()) text(fo, "dravine:unreadable_sectors", analysis::sectorList(unreadable));
    }

    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Writes the same nodes as dfxmlOf, without hashing them: the first column, where a digest would
// stand, is always 0.
std::string bodyFileOf(interaction::tFenetrePrincipale& f, const ArchiveOptions& options) {
    std::shared_ptr<const analysis::DeletedAndLost> deleted;
    const Walk w = walkTree(f, options, deleted);
    std::string out;
    out.reserve(w.nodes.size() * 96 + 256);
    // The columns are positional, so a missing time is written as 0 and not left empty.
    const auto seconds = [](const std::optional<std::time_t>& t) { return std::to_string(t.value_or(0)); };
    for (const Node& n : w.nodes) {
        out += "0|/";
        // '|' would split the line: fls leaves it in the name too, and FAT names cannot hold it.
        out += n.path;
        if (n.deleted) out += " (deleted)";
        // After the size come the access, modification, change and creation times. FAT records no
        // change time, hence the fixed 0 in the third.
        out += '|' + std::to_string(n.inode) + '|' + (n.directory ? "d/drwxrwxrwx" : "r/rrwxrwxrwx") + "|0|0|" +
               std::to_string(n.size) + '|' + seconds(accessTime(*n.d)) + '|' +
               seconds(recovery::entryTime(n.d->Date, n.d->Heure)) + "|0|" + seconds(creationTime(*n.d)) + '\n';
    }
    // fls's virtual files, numbered after the last inode the disk's sectors can hold.
    if (w.bytesPerSector > 0 && f.NbSecteurs > w.rootStart) {
        // The first number past every possible entry: 2880 sectors with the root at 19 give 2861 x
        // 16 + 3 = 45779. That is $MBR; the two FATs take 45780 and 45781, and $OrphanFiles 45782.
        const std::uint64_t first = static_cast<std::uint64_t>(f.NbSecteurs - w.rootStart) * (w.bytesPerSector / 32) + 3;
        const auto& F = f.F();
        const std::uint64_t fatBytes = std::uint64_t{F[disk::id_NbSecteursFAT]} * w.bytesPerSector;
        out += "0|/$MBR|" + std::to_string(first) + "|v/v---------|0|0|" + std::to_string(w.bytesPerSector) + "|0|0|0|0\n";
        for (unsigned k = 1; k <= 2; ++k)
            out += "0|/$FAT" + std::to_string(k) + '|' + std::to_string(first + k) + "|v/v---------|0|0|" +
                   std::to_string(fatBytes) + "|0|0|0|0\n";
        out += "0|/$OrphanFiles|" + std::to_string(first + 3) + "|V/V---------|0|0|0|0|0|0|0\n";
    }
    return out;
}

}  // namespace cli
