// The whole-tree recovery on fuzzed disks: after the analysis, the tree of one copy is recovered
// into memory (the recovery's sink: nothing touches the disk, so a run costs what the recovery
// costs). Whatever the entries' names, every path must stay below the destination, each of its
// parts a name a file system can hold, no two paths one name to a FAT volume's users, no file
// where a folder goes; every file the manifest says it wrote must have its size and hash, the
// manifest must say complete and read back what the run did, and the current sector must come
// back as it was.
//
// Input layout, before the image part of fuzzsupport::prepareImage:
//   byte      bit 0: FAT 2's tree and map; bits 1-2: keep, skip, mark (3 is keep)

// The low-level SHA-256 functions, as the recovery uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Damage.h"
#include "analysis/Driver.h"
#include "fuzz/FuzzSupport.h"
#include "recovery/TreeRecovery.h"

namespace {

using namespace fuzzsupport;

// A name a file system can hold, that stays where it is put and shows as what it is: no
// bidirectional control (U+202A-U+202E, U+2066-U+2069, E2 80 AA-AE and E2 81 A6-A9 in UTF-8),
// which would show "txt.exe" as "exe.txt".
bool safeComponent(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || !validUtf8(name)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') return false;
        if (b == 0xE2 && i + 2 < name.size()) {
            const auto b1 = static_cast<unsigned char>(name[i + 1]), b2 = static_cast<unsigned char>(name[i + 2]);
            if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) return false;
        }
    }
    return true;
}

// What the sink was given, kept from run to run with the capacity of every buffer: fresh
// buffers each run cost page faults under the sanitizers more than the recovery does.
struct Written {
    std::string path;
    std::vector<std::uint8_t> bytes;
};
struct Memory {
    std::vector<Written> files;
    std::size_t used = 0;
    std::string manifestJson, manifestText;
    std::unordered_set<std::string> fileKeys, folderKeys;   // folded, to find twins

    void clear() {
        used = 0;
        manifestJson.clear();
        manifestText.clear();
    }
    bool take(const std::string& path, std::span<const std::uint8_t> bytes) {
        if (path == recovery::kManifestJson) {
            manifestJson.assign(bytes.begin(), bytes.end());
            return true;
        }
        if (path == recovery::kManifestText) {
            manifestText.assign(bytes.begin(), bytes.end());
            return true;
        }
        if (used == files.size()) files.emplace_back();
        Written& w = files[used++];
        w.path = path;
        w.bytes.assign(bytes.begin(), bytes.end());
        return true;
    }
};

