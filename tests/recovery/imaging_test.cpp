// Imaging a disk into an image and a ddrescue mapfile, on the drive model: what is read, how
// often, what the files say, and how a stopped imaging goes on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recovery/Imaging.h"
#include "disk/Mapfile.h"
#include "disk/FillerDisk.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/DriveModel.h"
#include "tests/support/ScriptedDisk.h"

namespace {

using namespace disk;
using namespace recovery;
using testsupport::DriveModel;

constexpr Geometry k144{2, 18, 512};
constexpr std::size_t kSectors = 2880;

// Stops after `limit` requests when set; counts the progress reports.
struct Observer : ImagingObserver {
    // A negative limit means no stop: the test in stopRequested() then ends at its first half and
    // asked stays at 0.
    long limit = -1;
    long asked = 0;
    int reports = 0;
    ImagingProgress last;
    void progress(const ImagingProgress& p) override {
        ++reports;
        last = p;
    }
    // The count goes up after the comparison, so limit = 5 lets five questions pass and says yes
    // to the sixth, and limit = 0 stops at the very first.
    bool stopRequested() override { return limit >= 0 && asked++ >= limit; }
};

// The mapfile without its comments (times, command line): what two runs must agree on.
std::string mapBody(const std::string& path) {
    std::ifstream in(path);
    std::string line, body;
    // Empty lines are dropped and each kept line gets a newline of its own, so a blank line or a
    // missing last newline cannot make two mapfiles differ.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') body += line + "\n";
    return body;
}

struct Target {
    testsupport::TempDir dir;
    ImagingTarget target{dir.file("disk.img"), dir.file("disk.img.map")};
    // Syncing at every track is for power cuts; the tests do without, bar the first one.
    bool sync = false;
    ImagingResult go(DiskService& source, ImagingObserver& o, ImagingOptions options = {}) {
        options.sync = sync;
        return imageDisk(source, 0, k144, kSectors, target, options, o);
    }
    ImagingResult go(DiskService& source, ImagingOptions options = {}) {
        Observer o;
        return go(source, o, options);
    }
};

// Ten bad sectors over five tracks: two on each.
const std::vector<std::uint32_t> kTenBad = {3, 17, 400, 401, 1000, 1010, 1500, 1517, 2879, 2870};

TEST(Imaging, ACleanDiskIsReadOnceATrackARequest) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    DriveModel drive(bytes, k144);
    Target run;
    run.sync = true;
    Observer o;
    const ImagingResult r = run.go(drive, o);
    EXPECT_EQ(r.outcome, ImagingOutcome::Complete);
    EXPECT_EQ(r.good, kSectors);
    EXPECT_EQ(testsupport::readFile(run.target.imagePath), bytes);
    EXPECT_EQ(drive.counters().requests, 160u);
    EXPECT_EQ(drive.counters().trackReads, 160u);
    EXPECT_EQ(drive.counters().cylindersStepped, 79u);
    EXPECT_EQ(drive.counters().resets, 0u);
    EXPECT_GE(o.reports, 160);
    EXPECT_EQ(o.last.good, kSectors);

    const auto map = Mapfile::load(run.target.mapPath);
    ASSERT_TRUE(map) << map.error;
    EXPECT_EQ(map.map->currentStatus(), '+');
    ASSERT_EQ(map.map->areas().size(), 1u);
    EXPECT_EQ(map.map->areas()[0], (MapArea{0, kSectors * 512, '+'}));
}

// On the drive's own clock, the time left after half the tracks is the other half's.
TEST(Imaging, TheTimeLeftFollowsTheDrive) {
    DriveModel drive(std::vector<std::uint8_t>(kSectors * 512), k144);
    Target run;
    struct Halfway : Observer {
        double atHalf = -2;
        void progress(const ImagingProgress& p) override {
            if (p.good == kSectors / 2) atHalf = p.secondsLeft;
        }
    } o;
    const ImagingResult r = imageDisk(drive, 0, k144, kSectors, run.target, ImagingOptions{.sync = false}, o,
                                      [&] { return drive.clockMs() / 1000; });
    ASSERT_EQ(r.outcome, ImagingOutcome::Complete);
    EXPECT_NEAR(o.atHalf, drive.clockMs() / 2000, drive.clockMs() / 20000);
}

