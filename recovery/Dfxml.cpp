#include "recovery/Dfxml.h"

#include <algorithm>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>

#include "analysis/Damage.h"
#include "disk/Bytes.h"
#include "disk/SectorReader.h"

namespace recovery {
namespace {

using analysis::tDonneesFichier;

constexpr const char* kDravineNamespace = "https://dravine.invalid/dfxml/1";

// "2024-03-01T13:30:12Z": the entry's local time as an instant. By arithmetic (every date of a
// disk's entries goes through here); gmtime_r and strftime for a year of other than four digits.
std::string isoUtc(std::time_t t) {
    std::int64_t days = t / 86400, second = t % 86400;
    if (second < 0) {
        second += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1000 || year > 9999) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return text;
    }
    std::string out = "0000-00-00T00:00:00Z";
    const auto two = [&out](std::size_t at, unsigned v) {
        out[at] = static_cast<char>('0' + v / 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    const auto y = static_cast<unsigned>(year);
    two(0, y / 100);
    two(2, y % 100);
    two(5, month);
    two(8, day);
    const auto sec = static_cast<unsigned>(second);
    two(11, sec / 3600);
    two(14, sec / 60 % 60);
    two(17, sec % 60);
    return out;
}

std::string fatType(const analysis::Volume& f) {
    const auto& F = f.F();
    const unsigned spc = F[disk::id_NbSecteursCluster];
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


// A node's bytes as a recovery keeps them (the disk's bytes, zeros where it delivered nothing, and
// zeros past a chain shorter than the size), its three digests fed from each sector as it is read;
// the sectors that could not be read are listed.
DigestTexts hashNode(analysis::Volume& f, const ArchiveNode& n, std::size_t bytesPerSector,
                     std::vector<std::uint16_t>& unreadable) {
    Digests digests(kAllDigests);
    std::uint64_t left = n.hashed;
    for (const std::uint16_t s : n.sectors) {
        if (left == 0) break;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytesPerSector));
        // Only the bytes hashed: a failed read leaves those it did not deliver as they were.
        std::fill_n(f.ContenuSecteur.begin(), take, std::uint8_t{0});
        if (disk::readLogicalSector(f, s) != 0) unreadable.push_back(s);
        digests.add({f.ContenuSecteur.data(), take});
        left -= take;
    }
    digests.addZeros(left);
    return digests.finish();
}

}  // namespace

std::string dfxmlOf(analysis::Volume& f, analysis::Findings& found, const ArchiveOptions& options) {
    const disk::PositionGuard keep(f);
    std::shared_ptr<const analysis::DeletedAndLost> deleted;
    const ArchiveWalk w = walkTree(f, found, options, deleted);
    const std::size_t B = w.bytesPerSector;
    // Inside a container the sectors lie elsewhere than at their offset on the disk.
    const bool raw = options.container.empty() || options.container == "raw";

    const analysis::DamageReport damage = analysis::damageReport(f, found);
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
    text(creator, "version", options.programVersion);
    auto exec = creator.append_child("execution_environment");
    text(exec, "command_line", options.commandLine);
    text(exec, "start_time", isoUtc(std::time(nullptr)));

    auto source = dfxml.append_child("source");
    text(source, "image_filename", options.image);
    // The image's size and digest go here, once every file is hashed (see imageDigest).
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
    text(volume, "dravine:fat1", found.ErreurFAT1 ? "damaged" : "ok");
    text(volume, "dravine:fat2", found.ErreurFAT2 ? "damaged" : "ok");
    text(volume, "dravine:fats_identical", found.FATsIdentiques ? "1" : "0");
    text(volume, "dravine:unreadable_sectors", analysis::sectorList(damage.unreadable));

    std::uint64_t id = 0;
    for (const ArchiveNode& n : w.nodes) {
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
        if (const auto t = modificationTime(*n.d)) {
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
        const DigestTexts digests = n.size > 0 ? hashNode(f, n, B, unreadable) : DigestTexts{};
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

    const std::optional<FileDigests> digest =
        options.imageDigest ? options.imageDigest() : fileDigests(options.image, kSha256, options.stop);
    if (digest) {
        auto size = source.insert_child_after("image_size", source.child("image_filename"));
        size.text().set(static_cast<unsigned long long>(digest->size));
        auto h = source.insert_child_after("hashdigest", size);
        h.append_attribute("type") = "sha256";
        h.text().set(digest->digests.sha256.c_str());
    }

    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace recovery
