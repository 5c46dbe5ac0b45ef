// The one routine that reads the disk: attempts, resets, what lands in the buffer, the cursor.

#include <gtest/gtest.h>

#include <functional>

#include "disk/SectorReader.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace disk;
using testsupport::ScriptedDisk;

class SectorReader : public ::testing::Test {
protected:
    SectorReader() : disk(2880 * 512) {
        for (std::size_t i = 0; i < disk.image.size(); ++i) disk.image[i] = static_cast<std::uint8_t>(i / 512 + i);
        f.Disque = &disk;
        f.Dialogue = &ui;
        f.Lecteur = 0;
    }
    ScriptedDisk disk;
    testsupport::ScriptedInteraction ui;
    testsupport::AnalysedVolume f;
};

TEST_F(SectorReader, AttemptsAndResets) {
    constexpr std::uint16_t n = 40;
    struct Case {
        const char* name;
        std::uint8_t nbEssais;
        std::function<void(ScriptedDisk&)> setup;
        int reads, resets;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"one attempt, good sector", 1, [](ScriptedDisk&) {}, 1, 0, kStatusOk},
        {"three attempts, fails twice then reads", 3, [](ScriptedDisk& d) { d.script(n, {0x10, 0x10}); }, 3, 2,
         kStatusOk},
        {"three attempts, always 0x10", 3, [](ScriptedDisk& d) { d.alwaysFail(n, 0x10); }, 3, 3, kStatusCrcError},
        {"the last attempt's status is returned", 3, [](ScriptedDisk& d) { d.script(n, {0x10, 0x02, 0x04}); }, 3, 3,
         kStatusSectorNotFound},
        {"zero attempts still reads once", 0, [](ScriptedDisk&) {}, 1, 0, kStatusOk},
        {"zero attempts, failure: one read, one reset", 0, [](ScriptedDisk& d) { d.alwaysFail(n); }, 1, 1,
         kStatusCrcError},
        {"one attempt, failure: the reset follows it", 1, [](ScriptedDisk& d) { d.alwaysFail(n); }, 1, 1,
         kStatusCrcError},
        {"ten attempts, always failing", 10, [](ScriptedDisk& d) { d.alwaysFail(n); }, 10, 10, kStatusCrcError},
        {"no disk: 0x80 after every attempt", 3, [](ScriptedDisk& d) { d.wholeDisk = kStatusNoMedium; }, 3, 3,
         kStatusNoMedium},
        {"no disk, then a disk is inserted", 5, [](ScriptedDisk& d) { d.script(n, {0x80, 0x80, 0x80}); }, 4, 3,
         kStatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDisk d(disk.image);
        c.setup(d);
        f.Disque = &d;
        f.NbEssais = c.nbEssais;
        EXPECT_EQ(readLogicalSector(f, n), c.status);
        EXPECT_EQ(d.reads, c.reads);
        EXPECT_EQ(d.resets, c.resets);
        EXPECT_EQ(d.readsOf(n), c.reads);
        EXPECT_EQ(d.resetsOf(n), c.resets);
        EXPECT_EQ(ui.busyDepth, 0);
    }
}

TEST_F(SectorReader, ReadsThePositionOfTheState) {
    f.Lecteur = 1;
    f.NumeroFormat = 9;   // 9 sectors per track, 2 faces
    ASSERT_EQ(readLogicalSector(f, 1439), kStatusOk);
    ASSERT_EQ(disk.log.size(), 1u);
    const auto& r = disk.log[0];
    EXPECT_EQ(r.drive, 1);
    EXPECT_EQ(r.head, 1);
    EXPECT_EQ(r.track, 79);
    EXPECT_EQ(r.sector, 9);
    EXPECT_EQ(r.logical, 1439u);
    EXPECT_EQ(r.size, 512u);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(f.ContenuSecteur[i], disk.image[1439 * 512 + i]);
}

