// Times the core's heavy work on disks held in memory, with an interaction that shows nothing:
//  - the whole analysis (FAT comparison, both maps, both trees, report) of fd144.img and fd288.img,
//    and what the merged copy and the damage list add to it, on each image as it is and on a copy
//    whose FATs must really be merged;
//  - the deleted entries and lost chains of both copies after that analysis (the cost of
//    `tree --deleted --lost` and of the report's line beyond the analysis itself);
//  - the text search through all 5760 sectors of a 2.88 MB disk for a text that is not there;
//  - the rebuild of a 1 MB file (2048 sectors) into a file of the temporary folder.
//   core_bench [IMAGE_DIR] [benchmark options]   (or DRAVINE_BENCH_IMAGES=IMAGE_DIR)
// The analysis needs the images of make-bench-images.sh and is left out without them; the search
// and the rebuild fall back on an empty 2.88 MB disk made in memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/Deleted.h"
#include "analysis/Damage.h"
#include "analysis/Driver.h"
#include "analysis/MergedCopy.h"
#include "bench/BenchSupport.h"
#include "recovery/Rebuild.h"
#include "search/TextSearch.h"

namespace {

std::size_t countEntries(const analysis::tRepertoire* root) {
    std::size_t n = 0;
    std::vector<const analysis::tRepertoire*> todo;
    if (root) todo.push_back(root);
    while (!todo.empty()) {
        const auto* r = todo.back();
        todo.pop_back();
        n += r->Fichiers.size() + r->SousRepertoires.size();
        for (const auto& d : r->SousRepertoires) todo.push_back(d.get());
    }
    return n;
}

// A copy of an image whose two FATs must really be merged: FAT 1's first sector unreadable
// (the merged copy takes it from FAT 2) and one byte of FAT 2's last sector changed where no
// chain runs (a disputed sector, which FAT 1 wins on the tie): the merged map and tree are
// built anew instead of designating a copy's.
struct FatsApart {
    std::vector<std::uint8_t> bytes;
    std::uint16_t fat1First = 0;
};
FatsApart fatsApart(std::vector<std::uint8_t> bytes) {
    FatsApart out;
    const disk::tFormatDisquette row = testsupport::rowFromBootSector(bytes);
    const std::size_t B = row[disk::id_NbOctetsSecteur];
    const std::size_t R = row[disk::id_NbSecteursReserves], S = row[disk::id_NbSecteursFAT];
    bytes[(R + 2 * S) * B - 1] ^= 0x01;
    out.fat1First = static_cast<std::uint16_t>(R);
    out.bytes = std::move(bytes);
    return out;
}

// The analysis as `tree` and `map` run it: no damage lines in the report, no merged copy.
void analyseImage(benchmark::State& state, const std::vector<std::uint8_t>& bytes, std::uint16_t failing) {
    bench::DiskState s(bytes);
    if (failing != 0) s.disk.failing = {failing};
    s.f.reportDamage = false;
    // The analysis alone; the report's line on deleted files and lost chains is timed on its own
    // (findDeletedAndLostOfCopies), against this.
    s.f.reportDeletedAndLost = false;
    for (auto _ : state) {
        analysis::ANALYSE_DISQUETTE(s.f.volume(), s.f.findings());
        benchmark::DoNotOptimize(s.f.pTeteArbreFAT1.get());
    }
    state.counters["entries"] = static_cast<double>(countEntries(s.f.pTeteArbreFAT1.get()));
    state.counters["sectors"] = s.f.NbSecteurs;
}

// What the report's damage lines, `damaged` and `--fat merged` add to it: the merged copy (its
// map and tree) and the damage list of the three copies.
void damageAfterAnalysis(benchmark::State& state, const std::vector<std::uint8_t>& bytes, std::uint16_t failing) {
    bench::DiskState s(bytes);
    if (failing != 0) s.disk.failing = {failing};
    s.f.reportDamage = false;
    analysis::ANALYSE_DISQUETTE(s.f.volume(), s.f.findings());
    bool built = false;
    for (auto _ : state) {
        analysis::releaseMerged(s.f);
        if (!analysis::ensureMerged(s.f.volume(), s.f.findings())) {
            state.SkipWithError("no merged copy");
            return;
        }
        built = s.f.mergedMap != s.f.TabSecteurs1 && s.f.mergedMap != s.f.TabSecteurs2;
        const analysis::DamageReport r = analysis::damageReport(s.f.volume(), s.f.findings());
        benchmark::DoNotOptimize(r.copies[2].entries.data());
    }
    state.SetLabel(built ? "merged map and tree built" : "merged copy designates FAT 1");
}

void deletedAndLost(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    bench::DiskState s(bytes);
    analysis::ANALYSE_DISQUETTE(s.f.volume(), s.f.findings());
    std::size_t deleted = 0, lost = 0;
    for (auto _ : state) {
        const auto both = analysis::findDeletedAndLostOfCopies(s.f.volume(), s.f.findings());
        deleted = both[0]->deleted.size();
        lost = both[0]->lost.size();
        benchmark::DoNotOptimize(both[1].get());
    }
    state.counters["deleted"] = static_cast<double>(deleted);
    state.counters["lost"] = static_cast<double>(lost);
}

void searchAbsentText(benchmark::State& state, bool respecterCasse) {
    bool real = false;
    bench::DiskState s(bench::image288(real));
    std::uint64_t unreadable = 0;
    for (auto _ : state) {
        // A text that is on no disk: every sector is read and searched.
        s.f.DonneesRecherche = {"Fichier introuvable n°42 : ÉTÉ", respecterCasse, 0, 5759, 0};
        const search::SearchOutcome out = search::RECHERCHE(s.f, s.f.DonneesRecherche);
        if (out.status != search::SearchStatus::NotFound) {
            state.SkipWithError("the text was found, or the search did not run");
            return;
        }
        unreadable += out.unreadable;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 5760 * 512);
    state.counters["sectors"] = 5760;
    state.counters["unreadable"] = static_cast<double>(unreadable);
    state.SetLabel(real ? "fd288.img" : "empty 2.88 MB disk in memory");
}

void rebuildOneMegabyte(benchmark::State& state) {
    bool real = false;
    bench::DiskState s(bench::image288(real));
    std::vector<std::uint16_t> sectors(2048);
    std::iota(sectors.begin(), sectors.end(), s.f.ZoneFichiers);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("dravine-bench-" + std::to_string(::getpid()) + ".dta")).string();
    recovery::WriteOptions options;
    options.policy = recovery::BadSectorPolicy::Stop;
    options.output.force = true;   // the same file each time
    for (auto _ : state) {
        const recovery::WriteResult r = recovery::writeSectors(s.f, sectors, path, options);
        if (r.error != analysis::er_Aucune || r.bytesWritten != 2048u * 512u) {
            state.SkipWithError(("rebuild failed: " + recovery::resultText(r.error, r.badSectorsKept, path)).c_str());
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 512);
    state.SetLabel(std::filesystem::temp_directory_path().string());
}

}  // namespace