TEST(Imaging, BadSectorsAreRetriedInLaterPassesOnlyAndLeftAsZeros) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    DriveModel drive(bytes, k144);
    for (const auto n : kTenBad) drive.setBad(n);
    Target run;
    ImagingOptions options;
    options.passes = 3;
    options.retries = 3;
    const ImagingResult r = run.go(drive, options);
    EXPECT_EQ(r.outcome, ImagingOutcome::SomeBad);
    std::vector<std::uint32_t> expected = kTenBad;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.badSectors, expected);
    EXPECT_EQ(drive.counters().resets, 2u);   // one before each retry pass

    const auto image = testsupport::readFile(run.target.imagePath);
    ASSERT_EQ(image.size(), bytes.size());
    for (std::uint32_t n = 0; n < kSectors; ++n) {
        const bool bad = std::count(expected.begin(), expected.end(), n) != 0;
        const auto at = static_cast<std::ptrdiff_t>(n) * 512;
        if (bad) {
            EXPECT_TRUE(std::all_of(image.begin() + at, image.begin() + at + 512, [](std::uint8_t b) { return b == 0; })) << n;
            // Pass 1: at most the track read and one read on its own; then three in each retry pass.
            EXPECT_LE(drive.readsOf(n), 2u + 3u + 3u) << n;
            EXPECT_GE(drive.readsOf(n), 1u + 3u + 3u) << n;
        } else {
            ASSERT_TRUE(std::equal(image.begin() + at, image.begin() + at + 512, bytes.begin() + at)) << n;
            ASSERT_EQ(drive.readsOf(n), 1u) << n;
        }
    }
    const auto map = Mapfile::load(run.target.mapPath);
    ASSERT_TRUE(map) << map.error;
    for (const auto n : expected) EXPECT_FALSE(map.map->finished(n * 512ull, 512)) << n;
    EXPECT_TRUE(map.map->finished(4 * 512, 13 * 512));
    EXPECT_EQ(map.map->currentPass(), 3u);
}

// A raw image file is read through its filler detector: a sector that stays bad is read no more
// often than the options say, 2 + (passes - 1) x retries times (the track read and its own read
// in pass 1, then each retry), whatever layers lie between the imaging and the medium.
TEST(Imaging, ASectorThatStaysBadIsReadTwicePlusTheRetriesOfTheLaterPasses) {
    struct Case {
        unsigned passes, retries;
    };
    for (const Case c : {Case{3, 3}, Case{1, 3}, Case{2, 1}, Case{4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.passes << " passes, " << c.retries << " retries");
        auto scripted = std::make_unique<testsupport::ScriptedDisk>(disktest::patternImage(kSectors * 512));
        testsupport::ScriptedDisk& medium = *scripted;
        medium.alwaysFail(104);
        FillerDisk source(std::move(scripted), true);
        Target run;
        ImagingOptions options;
        options.passes = c.passes;
        options.retries = c.retries;
        EXPECT_EQ(run.go(source, options).outcome, ImagingOutcome::SomeBad);
        // This medium's track read tells each sector's status, so pass 1 may need no read of its own.
        const auto retries = static_cast<int>((c.passes - 1) * c.retries);
        EXPECT_LE(medium.readsOf(104), 2 + retries);
        EXPECT_GE(medium.readsOf(104), 1 + retries);
        EXPECT_EQ(medium.readsOf(105), 1);
    }
}

TEST(Imaging, AWeakSectorIsRecoveredByALaterPass) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    struct Case {
        unsigned failures, passes, retries;
        ImagingOutcome outcome;
    };
    for (const Case c : {Case{2, 3, 3, ImagingOutcome::Complete}, Case{4, 3, 1, ImagingOutcome::SomeBad},
                         Case{4, 3, 2, ImagingOutcome::Complete}, Case{2, 1, 3, ImagingOutcome::SomeBad}}) {
        DriveModel drive(bytes, k144);
        drive.setWeak(700, c.failures);
        Target run;
        ImagingOptions options;
        options.passes = c.passes;
        options.retries = c.retries;
        const ImagingResult r = run.go(drive, options);
        EXPECT_EQ(r.outcome, c.outcome) << c.failures << " failures, " << c.passes << " passes, " << c.retries << " retries";
        if (c.outcome == ImagingOutcome::Complete) { EXPECT_EQ(testsupport::readFile(run.target.imagePath), bytes); }
    }
}

