// What a real 300 rpm drive would cost, on the drive model: the times reported are simulated
// (UseManualTime), not the wall clock.
//  - imaging a clean 1.44 MB disk, and one with 10 bad sectors over 5 tracks (3 passes, 3 retries),
//    against their budgets: 1.1 x the model's floor (each track read once, in order) for the clean
//    disk; for the bad one, the floor plus what its bad sectors cost the drive: two revolutions
//    for each read of one (the wait for it and the controller's retry), and one revolution for
//    each bad track, whose good sectors are read again one by one;
//  - the analysis, a whole-tree recovery of the FAT 1 tree (recoverTree), the same files rebuilt
//    one by one (writeSectors), and one extract process per file, run on the drive directly,
//    with and without the read cache;
//    on the image after imaging they cost the drive nothing more.
//   drive_bench [IMAGE_DIR] [benchmark options]     (fd144.img of make-bench-images.sh; else the
//   analysis and recovery figures are left out)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "bench/BenchSupport.h"
#include "disk/ReadCache.h"
#include "recovery/Imaging.h"
#include "recovery/Rebuild.h"
#include "recovery/TreeRecovery.h"
#include "tests/support/DriveModel.h"

namespace {

using testsupport::DriveModel;

constexpr disk::Geometry k144{2, 18, 512};
const double kFloorMs = DriveModel::sequentialFloorMs(k144, 80);

std::string tempDir() {
    static const std::string dir = [] {
        auto p = std::filesystem::temp_directory_path() / ("dravine-drive-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

void report(benchmark::State& state, const DriveModel& d) {
    state.counters["sim_s"] = d.clockMs() / 1000;
    state.counters["revolutions"] = d.revolutions();
    state.counters["requests"] = static_cast<double>(d.counters().requests);
    state.counters["sectors_read"] = static_cast<double>(d.counters().sectorsRead);
    state.counters["distinct"] = static_cast<double>(d.distinctSectors());
    state.counters["track_moves"] = static_cast<double>(d.counters().trackMoves);
    state.counters["tracks"] = static_cast<double>(d.distinctTracks());
}

void imaging(benchmark::State& state, std::vector<std::uint32_t> bad) {
    const std::vector<std::uint8_t> bytes(2880 * 512, 0xF6);
    const std::string image = tempDir() + "/bench.img";
    for (auto _ : state) {
        std::filesystem::remove(image);
        std::filesystem::remove(image + ".map");
        DriveModel drive(bytes, k144);
        for (const auto n : bad) drive.setBad(n);
        recovery::ImagingOptions options;
        options.sync = false;   // the drive's time is simulated; the host's disk is not the point
        recovery::ImagingObserver quiet;
        const recovery::ImagingResult r = recovery::imageDisk(drive, 0, k144, 2880, {image, image + ".map"}, options, quiet);
        if (r.bad != bad.size()) state.SkipWithError("unexpected imaging outcome");
        state.SetIterationTime(drive.clockMs() / 1000);
        report(state, drive);
        double badReads = 0;
        std::set<std::uint32_t> badTracks;
        for (const auto n : bad) {
            badReads += drive.readsOf(n);
            badTracks.insert(n / k144.sectorsPerTrack);
        }
        const double budget = bad.empty() ? 1.1 * kFloorMs
                                          : kFloorMs + (2 * badReads + static_cast<double>(badTracks.size())) *
                                                           DriveModel::kRevolutionMs;
        state.counters["floor_s"] = kFloorMs / 1000;
        state.counters["x_floor"] = drive.clockMs() / kFloorMs;
        state.counters["bad_reads"] = badReads;
        state.counters["budget_s"] = budget / 1000;
        state.counters["within_budget"] = drive.clockMs() <= budget ? 1 : 0;
    }
}

// The analysis as the new-disk procedure runs it, on `disk`.
void analyse(interaction::tFenetrePrincipale& f, disk::DiskService& disk, interaction::Interaction& ui) {
    analysis::INITIALISATION_CHAMPS_ANALYSE(f.volume(), f.findings());
    f.Disque = &disk;
    f.Dialogue = &ui;
    f.Lecteur = 0;
    f.NbEssais = 3;
    f.NumeroFormat = 10;
    f.NbSecteurs = disk::sectorCount(f.F());
    f.ZoneFichiers = disk::fileAreaStart(f.F());
    (void)disk::readLogicalSector(f, 0);   // the boot sector, read by the identification
    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
}

void collectFiles(const analysis::tRepertoire& r, std::vector<const analysis::tDonneesFichier*>& out) {
    for (const auto& d : r.SousRepertoires) {
        out.push_back(&d->Donnees);
        collectFiles(*d, out);
    }
    for (const auto& file : r.Fichiers) out.push_back(&file->Donnees);
}

// The whole-tree recovery of the FAT 1 tree, as dravine-cli recover runs it.
void recoverAll(interaction::tFenetrePrincipale& f) {
    recovery::TreeSource source;
    source.root = f.pTeteArbreFAT1.get();
    source.node = source.root;
    source.map = f.TabSecteurs1.get();
    source.source = "fd144.img";
    recovery::RecoveryOptions options;
    options.force = true;
    std::error_code ec;
    std::filesystem::remove_all(tempDir() + "/tree", ec);
    (void)recovery::recoverTree(f, source, tempDir() + "/tree", options);
}

// The same files rebuilt one by one with the rebuild of the recovery dialog (writeSectors).
void rebuildEachFile(interaction::tFenetrePrincipale& f) {
    std::vector<const analysis::tDonneesFichier*> files;
    if (f.pTeteArbreFAT1) collectFiles(*f.pTeteArbreFAT1, files);
    recovery::WriteOptions options;
    options.policy = recovery::BadSectorPolicy::Keep;
    options.output.force = true;
    for (const auto* d : files)
        if (!d->erased())
            (void)recovery::writeSectors(f, analysis::fileChain(*f.TabSecteurs1, *d, f.NbSecteurs),
                                         tempDir() + "/file.out", options);
}

std::size_t liveFiles(const interaction::tFenetrePrincipale& f) {
    std::vector<const analysis::tDonneesFichier*> files;
    if (f.pTeteArbreFAT1) collectFiles(*f.pTeteArbreFAT1, files);
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](auto* d) { return !d->erased(); }));
}

enum class Way { Bare, Cached };

void analysisOnDrive(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Way way) {
    for (auto _ : state) {
        DriveModel drive(bytes, k144);
        disk::ReadCache cache(drive, disk::ReadCache::Fetch::Track);
        testsupport::SilentInteraction ui;
        interaction::tFenetrePrincipale f;
        analyse(f, way == Way::Cached ? static_cast<disk::DiskService&>(cache) : drive, ui);
        state.SetIterationTime(drive.clockMs() / 1000);
        report(state, drive);
    }
}

// One process: one analysis, then every file.
void recoveryOnDrive(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Way way,
                     void (*recover)(interaction::tFenetrePrincipale&)) {
    for (auto _ : state) {
        DriveModel drive(bytes, k144);
        disk::ReadCache cache(drive, disk::ReadCache::Fetch::Track);
        testsupport::SilentInteraction ui;
        interaction::tFenetrePrincipale f;
        analyse(f, way == Way::Cached ? static_cast<disk::DiskService&>(cache) : drive, ui);
        recover(f);
        state.SetIterationTime(drive.clockMs() / 1000);
        report(state, drive);
        state.counters["files"] = static_cast<double>(liveFiles(f));
    }
}

// One extract process per file: each starts afresh (its own cache), identifies, analyses, and
// rebuilds one file.
void extractPerFile(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Way way) {
    for (auto _ : state) {
        DriveModel drive(bytes, k144);
        testsupport::SilentInteraction ui;
        interaction::tFenetrePrincipale first;
        analyse(first, drive, ui);
        std::vector<const analysis::tDonneesFichier*> files;
        collectFiles(*first.pTeteArbreFAT1, files);
        std::size_t index = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i]->erased()) continue;
            disk::ReadCache cache(drive, disk::ReadCache::Fetch::Track);
            interaction::tFenetrePrincipale f;
            analyse(f, way == Way::Cached ? static_cast<disk::DiskService&>(cache) : drive, ui);
            std::vector<const analysis::tDonneesFichier*> again;
            collectFiles(*f.pTeteArbreFAT1, again);
            recovery::WriteOptions options;
            options.policy = recovery::BadSectorPolicy::Keep;
            options.output.force = true;
            (void)recovery::writeSectors(f, analysis::fileChain(*f.TabSecteurs1, *again[i], f.NbSecteurs),
                                         tempDir() + "/file.out", options);
            ++index;
        }
        state.SetIterationTime(drive.clockMs() / 1000);
        report(state, drive);
        state.counters["processes"] = static_cast<double>(index);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::takeImageDir(argc, argv);
    benchmark::RegisterBenchmark("imaging/clean_144", imaging, std::vector<std::uint32_t>{})
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("imaging/10_bad_over_5_tracks", imaging,
                                 std::vector<std::uint32_t>{3, 17, 400, 401, 1000, 1010, 1500, 1517, 2870, 2879})
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    static const std::vector<std::uint8_t> fd144 = bench::loadImage("fd144.img");
    if (fd144.size() == 2880u * 512u) {
        using B = std::function<void(benchmark::State&, const std::vector<std::uint8_t>&, Way)>;
        const std::pair<const char*, B> runs[] = {
            {"analysis", analysisOnDrive},
            {"whole_tree_recovery", [](benchmark::State& s, const std::vector<std::uint8_t>& b, Way w) { recoveryOnDrive(s, b, w, recoverAll); }},
            {"rebuild_each_file", [](benchmark::State& s, const std::vector<std::uint8_t>& b, Way w) { recoveryOnDrive(s, b, w, rebuildEachFile); }},
            {"extract_per_file", extractPerFile}};
        for (const auto& [name, fn] : runs)
            for (const auto& [way, label] : {std::pair{Way::Bare, "drive"}, std::pair{Way::Cached, "drive_cached"}})
                benchmark::RegisterBenchmark((std::string(name) + "/fd144/" + label).c_str(),
                                             [fn = fn, way = way](benchmark::State& s) { fn(s, fd144, way); })
                    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
    } else {
        std::fprintf(stderr, "drive_bench: %s/fd144.img is missing: the analysis and recovery figures are left out\n",
                     bench::imageDir().c_str());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(tempDir(), ec);
    return 0;
}