int main(int argc, char** argv) {
    bench::takeImageDir(argc, argv);
    // Kept alive for the whole run: the registered benchmarks refer to them.
    static std::vector<std::vector<std::uint8_t>> images;
    images.reserve(4);   // never reallocated: the benchmarks hold references into it
    for (const char* name : {"fd144", "fd288"}) {
        std::vector<std::uint8_t> bytes = bench::loadImage(std::string(name) + ".img");
        if (bytes.size() < 512) {
            std::fprintf(stderr, "core_bench: %s/%s.img is missing, its analysis is left out "
                                 "(build the bench_images target, or give the folder of make-bench-images.sh)\n",
                         bench::imageDir().c_str(), name);
            continue;
        }
        FatsApart apart = fatsApart(bytes);
        images.push_back(std::move(bytes));
        const std::vector<std::uint8_t>& plain = images.back();
        benchmark::RegisterBenchmark((std::string("ANALYSE_DISQUETTE/") + name).c_str(), analyseImage, plain, 0)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("ensureMerged+damageReport/") + name).c_str(), damageAfterAnalysis,
                                     plain, 0)
            ->Unit(benchmark::kMicrosecond);
        images.push_back(std::move(apart.bytes));
        const std::vector<std::uint8_t>& apartBytes = images.back();
        benchmark::RegisterBenchmark((std::string("ANALYSE_DISQUETTE/") + name + "_fats_apart").c_str(), analyseImage,
                                     apartBytes, apart.fat1First)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("ensureMerged+damageReport/") + name + "_fats_apart").c_str(),
                                     damageAfterAnalysis, apartBytes, apart.fat1First)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("findDeletedAndLostOfCopies/") + name).c_str(), deletedAndLost,
                                     plain)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("RECHERCHE/5760_sectors/ignore_case", searchAbsentText, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RECHERCHE/5760_sectors/match_case", searchAbsentText, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("writeSectors/2048_sectors_1MB", rebuildOneMegabyte)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
