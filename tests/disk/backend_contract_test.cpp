// What every disk backend promises the sector reader, checked on each of them over the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "disk/BlockDevice.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/FillerDisk.h"
#include "disk/MemoryImage.h"
#include "disk/ReadCache.h"
#include "disk/ZipDisk.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/DriveModel.h"
#include "tests/support/ScriptedDisk.h"

namespace {

using namespace disk;

constexpr Geometry kGeometry{2, 18, 512};
constexpr std::size_t kTracks = 3;
constexpr std::size_t kWhole = kTracks * 2 * 18 * 512;
constexpr std::size_t kTail = 100;   // the file ends 100 bytes into track 3, head 0, sector 1
constexpr std::uint8_t kSentinel = 0xC3;

struct Backend {
    const char* name;
    std::function<std::unique_ptr<DiskService>(const testsupport::TempDir&, const std::string& image,
                                               const std::vector<std::uint8_t>& bytes)>
        make;
};

const Backend kBackends[] = {
    {"ImageDisk",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>&) {
         return std::unique_ptr<DiskService>(ImageDisk::open(image).disk);
     }},
    // The file's bytes read whole beforehand (a batch's one read of each image): the file is then
    // overwritten, so a read that went to it again would show other bytes.
    {"ImageDiskHoldingItsBytes",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>& bytes) {
         auto opened = ImageDisk::open(image);
         if (!opened) return std::unique_ptr<DiskService>();
         opened.disk->hold(std::make_shared<const std::vector<std::uint8_t>>(bytes));
         testsupport::writeFile(image, std::vector<std::uint8_t>(bytes.size(), 0xEE));
         return std::unique_ptr<DiskService>(std::move(opened.disk));
     }},
    {"MapfileDisk",
     [](const testsupport::TempDir& dir, const std::string& image, const std::vector<std::uint8_t>& bytes) {
         const std::string map = dir.file("image.map");
         testsupport::writeText(map, "# all read\n0x0 + 1\n0x0 " + std::to_string(bytes.size()) + " +\n");
         auto parsed = Mapfile::load(map);
         auto inner = ImageDisk::open(image);
         if (!parsed || !inner) return std::unique_ptr<DiskService>();
         return std::unique_ptr<DiskService>(
             std::make_unique<MapfileDisk>(std::move(inner.disk), std::move(*parsed.map), map));
     }},
    {"BlockDevice",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>&) {
         return std::unique_ptr<DiskService>(std::make_unique<BlockDevice>(image));
     }},
    {"MemoryImageDisk",
     [](const testsupport::TempDir&, const std::string&, const std::vector<std::uint8_t>& bytes) {
         return std::unique_ptr<DiskService>(std::make_unique<MemoryImageDisk>(bytes, std::nullopt));
     }},
    {"FillerDisk",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>&) {
         return std::unique_ptr<DiskService>(std::make_unique<FillerDisk>(ImageDisk::open(image).disk, true));
     }},
    {"ScriptedDisk",
     [](const testsupport::TempDir&, const std::string&, const std::vector<std::uint8_t>& bytes) {
         return std::unique_ptr<DiskService>(std::make_unique<testsupport::ScriptedDisk>(bytes));
     }},
    {"DriveModel",
     [](const testsupport::TempDir&, const std::string&, const std::vector<std::uint8_t>& bytes) {
         return std::unique_ptr<DiskService>(std::make_unique<testsupport::DriveModel>(bytes, kGeometry));
     }},
    {"ReadCacheBySector",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>&) {
         return std::unique_ptr<DiskService>(
             std::make_unique<ReadCache>(std::unique_ptr<DiskService>(ImageDisk::open(image).disk), ReadCache::Fetch::Sector));
     }},
    {"ReadCacheByTrack",
     [](const testsupport::TempDir&, const std::string& image, const std::vector<std::uint8_t>&) {
         return std::unique_ptr<DiskService>(
             std::make_unique<ReadCache>(std::make_unique<BlockDevice>(image), ReadCache::Fetch::Track));
     }},
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class BackendContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        bytes = disktest::patternImage(kWhole + kTail);
        image = dir.file("image.img");
        testsupport::writeFile(image, bytes);
        disk = GetParam().make(dir, image, bytes);
        ASSERT_NE(disk, nullptr);
    }
    // Reads into the middle of a sentinel-filled buffer.
    std::uint8_t readInto(std::uint8_t head, std::uint8_t track, std::uint8_t sector, std::size_t size,
                          const Geometry& g = kGeometry) {
        buffer.assign(size + 2 * kMargin, kSentinel);
        return disk->read(0, head, track, sector, g, std::span(buffer).subspan(kMargin, size));
    }
    bool untouchedOutside(std::size_t size) const {
        for (std::size_t i = 0; i < kMargin; ++i)
            if (buffer[i] != kSentinel || buffer[kMargin + size + i] != kSentinel) return false;
        return true;
    }
    bool untouchedFrom(std::size_t from, std::size_t size) const {
        for (std::size_t i = kMargin + from; i < kMargin + size; ++i)
            if (buffer[i] != kSentinel) return false;
        return true;
    }
    bool matches(std::uint64_t offset, std::size_t size) const {
        return std::equal(buffer.begin() + kMargin, buffer.begin() + static_cast<std::ptrdiff_t>(kMargin + size),
                          bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    static constexpr std::size_t kMargin = 64;
    testsupport::TempDir dir;
    std::string image;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<DiskService> disk;
    std::vector<std::uint8_t> buffer;
};

TEST_P(BackendContract, EverySectorIsTheFilesBytesAtItsOffset) {
    for (std::uint8_t track = 0; track < kTracks; ++track)
        for (std::uint8_t head = 0; head < 2; ++head)
            for (std::uint8_t sector = 1; sector <= 18; ++sector) {
                ASSERT_EQ(readInto(head, track, sector, 512), kStatusOk)
                    << int(head) << "/" << int(track) << "/" << int(sector);
                ASSERT_TRUE(matches(kGeometry.offset(head, track, sector), 512));
                ASSERT_TRUE(untouchedOutside(512));
            }
}

TEST_P(BackendContract, TheGeometryDecidesTheOffset) {
    const Geometry g{1, 9, 256};
    ASSERT_EQ(readInto(0, 5, 4, 256, g), kStatusOk);
    EXPECT_TRUE(matches((5 * 9 + 3) * 256, 256));
}

TEST_P(BackendContract, AShortBufferGetsTheStartOfTheSector) {
    ASSERT_EQ(readInto(1, 2, 7, 100), kStatusOk);
    EXPECT_TRUE(matches(kGeometry.offset(1, 2, 7), 100));
    EXPECT_TRUE(untouchedOutside(100));
}

TEST_P(BackendContract, PastTheEndFailsAndDeliversNothing) {
    for (const std::uint8_t track : {std::uint8_t{4}, std::uint8_t{79}, std::uint8_t{255}}) {
        EXPECT_NE(readInto(0, track, 1, 512), kStatusOk) << int(track);
        EXPECT_TRUE(untouchedFrom(0, 512));
        EXPECT_TRUE(untouchedOutside(512));
    }
}

TEST_P(BackendContract, ASectorCutByTheEndIsNotASuccess) {
    const std::uint8_t status = readInto(0, kTracks, 1, 512);
    EXPECT_NE(status, kStatusOk);
    // Whatever came of the 100 bytes that exist, nothing past them is made up.
    EXPECT_TRUE(untouchedFrom(kTail, 512));
    EXPECT_TRUE(untouchedOutside(512));
    // The sector before it is whole.
    EXPECT_EQ(readInto(1, kTracks - 1, 18, 512), kStatusOk);
}

TEST_P(BackendContract, PositionsOffTheGeometryAreNotFound) {
    struct Position {
        std::uint8_t head, sector;
    };
    for (const Position p : {Position{0, 0}, Position{0, 19}, Position{2, 1}, Position{255, 1}}) {
        EXPECT_EQ(readInto(p.head, 0, p.sector, 512), kStatusSectorNotFound) << int(p.head) << "/" << int(p.sector);
        EXPECT_TRUE(untouchedFrom(0, 512));
    }
}

TEST_P(BackendContract, ResetChangesNothingOfWhatIsRead) {
    disk->reset(0);
    ASSERT_EQ(readInto(0, 1, 1, 512), kStatusOk);
    disk->reset(0);
    disk->reset(0);
    ASSERT_EQ(readInto(1, 1, 2, 512), kStatusOk);
    EXPECT_TRUE(matches(kGeometry.offset(1, 1, 2), 512));
}

// The track read gives the same bytes as the sector reads, in one buffer, with a status each.
TEST_P(BackendContract, ATrackReadIsItsSectorsInOrder) {
    std::vector<std::uint8_t> out(18 * 512 + 1, kSentinel);
    std::vector<std::uint8_t> statuses(18, kSentinel);
    for (std::uint8_t track = 0; track < kTracks; ++track)
        for (std::uint8_t head = 0; head < 2; ++head) {
            ASSERT_EQ(disk->readTrack(0, head, track, kGeometry, out, statuses), kStatusOk);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 18 * 512,
                                   bytes.begin() + static_cast<std::ptrdiff_t>(kGeometry.offset(head, track, 1))));
            EXPECT_EQ(out.back(), kSentinel);
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kStatusOk), 18);
        }
}

