// The whole-tree recovery on fuzzed disks: after the analysis, the tree of one copy is written
// into a fresh folder. Whatever the entries' names, nothing may appear beside that folder, no
// name may be one the destination cannot hold or leads elsewhere, every file the manifest says
// it wrote must be there with its size and hash, the current sector must come back as it was,
// and a second run into the same folder must be refused (the first one completed).
//
// Input layout, before the image part of fuzzsupport::prepareImage:
//   byte      bit 0: FAT 2's tree and map; bits 1-2: keep, skip, mark (3 is keep)

// The low-level SHA-256 functions, as the recovery uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/Damage.h"
#include "analysis/Driver.h"
#include "fuzz/FuzzSupport.h"
#include "recovery/TreeRecovery.h"

namespace {

namespace fs = std::filesystem;
using namespace fuzzsupport;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name a file system can hold and that stays where it is put.
bool safeComponent(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 || !validUtf8(name)) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    MemoryDisk disk;
    SilentInteraction ui;
    interaction::tFenetrePrincipale f;
    prepareState(f, disk, ui);
    const std::uint8_t choice = in.byte();
    prepareImage(in, disk, f);
    analysis::ANALYSE_DISQUETTE(f);

    const bool second = (choice & 1u) != 0;
    const auto copy = second ? analysis::Copy::Fat2 : analysis::Copy::Fat1;
    const analysis::tRepertoire* root = analysis::treeOf(f, copy);
    const analysis::tTabSecteurs* map = analysis::mapOf(f, copy);
    if (root == nullptr || map == nullptr) return 0;

    const fs::path scratch = scratchFolder();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch, ec)) fs::remove_all(e.path(), ec);
    const fs::path dest = scratch / "out";

    f.SecteurLogique = 0;
    disk::CALCUL_COORDONNEES_PHYSIQUES(f);
    for (std::size_t i = 0; i < f.ContenuSecteur.size(); ++i) f.ContenuSecteur[i] = static_cast<std::uint8_t>(i * 5);
    const interaction::tTab1024 shownBytes = f.ContenuSecteur;

    const analysis::CopyDamage damage = analysis::copyDamage(f, copy, analysis::knownUnreadableSectors(f));
    recovery::TreeSource source;
    source.root = source.node = root;
    source.map = map;
    source.damage = &damage;
    source.copy = second ? "2" : "1";
    source.source = "fuzz.img";
    recovery::RecoveryOptions options;
    const unsigned onBad = (choice >> 1) & 3u;
    options.onBad = onBad == 1 ? recovery::OnBad::Skip : onBad == 2 ? recovery::OnBad::Mark : recovery::OnBad::Keep;
    const recovery::RecoveryResult r = recovery::recoverTree(f, source, dest.string(), options);

    check(f.SecteurLogique == 0 && f.ContenuSecteur == shownBytes, "current sector not given back");
    if (r.end == recovery::RunEnd::Refused) return 0;   // a format the buffers cannot hold
    check(r.end == recovery::RunEnd::Complete, "a recovery into a fresh folder did not end");

    // Nothing beside the destination, no link, every name safe.
    for (const auto& e : fs::directory_iterator(scratch)) check(e.path() == dest, "written outside the destination");
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
        check(!it->is_symlink(), "a link was made");
        check(safeComponent(it->path().filename().string()), "an unsafe name was written");
        check(it->path().filename().string().find("partiel") == std::string::npos, "a temporary file was left");
    }

    const auto manifest = nlohmann::json::parse(readAll(dest / recovery::kManifestJson), nullptr, false);
    check(!manifest.is_discarded() && manifest.value("complete", false), "the manifest does not say complete");
    check(manifest["files"].size() == r.files.size(), "the manifest does not list every file");
    for (const auto& file : r.files) {
        const fs::path p = dest / file.path;
        if (file.sha256.empty()) {
            check(file.status == recovery::FileStatus::Skipped, "a file neither written nor skipped");
            continue;
        }
        const std::string bytes = readAll(p);
        check(bytes.size() == file.written, "a written file is not the length the manifest gives");
        check(file.written == file.size || !file.reason.empty(), "a file shorter than its size without a reason");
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
        check(hex == file.sha256, "a file's hash is not the manifest's");
        for (const auto& [from, to] : file.filled) check(from < to && to <= file.written, "a filled range outside its file");
    }

    // Complete: the same run again is refused and changes nothing.
    check(recovery::recoverTree(f, source, dest.string(), options).end == recovery::RunEnd::Refused,
          "a complete recovery was done again over itself");
    return 0;
}
