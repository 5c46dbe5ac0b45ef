// The whole analysis (FAT comparison, both usage maps, both trees, the report) on any image: a
// 1.44 MB disk whatever the bytes say, or a disk of the input's size in the format its boot sector
// gives. Input layout: see fuzzsupport::prepareImage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Deleted.h"
#include "analysis/Driver.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzsupport;
    Input in(data, size);
    MemoryDisk disk;
    SilentInteraction ui;
    interaction::tFenetrePrincipale f;
    prepareState(f, disk, ui);
    // The deleted files and lost chains are looked for once, by the checks below, not also for
    // the report's line on them (which the identification target's analyses make).
    f.reportDeletedAndLost = false;
    prepareImage(in, disk, f);

    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
    checkAnalysis(f);
    // A disk of zeros (an empty payload on a 1.44 MB disk, every sector readable) is blank, never
    // two sound FATs.
    if (disk.failing.none() && disk.size == 2880u * 512u &&
        std::all_of(disk.data.begin(), disk.data.end(), [](std::uint8_t b) { return b == 0; }))
        check(f.ErreurFAT1 && f.ErreurFAT2 && f.lastAnalysis.report.find("La disquette est vierge") != std::string::npos,
              "a blank disk reported sound");
    check(ui.busy == 0, "wait cursor left on");
    checkDeletedAndLost(f);

    // A second analysis of the same disk releases the first and finds the same. Trees of many
    // thousand nodes (a directory named over and over) take long under the sanitizers and add
    // nothing a small one does not show: they are analysed once. The second one has no one to
    // show its report to, so it makes none: the judgements compared come before the report.
    std::size_t nodes = 0;
    static std::vector<const analysis::tDonneesFichier*> all;   // its capacity kept between runs
    for (const auto* root : {f.pTeteArbreFAT1.get(), f.pTeteArbreFAT2.get()}) {
        if (root == nullptr) continue;
        all.clear();
        collectNodes(*root, 0, all);
        nodes += all.size();
    }
    if (nodes > 4000) return 0;
    const bool same1 = f.ErreurArborescence1, same2 = f.ErreurArborescence2;
    const bool fats = f.FATsIdentiques;
    f.Dialogue = nullptr;
    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
    check(same1 == f.ErreurArborescence1 && same2 == f.ErreurArborescence2 && fats == f.FATsIdentiques,
          "a second analysis of the same disk differs");
    analysis::DESALLOCATION_VARIABLES_DYNAMIQUES(f);
    return 0;
}