TEST_P(BackendContract, ATrackCutByTheEndSaysWhichSectorsAreThere) {
    std::vector<std::uint8_t> out(18 * 512, kSentinel);
    std::vector<std::uint8_t> statuses(18, kSentinel);
    EXPECT_NE(disk->readTrack(0, 0, kTracks, kGeometry, out, statuses), kStatusOk);
    for (const std::uint8_t st : statuses) EXPECT_NE(st, kStatusOk);
    EXPECT_TRUE(std::all_of(out.begin() + kTail, out.end(), [](std::uint8_t b) { return b == kSentinel; }));
}

TEST_P(BackendContract, ATrackReadRefusesWhatItCannotHold) {
    struct Case {
        const char* name;
        std::uint8_t head;
        std::size_t bytes, statuses;
    };
    for (const Case c : {Case{"head off the geometry", 2, 18 * 512, 18}, Case{"short buffer", 0, 18 * 512 - 1, 18},
                         Case{"short status list", 0, 18 * 512, 17}}) {
        std::vector<std::uint8_t> out(c.bytes, kSentinel);
        std::vector<std::uint8_t> statuses(c.statuses, kSentinel);
        EXPECT_EQ(disk->readTrack(0, c.head, 0, kGeometry, out, statuses), kStatusSectorNotFound) << c.name;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == kSentinel; })) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// The wrappers change some answers of the source behind them; every other call must reach it,
