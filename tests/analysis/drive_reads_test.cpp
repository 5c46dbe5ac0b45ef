// The analysis on a drive: with the read cache below the sector reader, each sector the
// analysis needs leaves the disk once, a whole track at a time, however often the analysis
// reads it.
#include <gtest/gtest.h>

#include "analysis/Driver.h"
#include "disk/ReadCache.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/DriveModel.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using analysistest::imagePath;
using testsupport::MemoryDisk;
using testsupport::DriveModel;

TEST(AnalysisOnADrive, TheCacheReadsEachSectorOnceATrackAtATime) {
    const auto bytes = testsupport::readFile(imagePath("tree1440.img"));
    ASSERT_EQ(bytes.size(), 2880u * 512);
    const disk::Geometry g{2, 18, 512};

    DriveModel bare(bytes, g);
    DriveModel cached(bytes, g);
    disk::ReadCache cache(cached, disk::ReadCache::Fetch::Track);
    testsupport::ScriptedInteraction ui1, ui2;
    interaction::tFenetrePrincipale f1, f2;
    analysistest::prepare(f1, 10, &bare, &ui1);
    analysistest::prepare(f2, 10, &cache, &ui2);
    analysis::ANALYSE_DISQUETTE(f1);
    analysis::ANALYSE_DISQUETTE(f2);

    // Without the cache some sectors are read more than once (FAT 1 by the comparison and by
    // its analysis); with it, none.
    EXPECT_GT(bare.counters().sectorsRead, bare.distinctSectors());
    EXPECT_EQ(cached.counters().trackReads, cached.distinctTracks());
    EXPECT_EQ(cached.counters().requests, cached.distinctTracks());
    for (std::uint32_t n = 0; n < 2880; ++n) EXPECT_LE(cached.readsOf(n), 1u) << n;
    EXPECT_LT(cached.clockMs(), bare.clockMs());
    // The same findings either way.
    EXPECT_EQ(f1.FATsIdentiques, f2.FATsIdentiques);
    EXPECT_EQ(f1.ErreurArborescence1, f2.ErreurArborescence1);
    ASSERT_NE(f2.pTeteArbreFAT1, nullptr);
    EXPECT_EQ(f1.pTeteArbreFAT1->SousRepertoires.size(), f2.pTeteArbreFAT1->SousRepertoires.size());
    EXPECT_EQ(f1.pTeteArbreFAT1->Fichiers.size(), f2.pTeteArbreFAT1->Fichiers.size());
    std::printf("analysis on the drive: %zu sectors read for %zu distinct, %zu track moves for %zu tracks, %.0f ms; "
                "with the cache: %zu requests, %zu sectors, %.0f ms\n",
                bare.counters().sectorsRead, bare.distinctSectors(), bare.counters().trackMoves, bare.distinctTracks(),
                bare.clockMs(), cached.counters().requests, cached.counters().sectorsRead, cached.clockMs());
}

}  // namespace
