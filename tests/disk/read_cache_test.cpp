// The read cache below the sector reader, and the drive model the imaging and the benchmarks
// are measured on.

#include <gtest/gtest.h>

#include <vector>

#include "disk/ReadCache.h"
#include "disk/SectorReader.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/DriveModel.h"
#include "tests/support/ScriptedDisk.h"

namespace {

using namespace disk;
using testsupport::DriveModel;
using testsupport::ScriptedDisk;

constexpr Geometry k144{2, 18, 512};
constexpr std::size_t k144Bytes = 2880 * 512;

std::uint32_t lba(std::uint8_t head, std::uint8_t track, std::uint8_t sector) {
    return static_cast<std::uint32_t>(k144.offset(head, track, sector) / 512);
}

struct Reader {
    explicit Reader(DiskService& disk, std::uint8_t attempts = 3) {
        f.Disque = &disk;
        f.Lecteur = 0;
        f.NbEssais = attempts;
    }
    std::uint8_t read(std::uint16_t n) { return readLogicalSector(f, n); }
    testsupport::AnalysedVolume f;
};

TEST(ReadCache, AGoodSectorIsReadOnceABadOneAtEveryAttempt) {
    ScriptedDisk source(disktest::patternImage(k144Bytes));
    source.alwaysFail(40);
    ReadCache cache(source, ReadCache::Fetch::Sector);
    Reader r(cache);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(r.read(39), kStatusOk);
        EXPECT_EQ(r.read(40), kStatusCrcError);
    }
    EXPECT_EQ(source.readsOf(39), 1);
    EXPECT_EQ(source.readsOf(40), 9);   // three attempts, three times
    EXPECT_EQ(source.resetsOf(40), 9);
}

TEST(ReadCache, ServesTheBytesTheDiskGave) {
    const auto bytes = disktest::patternImage(k144Bytes);
    ScriptedDisk source(bytes);
    source.script(7, {kStatusCrcError});   // fails once, then reads
    ReadCache cache(source, ReadCache::Fetch::Sector);
    Reader r(cache);
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint16_t n = 0; n < 20; ++n) {
            ASSERT_EQ(r.read(n), kStatusOk) << n;
            ASSERT_TRUE(std::equal(bytes.begin() + n * 512, bytes.begin() + (n + 1) * 512, r.f.ContenuSecteur.begin()));
        }
    EXPECT_EQ(source.reads, 21);
}

// What makes the cache forget: the disk may be another one.
TEST(ReadCache, ForgetsWhenTheDiskMayHaveChanged) {
    struct Case {
        const char* name;
        void (*change)(ReadCache&, ScriptedDisk&, Reader&);
    };
    const Case cases[] = {
        {"the insert prompt or a new disk", [](ReadCache& c, ScriptedDisk&, Reader&) { c.diskMayHaveChanged(0); }},
        {"no medium once", [](ReadCache&, ScriptedDisk& s, Reader& r) {
             s.wholeDisk = kStatusNoMedium;
             EXPECT_EQ(r.read(100), kStatusNoMedium);   // a track not held yet
             s.wholeDisk.reset();
         }},
    };
    for (const Case& c : cases) {
        ScriptedDisk source(k144Bytes, 0x11);
        ReadCache cache(source, ReadCache::Fetch::Track);
        Reader r(cache, 1);
        ASSERT_EQ(r.read(5), kStatusOk);
        c.change(cache, source, r);
        std::fill(source.image.begin(), source.image.end(), std::uint8_t{0x22});   // another disk
        ASSERT_EQ(r.read(5), kStatusOk) << c.name;
        EXPECT_EQ(r.f.ContenuSecteur[0], 0x22) << c.name;
    }
}

TEST(ReadCache, AnotherSectorSizeIsAnotherSector) {
    ScriptedDisk source(disktest::patternImage(k144Bytes));
    ReadCache cache(source, ReadCache::Fetch::Sector);
    std::vector<std::uint8_t> out(1024);
    ASSERT_EQ(cache.read(0, 0, 0, 1, k144, std::span(out).first(512)), kStatusOk);
    ASSERT_EQ(cache.read(0, 0, 0, 1, Geometry{2, 9, 1024}, out), kStatusOk);
    EXPECT_EQ(source.reads, 2);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), source.image.begin()));
}

TEST(ReadCache, OnADriveAMissFetchesItsTrackInOneRevolution) {
    DriveModel drive(disktest::patternImage(k144Bytes), k144);
    ReadCache cache(drive, ReadCache::Fetch::Track);
    Reader r(cache);
    for (std::uint16_t n = 36; n < 72; ++n) ASSERT_EQ(r.read(n), kStatusOk);   // cylinder 1, both heads
    EXPECT_EQ(drive.counters().requests, 2u);
    EXPECT_EQ(drive.counters().trackReads, 2u);
    // Step to cylinder 1 and settle, wait for sector 1 to come round, then one revolution for each head.
    EXPECT_DOUBLE_EQ(drive.clockMs(), 200 + 2 * 200.0);
}