// A disk whose count ends inside a track (a volume's own count need not be whole tracks): its
// sectors are all imaged, the partial last track one by one, and none past the count is read,
// counted or written, the drive holding more. A stopped run goes on the same way, and a disk
// smaller than one track is checked at the resume without a read past its end.
TEST(Imaging, APartialLastTrackIsImagedUpToTheDisksCount) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    for (const std::uint32_t sectors : {2875u, 2862u + 1u, 10u}) {
        SCOPED_TRACE(sectors);
        DriveModel drive(bytes, k144);
        drive.setBad(sectors - 1);   // the last sector, retried in the later passes
        drive.setWeak(sectors - 2, 1);
        testsupport::TempDir dir;
        const ImagingTarget target{dir.file("disk.img"), dir.file("disk.img.map")};
        Observer stopped;
        stopped.limit = 1;
        ASSERT_EQ(imageDisk(drive, 0, k144, sectors, target, ImagingOptions{.sync = false}, stopped).outcome,
                  ImagingOutcome::Stopped);
        Observer o;
        const ImagingResult r = imageDisk(drive, 0, k144, sectors, target, ImagingOptions{.sync = false}, o);
        EXPECT_TRUE(r.resumed);
        EXPECT_EQ(r.outcome, ImagingOutcome::SomeBad);
        EXPECT_EQ(r.good, sectors - 1);
        EXPECT_EQ(r.good + r.bad + r.notTried, sectors);
        EXPECT_EQ(o.last.total, sectors);
        EXPECT_EQ(r.badSectors, std::vector<std::uint32_t>{sectors - 1});
        std::vector<std::uint8_t> want(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sectors) * 512);
        std::fill(want.end() - 512, want.end(), std::uint8_t{0});
        EXPECT_EQ(testsupport::readFile(target.imagePath), want);
        EXPECT_EQ(drive.distinctSectors(), sectors);
        EXPECT_EQ(drive.readsOf(sectors - 1), 1u + 2u * 3u);   // pass 1, then two retry passes of 3
        const auto map = Mapfile::load(target.mapPath);
        ASSERT_TRUE(map) << map.error;
        ASSERT_FALSE(map.map->areas().empty());
        EXPECT_EQ(map.map->areas().back(), (MapArea{(sectors - 1) * 512ull, 512, '-'}));
    }
}

// Stopped after so many requests, then run again the same way: the same image and mapfile as
// one run that was never stopped, and no finished sector read twice.
TEST(Imaging, AStoppedImagingGoesOnFromItsMapfile) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    auto badDrive = [&] {
        DriveModel d(bytes, k144);
        for (const auto n : kTenBad) d.setBad(n);
        d.setWeak(1200, 4);
        return d;
    };
    DriveModel reference = badDrive();
    Target whole;
    ASSERT_EQ(whole.go(reference).outcome, ImagingOutcome::SomeBad);
    // The stops below fall in pass 1 (its first 220 requests or so) and in both retry passes.
    ASSERT_GT(reference.counters().requests, 275u);

    for (const long stopAt : {0L, 1L, 5L, 59L, 160L, 175L, 200L, 230L, 250L, 270L}) {
        DriveModel drive = badDrive();
        Target run;
        Observer first;
        first.limit = stopAt;
        const ImagingResult r1 = run.go(drive, first);
        EXPECT_EQ(r1.outcome, ImagingOutcome::Stopped) << stopAt;
        EXPECT_TRUE(Mapfile::load(run.target.mapPath)) << stopAt;
        for (int again = 0; again < 2; ++again) {   // a second stop, later on
            Observer next;
            next.limit = again == 0 ? 30 : -1;
            const ImagingResult r = run.go(drive, next);
            EXPECT_TRUE(r.resumed) << stopAt;
        }
        EXPECT_EQ(testsupport::readFile(run.target.imagePath), testsupport::readFile(whole.target.imagePath)) << stopAt;
        EXPECT_EQ(mapBody(run.target.mapPath), mapBody(whole.target.mapPath)) << stopAt;
        // Track 0 only is read again at each of the two resumes, to tell the same disk.
        for (std::uint32_t n = 0; n < kSectors; ++n)
            if (std::count(kTenBad.begin(), kTenBad.end(), n) == 0 && n != 1200) {
                ASSERT_LE(drive.readsOf(n), n < 18 ? 3u : 1u) << stopAt << " sector " << n;
            }
    }
}

