#include "cli/ImagingCommands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "base/Translate.h"
#include "disk/DriveTable.h"
#include "disk/Formats.h"
#include "disk/Identification.h"
#include "disk/FluxDisk.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SourceFactory.h"
#include "disk/SectorReader.h"
#include "interaction/ConsoleInteraction.h"
#include "interaction/MainController.h"
#include "interaction/MainState.h"
#include "recovery/Imaging.h"
#include "recovery/ImagingSummary.h"
#include "recovery/ImageMerge.h"
#include "base/OutputFile.h"

namespace cli {
namespace {

volatile std::sig_atomic_t g_interrupts = 0;

extern "C" void onInterrupt(int) {
    // The first Ctrl-C asks the imaging to stop; a second one leaves at once.
    if (g_interrupts > 0) {
        base::removePartialFiles();
        ::_exit(kExitInterrupted);
    }
    g_interrupts = 1;
}

void fail(const std::string& text) {
    std::fprintf(stderr, "dravine-cli: %s\n", interaction::ConsoleInteraction::oneLine(text).c_str());
}

// The progress line, rewritten in place on a terminal; nothing when stderr is a file or a pipe,
// which would only fill with lines.
class ProgressLine final : public recovery::ImagingObserver {
public:
    ProgressLine() : m_tty(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() override { finish(); }

    void progress(const recovery::ImagingProgress& p) override {
        if (!m_tty) return;
        const std::string good = base::format(base::trn("%1 bon", "%1 bons", p.good), {std::to_string(p.good)});
        const std::string bad = base::format(base::trn("%1 illisible", "%1 illisibles", p.bad), {std::to_string(p.bad)});
        const std::string left = base::format(base::trn("%1 non lu", "%1 non lus", p.notTried), {std::to_string(p.notTried)});
        std::string line = base::format(base::tr("Passe %1/%2, piste %3, face %4 : %5, %6, %7"),
                                        {std::to_string(p.pass), std::to_string(p.passes), std::to_string(p.cylinder),
                                         std::to_string(p.head), good, bad, left});
        if (p.secondsLeft >= 0) line += ", " + base::format(base::tr("reste environ %1"), {recovery::duration(p.secondsLeft)});
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    bool stopRequested() override { return interruptRequested(); }
    void finish() {
        if (m_shown) std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    bool m_tty;
    bool m_shown = false;
};

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: a read waiting on the drive comes back at once
    (void)::sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() { return g_interrupts > 0; }

std::string sectorRanges(const std::vector<std::uint32_t>& sectors, std::size_t limit) {
    std::string text;
    std::size_t items = 0;
    for (std::size_t i = 0; i < sectors.size();) {
        std::size_t j = i;
        while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
        if (items == limit) {
            text += ", ...";
            break;
        }
        if (!text.empty()) text += ", ";
        text += std::to_string(sectors[i]);
        if (j > i) text += "-" + std::to_string(sectors[j]);
        ++items;
        i = j + 1;
    }
    return text;
}

namespace {

bool parseCount(const std::string& text, unsigned max, unsigned& out) {
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = static_cast<unsigned>(std::stoul(text));
    return out <= max;
}

}  // namespace

namespace {

// "dravine-cli image ...": the command line as the mapfile's header records it.
std::string commandLineText(const std::vector<std::string>& args) {
    std::string text = "dravine-cli";
    for (const auto& a : args) text += " " + a;
    return text;
}

// A value that may not be empty: into gets it, or the error.
CommandLine::Accept text(std::string& into, const char* error) {
    return [&into, error](const std::string& v) {
        if (v.empty()) return std::string(error);
        into = v;
        return std::string();
    };
}

CommandLine::Accept count(unsigned& into, unsigned min, unsigned max, const char* error) {
    return [&into, min, max, error](const std::string& v) {
        unsigned n = 0;
        if (!parseCount(v, max, n) || n < min) return std::string(error);
        into = n;
        return std::string();
    };
}

}  // namespace

void addImageCommand(CommandLine& line) {
    ImageArguments& a = line.own<ImageArguments>();
    auto& positional = line.own<std::vector<std::string>>();
    CLI::App& command = line.addCommand("image", "reads SOURCE once into OUT.img with a GNU ddrescue mapfile", [&line, &a] {
        a.commandLine = commandLineText(line.arguments());
        return runImage(a);
    });
    for (const char* name : {"SOURCE", "OUT"})
        line.addPositional(command, name, [&positional](const std::string& v) {
            positional.push_back(v);
            return std::string();
        });
    line.addOption(command, "--map", base::tr("--map attend un fichier"), text(a.sourceMap, base::tr("--map attend un fichier")));
    line.addOption(command, "--out-map", base::tr("--out-map attend un fichier"), text(a.outMap, base::tr("--out-map attend un fichier")));
    line.addOption(command, "--passes", base::tr("--passes attend un nombre de 1 à 99"),
                   count(a.passes, 1, 99, base::tr("--passes attend un nombre de 1 à 99")));
    line.addOption(command, "--retries", base::tr("--retries attend un nombre de 0 à 99"),
                   count(a.retries, 0, 99, base::tr("--retries attend un nombre de 0 à 99")));
    const char* kBadFormat = base::tr("--format attend un numéro de format de 0 à 12");
    line.addOption(command, "--format", kBadFormat, [&a, kBadFormat](const std::string& v) {
        unsigned row = 0;
        if (!parseCount(v, 12, row)) return std::string(kBadFormat);
        a.format = static_cast<std::uint8_t>(row);
        return std::string();
    });
    line.addFlag(command, "--force", a.force);
    line.addCheck(command, [&a, &positional] {
        if (positional.size() < 2) return std::string(base::tr("image demande une SOURCE et un fichier image"));
        a.source = positional[0];
        a.output = positional[1];
        return std::string();
    });
}

void addMergeCommand(CommandLine& line) {
    MergeArguments& a = line.own<MergeArguments>();
    CLI::App& command = line.addCommand("merge", "several reads of one disk made one", [&line, &a] {
        a.commandLine = commandLineText(line.arguments());
        return runMerge(a);
    });
    line.addPositionals(command, "IMAGES", [&a](const std::string& v) {
        a.inputs.push_back(v);
        return std::string();
    });
    line.addOption(command, "-o,--output", base::tr("-o attend un fichier"), text(a.output, base::tr("-o attend un fichier")));
    line.addFlag(command, "--force", a.force);
    line.addCheck(command, [&a] { return a.inputs.empty() ? std::string(base::tr("merge demande au moins une image")) : std::string(); });
    line.addCheck(command, [&a] { return a.output.empty() ? std::string(base::tr("merge demande -o FICHIER")) : std::string(); });
}

int runImage(const ImageArguments& args) {
    if (args.passes == 0) {
        fail(base::tr("--passes attend un nombre d'au moins 1"));
        return kExitUsage;
    }
    // The image is written in place and again at every pass, its mapfile replaced at every track.
    if (args.output == "-" || args.outMap == "-") {
        fail(base::tr("image écrit un fichier image et sa carte : la sortie standard (-) ne peut pas les recevoir"));
        return kExitUsage;
    }
    std::vector<std::string> diskArgs{args.source};
    if (!args.sourceMap.empty()) {
        diskArgs.push_back("--map");
        diskArgs.push_back(args.sourceMap);
    }
    const disk::DiskArguments parsed = disk::parseDiskArguments(diskArgs);
    if (!parsed.error.empty()) {
        fail(parsed.error);
        return kExitUsage;
    }
    // A drive letter names a drive ("A:" is /dev/fd0, which may have no disk yet); any other
    // source must be there.
    const disk::SourceSpec& where = parsed.drive == 1 ? parsed.b : parsed.a;
    if (parsed.drive > 1 || where.path.empty() ||
        (where.path == args.source && disk::pathKind(args.source) == disk::PathKind::Missing)) {
        fail(base::format(base::tr("source introuvable : %1"), {args.source}));
        return kExitUsage;
    }
    disk::DriveTable drives;
    drives.setSource(0, where);
    if (const auto error = drives.validate(0)) {
        fail(*error);
        return kExitUsage;
    }

    interaction::ConsoleInteraction console;
    interaction::MainController controller(&drives, &console, {});
    interaction::tFenetrePrincipale& f = controller.state();
    f.Lecteur = 0;
    const std::string outMap = args.outMap.empty() ? args.output + ".map" : args.outMap;
    // Going on from a mapfile that has the boot sector: it is read from the image, so the drive
    // gives no finished sector twice. Otherwise from the source.
    std::unique_ptr<disk::DiskService> resumed;
    if (!args.force && disk::pathKind(args.output) == disk::PathKind::File &&
        disk::pathKind(outMap) == disk::PathKind::File) {
        auto image = disk::ImageDisk::open(args.output);
        auto map = disk::Mapfile::load(outMap);
        if (image && map && map.map->finished(0, 512))
            resumed = std::make_unique<disk::MapfileDisk>(std::move(image.disk), std::move(*map.map));
    }
    f.Disque = resumed ? resumed.get() : static_cast<disk::DiskService*>(&drives);
    if (resumed && disk::readLogicalSector(f, 0) != disk::kStatusOk) f.Disque = &drives;
    const interaction::OpenedDisk opened = controller.openWithoutQuestions(args.format, false);
    if (opened.noMedium) {
        fail(base::format(base::tr("aucune disquette dans %1"), {args.source}));
        return kExitUsage;
    }
    for (const std::string& note : opened.notes) std::fprintf(stderr, "dravine-cli: %s\n", note.c_str());
    if (!opened.refusal.empty()) {
        fail(opened.refusal);
        return kExitUsage;
    }

    installInterruptHandler();
    recovery::ImagingOptions options;
    options.passes = args.passes;
    options.retries = args.retries;
    options.force = args.force;
    options.commandLine = args.commandLine;
    const recovery::ImagingTarget target{args.output, outMap};
    ProgressLine line;
    const auto started = std::chrono::steady_clock::now();
    const recovery::ImagingResult r =
        recovery::imageDisk(drives, 0, f.geometry(), f.NbSecteurs, target, options, line);
    line.finish();

    if (r.outcome == recovery::ImagingOutcome::Refused) {
        fail(r.otherDisk ? base::format(base::tr("%1 Utilisez --force pour recommencer l'image depuis le début avec cette disquette."), {r.message})
                         : r.message);
        return kExitUsage;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", base::format(r.resumed ? base::tr("Image %1, carte %2 (reprise de la carte existante)") : base::tr("Image %1, carte %2"),
                                     {target.imagePath, target.mapPath})
                            .c_str());
    for (const std::string& count : recovery::imagingCounts(r)) std::printf("%s\n", count.c_str());
    if (!r.badSectors.empty()) std::printf("%s\n", base::format(base::tr("Secteurs manquants : %1"), {sectorRanges(r.badSectors)}).c_str());
    std::printf("%s\n", base::format(base::tr("Durée : %1"), {recovery::duration(seconds)}).c_str());
    switch (r.outcome) {
    case recovery::ImagingOutcome::Complete: return kExitOk;
    case recovery::ImagingOutcome::SomeBad: {
        const std::uint32_t n = r.bad + r.notTried;
        fail(base::format(base::trn("%1 secteur n'a pas pu être lu : il vaut des zéros dans %2 et %3 le marque",
                                    "%1 secteurs n'ont pas pu être lus : ils valent des zéros dans %2 et %3 les marque", n),
                          {std::to_string(n), target.imagePath, target.mapPath}));
        return kExitIncomplete;
    }
    case recovery::ImagingOutcome::Stopped:
        fail(r.message);
        return kExitInterrupted;
    default:
        fail(r.message);
        return kExitUsage;
    }
}

// The image and mapfile that the captures of a merge are pooled into, beside its output, removed
// when the merge is done.
struct FluxPool {
    std::string image, map;
    explicit FluxPool(const std::string& output) : image(output + ".captures.img"), map(output + ".captures.img.map") {}
    ~FluxPool() {
        std::remove(image.c_str());
        std::remove(map.c_str());
    }
    FluxPool(const FluxPool&) = delete;
    FluxPool& operator=(const FluxPool&) = delete;

    [[nodiscard]] std::string write(std::vector<std::unique_ptr<disk::FluxCapture>> captures,
                                    const std::string& commandLine) const {
        disk::FluxDisk pooled(std::move(captures), std::nullopt);
        const disk::ContainerGeometry g = pooled.geometry();
        if (g.cylinders == 0 || g.sectorsPerTrack == 0) return base::tr("les captures ne contiennent aucun secteur lisible");
        recovery::ImagingOptions options;
        options.passes = 1;
        options.retries = 0;
        options.force = true;
        options.commandLine = commandLine;
        recovery::ImagingObserver silent;
        const recovery::ImagingResult r =
            recovery::imageDisk(pooled, 0, disk::Geometry{g.heads, g.sectorsPerTrack, g.bytesPerSector},
                                std::uint32_t{g.cylinders} * g.heads * g.sectorsPerTrack,
                                recovery::ImagingTarget{image, map}, options, silent);
        if (r.outcome == recovery::ImagingOutcome::Refused || r.outcome == recovery::ImagingOutcome::WriteFailed)
            return r.message;
        return {};
    }
};

int runMerge(const MergeArguments& args) {
    if (args.inputs.empty()) {
        fail(base::tr("merge demande au moins une image"));
        return kExitUsage;
    }
    std::vector<recovery::MergeInput> inputs;
    std::vector<std::string> labels;   // what each input is called in the conflicts
    // The flux captures are pooled first, every revolution of every one per sector, into one
    // image and its mapfile beside the output; that one is merged with the images.
    std::vector<std::unique_ptr<disk::FluxCapture>> captures;
    std::string captureNames;
    std::vector<bool> isCapture(args.inputs.size(), false);
    for (std::size_t i = 0; i < args.inputs.size(); ++i) {
        const std::string& image = args.inputs[i];
        if (disk::pathKind(image) == disk::PathKind::Missing) continue;
        disk::OpenedSource opened = disk::openImageFile(image);
        if (!opened.flux) continue;
        for (auto& c : opened.flux->releaseCaptures()) captures.push_back(std::move(c));
        captureNames += (captureNames.empty() ? "" : ", ") + image;
        isCapture[i] = true;
    }
    const FluxPool pool(args.output);
    if (!captures.empty()) {
        if (const std::string error = pool.write(std::move(captures), args.commandLine); !error.empty()) {
            fail(error);
            return kExitUsage;
        }
        inputs.push_back({pool.image, pool.map});
        labels.push_back(base::format(base::tr("les captures %1"), {captureNames}));
    }
    for (std::size_t i = 0; i < args.inputs.size(); ++i) {
        if (isCapture[i]) continue;
        const std::string& image = args.inputs[i];
        std::string map;
        for (const char* suffix : {".map", ".mapfile"})
            if (map.empty() && disk::pathKind(image + suffix) == disk::PathKind::File) map = image + suffix;
        if (map.empty()) {
            fail(base::format(base::tr("pas de fichier de correspondance pour %1 (%1.map ou %1.mapfile)"), {image}));
            return kExitUsage;
        }
        inputs.push_back({image, map});
        labels.push_back(image);
    }
    const std::string outMap = args.output + ".map";
    const recovery::MergeResult r = recovery::mergeImages(inputs, args.output, outMap, 512, args.commandLine, args.force);
    if (!r.error.empty()) {
        fail(r.error);
        return kExitUsage;
    }
    for (const std::string& note : r.notes) fail(note);
    for (const recovery::MergeConflict& c : r.conflicts)
        std::printf("%s\n", base::format(base::tr("Conflit : secteur %1 lu différemment dans %2 et %3 ; les octets de %2 sont gardés"),
                                         {std::to_string(c.sector), labels[c.kept], labels[c.other]})
                                .c_str());
    std::printf("%s\n", base::format(base::tr("Image %1, carte %2"), {args.output, outMap}).c_str());
    std::printf("%s\n", base::format(base::tr("Secteurs lus : %1 sur %2"), {std::to_string(r.good), std::to_string(r.sectors)}).c_str());
    if (!r.conflicts.empty())
        std::printf("%s\n", base::format(base::tr("Conflits : %1"), {std::to_string(r.conflicts.size())}).c_str());
    if (r.complete()) return kExitOk;
    const std::uint64_t missing = r.sectors - r.good;
    fail(base::format(base::tr("%1 dans toutes les lectures, %2"),
                      {base::count(missing, "secteur manque", "secteurs manquent"),
                       base::count(r.conflicts.size(), "secteur est en conflit", "secteurs sont en conflit")}));
    return kExitIncomplete;
}

}  // namespace cli
