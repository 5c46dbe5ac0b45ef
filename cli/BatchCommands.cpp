#include "cli/BatchCommands.h"

// A batch over a folder of images: each image is analysed by one worker on a state of its own
// (a Session: its drive table, console and analysis state), so workers share nothing but the
// list of images and the table of rows, under one lock. Every file goes through the one output
// writer (a temporary file renamed over its target); an image's results are complete once its
// result.json is there, which is written last.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "analysis/Copies.h"
#include "analysis/Damage.h"
#include "analysis/Deleted.h"
#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "cli/DamageCommands.h"
#include "cli/ExitCodes.h"
#include "cli/Info.h"
#include "cli/Session.h"
#include "cli/Trees.h"
#include "disk/Bytes.h"
#include "disk/CodePages.h"
#include "disk/Container.h"
#include "disk/FluxCapture.h"
#include "disk/ImageDisk.h"
#include "base/Translate.h"
#include "base/Program.h"
#include "recovery/BodyFile.h"
#include "recovery/Dfxml.h"
#include "recovery/Digests.h"
#include "base/OutputFile.h"
#include "recovery/RecoverySource.h"
#include "recovery/TreeRecovery.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using base::format;
using base::tr;
using base::trn;
using nlohmann::json;

// A count in a French text of the summary, which never changes with the language.
std::string frenchCount(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n <= 1 ? one : many);
}

// Looked for by finishedRow and written by runImage as its last file, so its presence is the mark
// that an image is done.
constexpr std::string_view kResult = "result.json";
constexpr std::string_view kRecovered = "recovered";

void printError(const std::string& text) {
    std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(text).c_str());
}

// ---- dfxml, bodyfile -----------------------------------------------------------------------

struct ArchiveArguments {
    Source source;
    int fat = kFatAdvised;
    bool deleted = false;
    // Filled when the command runs, not when it is registered, because the arguments are not known
    // before.
    std::string commandLine;
};

int runArchive(const ArchiveArguments& a, bool dfxml) {
    Session s;
    if (const std::string error = openAndAnalyse(a.source, s); !error.empty()) {
        printError(error);
        return kExitUsage;
    }
    const int fat = chosenFat(s.f, a.fat);
    if (fat == kFatMerged && !analysis::ensureMerged(s.f.volume(), s.f.findings())) {
        printError(base::tr(kNoMergedCopy));
        return kExitUsage;
    }
    recovery::ArchiveOptions options{.copy = copyOf(fat), .deleted = a.deleted, .image = a.source.image,
                                     .commandLine = a.commandLine, .programVersion = std::string(base::kVersion),
                                     .container = {}, .stop = nullptr, .imageDigest = {}};
    if (const auto info = s.drives.containerInfo(0)) options.container = std::string(disk::containerKey(info->kind));
    const std::string out = dfxml ? recovery::dfxmlOf(s.f.volume(), s.f.findings(), options) : recovery::bodyFileOf(s.f.volume(), s.f.findings(), options);
    // A failed write is told once the command ends, with its reason, as for every command.
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

void addArchiveCommand(CommandLine& line, const char* name, const char* description, bool dfxml) {
    auto& a = line.own<ArchiveArguments>();
    CLI::App& command = line.addCommand(name, description, [&a, &line, dfxml] {
        a.commandLine = "dravine-cli";
        for (const auto& arg : line.arguments()) a.commandLine += " " + arg;
        return runArchive(a, dfxml);
    });
    addSourceOptions(line, command, a.source);
    line.addOption(command, "--fat", base::tr("--fat attend 1, 2 ou merged"), [&a](const std::string& v) { return parseFat(v, a.fat); });
    line.addFlag(command, "--deleted", a.deleted);
}

// ---- batch: the images of a folder ---------------------------------------------------------

struct BatchArguments {
    std::string dir;
    std::string out;
    unsigned jobs = 0;   // 0: one per core
    int fat = kFatAdvised;
    bool recover = false;
    bool deleted = false;
    bool force = false;
    // All three are on unless --formats is given; that option first clears them, then sets those
    // it names.
    bool dfxml = true, json = true, body = true;
};

// The names an image or a container goes by; any other file counts when its first bytes are a
// container's signature or a boot sector's.
constexpr std::array kImageExtensions{".img", ".ima", ".dsk", ".vfd", ".flp", ".st",  ".imd",
                                      ".td0", ".cqm", ".e01", ".imz", ".zip", ".scp", ".hfe"};

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of
// accented names stay as they are: ".IMG" becomes ".img".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Goes from the cheapest test to the dearest: a known extension settles the matter without opening
// the file, and only the other names have their first 512 bytes read.
bool looksLikeImage(const fs::path& path) {
    const std::string ext = lower(path.extension().string());
    // A mapfile goes with the image beside it, never on its own.
    if (ext == ".map" || ext == ".mapfile") return false;
    if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end()) return true;
    std::ifstream in(path, std::ios::binary);
    std::array<std::uint8_t, 512> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    // A file too short to probe is no image, and one that cannot be opened ends here too, with
    // nothing read. The boot sector test further down needs the full 512 bytes, since it looks at
    // offsets 510 and 511.
    if (got < disk::kContainerProbeBytes) return false;
    if (disk::detectContainer(std::span(head.data(), got), "").kind != disk::ContainerKind::Raw) return true;
    // A boot sector: the 0x55 0xAA signature at 510, or the x86 jump that starts every DOS one.
    return got == head.size() && ((head[510] == 0x55 && head[511] == 0xAA) || head[0] == 0xEB || head[0] == 0xE9);
}

