// The analysis on a drive: each readable sector it needs leaves the disk once, a whole track at
// a time with the read cache below the sector reader; an unreadable one keeps its retries. And
// the report on a raw image: the analysis, the list of the unreadable sectors and the count of
// flux-tool filler read each sector of the image at most once between them.
#include <gtest/gtest.h>

#include <map>

#include "analysis/Damage.h"
#include "analysis/Driver.h"
#include "disk/FillerDisk.h"
#include "disk/ReadCache.h"
#include "disk/SectorReader.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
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
    testsupport::AnalysedVolume f1, f2;
    analysistest::prepare(f1, 10, &bare, &ui1);
    analysistest::prepare(f2, 10, &cache, &ui2);
    (void)disk::readLogicalSector(f1, 0);   // the identification's read
    analysis::ANALYSE_DISQUETTE(f1.volume(), f1.findings());
    analysis::ANALYSE_DISQUETTE(f2.volume(), f2.findings());

    // Without the cache too, each sector once: FAT 1 is not read again after the comparison, the
    // boot sector after the identification, the directories after the trees.
    EXPECT_EQ(bare.counters().sectorsRead, bare.distinctSectors());
    for (std::uint32_t n = 0; n < 2880; ++n) EXPECT_LE(bare.readsOf(n), 1u) << n;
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

// Copies that differ (the comparison stops at the first difference, both copies are analysed)
// and unreadable sectors in FAT 1 and in the root: every readable sector is still read once, and
// an unreadable one gets its three attempts from each step that needs it, as before.
TEST(AnalysisOnADrive, ReadableSectorsOnceUnreadableOnesWithTheirRetries) {
    const auto clean = testsupport::readFile(imagePath("tree1440.img"));
    ASSERT_EQ(clean.size(), 2880u * 512);
    const disk::Geometry g{2, 18, 512};
    struct Case {
        const char* name;
        std::uint32_t patched;               // a byte of FAT 2 changed, or 0
        std::vector<std::uint32_t> bad;
    };
    for (const Case& c : {Case{"copies_differ", 12 * 512 + 100, {}}, Case{"bad_fat1_sector", 0, {4}},
                          Case{"bad_root_sector", 0, {19}}, Case{"differ_and_bad", 12 * 512 + 100, {4, 19}}}) {
        SCOPED_TRACE(c.name);
        auto bytes = clean;
        if (c.patched != 0) bytes[c.patched] ^= 0x5A;
        DriveModel drive(bytes, g);
        for (const std::uint32_t n : c.bad) drive.setBad(n);
        testsupport::ScriptedInteraction ui;
        testsupport::AnalysedVolume f;
        analysistest::prepare(f, 10, &drive, &ui);
        f.NbEssais = 3;
        (void)disk::readLogicalSector(f, 0);
        analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
        EXPECT_NE(f.pTeteArbreFAT1, nullptr);
        for (std::uint32_t n = 0; n < 2880; ++n) {
            if (std::count(c.bad.begin(), c.bad.end(), n) != 0) {
                EXPECT_GE(drive.readsOf(n), 3u) << n;
                EXPECT_EQ(drive.readsOf(n) % 3, 0u) << n;
            } else {
                EXPECT_LE(drive.readsOf(n), 1u) << n;
            }
        }
        const bool fatBad = std::any_of(c.bad.begin(), c.bad.end(), [](std::uint32_t n) { return n < 19; });
        EXPECT_EQ(f.FATsIdentiques, c.patched == 0 && !fatBad);
    }
}

// A raw image of a flux tool, two sectors of filler: what the report asks of it (the analysis with
// the damage, the list of the unreadable sectors, the count of filler) reads each sector once at
// most, through the reads or through the scans, and finds what a scan of its own would find.
TEST(ReportReads, EachSectorOfARawImageIsReadAtMostOnce) {
    auto bytes = testsupport::readFile(imagePath("tree1440.img"));
    ASSERT_EQ(bytes.size(), 2880u * 512);
    const std::vector<std::uint32_t> filler = {1000, 2700};
    for (const std::uint32_t n : filler)
        for (std::size_t i = 0; i < 512; ++i) bytes[n * 512 + i] = static_cast<std::uint8_t>(disk::kFluxFiller[i % 16]);

    auto inner = std::make_unique<MemoryDisk>(bytes);
    inner->countReads = true;
    MemoryDisk* counted = inner.get();
    std::vector<unsigned> scanned(2880, 0);
    disk::FillerDisk image(std::move(inner), true, [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        const std::size_t got = offset >= bytes.size() ? 0 : std::min<std::size_t>(out.size(), bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got, out.begin());
        for (std::uint64_t n = offset / 512; n < (offset + got + 511) / 512; ++n) ++scanned[n];
        return got;
    });
    testsupport::ScriptedInteraction ui;
    testsupport::AnalysedVolume f;
    analysistest::prepare(f, 10, &image, &ui);
    f.reportDamage = true;
    f.reportDeletedAndLost = true;
    (void)disk::readLogicalSector(f, 0);   // the identification's read
    analysis::ANALYSE_DISQUETTE(f.volume(), f.findings());
    EXPECT_EQ(analysis::knownUnreadableSectors(f), (std::vector<std::uint16_t>{1000, 2700}));
    EXPECT_EQ(image.countFiller(512, 2880), 2u);
    for (std::uint32_t n = 0; n < 2880; ++n) {
        const unsigned reads = scanned[n] + static_cast<unsigned>(counted->readsOf[n]);
        // Every sector is looked at, by a read or by the scan; a filler one is unreadable to the
        // reads and keeps their retries.
        if (std::count(filler.begin(), filler.end(), n) == 0) {
            EXPECT_EQ(reads, 1u) << n;
        } else {
            EXPECT_GE(reads, 1u) << n;
        }
    }
}

}  // namespace