TEST(ReadCache, ABadSectorOfAFetchedTrackIsStillRetriedOnItsOwn) {
    DriveModel drive(disktest::patternImage(k144Bytes), k144);
    drive.setBad(lba(0, 0, 10));
    drive.setWeak(lba(0, 0, 12), 2);
    ReadCache cache(drive, ReadCache::Fetch::Track);
    Reader r(cache);
    EXPECT_EQ(r.read(9), kStatusCrcError);
    EXPECT_EQ(r.read(11), kStatusOk);   // the weak sector, on its own, at its third attempt
    EXPECT_EQ(r.read(0), kStatusOk);
    EXPECT_EQ(drive.counters().trackReads, 1u);
    EXPECT_EQ(drive.readsOf(lba(0, 0, 10)), 4u);   // the track read, then three attempts
    EXPECT_EQ(drive.readsOf(lba(0, 0, 1)), 1u);
}

// The constants of the model, case by case from a drive at rest on cylinder 0 at the index.
TEST(DriveModel, ChargesWhatA300RpmDriveTakes) {
    struct Case {
        const char* name;
        void (*run)(DriveModel&);
        double ms;
    };
    static std::vector<std::uint8_t> out(18 * 512), statuses(18);
    const Case cases[] = {
        {"sector 1: one sector time", [](DriveModel& d) { (void)d.read(0, 0, 0, 1, k144, std::span(out).first(512)); },
         200.0 / 18},
        {"sector 10: wait for it, then read it",
         [](DriveModel& d) { (void)d.read(0, 0, 0, 10, k144, std::span(out).first(512)); }, 10 * 200.0 / 18},
        {"a track", [](DriveModel& d) { (void)d.readTrack(0, 1, 0, k144, out, statuses); }, 200},
        {"a track on the other head goes on at the index",
         [](DriveModel& d) {
             (void)d.readTrack(0, 0, 0, k144, out, statuses);
             (void)d.readTrack(0, 1, 0, k144, out, statuses);
         },
         400},
        {"a step after a track finds sector 1 just gone",
         [](DriveModel& d) {
             (void)d.readTrack(0, 0, 0, k144, out, statuses);
             (void)d.readTrack(0, 0, 1, k144, out, statuses);
         },
         200 + (3 + 15) + (200 - 18) + 200},
        {"a seek of 79 cylinders, then a track",
         [](DriveModel& d) { (void)d.readTrack(0, 0, 79, k144, out, statuses); }, 79 * 3 + 15 + (200 - 52) + 200},
        {"a bad sector is passed twice at each read",
         [](DriveModel& d) {
             d.setBad(0);
             (void)d.read(0, 0, 0, 1, k144, std::span(out).first(512));
             (void)d.read(0, 0, 0, 1, k144, std::span(out).first(512));
         },
         3 * 200 + 200.0 / 18},
        {"a track read stops after the retry of its first bad sector",
         [](DriveModel& d) {
             d.setBad(4);
             (void)d.readTrack(0, 0, 0, k144, out, statuses);
         },
         5 * 200.0 / 18 + 200},
        {"an address that is not there costs two revolutions",
         [](DriveModel& d) { (void)d.read(0, 0, 0, 19, k144, std::span(out).first(512)); }, 400},
        {"a reset from cylinder 40 recalibrates",
         [](DriveModel& d) {
             (void)d.readTrack(0, 0, 40, k144, out, statuses);
             d.reset(0);
         },
         (40 * 3 + 15 + (200 - 135) + 200) + (40 * 3 + 15)},
    };
    for (const Case& c : cases) {
        DriveModel drive(std::vector<std::uint8_t>(k144Bytes), k144);
        c.run(drive);
        EXPECT_NEAR(drive.clockMs(), c.ms, 1e-6) << c.name;
    }
}

TEST(DriveModel, AWeakSectorReadsAfterKFailuresAndATrackStopsAtTheFirstBad) {
    const auto bytes = disktest::patternImage(k144Bytes);
    DriveModel drive(bytes, k144);
    drive.setWeak(lba(0, 3, 5), 2);
    std::vector<std::uint8_t> out(18 * 512), statuses(18);
    EXPECT_EQ(drive.readTrack(0, 0, 3, k144, out, statuses), kStatusCrcError);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(statuses[i], kStatusOk) << i;
    for (std::size_t i = 4; i < 18; ++i) EXPECT_EQ(statuses[i], kStatusUnknown) << i;
    EXPECT_EQ(drive.read(0, 0, 3, 5, k144, std::span(out).first(512)), kStatusCrcError);
    EXPECT_EQ(drive.read(0, 0, 3, 5, k144, std::span(out).first(512)), kStatusOk);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 512,
                           bytes.begin() + static_cast<std::ptrdiff_t>(k144.offset(0, 3, 5))));
    drive.removed = true;
    EXPECT_EQ(drive.read(0, 0, 3, 5, k144, std::span(out).first(512)), kStatusNoMedium);
}

}  // namespace
