// Times the whole analysis of a disk (FAT comparison, both maps, both trees, report) from an
// image held in memory, with an interaction that shows nothing.
//   analysis_bench [IMAGE_DIR] [benchmark options]   (or DRAVINE_BENCH_IMAGES=IMAGE_DIR)
// IMAGE_DIR holds fd144.img and fd288.img from make-bench-images.sh; a missing one is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/Driver.h"
#include "disk/Formats.h"
#include "interaction/MainState.h"
#include "tests/analysis/MemoryDisk.h"

namespace {

std::string g_dir;

void analyseImage(benchmark::State& state, const std::string& name) {
    analysistest::MemoryDisk disk(analysistest::MemoryDisk::loadFile(g_dir + "/" + name));
    if (disk.bytes.size() < 512) {
        state.SkipWithError(("missing image " + g_dir + "/" + name).c_str());
        return;
    }
    disk.countReads = false;
    analysistest::SilentInteraction ui;
    interaction::tFenetrePrincipale f;
    f.Disque = &disk;
    f.Dialogue = &ui;
    f.Lecteur = 0;
    f.NbEssais = 1;
    // The boot sector's own layout, whatever row it matches (the 2.88 MB one matches none).
    f.Formats[disk::kLigneSpeciale] = analysistest::rowFromBootSector(disk.bytes);
    f.NumeroFormat = disk::kLigneSpeciale;
    f.NbSecteurs = disk::nbSecteurs(f.F());
    f.ZoneFichiers = disk::zoneFichiers(f.F());
    std::size_t files = 0;
    for (auto _ : state) {
        analysis::ANALYSE_DISQUETTE(f);
        benchmark::DoNotOptimize(f.pTeteArbreFAT1.get());
    }
    if (f.pTeteArbreFAT1) {
        std::vector<const analysis::tRepertoire*> todo{f.pTeteArbreFAT1.get()};
        while (!todo.empty()) {
            const auto* r = todo.back();
            todo.pop_back();
            files += r->Fichiers.size() + r->SousRepertoires.size();
            for (const auto& d : r->SousRepertoires) todo.push_back(d.get());
        }
    }
    state.counters["entries"] = static_cast<double>(files);
    state.counters["sectors"] = f.NbSecteurs;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* env = std::getenv("DRAVINE_BENCH_IMAGES")) g_dir = env;
    if (argc > 1 && argv[1][0] != '-') {
        g_dir = argv[1];
        --argc;
        ++argv;
        argv[0] = argv[-1];
    }
    if (g_dir.empty()) g_dir = "bench-images";
    benchmark::RegisterBenchmark("ANALYSE_DISQUETTE/fd144", analyseImage, std::string("fd144.img"))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ANALYSE_DISQUETTE/fd288", analyseImage, std::string("fd288.img"))
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