TEST_F(SectorReader, AFailedReadDoesNotClearTheBuffer) {
    f.ContenuSecteur.fill(0xAA);
    disk.alwaysFail(7);
    EXPECT_EQ(readLogicalSector(f, 7), kStatusCrcError);
    for (const auto b : f.ContenuSecteur) ASSERT_EQ(b, 0xAA);

    // What the drive left behind stays there, and nothing else changes.
    disk.garbageBytes = 100;
    EXPECT_EQ(readLogicalSector(f, 7), kStatusCrcError);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(f.ContenuSecteur[i], static_cast<std::uint8_t>(0xE5 ^ i));
    for (std::size_t i = 100; i < f.ContenuSecteur.size(); ++i) ASSERT_EQ(f.ContenuSecteur[i], 0xAA);
}

TEST_F(SectorReader, WritesOnlyTheSectorSizeOfTheFormat) {
    struct Case {
        std::uint16_t bytesPerSector;
        std::size_t written;
    };
    for (const Case c : {Case{128, 128}, Case{256, 256}, Case{512, 512}, Case{1024, 1024}, Case{2048, 1024}}) {
        SCOPED_TRACE(c.bytesPerSector);
        f.Formats[kCustomRow][id_NbOctetsSecteur] = c.bytesPerSector;
        f.NumeroFormat = kCustomRow;
        f.ContenuSecteur.fill(0x5A);
        disk.log.clear();
        ASSERT_EQ(readLogicalSector(f, 3), kStatusOk);
        ASSERT_EQ(disk.log.size(), 1u);
        EXPECT_EQ(disk.log[0].size, c.written);
        const std::size_t at = std::size_t{3} * c.bytesPerSector;
        for (std::size_t i = 0; i < c.written; ++i) ASSERT_EQ(f.ContenuSecteur[i], disk.image[at + i]) << i;
        for (std::size_t i = c.written; i < f.ContenuSecteur.size(); ++i) ASSERT_EQ(f.ContenuSecteur[i], 0x5A) << i;
    }
}

TEST_F(SectorReader, WaitCursorDuringTheReadsOnly) {
    std::vector<int> depthAtRead;
    disk.onRead = [&](const ScriptedDisk::Read&) { depthAtRead.push_back(ui.busyDepth); };
    disk.alwaysFail(5);
    f.NbEssais = 3;
    (void)readLogicalSector(f, 5);
    EXPECT_EQ(depthAtRead, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ui.busyCalls, 1);   // once for the whole call, not once per attempt
    EXPECT_EQ(ui.busyDepth, 0);

    (void)readLogicalSector(f, 6);
    EXPECT_EQ(ui.busyCalls, 2);
    EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(SectorReader, NoDiskServiceMeansNoDisk) {
    f.Disque = nullptr;
    EXPECT_EQ(readLogicalSector(f, 0), kStatusNoMedium);
    EXPECT_EQ(ui.busyDepth, 0);
}

// The log behind the damage list: a sector read, one that failed after all its attempts, one
// that read at a later try, and a missing medium, which says nothing of the sector.
TEST_F(SectorReader, LogOfReadsAndFailures) {
    f.NbEssais = 2;
    disk.alwaysFail(40);
    disk.script(41, {0x10, 0x10, 0x10});   // fails this time (two attempts), reads the next
    for (const std::uint16_t n : std::initializer_list<std::uint16_t>{7, 40, 41}) (void)readLogicalSector(f, n);
    EXPECT_TRUE(f.readLog.read[7] && f.readLog.read[40] && f.readLog.read[41]);
    EXPECT_FALSE(f.readLog.failed[7]);
    EXPECT_TRUE(f.readLog.failed[40] && f.readLog.failed[41]);
    (void)readLogicalSector(f, 41);
    EXPECT_FALSE(f.readLog.failed[41]);
    disk.wholeDisk = kStatusNoMedium;
    (void)readLogicalSector(f, 50);
    EXPECT_FALSE(f.readLog.read[50]);
    EXPECT_EQ(f.readLog.read.count(), 3u);
}

}  // namespace