// or a wrapper in the chain hides what the source knows (a reason it cannot be used, its late
// reads, a change of disk).
class Answering final : public DiskService {
public:
    int trackReads = 0, resets = 0, changes = 0;
    std::uint8_t read(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, const Geometry&,
                      std::span<std::uint8_t> out) override {
        std::fill(out.begin(), out.end(), std::uint8_t{0x4D});
        return kStatusOk;
    }
    std::uint8_t readTrack(std::uint8_t drive, std::uint8_t head, std::uint8_t track, const Geometry& g,
                           std::span<std::uint8_t> out, std::span<std::uint8_t> statuses) override {
        ++trackReads;
        return readTrackBySector(*this, drive, head, track, g, out, statuses);
    }
    void reset(std::uint8_t) override { ++resets; }
    bool isSource(const std::string& path) const override { return path == "inner.img"; }
    bool isSourceMap(const std::string& path) const override { return path == "inner.map"; }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> knownUnreadable(std::uint8_t, std::uint64_t) override {
        return {{512, 1024}};
    }
    std::vector<LateRead> knownLateReads(std::uint8_t, std::uint64_t) override { return {{2048, 2560, true}}; }
    void diskMayHaveChanged(std::uint8_t) override { ++changes; }
    std::string whyUnusable(std::uint8_t) const override { return "raison de la source"; }
    std::optional<std::uint64_t> mediumSize(std::uint8_t) override { return 4096; }
};

TEST(DiskWrappers, PassOnWhatTheyDoNotChange) {
    struct Wrapper {
        const char* name;
        std::function<std::unique_ptr<DiskService>(std::unique_ptr<DiskService>)> wrap;
    };
    const Wrapper wrappers[] = {
        {"MapfileDisk", [](std::unique_ptr<DiskService> in) -> std::unique_ptr<DiskService> {
             auto map = Mapfile::parse("0 + 1\n0 4096 +\n");
             return std::make_unique<MapfileDisk>(std::move(in), std::move(*map.map), "");
         }},
        {"FillerDisk", [](std::unique_ptr<DiskService> in) -> std::unique_ptr<DiskService> {
             return std::make_unique<FillerDisk>(std::move(in), true);
         }},
        {"ZipDisk", [](std::unique_ptr<DiskService> in) -> std::unique_ptr<DiskService> {
             return std::make_unique<ZipDisk>(std::move(in), nullptr, "disk.img", ContainerKind::Raw, std::nullopt);
         }},
        {"ReadCache", [](std::unique_ptr<DiskService> in) -> std::unique_ptr<DiskService> {
             return std::make_unique<ReadCache>(std::move(in), ReadCache::Fetch::Track);
         }},
    };
    const Geometry g{1, 4, 512};
    for (const Wrapper& w : wrappers) {
        SCOPED_TRACE(w.name);
        auto owned = std::make_unique<Answering>();
        Answering& inner = *owned;
        auto disk = w.wrap(std::move(owned));
        std::vector<std::uint8_t> track(4 * 512), statuses(4);
        EXPECT_EQ(disk->readTrack(0, 0, 0, g, track, statuses), kStatusOk);
        EXPECT_EQ(inner.trackReads, 1);
        disk->reset(0);
        EXPECT_EQ(inner.resets, 1);
        disk->diskMayHaveChanged(0);
        EXPECT_EQ(inner.changes, 1);
        EXPECT_TRUE(disk->isSource("inner.img"));
        EXPECT_TRUE(disk->isSourceMap("inner.map"));
        EXPECT_EQ(disk->knownUnreadable(0, 4096), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{512, 1024}}));
        const auto late = disk->knownLateReads(0, 4096);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_EQ(late[0].begin, 2048u);
        EXPECT_EQ(disk->whyUnusable(0), "raison de la source");
        EXPECT_EQ(disk->mediumSize(0), 4096u);
    }
}

}  // namespace