// Disk A stopped half way, then disk B in the drive: refused before anything is written, with
// the reason; --force starts afresh from B alone. A failing A that now reads some of track 0 bad
// (or reads them only sometimes) is still A. The mapfile's sums of track 0 are what tells.
TEST(Imaging, AnotherDiskNeverGoesOnInTheImage) {
    const auto a = disktest::patternImage(kSectors * 512);
    auto b = a;
    b[2 * 512 + 100] ^= 0x5A;   // one byte of sector 2: any other disk differs at least there
    struct Case {
        const char* name;
        bool other;
        std::vector<std::uint32_t> badNow;   // of track 0, on the resumed run
        bool oldMap = false;                 // the mapfile written without its sums (ddrescue's)
    };
    const Case cases[] = {
        {"the same disk", false, {}},
        {"the same disk, failing now on track 0", false, {0, 1, 2, 5}},
        {"another disk", true, {}},
        {"another disk whose differing sector does not read", true, {2}},
        {"another disk, a mapfile without sums", true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveModel first(a, k144);
        first.setBad(7);   // not read good: no sum for it
        Target run;
        Observer stop;
        stop.limit = 40;
        ASSERT_EQ(run.go(first, stop).outcome, ImagingOutcome::Stopped);
        const auto map = Mapfile::load(run.target.mapPath);
        ASSERT_TRUE(map) << map.error;
        const auto sums = map.map->trackZero(18);
        EXPECT_TRUE(sums[7].empty());
        EXPECT_EQ(std::count_if(sums.begin(), sums.end(), [](const std::string& h) { return h.size() == 64; }), 17);
        if (c.oldMap) {
            std::istringstream in(testsupport::readText(run.target.mapPath));
            std::string text, line;
            while (std::getline(in, line))
                if (line.find(kTrackZeroTag) == std::string::npos) text += line + "\n";
            testsupport::writeText(run.target.mapPath, text);
        }
        const auto imageBefore = testsupport::readFile(run.target.imagePath);
        const auto mapBefore = testsupport::readText(run.target.mapPath);

        DriveModel second(c.other ? b : a, k144);
        for (const auto n : c.badNow) second.setBad(n);
        second.setWeak(3, 2);   // both reads of the check fail: the sum of 3 tells nothing
        const ImagingResult r = run.go(second);
        const bool refused = c.other && c.badNow.empty();
        if (refused) {
            EXPECT_EQ(r.outcome, ImagingOutcome::Refused);
            EXPECT_NE(r.message.find("n'est pas celle de l'image"), std::string::npos) << r.message;
            EXPECT_NE(r.message.find("secteur 2 "), std::string::npos) << r.message;
            EXPECT_EQ(testsupport::readFile(run.target.imagePath), imageBefore);
            EXPECT_EQ(testsupport::readText(run.target.mapPath), mapBefore);
            ImagingOptions force;
            force.force = true;
            DriveModel again(b, k144);
            EXPECT_EQ(run.go(again, force).outcome, ImagingOutcome::Complete);
            EXPECT_EQ(testsupport::readFile(run.target.imagePath), b);
        } else if (!c.other) {
            EXPECT_TRUE(r.resumed);
            EXPECT_NE(r.outcome, ImagingOutcome::Refused) << r.message;
        } else {
            // Its only differing sector unreadable now: nothing tells the two disks apart.
            EXPECT_TRUE(r.resumed);
        }
    }
}

TEST(Imaging, ALeftoverOfAKilledRunGoes) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    DriveModel drive(bytes, k144);
    Target run;
    Observer stop;
    stop.limit = 10;
    ASSERT_EQ(run.go(drive, stop).outcome, ImagingOutcome::Stopped);
    // What a kill in the middle of replacing the mapfile leaves; a file of another name stays.
    testsupport::writeText(run.target.mapPath + ".partiel-Ab12Cd", "0 ? 1\n");
    testsupport::writeText(run.target.mapPath + ".partiel-notours", "x");
    ASSERT_EQ(run.go(drive).outcome, ImagingOutcome::Complete);
    EXPECT_FALSE(std::filesystem::exists(run.target.mapPath + ".partiel-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(run.target.mapPath + ".partiel-notours"));
    EXPECT_EQ(testsupport::readFile(run.target.imagePath), bytes);
}

TEST(Imaging, ALostDiskStopsWithTheMapfileWrittenAndGoesOnWhenBack) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    DriveModel drive(bytes, k144);
    Target run;
    struct Pull : Observer {
        DriveModel* d = nullptr;
        bool stopRequested() override {
            if (++asked == 50) d->removed = true;
            return false;
        }
    } pull;
    pull.d = &drive;
    const ImagingResult r = run.go(drive, pull);
    EXPECT_EQ(r.outcome, ImagingOutcome::SourceLost);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(r.good, 49u * 18);
    drive.removed = false;
    EXPECT_EQ(run.go(drive).outcome, ImagingOutcome::Complete);
    EXPECT_EQ(testsupport::readFile(run.target.imagePath), bytes);
}

TEST(Imaging, RefusesTargetsItCannotUse) {
    const auto bytes = disktest::patternImage(kSectors * 512);
    struct Case {
        const char* name;
        void (*setUp)(Target&, testsupport::ScriptedDisk&, ImagingOptions&);
        bool refused;
    };
    const Case cases[] = {
        {"the image is the source, even with --force",
         [](Target& r, testsupport::ScriptedDisk& s, ImagingOptions& o) {
             testsupport::writeText(r.target.imagePath, "source");
             s.sourcePaths.insert(r.target.imagePath);
             o.force = true;
         },
         true},
        {"the mapfile is the source's",
         [](Target& r, testsupport::ScriptedDisk& s, ImagingOptions&) {
             testsupport::writeText(r.target.mapPath, "0 + 1\n0 0x168000 +\n");
             s.sourcePaths.insert(r.target.mapPath);
         },
         true},
        {"image and mapfile are one file", [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) { r.target.mapPath = r.target.imagePath; }, true},
        {"the image is a folder", [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) { ::mkdir(r.target.imagePath.c_str(), 0700); }, true},
        {"no pass", [](Target&, testsupport::ScriptedDisk&, ImagingOptions& o) { o.passes = 0; }, true},
        {"an image without its mapfile", [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) { testsupport::writeText(r.target.imagePath, "old"); }, true},
        {"... replaced with --force",
         [](Target& r, testsupport::ScriptedDisk&, ImagingOptions& o) {
             testsupport::writeText(r.target.imagePath, "old");
             o.force = true;
         },
         false},
        {"a mapfile without its image", [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) { testsupport::writeText(r.target.mapPath, "0 ? 1\n0 0x168000 ?\n"); }, true},
        {"the mapfile of another size",
         [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) {
             testsupport::writeText(r.target.imagePath, "old");
             testsupport::writeText(r.target.mapPath, "0 ? 1\n0 0xB4000 ?\n");
         },
         true},
        {"a damaged mapfile",
         [](Target& r, testsupport::ScriptedDisk&, ImagingOptions&) {
             testsupport::writeText(r.target.imagePath, "old");
             testsupport::writeText(r.target.mapPath, "rubbish\n");
         },
         true},
    };
    for (const Case& c : cases) {
        testsupport::ScriptedDisk source(bytes);
        Target run;
        ImagingOptions options;
        c.setUp(run, source, options);
        const ImagingResult r = run.go(source, options);
        if (c.refused) {
            EXPECT_EQ(r.outcome, ImagingOutcome::Refused) << c.name;
            EXPECT_FALSE(r.message.empty()) << c.name;
            EXPECT_EQ(source.reads, 0) << c.name;
        } else {
            EXPECT_EQ(r.outcome, ImagingOutcome::Complete) << c.name << ": " << r.message;
            EXPECT_EQ(testsupport::readFile(run.target.imagePath), bytes) << c.name;
        }
    }
}

}  // namespace