// Every image below dir, by relative path in byte order; the results folder is left out when it
// lies inside dir.
std::vector<std::string> findImages(const fs::path& dir, const fs::path& out) {
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path outCanonical = fs::weakly_canonical(out, ec);
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) {
            if (fs::weakly_canonical(it->path(), e2) == outCanonical) {
                it.disable_recursion_pending();
            } else if (disk::isKryoFluxFolder(it->path().string())) {
                // A KryoFlux set is one capture, its streams no images of their own.
                found.push_back(fs::relative(it->path(), dir, e2).generic_string());
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!it->is_regular_file(e2)) continue;
        // The path it was found at: fs::relative would resolve a link to its target's name.
        if (looksLikeImage(it->path())) found.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// One row of the summary.
struct Row {
    std::string image;        // relative to the batch's folder
    std::string container;    // "raw", "imd", ... ; empty when it could not be opened
    int formatRow = -1;
    std::size_t files = 0;
    std::size_t damagedFiles = 0;
    std::size_t unreadable = 0;
    std::string fat1, fat2, tree1, tree2;   // "ok", "damaged"
    std::string advice;
    std::string fatCopy;      // the copy read: "1", "2", "merged"; empty when the image could not be read
    double seconds = 0;
    std::string error;        // French: why the image could not be read; empty when it was
    std::vector<std::string> notes;
    std::string recovery;     // the recovery's summary line, with --recover
    bool damaged = false;
    // The results could not be written (a full medium): not the image's fault, and no image
    // after it can be written either. Not kept in result.json, which such an image never gets.
    bool writeFailed = false;
    std::string sha256;       // of the image file; empty when it could not be read
    std::size_t deletedFiles = 0;
    std::optional<std::size_t> skippedFiles;   // with --recover
    bool blank = false;       // every sector holds one same byte: nothing was ever written there
};

json rowJson(const Row& r) {
    return json{{"image", r.image},       {"container", r.container},   {"format_row", r.formatRow},
                {"files", r.files},       {"damaged_files", r.damagedFiles}, {"unreadable_sectors", r.unreadable},
                {"fat1", r.fat1},         {"fat2", r.fat2},             {"tree1", r.tree1},
                {"tree2", r.tree2},       {"advice", r.advice},         {"seconds", r.seconds},
                {"error", r.error.empty() ? json(nullptr) : json(r.error)}, {"notes", r.notes},
                {"recovery", r.recovery.empty() ? json(nullptr) : json(r.recovery)}, {"damaged", r.damaged},
                {"fat_copy", r.fatCopy.empty() ? json(nullptr) : json(r.fatCopy)},
                {"sha256", r.sha256.empty() ? json(nullptr) : json(r.sha256)}, {"deleted_files", r.deletedFiles},
                {"skipped_files", r.skippedFiles ? json(*r.skippedFiles) : json(nullptr)}, {"blank", r.blank}};
}

std::optional<Row> rowFromJson(const json& j) {
    try {
        Row r;
        r.image = j.at("image").get<std::string>();
        r.container = j.at("container").get<std::string>();
        r.formatRow = j.at("format_row").get<int>();
        r.files = j.at("files").get<std::size_t>();
        r.damagedFiles = j.at("damaged_files").get<std::size_t>();
        r.unreadable = j.at("unreadable_sectors").get<std::size_t>();
        r.fat1 = j.at("fat1").get<std::string>();
        r.fat2 = j.at("fat2").get<std::string>();
        r.tree1 = j.at("tree1").get<std::string>();
        r.tree2 = j.at("tree2").get<std::string>();
        r.advice = j.at("advice").get<std::string>();
        r.seconds = j.at("seconds").get<double>();
        if (!j.at("error").is_null()) r.error = j.at("error").get<std::string>();
        r.notes = j.at("notes").get<std::vector<std::string>>();
        if (!j.at("recovery").is_null()) r.recovery = j.at("recovery").get<std::string>();
        r.damaged = j.at("damaged").get<bool>();
        if (j.contains("fat_copy") && !j["fat_copy"].is_null()) r.fatCopy = j["fat_copy"].get<std::string>();
        if (!j.at("sha256").is_null()) r.sha256 = j.at("sha256").get<std::string>();
        r.deletedFiles = j.at("deleted_files").get<std::size_t>();
        if (!j.at("skipped_files").is_null()) r.skippedFiles = j.at("skipped_files").get<std::size_t>();
        r.blank = j.at("blank").get<bool>();
        return r;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// What a finished image's results were made from and with: a rerun keeps them only when both
// are the same.
json stampOf(const fs::path& image, const BatchArguments& a) {
    std::error_code ec;
    const auto size = fs::file_size(image, ec);
    const auto when = fs::last_write_time(image, ec).time_since_epoch().count();
    return json{{"size", ec ? 0 : size}, {"mtime", ec ? 0 : when},
                {"formats", json{{"dfxml", a.dfxml}, {"json", a.json}, {"body", a.body}}},
                {"recover", a.recover}, {"deleted", a.deleted}, {"fat", fatCopyKey(a.fat)}};
}

std::optional<Row> finishedRow(const fs::path& results, const json& stamp) {
    std::ifstream in(results / kResult);
    if (!in) return std::nullopt;
    // With exceptions turned off, a truncated or garbled file gives a discarded value, which the
    // next test treats as no result at all.
    const json j = json::parse(in, nullptr, false);
    // The order matters: operator[] on a const object requires the key to exist, so contains() has
    // to come before each use of it.
    if (j.is_discarded() || !j.is_object() || !j.contains("stamp") || j["stamp"] != stamp || !j.contains("row"))
        return std::nullopt;
    return rowFromJson(j["row"]);
}

// The advice of the report, in the language the report is made in: French in a worker.
std::string adviceOf(const interaction::tFenetrePrincipale& f) {
    const std::string report = analysis::TEXTE_RAPPORT(f.volume(), f.findings());
    const std::string kAdvice = std::string(analysis::adviceHeading()) + "\n\r";
    const auto at = report.find(kAdvice);
    if (at == std::string::npos) return {};
    const auto from = at + kAdvice.size();
    const auto to = report.find("\n\r\n\r", from);
    std::string advice =
        interaction::ConsoleInteraction::oneLine(report.substr(from, to == std::string::npos ? to : to - from));
    advice.erase(0, advice.find_first_not_of(' '));
    return advice;
}

std::size_t countFiles(const analysis::tRepertoire& dir, bool under) {
    std::size_t n = 0;
    for (const auto& file : dir.Fichiers) {
        const auto& d = file->Donnees;
        if (!analysis::deletedEntry(d, under) && (d.Attribut & disk::kAttrVolume) == 0 && d.Nom[0] != '\0') ++n;
    }
    for (const auto& sub : dir.SousRepertoires) n += countFiles(*sub, analysis::deletedEntry(sub->Donnees, under));
    return n;
}

// The deleted files (not folders) of a tree, those below a deleted folder included.
std::size_t countDeleted(const analysis::tRepertoire& dir, bool under) {
    std::size_t n = 0;
    for (const auto& file : dir.Fichiers) {
        const auto& d = file->Donnees;
        if (analysis::deletedEntry(d, under) && (d.Attribut & disk::kAttrVolume) == 0 && d.Nom[0] != '\0') ++n;
    }
    for (const auto& sub : dir.SousRepertoires) n += countDeleted(*sub, analysis::deletedEntry(sub->Donnees, under));
    return n;
}

// The byte every sector of the disk holds when they all hold the same one (a disk never
// formatted, or a read that gave back nothing but filling); unreadable sectors are left out.
std::optional<std::uint8_t> blankByte(Session& s) {
    const disk::Geometry g = s.f.geometry();
    const unsigned perCylinder = unsigned{g.heads} * g.sectorsPerTrack;
    if (s.f.Disque == nullptr || perCylinder == 0 || g.bytesPerSector == 0 || g.bytesPerSector > disk::kBufferBytes)
        return std::nullopt;
    std::array<std::uint8_t, disk::kBufferBytes> buffer{};
    const std::span<std::uint8_t> sector(buffer.data(), g.bytesPerSector);
    std::optional<std::uint8_t> byte;
    for (unsigned n = 0; n < s.f.NbSecteurs && n / perCylinder <= 255; ++n) {
        const auto track = static_cast<std::uint8_t>(n / perCylinder);
        const auto head = static_cast<std::uint8_t>(n % perCylinder / g.sectorsPerTrack);
        const auto number = static_cast<std::uint8_t>(n % g.sectorsPerTrack + 1);
        if (s.f.Disque->read(s.f.Lecteur, head, track, number, g, sector) != disk::kStatusOk) continue;
        if (!byte) byte = sector[0];
        if (std::any_of(sector.begin(), sector.end(), [&](std::uint8_t b) { return b != *byte; })) return std::nullopt;
    }
    return byte;
}

std::string reportText(const Session& s) {
    const analysis::AnalysisOutcome& outcome = s.f.lastAnalysis;
    std::string out;
    for (std::uint8_t n = 0; n < outcome.results.size(); ++n)
        out += base::format(base::tr("%1 : %2"), {analysis::operationLabel(n), analysis::resultLabel(outcome.results[n])}) + "\n";
    return out + "\n" + interaction::ConsoleInteraction::plainText(outcome.report) + "\n";
}

std::string treesJson(const interaction::tFenetrePrincipale& f) {
    std::string out;
    JsonWriter w(out);
    w.beginObject().key("trees").beginArray();
    for (const int fat : {1, 2}) {
        const analysis::tRepertoire* root = treeOf(f, fat);
        const bool damaged = analysis::treeErrorOf(f, copyOf(fat));
        w.beginObject().field("fat", fat).field("error", damaged ? 1 : 0).key("root");
        if (root != nullptr)
            writeDirectory(w, *root);
        else
            w.null();
        w.endObject();
    }
    w.endArray().key("unreadable_sectors").beginArray();
    for (const std::uint16_t n : analysis::knownUnreadableSectors(f)) w.value(unsigned{n});
    w.endArray().endObject().lineBreak().flush();
    return out;
}

std::string damageJson(const interaction::tFenetrePrincipale& f, const analysis::DamageReport& d) {
    json copies = json::array();
    for (const auto& c : d.copies) {
        json entries = json::array();
        for (const auto& e : c.entries)
            entries.push_back({{"path", e.path}, {"directory", e.directory},
                               {"status", analysis::statusName(e.status)}, {"unreadable", e.unreadable},
                               {"unreadable_sectors", e.unreadable},
                               {"bytes_hit", e.bytesHit}, {"cut_by_fat", e.cutByFat},
                               {"listing_incomplete", e.listingIncomplete}, {"shared", e.shared}});
        json crossed = json::array();
        const analysis::tRepertoire* root = analysis::treeOf(f, c.copy);
        // Every path of the tree, made only for a disk with cross-linked sectors to name.
        const auto paths = root != nullptr && !c.crossLinked.empty()
                               ? analysis::nodePaths(*root)
                               : std::unordered_map<const analysis::tDonneesFichier*, std::string>{};
        const auto pathOf = [&paths](const analysis::tDonneesFichier* n) {
            const auto it = n != nullptr ? paths.find(n) : paths.end();
            return it == paths.end() ? json(nullptr) : json(it->second);
        };
        for (const auto& x : c.crossLinked)
            crossed.push_back({{"sector", x.sector}, {"first", pathOf(x.first)}, {"second", pathOf(x.second)}});
        copies.push_back({{"copy", std::string(analysis::copyName(c.copy))}, {"present", c.present},
                          {"entries", entries}, {"cross_linked", crossed}, {"unowned_unreadable", c.unownedUnreadable}});
    }
    json differences = json::array();
    const auto fatDifferences = analysis::fatDifferences(f.volume(), f.findings());
    const analysis::tRepertoire* root1 = fatDifferences.empty() ? nullptr : analysis::treeOf(f, analysis::Copy::Fat1);
    const analysis::tRepertoire* root2 = fatDifferences.empty() ? nullptr : analysis::treeOf(f, analysis::Copy::Fat2);
    const auto paths1 = root1 ? analysis::nodePaths(*root1) : decltype(analysis::nodePaths(*root1)){};
    const auto paths2 = root2 ? analysis::nodePaths(*root2) : decltype(analysis::nodePaths(*root2)){};
    const auto owner = [](const auto& paths, const analysis::tDonneesFichier* n) {
        const auto it = n != nullptr ? paths.find(n) : paths.end();
        return it == paths.end() ? json(nullptr) : json(it->second);
    };
    for (const auto& x : fatDifferences)
        differences.push_back({{"cluster", x.cluster}, {"fat1", x.value1}, {"fat2", x.value2},
                               {"owner1", owner(paths1, x.owner1)}, {"owner2", owner(paths2, x.owner2)}});
    return json{{"unreadable", d.unreadable}, {"unreadable_sectors", d.unreadable}, {"never_read", d.neverRead}, {"copies", copies},
                {"fat_difference", differences}}
               .dump(1, '\t') + "\n";
}

std::string deletedJson(interaction::tFenetrePrincipale& f) {
    json out = json::array();
    const auto both = analysis::findDeletedAndLostOfCopies(f.volume(), f.findings());
    for (std::size_t k = 0; k < both.size(); ++k) {
        if (!both[k]) continue;
        const analysis::DeletedAndLost& v = *both[k];
        json deleted = json::array();
        const auto paths = v.tree ? analysis::nodePaths(*v.tree) : decltype(analysis::nodePaths(*v.tree)){};
        for (const auto& [node, d] : v.deleted) {
            const auto it = paths.find(node);
            deleted.push_back({{"path", it == paths.end() ? json(nullptr) : json(it->second)},
                               {"restored_name", disk::cp850ToUtf8(d.restoredName)}, {"long_name", d.longName},
                               {"guess", analysis::guessName(d.guess)}, {"sectors", d.sectors}});
        }
        std::sort(deleted.begin(), deleted.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
        json lost = json::array();
        for (const auto& c : v.lost)
            lost.push_back({{"first_cluster", c.firstCluster}, {"directory", c.directory},
                            {"name", c.node ? json(analysis::nodeName(*c.node)) : json(nullptr)}, {"sectors", c.sectors}});
        out.push_back({{"fat", k + 1}, {"deleted", deleted}, {"lost", lost}});
    }
    return json{{"copies", out}}.dump(1, '\t') + "\n";
}

bool writeFile(base::OutputFolder& folder, std::string_view name, const std::string& text, std::string& error) {
    base::OutputFile out = folder.create(name);
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (out && out.write({p, text.size()}) && out.commit() && out.status() == base::OutputStatus::Ok) return true;
    error = std::string(name) + " : " + out.error();
    out.abandon();
    return false;
}

std::atomic<int> g_batchInterrupts{0};

// Made before the handler is installed: a signal handler may not look a text up.
const std::string& stoppingText() {
    static const std::string text =
        "\ndravine-cli: " +
        std::string(base::tr("arrêt demandé : les images en cours s'arrêtent, le résumé des images lues est écrit "
                             "(Ctrl-C encore : arrêt immédiat, sans résumé)")) +
        "\n";
    return text;
}
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void stopBatchOnSignal(int) {
    // The first Ctrl-C stops the images being read at their next read and writes the summary of
    // those done; a second one ends at once, without a summary and without leaving a temporary
    // file behind.
    if (g_batchInterrupts.fetch_add(1) >= 1) {
        base::removePartialFiles();
        ::_exit(kExitInterrupted);
    }
    const std::string& text = stoppingText();
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

bool stopped() { return g_batchInterrupts.load() > 0; }

// Larger files are read where they lie: a batch holds one image a worker.
constexpr std::uint64_t kHeldImageBytes = std::uint64_t{64} << 20;
// A worker keeps its buffer for the next image up to this size (every floppy's image fits).
constexpr std::size_t kKeptBufferBytes = std::size_t{8} << 20;

// The image file read whole, once, in 1 MB reads that a stop interrupts: its digest and every read
// of its sectors come from these bytes. None for a file too large to hold, one that is not a
// regular file, or one that could not be read (it is then read from where it lies, which says why).
std::shared_ptr<const std::vector<std::uint8_t>> readWhole(const fs::path& path) {
    disk::FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kHeldImageBytes)
        return nullptr;
    // One buffer a worker, used again for each of its images once the last one let it go: a fresh
    // megabyte or two for each image made every worker grow and shrink its heap, each time under
    // the process's one memory-map lock, which all workers' page faults wait for too.
    thread_local std::shared_ptr<std::vector<std::uint8_t>> t_buffer;
    if (!t_buffer || t_buffer.use_count() != 1 || t_buffer->capacity() > kKeptBufferBytes)
        t_buffer = std::make_shared<std::vector<std::uint8_t>>();
    const std::shared_ptr<std::vector<std::uint8_t>> bytes = t_buffer;
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes->size()) {
        if (stopped()) return nullptr;
        const std::size_t want = std::min<std::size_t>(bytes->size() - got, std::size_t{1} << 20);
        const ssize_t r = ::read(fd.get(), bytes->data() + got, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return nullptr;
        if (r == 0) break;   // cut while being read: what it holds now (a snapshot, as it is analysed)
        got += static_cast<std::size_t>(r);
    }
    bytes->resize(got);
    return bytes;
}

// Reads one image and writes its results; the row says what came of it. Returns no row when the
// run was stopped before the image's results were complete.
std::optional<Row> runImage(const BatchArguments& a, base::OutputFolder& root, const std::string& rel, bool spareCore) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path image = fs::path(a.dir) / rel;
    const fs::path results = fs::path(a.out) / rel;
    const json stamp = stampOf(image, a);
    if (!a.force)
        if (auto done = finishedRow(results, stamp)) return done;

    Row row;
    row.image = rel;
    const std::shared_ptr<const std::vector<std::uint8_t>> held = readWhole(image);
    if (stopped()) return std::nullopt;
    // The image's digest, from the bytes held: on a core of its own when the batch leaves one
    // spare, while the disk is analysed and its files hashed; else here.
    std::shared_future<std::optional<recovery::FileDigests>> digest;
    {
        const auto compute = [held, path = image.string()]() -> std::optional<recovery::FileDigests> {
            if (!held) return recovery::fileDigests(path, recovery::kSha256, stopped);
            return recovery::FileDigests{held->size(), {.md5 = {}, .sha1 = {}, .sha256 = recovery::sha256Of(*held)}};
        };
        try {
            digest = std::async(held && spareCore ? std::launch::async : std::launch::deferred, compute).share();
        } catch (const std::system_error&) {
            digest = std::async(std::launch::deferred, compute).share();   // no thread to be had: here, then
        }
    }
    const auto imageDigest = [&digest, &row] {
        const std::optional<recovery::FileDigests>& d = digest.get();
        if (d) row.sha256 = d->digests.sha256;
        return d;
    };
    Session s;
    s.console = interaction::ConsoleInteraction(nullptr);
    // Once stopped, every read fails at once: what is read from then on is never written out.
    s.drives.setStop(stopped);
    Source source;
    source.image = image.string();
    source.held = held;
    const std::string error = openAndAnalyse(source, s, &row.notes);
    if (stopped()) return std::nullopt;
    for (const auto& n : s.drives.notes(0)) row.notes.push_back(n);
    if (const auto info = s.drives.containerInfo(0))
        row.container = std::string(disk::containerKey(info->kind));
    else if (error.empty())
        row.container = std::string(disk::containerKey(disk::ContainerKind::Raw));

    std::error_code ec;
    // Below the batch's one root folder, so the whole run is synced once, at its end.
    const fs::path parts(rel);
    base::OutputFolder folder = root.subfolder(parts.begin()->string());
    for (auto part = std::next(parts.begin()); part != parts.end() && folder; ++part)
        folder = folder.subfolder(part->string());
    if (!folder) {
        row.error = "dossier de résultats inutilisable : " + folder.error();
        row.damaged = true;
        (void)imageDigest();
        return row;
    }
    // An earlier run's mark would keep this image as done if the writes below fail halfway.
    std::filesystem::remove(results / kResult, ec);
    std::string writeError;
    if (!error.empty()) {
        row.error = error;
        row.damaged = true;
    } else {
        interaction::tFenetrePrincipale& f = s.f;
        row.formatRow = f.NumeroFormat;
        row.fat1 = f.ErreurFAT1 ? "damaged" : "ok";
        row.fat2 = f.ErreurFAT2 ? "damaged" : "ok";
        row.tree1 = f.ErreurArborescence1 ? "damaged" : "ok";
        row.tree2 = f.ErreurArborescence2 ? "damaged" : "ok";
        row.advice = adviceOf(f);
        int fat = chosenFat(f, a.fat);
        if (fat == kFatMerged && !analysis::ensureMerged(f.volume(), f.findings())) fat = 1;   // a memory shortage: the copy every disk has
        const analysis::Copy copy = copyOf(fat);
        row.fatCopy = fatCopyKey(fat);
        if (const auto* root = analysis::treeOf(f, copy)) {
            row.files = countFiles(*root, false);
            row.deletedFiles = countDeleted(*root, false);
        }
        if (const std::string filler = fillerLine(s.drives, f); !filler.empty()) row.notes.push_back(filler);
        if (const auto byte = blankByte(s)) {
            // The analysis finds nothing wrong with a disk that holds nothing: its row must not read as a good one.
            char text[96];
            std::snprintf(text, sizeof text, "disquette vierge : tous ses secteurs ne contiennent que l'octet 0x%02X",
                          unsigned{*byte});
            row.notes.emplace_back(text);
            row.blank = true;
            row.fat1 = row.fat2 = row.tree1 = row.tree2 = "blank";
        }

        const std::string name = image.filename().string();
        const recovery::ArchiveOptions options{.copy = copy, .deleted = a.deleted, .image = image.string(),
                                               .commandLine = "dravine-cli batch " + a.dir + " -o " + a.out,
                                               .programVersion = std::string(base::kVersion),
                                               .container = row.container, .stop = stopped, .imageDigest = imageDigest};
        // The DFXML reads every file's data: made first, so the damage below knows all it found.
        const std::string dfxml = a.dfxml ? recovery::dfxmlOf(f.volume(), f.findings(), options) : std::string();
        if (stopped()) return std::nullopt;
        const analysis::DamageReport damage = analysis::damageReport(f.volume(), f.findings());
        row.unreadable = damage.unreadable.size();
        for (const auto& e : damage.of(copy).entries)
            if (!e.directory && e.status != analysis::FileStatus::Intact) ++row.damagedFiles;
        const std::uint64_t B = f.F()[disk::id_NbOctetsSecteur];
        if (const auto size = s.drives.mediumSize(0); size && B > 0 && *size < std::uint64_t{f.NbSecteurs} * B)
            row.notes.push_back("l'image s'arrête avant la fin de la disquette : " +
                                frenchCount(f.NbSecteurs - *size / B, "secteur manque", "secteurs manquent"));
        row.damaged = row.blank || row.unreadable > 0 || row.damagedFiles > 0 || f.ErreurFAT1 || f.ErreurFAT2 ||
                      f.ErreurArborescence1 || f.ErreurArborescence2 ||
                      (s.drives.mediumSize(0).value_or(~std::uint64_t{0}) < std::uint64_t{f.NbSecteurs} * B);

        bool ok = true;
        if (a.json) {
            ok = ok && writeFile(folder, "report.txt", reportText(s), writeError);
            ok = ok && writeFile(folder, "tree.json", treesJson(f), writeError);
            ok = ok && writeFile(folder, "damage.json", damageJson(f, damage), writeError);
            if (a.deleted) ok = ok && writeFile(folder, "deleted.json", deletedJson(f), writeError);
        }
        if (ok && a.dfxml) ok = writeFile(folder, name + ".dfxml", dfxml, writeError);
        if (ok && a.body) ok = writeFile(folder, name + ".body", recovery::bodyFileOf(f.volume(), f.findings(), options), writeError);
        if (stopped()) return std::nullopt;
        if (ok && a.recover) {
            recovery::SourceRequest request;
            request.copy = copy;
            request.damage = &damage.of(copy);
            const std::unique_ptr<recovery::RecoverySource> prepared = recovery::prepareSource(f.volume(), f.findings(), request);
            if (prepared->problem == recovery::SourceProblem::None) {
                recovery::TreeSource& tree = prepared->tree;
                tree.source = fs::absolute(image, ec).lexically_normal().string();
                recovery::RecoveryOptions ro;
                // The results folder is this batch's own: what an earlier run left there is replaced.
                ro.force = true;
                ro.progress = [](const recovery::Progress&) { return !stopped(); };
                const recovery::RecoveryResult r =
                    recovery::recoverTree(f, tree, (results / kRecovered).string(), ro);
                if (r.end == recovery::RunEnd::Cancelled) return std::nullopt;
                row.recovery = r.end == recovery::RunEnd::Complete ? recovery::summaryLine(r) : r.error;
                row.skippedFiles = r.count(recovery::FileStatus::Skipped);
                if (r.end != recovery::RunEnd::Complete) {
                    writeError = r.error;
                    ok = false;
                    // Half a recovery is no result, and the room it takes may be what the
                    // summaries need: the rerun makes it again whole.
                    fs::remove_all(results / kRecovered, ec);
                }
                if (r.end == recovery::RunEnd::Complete && !r.allIntact()) row.damaged = true;
            }
        }
        if (!ok) {
            // The recovery names the file it could not write: "écriture impossible : FILE : RAISON" (a
            // worker runs in French, as the row is written).
            constexpr std::string_view kIn = "écriture impossible dans ";
            if (writeError.starts_with(kIn)) writeError.erase(0, kIn.size());
            row.error = "écriture impossible : " + writeError;
            row.writeFailed = true;
        }
    }
    (void)imageDigest();
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stopped()) return std::nullopt;
    // Without its mark a rerun reads the image again: what it writes is then whole.
    if (row.writeFailed) return row;
    std::string markError;
    if (!writeFile(folder, kResult, json{{"stamp", stamp}, {"row", rowJson(row)}}.dump(1, '\t') + "\n", markError)) {
        row.error = "écriture impossible : " + markError;
        row.writeFailed = true;
    }
    return row;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside
// it: a"b becomes "a""b".
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The notes of a row in one field.
std::string joined(const std::vector<std::string>& notes) {
    std::string out;
    for (const auto& n : notes) out += (out.empty() ? "" : " ; ") + interaction::ConsoleInteraction::oneLine(n);
    return out;
}

std::string summaryCsv(const std::vector<Row>& rows) {
    std::string out =
        "image,container,format_row,files,damaged_files,unreadable_sectors,fat1,fat2,tree1,tree2,advice,seconds,error,fat_copy,"
        "notes,sha256,deleted_files,skipped_files\n";
    for (const Row& r : rows) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", r.seconds);
        out += csvField(r.image) + ',' + csvField(r.container) + ',' +
               (r.formatRow >= 0 ? std::to_string(r.formatRow) : std::string()) + ',' + std::to_string(r.files) + ',' +
               std::to_string(r.damagedFiles) + ',' + std::to_string(r.unreadable) + ',' + r.fat1 + ',' + r.fat2 + ',' +
               r.tree1 + ',' + r.tree2 + ',' + csvField(r.advice) + ',' + seconds + ',' + csvField(r.error) + ',' + r.fatCopy + ',' +
               csvField(joined(r.notes)) + ',' + r.sha256 + ',' + std::to_string(r.deletedFiles) + ',' +
               (r.skippedFiles ? std::to_string(*r.skippedFiles) : std::string()) + '\n';
    }
    return out;
}

// Each missing folder of path, made 0755 at most as every folder the program writes (a umask
// of 000 would leave create_directories' 0777).
bool makeFolders(const fs::path& path) {
    fs::path built;
    for (const auto& part : path) {
        built /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int runBatch(const BatchArguments& a) {
    std::error_code ec;
    if (!fs::is_directory(a.dir, ec)) {
        printError(format(tr("%1 n'est pas un dossier"), {a.dir}));
        return kExitUsage;
    }
    if (fs::weakly_canonical(a.out, ec) == fs::weakly_canonical(a.dir, ec)) {
        printError(format(tr("le dossier des résultats ne peut pas être celui des images : %1"), {a.out}));
        return kExitUsage;
    }
    if (a.out == "-") {
        printError(tr("batch écrit un dossier de résultats : la sortie standard (-) ne peut pas le recevoir"));
        return kExitUsage;
    }
    if (!makeFolders(a.out) || !fs::is_directory(a.out, ec)) {
        printError(format(tr("impossible de créer le dossier %1"), {a.out}));
        return kExitUsage;
    }
    const std::vector<std::string> images = findImages(a.dir, a.out);

    g_batchInterrupts = 0;
    (void)stoppingText();
    struct sigaction sa {}, oldInt {}, oldTerm {};
    sa.sa_handler = stopBatchOnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt);
    ::sigaction(SIGTERM, &sa, &oldTerm);

    // The C library gives each worker's heap back to the system after an image (a madvise, or
    // a shrink) and takes it again for the next one: each time under the process's one
    // memory-map lock and with every core of the process told to forget the pages, so workers
    // wait on each other. A batch keeps what its workers used (a few megabytes each).
    (void)::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = std::max(1u, std::min<unsigned>(a.jobs == 0 ? cores : a.jobs,
                                                          static_cast<unsigned>(std::max<std::size_t>(images.size(), 1))));
    base::OutputFolder root = base::OutputFolder::open(a.out, nullptr, {.force = true});
    if (!root) {
        printError(root.error());
        return kExitUsage;
    }
    // A core no worker takes: each image's own digest runs there beside its worker.
    const bool spareCore = jobs < cores;
    std::vector<std::optional<Row>> rows(images.size());
    std::atomic<std::size_t> next{0}, done{0};
    // A results folder that cannot be written stops every image after the one that found it.
    std::atomic<bool> writeFailed{false};
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::mutex shown;
    const auto worker = [&] {
        for (;;) {
            if (stopped() || writeFailed.load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= images.size()) return;
            try {
                rows[i] = runImage(a, root, images[i], spareCore);
            } catch (const std::exception& e) {
                // One image's fault (a memory shortage on an absurd disk) is its row, never the run's end.
                Row r;
                r.image = images[i];
                r.error = std::string("erreur interne : ") + e.what();
                r.damaged = true;
                rows[i] = r;
            }
            if (rows[i] && rows[i]->writeFailed) writeFailed = true;
            const std::size_t n = ++done;
            if (terminal) {
                const std::scoped_lock lock(shown);
                std::fprintf(stderr, "\r%zu/%zu images", n, images.size());
                std::fflush(stderr);
            }
        }
    };
    // What the images' folders and the summary hold is read by programs and kept by the next run
    // beside what it adds: it is written in French whatever the language shown, so the advice,
    // notes and errors of a row read the same from one run, one language, to the next. The
    // language is the process's, so the workers run in French and the messages after them in the
    // language chosen.
    const base::Language shownLanguage = base::currentLanguage();
    (void)base::useLanguage(base::Language::French);
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < jobs; ++k) threads.emplace_back(worker);
    worker();
    for (auto& t : threads) t.join();
    (void)base::useLanguage(shownLanguage);
    if (terminal && !images.empty()) std::fprintf(stderr, "\r%30s\r", "");

    std::vector<Row> finished;
    for (auto& r : rows)
        if (r) finished.push_back(std::move(*r));
    const bool interrupted = stopped() || finished.size() < images.size();
    const bool halted = writeFailed.load() && !stopped();
    const bool unwrittenRows = std::any_of(finished.begin(), finished.end(), [](const Row& r) { return r.writeFailed; });

    base::OutputFolder& out = root;
    std::string error;
    json list = json::array();
    for (const Row& r : finished) list.push_back(rowJson(r));
    const bool written = writeFile(out, "summary.csv", summaryCsv(finished), error) &&
                         writeFile(out, "summary.json",
                                   json{{"folder", a.dir}, {"images", list}, {"complete", !interrupted && !unwrittenRows}}.dump(1, '\t') + "\n",
                                   error);
    if (!out.finish() && error.empty()) error = out.error();
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);

    // The row keeps its error in French, as the summary does; the message gives it in the language
    // shown when opening the image again says it (an image that could not be opened says so at once).
    const auto shownError = [&a](const Row& r) {
        if (base::currentLanguage() == base::Language::French || r.writeFailed) return r.error;
        Session again;
        again.console = interaction::ConsoleInteraction(nullptr);
        Source source;
        source.image = (fs::path(a.dir) / r.image).string();
        std::vector<std::string> notes;
        const std::string error = openAndAnalyse(source, again, &notes, false);
        return error.empty() ? r.error : error;
    };
    std::size_t damaged = 0, unreadable = 0, unwritten = 0;
    for (const Row& r : finished) {
        if (r.writeFailed) {
            ++unwritten;
            printError(format(tr("%1 : %2"), {r.image, r.error}));
        } else if (!r.error.empty()) {
            ++unreadable;
            printError(format(tr("%1 : %2"), {r.image, shownError(r)}));
        } else if (r.damaged) {
            ++damaged;
        }
    }
    const std::string line = format(trn("%1 image : %2 sans dommage, %3, %4", "%1 images : %2 sans dommage, %3, %4", finished.size()),
                                    {std::to_string(finished.size()), std::to_string(finished.size() - damaged - unreadable - unwritten),
                                     format(trn("%1 endommagée", "%1 endommagées", damaged), {std::to_string(damaged)}),
                                     format(trn("%1 illisible", "%1 illisibles", unreadable), {std::to_string(unreadable)})});
    std::printf("%s\n", line.c_str());
    if (!written) {
        printError(format(tr("résumé impossible à écrire : %1"), {error}));
        return kExitUsage;
    }
    if (halted || unwritten > 0) {
        const std::size_t left = images.size() - finished.size() + unwritten;
        printError(format(trn("traitement arrêté : les résultats ne peuvent pas être écrits dans %1 ; %2 image reste à lire, "
                              "la même commande la reprend une fois la place libérée",
                              "traitement arrêté : les résultats ne peuvent pas être écrits dans %1 ; %2 images restent à lire, "
                              "la même commande les reprend une fois la place libérée",
                              left),
                          {a.out, std::to_string(left)}));
        return kExitUsage;
    }
    if (interrupted) {
        const std::size_t left = images.size() - finished.size();
        printError(format(trn("traitement interrompu : %1 image reste à lire ; la même commande la reprend",
                              "traitement interrompu : %1 images restent à lire ; la même commande les reprend", left),
                          {std::to_string(left)}));
        return kExitInterrupted;
    }
    return damaged + unreadable > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace

void addDfxmlCommand(CommandLine& line) {
    addArchiveCommand(line, "dfxml", "the files of the advised copy (or --fat) as DFXML, with their byte runs and digests", true);
}

void addBodyfileCommand(CommandLine& line) {
    addArchiveCommand(line, "bodyfile", "the files of the advised copy (or --fat) as a TSK 3 body file, for mactime", false);
}

void addBatchCommand(CommandLine& line) {
    auto& a = line.own<BatchArguments>();
    CLI::App& command = line.addCommand("batch", "every image below DIR, results into OUTDIR", [&a] { return runBatch(a); });
    line.addPositional(command, "DIR", [&a](const std::string& v) {
        a.dir = v;
        return std::string();
    });
    line.addOption(command, "-o,--output", tr("-o attend un dossier"), [&a](const std::string& v) {
        if (v.empty()) return std::string(tr("-o attend un dossier"));
        a.out = v;
        return std::string();
    });
    line.addOption(command, "--jobs", tr("--jobs attend un nombre de 1 à 1024"), [&a](const std::string& v) {
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n < 1 || n > 1024)
            return std::string(tr("--jobs attend un nombre de 1 à 1024"));
        a.jobs = n;
        return std::string();
    });
    line.addOption(command, "--formats", tr("--formats attend une liste parmi dfxml, json, body"), [&a](const std::string& v) {
        a.dfxml = a.json = a.body = false;
        std::size_t start = 0;
        while (start <= v.size()) {
            const std::size_t comma = std::min(v.find(',', start), v.size());
            const std::string item = v.substr(start, comma - start);
            if (item == "dfxml")
                a.dfxml = true;
            else if (item == "json")
                a.json = true;
            else if (item == "body")
                a.body = true;
            else
                return format(tr("format inconnu : %1 (dfxml, json ou body)"), {item});
            start = comma + 1;
        }
        return std::string();
    });
    line.addOption(command, "--fat", tr("--fat attend 1, 2 ou merged"), [&a](const std::string& v) { return parseFat(v, a.fat); });
    line.addFlag(command, "--recover", a.recover);
    line.addFlag(command, "--deleted", a.deleted);
    line.addFlag(command, "--force", a.force);
    line.addCheck(command, [&a] { return a.dir.empty() ? std::string(tr("il manque le dossier des images")) : std::string(); });
    line.addCheck(command, [&a] { return a.out.empty() ? std::string(tr("batch demande -o DOSSIER")) : std::string(); });
}

}  // namespace cli