Memory& memory() {
    static Memory m;
    return m;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    SHA256_Final(md, &ctx);
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const unsigned char b : md) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Every path written: safe parts below the destination; no two files, nor a file and a folder,
// under one name ignoring case (on disk the second would have been refused or written over).
void checkPaths(Memory& m) {
    m.fileKeys.clear();
    m.folderKeys.clear();
    for (std::size_t i = 0; i < m.used; ++i) {
        const std::string& p = m.files[i].path;
        check(!p.empty() && p.front() != '/', "a path leaves the destination");
        for (std::size_t start = 0;;) {
            const std::size_t end = p.find('/', start);
            const std::string_view part = std::string_view(p).substr(start, end == std::string::npos ? end : end - start);
            check(safeComponent(part), "an unsafe name was written");
            check(part.find("partiel") == std::string_view::npos, "a temporary name was written");
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::string key = recovery::foldKey(p);
        // The folders above it, deepest first, up to one already known (its own are known then).
        for (std::size_t cut = key.rfind('/'); cut != std::string::npos; cut = cut == 0 ? std::string::npos : key.rfind('/', cut - 1))
            if (!m.folderKeys.insert(key.substr(0, cut)).second) break;
        check(m.fileKeys.insert(std::move(key)).second, "two files under one name");
    }
    for (const std::string& k : m.fileKeys) check(m.folderKeys.count(k) == 0, "a file where a folder goes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    MemoryDisk disk;
    SilentInteraction ui;
    interaction::tFenetrePrincipale f;
    prepareState(f, disk, ui);
    // As the recover command analyses: no report is shown (the analysis target covers it).
    f.reportDamage = false;
    f.reportDeletedAndLost = false;
    const std::uint8_t choice = in.byte();
    prepareImage(in, disk, f);
    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());

    const bool second = (choice & 1u) != 0;
    const auto copy = second ? analysis::Copy::Fat2 : analysis::Copy::Fat1;
    const analysis::tRepertoire* root = analysis::treeOf(f, copy);
    const analysis::tTabSecteurs* map = analysis::mapOf(f, copy);
    if (root == nullptr || map == nullptr) return 0;

    f.SecteurLogique = 0;
    disk::CALCUL_COORDONNEES_PHYSIQUES(f);
    for (std::size_t i = 0; i < f.ContenuSecteur.size(); ++i) f.ContenuSecteur[i] = static_cast<std::uint8_t>(i * 5);
    const interaction::tTab1024 shownBytes = f.ContenuSecteur;

    const analysis::CopyDamage damage = analysis::copyDamage(f.volume(), f.findings(), copy, analysis::knownUnreadableSectors(f));
    recovery::TreeSource source;
    source.root = source.node = root;
    source.map = map;
    source.damage = &damage;
    source.copy = second ? "2" : "1";
    source.source = "fuzz.img";
    recovery::RecoveryOptions options;
    const unsigned onBad = (choice >> 1) & 3u;
    options.onBad = onBad == 1 ? recovery::OnBad::Skip : onBad == 2 ? recovery::OnBad::Mark : recovery::OnBad::Keep;
    Memory& m = memory();
    m.clear();
    options.sink = [&m](const std::string& path, std::span<const std::uint8_t> bytes) { return m.take(path, bytes); };
    const recovery::RecoveryResult r = recovery::recoverTree(f, source, "/nonexistent/out", options);

    check(f.SecteurLogique == 0 && f.ContenuSecteur == shownBytes, "current sector not given back");
    if (r.end == recovery::RunEnd::Refused) return 0;   // a format the buffers cannot hold
    check(r.end == recovery::RunEnd::Complete, "a recovery into memory did not end");
    checkPaths(m);

    // Each file written once, in the order of the result, with the length and hash it gives.
    std::size_t next = 0;
    for (const auto& file : r.files) {
        if (file.sha256.empty()) {
            check(file.status == recovery::FileStatus::Skipped, "a file neither written nor skipped");
            continue;
        }
        check(next < m.used && m.files[next].path == file.path, "a file of the result was not written");
        const std::vector<std::uint8_t>& bytes = m.files[next++].bytes;
        check(bytes.size() == file.written, "a written file is not the length the manifest gives");
        check(file.written == file.size || !file.reason.empty(), "a file shorter than its size without a reason");
        check(sha256Hex(bytes) == file.sha256, "a file's hash is not the manifest's");
        for (const auto& [from, to] : file.filled) check(from < to && to <= file.written, "a filled range outside its file");
    }
    check(next == m.used, "a file was written that the result does not list");

    // The manifest reads back: complete, every file with its path and hash (what a later run
    // trusts to keep a file), its text in UTF-8.
    const auto manifest = nlohmann::json::parse(m.manifestJson, nullptr, false);
    check(!manifest.is_discarded() && manifest.value("complete", false), "the manifest does not say complete");
    const auto& listed = manifest["files"];
    check(listed.is_array() && listed.size() == r.files.size(), "the manifest does not list every file");
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const auto& path = listed[i]["path"];
        const auto& sha = listed[i]["sha256"];
        check(path.is_string() && path.get<std::string>() == r.files[i].path &&
                  (sha.is_string() ? sha.get<std::string>() : std::string()) == r.files[i].sha256,
              "the manifest does not read back a file's path and hash");
    }
    check(validUtf8(m.manifestText), "the text manifest is not UTF-8");
    return 0;
}
