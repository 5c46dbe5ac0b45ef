// Containers read as the disks they hold: each one made by its own tool from a test image reads
// byte for byte as that image; damaged records, missing sectors, filler and broken files come
// back as unreadable sectors or as a plain refusal, never as good bytes and never as a crash.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "disk/Container.h"
#include "disk/DriveTable.h"
#include "disk/ImdDisk.h"
#include "disk/LibdskDisk.h"
#include "disk/SourceFactory.h"
#include "disk/FillerDisk.h"
#include "disk/ZipDisk.h"
#include "disk/SourceSurvey.h"
#include "tests/disk/DiskTestFiles.h"

namespace {

using namespace disk;

constexpr Geometry k144{2, 18, 512};
constexpr std::uint16_t kSectors144 = 2880;

std::string image(const std::string& name) { return std::string(DRAVINE_TEST_IMAGES) + "/" + name; }
std::string container(const std::string& name) { return std::string(DRAVINE_TEST_CONTAINERS) + "/" + name; }

// The logical sectors named by one key of a NAME.damage file.
std::set<std::uint16_t> damaged(const std::string& name, const std::string& key) {
    std::ifstream in(container(name + ".damage"));
    std::set<std::uint16_t> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::istringstream values(line.substr(key.size() + 1));
        for (unsigned v; values >> v;) out.insert(static_cast<std::uint16_t>(v));
    }
    return out;
}

struct Read {
    std::uint8_t status;
    std::vector<std::uint8_t> bytes;
};

Read readLogical(DiskService& d, std::uint16_t n, const Geometry& g = k144) {
    const std::uint16_t perCyl = static_cast<std::uint16_t>(g.heads * g.sectorsPerTrack);
    Read r{0, std::vector<std::uint8_t>(g.bytesPerSector, 0xC3)};
    r.status = d.read(0, static_cast<std::uint8_t>(n % perCyl / g.sectorsPerTrack), static_cast<std::uint8_t>(n / perCyl),
                      static_cast<std::uint8_t>(n % g.sectorsPerTrack + 1), g, r.bytes);
    return r;
}

std::vector<std::uint8_t> rawSector(const std::vector<std::uint8_t>& raw, std::uint16_t n, std::size_t size = 512) {
    return {raw.begin() + static_cast<std::ptrdiff_t>(n * size), raw.begin() + static_cast<std::ptrdiff_t>((n + 1) * size)};
}

// ---- Every container reads as the image it was made from ---------------------------------------

struct SameAsRaw {
    const char* file;
    const char* raw;
    Geometry geometry;
    ContainerKind kind;
};

class ContainerReadsAsRaw : public ::testing::TestWithParam<SameAsRaw> {};

TEST_P(ContainerReadsAsRaw, EverySectorIsTheImagesSector) {
    const SameAsRaw& c = GetParam();
    OpenedSource s = openImageFile(container(c.file));
    ASSERT_TRUE(s.disk) << s.error;
    ASSERT_NE(s.container, nullptr);
    EXPECT_EQ(s.container->containerInfo().kind, c.kind);
    const auto raw = testsupport::readFile(image(c.raw));
    const auto count = static_cast<std::uint16_t>(raw.size() / 512);
    for (std::uint16_t n = 0; n < count; ++n) {
        const Read r = readLogical(*s.disk, n, c.geometry);
        ASSERT_EQ(r.status, kStatusOk) << "sector " << n;
        ASSERT_EQ(r.bytes, rawSector(raw, n)) << "sector " << n;
    }
    // Past the last cylinder the container holds nothing: not found, nothing delivered.
    const Read past = readLogical(*s.disk, count, c.geometry);
    EXPECT_EQ(past.status, kStatusSectorNotFound);
    EXPECT_EQ(past.bytes, std::vector<std::uint8_t>(512, 0xC3));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ContainerReadsAsRaw,
    ::testing::Values(SameAsRaw{"tree1440.imd", "tree1440.img", k144, ContainerKind::ImageDisk},
                      SameAsRaw{"tree720.imd", "tree720.img", {2, 9, 512}, ContainerKind::ImageDisk},
                      SameAsRaw{"tree360.imd", "tree360.img", {2, 9, 512}, ContainerKind::ImageDisk},
                      SameAsRaw{"tree1440.td0", "tree1440.img", k144, ContainerKind::TeleDisk},
                      SameAsRaw{"tree1440.cqm", "tree1440.img", k144, ContainerKind::CopyQm},
                      SameAsRaw{"tree1440.dsk", "tree1440.img", k144, ContainerKind::CpcEdsk},
                      SameAsRaw{"tree1440.E01", "tree1440.img", k144, ContainerKind::Ewf},
                      SameAsRaw{"imd_inside.zip", "tree1440.img", k144, ContainerKind::Zip}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(Containers, WhatTheContainerSaysAboutItself) {
    OpenedSource imd = openImageFile(container("tree1440.imd"));
    ASSERT_TRUE(imd.disk) << imd.error;
    const ContainerInfo i = imd.container->containerInfo();
    EXPECT_EQ(i.comment.french, "Disquette tree1440, lot 3");
    EXPECT_EQ(i.creator.french.rfind("IMD LibDsk", 0), 0u) << i.creator.french;
    ASSERT_TRUE(i.geometry);
    EXPECT_EQ(*i.geometry, (ContainerGeometry{80, 2, 18, 512}));

    OpenedSource e01 = openImageFile(container("tree1440.E01"));
    ASSERT_TRUE(e01.disk) << e01.error;
    const ContainerInfo e = e01.container->containerInfo();
    EXPECT_NE(e.comment.french.find("Disquette de test"), std::string::npos) << e.comment.french;
    EXPECT_NE(e.comment.french.find("DOSSIER-7"), std::string::npos) << e.comment.french;

    OpenedSource imz = openImageFile(container("tree1440.imz"));
    ASSERT_TRUE(imz.disk) << imz.error;
    const ContainerInfo z = imz.container->containerInfo();
    EXPECT_EQ(z.kind, ContainerKind::Zip);
    EXPECT_EQ(z.member, "plain.img");
    EXPECT_EQ(z.memberKind, ContainerKind::Raw);
    ASSERT_NE(imz.filler, nullptr);   // a raw image inside: the filler rule holds there too
    EXPECT_EQ(imz.rawSize, 1474560u);
    const auto raw = testsupport::readFile(image("tree1440.img"));
    for (const std::uint16_t n : std::initializer_list<std::uint16_t>{0, 33, 2879}) EXPECT_EQ(readLogical(*imz.disk, n).bytes, rawSector(raw, n));
}

// ---- Unreadable sectors as the container records them ------------------------------------------

// Our reader, and libdsk's (which reports these records as well; it is kept for the other
// formats): the same unreadable sectors with the same statuses.
class ImageDiskRecords : public ::testing::TestWithParam<bool> {};

TEST_P(ImageDiskRecords, UnavailableAndDataErrorAreExactlyTheUnreadableSectors) {
    std::unique_ptr<DiskService> disk;
    if (GetParam()) {
        auto opened = LibdskDisk::fromBytes(testsupport::readFile(container("imd_damaged.imd")), ContainerKind::ImageDisk,
                                            "imd_damaged.imd");
        ASSERT_TRUE(opened) << opened.error;
        disk = std::move(opened.disk);
    } else {
        OpenedSource opened = openImageFile(container("imd_damaged.imd"));
        ASSERT_TRUE(opened.disk) << opened.error;
        disk = std::move(opened.disk);
    }
    DiskService* s = disk.get();
    const auto unavailable = damaged("imd_damaged", "unavailable");
    const auto dataError = damaged("imd_damaged", "data_error");
    ASSERT_EQ(unavailable.size(), 1u);
    ASSERT_EQ(dataError.size(), 2u);
    const auto raw = testsupport::readFile(image("tree1440.img"));
    std::set<std::uint16_t> bad;
    for (std::uint16_t n = 0; n < kSectors144; ++n) {
        const Read r = readLogical(*s, n);
        if (r.status == kStatusOk) {
            ASSERT_EQ(r.bytes, rawSector(raw, n)) << n;
            continue;
        }
        bad.insert(n);
        if (unavailable.count(n)) {
            EXPECT_EQ(r.status, kStatusSectorNotFound) << n;
            EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(512, 0xC3)) << "nothing delivered for " << n;
        } else {
            // A data-error record keeps the bytes the drive gave: they are delivered, as unreadable.
            EXPECT_EQ(r.status, kStatusCrcError) << n;
            EXPECT_EQ(r.bytes, rawSector(raw, n)) << n;
        }
    }
    std::set<std::uint16_t> expected = unavailable;
    expected.insert(dataError.begin(), dataError.end());
    EXPECT_EQ(bad, expected);
    // The damage list learns them from the container without reading them.
    std::set<std::uint16_t> known;
    for (const auto& [begin, end] : disk->knownUnreadable(0, 1474560))
        for (std::uint64_t n = begin / 512; n < (end + 511) / 512; ++n) known.insert(static_cast<std::uint16_t>(n));
    EXPECT_EQ(known, expected);
}

INSTANTIATE_TEST_SUITE_P(Readers, ImageDiskRecords, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "libdsk" : "ours"); });

TEST(Containers, TheSurveyListsTheSameSectorsAndTheContainerTellsItsSize) {
    OpenedSource s = openImageFile(container("imd_damaged.imd"));
    ASSERT_TRUE(s.disk) << s.error;
    std::set<std::uint16_t> listed;
    for (const UnreadableSector& u : unreadableSectors(*s.disk, 0, k144, kSectors144)) {
        listed.insert(u.sector);
        EXPECT_EQ(u.sector, (u.track * 2 + u.head) * 18 + u.sectorInTrack - 1);
    }
    std::set<std::uint16_t> expected = damaged("imd_damaged", "unavailable");
    for (const std::uint16_t n : damaged("imd_damaged", "data_error")) expected.insert(n);
    EXPECT_EQ(listed, expected);

    // The size the container's geometry gives is what proposes a row when the boot sector is
    // of no help, as an image file's size does.
    struct Sized {
        const char* file;
        const char* raw;
    };
    for (const Sized c : {Sized{"tree1440.imd", "tree1440.img"}, Sized{"tree720.imd", "tree720.img"},
                          Sized{"tree360.imd", "tree360.img"}, Sized{"tree1440.td0", "tree1440.img"},
                          Sized{"tree1440.E01", "tree1440.img"}, Sized{"tree1440.imz", "tree1440.img"},
                          Sized{"filler.img", "tree1440.img"}}) {
        OpenedSource o = openImageFile(container(c.file));
        ASSERT_TRUE(o.disk) << o.error;
        EXPECT_EQ(o.disk->mediumSize(0), testsupport::readFile(image(c.raw)).size()) << c.file;
    }
}

// An ImageDisk file written here record by record: mode 3 (500 kbps MFM), a size code per track.
struct ImdRecord {
    std::uint8_t id;
    std::uint8_t type;   // 1 data, 2 compressed, 5 data error, 0 unavailable
    std::uint8_t fill;
};
struct ImdTrack {
    std::uint8_t cyl, head, sizeCode;
    std::vector<ImdRecord> records;
};
std::vector<std::uint8_t> makeImd(const std::vector<ImdTrack>& tracks) {
    const std::string header = "IMD 1.18: 01/01/2000 00:00:00\r\nessai\x1a";
    std::vector<std::uint8_t> b(header.begin(), header.end());
    for (const ImdTrack& t : tracks) {
        b.insert(b.end(), {3, t.cyl, t.head, static_cast<std::uint8_t>(t.records.size()), t.sizeCode});
        for (const ImdRecord& r : t.records) b.push_back(r.id);
        for (const ImdRecord& r : t.records) {
            b.push_back(r.type);
            if (r.type == 1 || r.type == 5) b.insert(b.end(), std::size_t{128} << t.sizeCode, r.fill);
            if (r.type == 2) b.push_back(r.fill);
        }
    }
    return b;
}

struct ByAddress {
    const char* name;
    std::uint8_t head, track, sector;
    Geometry geometry;
    std::uint8_t status;
    int fill;   // the byte every delivered byte must be; -1: nothing delivered
};

class ImageDiskByAddress : public ::testing::TestWithParam<ByAddress> {};

TEST_P(ImageDiskByAddress, ReadsTheRecordWithThatAddress) {
    // Track 0/0: out of order, sector 2 twice (a bad copy first), 4 missing. Track 0/1: 1024-byte
    // sectors. Track 1/0: 256-byte sectors.
    const auto bytes = makeImd({{0, 0, 2, {{3, 1, 0x33}, {1, 1, 0x11}, {2, 5, 0x22}, {2, 1, 0x44}, {5, 2, 0x55}}},
                                {0, 1, 3, {{1, 1, 0xA1}, {2, 1, 0xA2}}},
                                {1, 0, 1, {{1, 1, 0xB1}, {2, 0, 0xB2}}}});
    auto opened = ImdDisk::fromBytes(bytes, "essai.imd", std::nullopt);
    ASSERT_TRUE(opened) << opened.error;
    const ByAddress& c = GetParam();
    std::vector<std::uint8_t> out(c.geometry.bytesPerSector, 0xC3);
    EXPECT_EQ(opened.disk->read(0, c.head, c.track, c.sector, c.geometry, out), c.status);
    if (c.fill < 0)
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xC3));
    else
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), static_cast<std::uint8_t>(c.fill)));
}

constexpr Geometry k9x512{2, 9, 512};
INSTANTIATE_TEST_SUITE_P(
    Records, ImageDiskByAddress,
    ::testing::Values(ByAddress{"first_of_track_stored_second", 0, 0, 1, k9x512, kStatusOk, 0x11},
                      ByAddress{"stored_first", 0, 0, 3, k9x512, kStatusOk, 0x33},
                      ByAddress{"compressed_record", 0, 0, 5, k9x512, kStatusOk, 0x55},
                      // A good copy wins over a bad one stored before it (libdsk takes the first).
                      ByAddress{"stored_twice_bad_copy_first", 0, 0, 2, k9x512, kStatusOk, 0x44},
                      ByAddress{"not_in_the_track", 0, 0, 4, k9x512, kStatusSectorNotFound, -1},
                      ByAddress{"past_the_last_track", 0, 40, 1, k9x512, kStatusSectorNotFound, -1},
                      ByAddress{"1024_byte_sector", 1, 0, 2, Geometry{2, 9, 1024}, kStatusOk, 0xA2},
                      ByAddress{"256_byte_sector", 0, 1, 1, Geometry{2, 9, 256}, kStatusOk, 0xB1},
                      ByAddress{"unavailable_256", 0, 1, 2, Geometry{2, 9, 256}, kStatusSectorNotFound, -1},
                      ByAddress{"larger_record_than_asked", 1, 0, 1, k9x512, kStatusCrcError, 0xA1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Containers, FluxToolFillerIsUnreadableUnlessAskedOtherwise) {
    const auto expected = damaged("filler", "filler");
    ASSERT_EQ(expected.size(), 2u);
    const auto raw = testsupport::readFile(container("filler.img"));
    for (const bool unreadable : {true, false}) {
        OpenedSource s = openImageFile(container("filler.img"), SourceOptions{unreadable, {}});
        ASSERT_TRUE(s.disk) << s.error;
        ASSERT_NE(s.filler, nullptr);
        EXPECT_EQ(s.container, nullptr);
        std::set<std::uint16_t> bad;
        for (std::uint16_t n = 0; n < kSectors144; ++n) {
            const Read r = readLogical(*s.disk, n);
            if (r.status != kStatusOk) {
                bad.insert(n);
                EXPECT_EQ(r.status, kStatusCrcError);
                EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(512, 0xC3)) << "the filler is not data";
            } else {
                EXPECT_EQ(r.bytes, rawSector(raw, n));
            }
        }
        EXPECT_EQ(bad, unreadable ? expected : std::set<std::uint16_t>{});
        EXPECT_EQ(s.filler->fillerFound().size(), 2u);
    }
}

// The filler list of a raw image follows what the reads see when another program rewrites a
// sector between them, and starts over when the disk may have changed.
TEST(Containers, TheFillerListFollowsTheReads) {
    testsupport::TempDir dir;
    const std::string path = dir.file("disk.img");
    testsupport::writeFile(path, disktest::patternImage(kSectors144 * 512));
    std::vector<std::uint8_t> filler;
    while (filler.size() < 512) filler.insert(filler.end(), kFluxFiller.begin(), kFluxFiller.end());
    const auto rewrite = [&](std::uint16_t n, bool asFiller) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(n) * 512);
        const auto bytes = asFiller ? filler : disktest::patternImage((n + 1u) * 512u);
        f.write(reinterpret_cast<const char*>(bytes.data() + (asFiller ? 0 : n * 512u)), 512);
    };
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    OpenedSource s = openImageFile(path);
    ASSERT_TRUE(s.disk) << s.error;
    EXPECT_EQ(s.disk->knownUnreadable(0, 1474560), Ranges{});
    rewrite(10, true);
    EXPECT_EQ(readLogical(*s.disk, 10).status, kStatusCrcError);
    EXPECT_EQ(s.disk->knownUnreadable(0, 1474560), (Ranges{{5120, 5632}}));
    rewrite(10, false);
    EXPECT_EQ(readLogical(*s.disk, 10).status, kStatusOk);
    EXPECT_EQ(s.disk->knownUnreadable(0, 1474560), Ranges{});
    rewrite(20, true);
    EXPECT_EQ(s.disk->knownUnreadable(0, 1474560), Ranges{}) << "sector 20 was surveyed already";
    s.disk->diskMayHaveChanged(0);
    EXPECT_EQ(s.disk->knownUnreadable(0, 1474560), (Ranges{{10240, 10752}}));
    EXPECT_EQ(s.filler->countFiller(512, kSectors144), 1u);
}

// The survey skips what the reads already looked at and runs of unknown sectors in steps: filler
// at the edges of those runs, of a piece and of the image is found all the same, and a sector
// the reads found to be data stays data.
TEST(Containers, TheSurveyFindsFillerAtEveryEdgeOfWhatTheReadsLeft) {
    testsupport::TempDir dir;
    const std::string path = dir.file("disk.img");
    std::vector<std::uint8_t> img = disktest::patternImage(kSectors144 * 512);
    const std::set<std::uint16_t> filler{0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 127, 128, 129, 131, 255, 256,
                                         1000, 2878, 2879};
    for (const std::uint16_t n : filler)
        for (std::size_t i = 0; i < 512; ++i) img[n * 512u + i] = static_cast<std::uint8_t>(kFluxFiller[i % 16]);
    // Starts like the filler, ends otherwise: data.
    for (std::size_t i = 0; i < 511; ++i) img[300 * 512u + i] = static_cast<std::uint8_t>(kFluxFiller[i % 16]);
    testsupport::writeFile(path, img);
    OpenedSource s = openImageFile(path);
    ASSERT_TRUE(s.disk) << s.error;
    for (const int n : {2, 8, 10, 11, 12, 13, 14, 130, 132, 133, 200, 2879}) readLogical(*s.disk, static_cast<std::uint16_t>(n));
    std::set<std::uint16_t> found;
    for (const auto& [begin, end] : s.disk->knownUnreadable(0, 1474560))
        for (std::uint64_t n = begin / 512; n < end / 512; ++n) found.insert(static_cast<std::uint16_t>(n));
    EXPECT_EQ(found, filler);
    EXPECT_EQ(s.filler->countFiller(512, kSectors144), filler.size());
}

TEST(Containers, FillerIsOnlyTheWholeRepeatedText) {
    std::vector<std::uint8_t> sector;
    for (int i = 0; i < 32; ++i) sector.insert(sector.end(), kFluxFiller.begin(), kFluxFiller.end());
    EXPECT_TRUE(isFluxFiller(sector));
    EXPECT_TRUE(isFluxFiller(std::span(sector).first(128)));
    auto oneOff = sector;
    oneOff[511] = ' ';
    EXPECT_FALSE(isFluxFiller(oneOff));
    EXPECT_FALSE(isFluxFiller(std::span(sector).subspan(1, 256)));   // shifted
    EXPECT_FALSE(isFluxFiller({}));
}

TEST(Containers, ACorruptE01ChunkIsUnreadableAndTheRestReads) {
    testsupport::TempDir dir;
    auto bytes = testsupport::readFile(container("tree1440.E01"));
    // Flip bytes in the middle of the chunk data (the sections around it are small).
    const std::size_t at = bytes.size() / 2;
    for (std::size_t i = 0; i < 64; ++i) bytes[at + i] ^= 0x5A;
    testsupport::writeFile(dir.file("bad.E01"), bytes);
    OpenedSource s = openImageFile(dir.file("bad.E01"));
    if (!s.disk) {
        EXPECT_FALSE(s.error.empty());   // a refusal is a clear answer too
        return;
    }
    const auto raw = testsupport::readFile(image("tree1440.img"));
    int bad = 0;
    for (std::uint16_t n = 0; n < kSectors144; ++n) {
        const Read r = readLogical(*s.disk, n);
        if (r.status == kStatusOk)
            ASSERT_EQ(r.bytes, rawSector(raw, n)) << "a good status for changed bytes, sector " << n;
        else
            ++bad;
    }
    EXPECT_GT(bad, 0);
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(Containers, ZipsThatDoNotHoldOneImageAreRefusedByName) {
    struct Case {
        const char* file;
        const char* words;
    };
    for (const Case c : {Case{"two_files.zip", "plusieurs fichiers"}, Case{"encrypted.zip", "chiffrée"}}) {
        OpenedSource s = openImageFile(container(c.file));
        EXPECT_FALSE(s.disk) << c.file;
        EXPECT_NE(s.error.find(c.words), std::string::npos) << s.error;
        EXPECT_NE(s.error.find(c.file), std::string::npos) << s.error;
    }
    // A member larger than allowed, whatever its header claims, is refused.
    const auto zip = testsupport::readFile(container("tree1440.imz"));
    ZipMember member;
    EXPECT_NE(unzipSingleImage(zip, "x.imz", 1 << 20, member).find("trop grand"), std::string::npos);
    EXPECT_EQ(unzipSingleImage(zip, "x.imz", 2 << 20, member), "");
    EXPECT_EQ(member.bytes, testsupport::readFile(image("tree1440.img")));
}

TEST(Containers, AnUnknownContainerIsRefusedWithItsName) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* words;
    };
    const Case cases[] = {
        {"flux.scp", "SCP\x19\x00\x00", "SuperCard Pro"},
        {"disk.img", "HXCPICFE", "HxC"},
        {"disk.hfe", "whatever", "HxC"},
        {"image.gz", "\x1f\x8b\x08", "gzip"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        bytes.resize(4096, '\0');
        testsupport::writeText(dir.file(c.name), bytes);
        OpenedSource s = openImageFile(dir.file(c.name));
        EXPECT_FALSE(s.disk) << c.name;
        EXPECT_NE(s.error.find(c.words), std::string::npos) << s.error;
        EXPECT_NE(s.error.find(c.name), std::string::npos) << s.error;
    }
}

struct Detect {
    const char* head;
    const char* path;
    ContainerKind kind;
};

class DetectContainer : public ::testing::TestWithParam<Detect> {};

TEST_P(DetectContainer, ContentFirstThenName) {
    const std::string head = GetParam().head;
    EXPECT_EQ(detectContainer({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}, GetParam().path).kind,
              GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectContainer,
    ::testing::Values(Detect{"IMD 1.18: ", "x.img", ContainerKind::ImageDisk},
                      Detect{"TD\x00\x00\x15", "x.bin", ContainerKind::TeleDisk},
                      Detect{"td\x00\x00\x15", "x", ContainerKind::TeleDisk},
                      Detect{"CQ\x14\x00", "x.dsk", ContainerKind::CopyQm},
                      Detect{"EXTENDED CPC DSK File", "x.dsk", ContainerKind::CpcEdsk},
                      Detect{"MV - CPCEMU Disk", "x.dsk", ContainerKind::CpcDsk},
                      Detect{"EVF\x09\x0d\x0a\xff", "x.img", ContainerKind::Raw},   // signature cut short
                      Detect{"PK\x03\x04", "x.img", ContainerKind::Zip},
                      Detect{"\xeb\x3c\x90MSDOS", "disk.imd", ContainerKind::ImageDisk},   // a damaged .imd stays one
                      Detect{"\xeb\x3c\x90MSDOS", "disk.DSK", ContainerKind::Raw},
                      Detect{"\xeb\x3c\x90MSDOS", "DISK.CFI", ContainerKind::Cfi},
                      Detect{"\xeb\x3c\x90MSDOS", "a.b/disk", ContainerKind::Raw},
                      Detect{"\xeb\x3c\x90MSDOS", "disk.IMZ", ContainerKind::Zip},
                      Detect{"", "x.E01", ContainerKind::Ewf}));

// ---- Damaged containers of each kind -----------------------------------------------------------

// Truncated copies and copies with bytes changed, of every container: each is refused with a
// reason or opens and reads every sector with some status, in bounded time. libdsk itself dies on
// some of them (its TeleDisk and CopyQM readers do); that must stay the child's business.
TEST(Containers, DamagedContainersGiveAReasonOrUnreadableSectorsNeverACrash) {
    testsupport::TempDir dir;
    int refused = 0, opened = 0, childDied = 0;
    for (const char* file : {"tree1440.imd", "tree1440.td0", "tree1440.cqm", "tree1440.dsk", "tree1440.E01",
                             "tree1440.imz"}) {
        const auto good = testsupport::readFile(container(file));
        std::vector<std::vector<std::uint8_t>> variants;
        for (const std::size_t len : {std::size_t{3}, std::size_t{40}, std::size_t{300}, good.size() / 3, good.size() - 1})
            variants.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(len, good.size())));
        std::uint32_t seed = 12345;
        for (int v = 0; v < 24; ++v) {
            auto bytes = good;
            for (int k = 0; k < 8; ++k) {
                seed = seed * 1103515245u + 12345u;
                const std::size_t span = v % 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 700);
                bytes[(seed >> 8) % span] = static_cast<std::uint8_t>(seed >> 24);
            }
            variants.push_back(std::move(bytes));
        }
        std::string name = std::string("damaged-") + file;
        for (const auto& bytes : variants) {
            testsupport::writeFile(dir.file(name), bytes);
            const auto start = std::chrono::steady_clock::now();
            OpenedSource s = openImageFile(dir.file(name));
            if (!s.disk) {
                ++refused;
                EXPECT_NE(s.error.find(name), std::string::npos) << s.error;
                if (s.error.find("s'est arrêté") != std::string::npos) ++childDied;
                continue;
            }
            ++opened;
            for (std::uint16_t n = 0; n < kSectors144; n = static_cast<std::uint16_t>(n + 7)) (void)readLogical(*s.disk, n);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << file;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    EXPECT_GT(childDied, 0) << "no variant made libdsk die: the isolation went untested";
}

// A sector header of a TeleDisk file from dsktrans with its size code damaged: libdsk says it has
// no memory (it would need 128 << N bytes); the reason must say the file is damaged.
TEST(Containers, ATeleDiskSizeCodeDamagedIsSaidDamaged) {
    const auto good = testsupport::readFile(container("tree1440.td0"));
    ASSERT_GT(good.size(), 12u);
    ASSERT_EQ(good[0], 'T');   // "TD": no compression, the records can be walked
    // The header, the comment block when flagged, then tracks: 4 bytes, then per sector 6
    // bytes (C H R N flags crc) and, unless flagged empty, a 2-byte length and that many bytes.
    std::size_t p = 12;
    if ((good[7] & 0x80) != 0) p += 10 + (std::size_t{good[14]} | std::size_t{good[15]} << 8);
    std::vector<std::size_t> sizeCodes;
    for (unsigned track = 0; p + 4 <= good.size() && good[p] != 0xFF && track < 200; ++track) {
        const unsigned sectors = good[p];
        p += 4;
        for (unsigned k = 0; k < sectors && p + 6 <= good.size(); ++k) {
            sizeCodes.push_back(p + 3);
            const bool data = (good[p + 4] & 0x30) == 0;
            p += 6;
            if (data && p + 2 <= good.size()) p += 2 + (std::size_t{good[p]} | std::size_t{good[p + 1]} << 8);
        }
    }
    ASSERT_EQ(sizeCodes.size(), 2880u);
    testsupport::TempDir dir;
    for (const std::size_t sector : {std::size_t{0}, std::size_t{1500}, std::size_t{2879}})
        for (const std::uint8_t code : {std::uint8_t{0x58}, std::uint8_t{0x20}}) {
            auto bytes = good;
            bytes[sizeCodes[sector]] = code;
            testsupport::writeFile(dir.file("damaged.td0"), bytes);
            const OpenedSource s = openImageFile(dir.file("damaged.td0"));
            if (s.disk) continue;   // libdsk may take a wild code for a missing record
            EXPECT_EQ(s.error.find("mémoire"), std::string::npos) << sector << ": " << s.error;
        }
    auto bytes = good;
    bytes[sizeCodes[1500]] = 0x58;
    testsupport::writeFile(dir.file("damaged.td0"), bytes);
    const OpenedSource s = openImageFile(dir.file("damaged.td0"));
    EXPECT_FALSE(s.disk);
    // Under AddressSanitizer the huge allocation ends the child instead: said damaged as well.
    EXPECT_NE(s.error.find("endommagé"), std::string::npos) << s.error;
    EXPECT_EQ(s.error.find("mémoire"), std::string::npos) << s.error;
}

// ---- The mapfile named like the image ----------------------------------------------------------

TEST(GuessedMapfile, IsUsedOnlyWhenItParsesAndCoversTheImage) {
    testsupport::TempDir dir;
    const std::string img = dir.file("disk.img");
    testsupport::writeFile(img, std::vector<std::uint8_t>(2880 * 512, 0x11));
    struct Case {
        const char* name;
        std::string map;
        std::uint8_t sector2;   // status of logical sector 1
        const char* note;       // part of the note, or "" for none
    };
    const Case cases[] = {
        {"covers", "0 + 1\n0 512 +\n512 512 -\n1024 0x167C00 +\n", kStatusCrcError, ""},
        {"does_not_parse", "0 + 1\n0 X +\n", kStatusOk, "ligne 2"},
        {"too_short", "0 + 1\n0 512 +\n512 512 -\n", kStatusOk, "ne couvre pas"},
        {"gap", "0 + 1\n0 512 +\n1024 0x167C00 +\n", kStatusOk, "ne couvre pas"},
    };
    for (const Case& c : cases) {
        testsupport::writeText(dir.file("disk.map"), c.map);
        const DiskArguments args = parseDiskArguments(std::vector<std::string>{img});
        ASSERT_EQ(args.a.mapPath, dir.file("disk.map"));
        ASSERT_TRUE(args.a.mapGuessed);
        DriveTable table(args.a, defaultSource(1));
        EXPECT_FALSE(table.validate(0)) << c.name;   // never a refusal of the image
        std::array<std::uint8_t, 512> out{};
        EXPECT_EQ(table.read(0, 0, 0, 2, k144, out), c.sector2) << c.name;
        EXPECT_EQ(table.source(0).mapPath, *c.note ? "" : dir.file("disk.map")) << c.name;
        if (*c.note) {
            ASSERT_EQ(table.notes(0).size(), 1u) << c.name;
            EXPECT_NE(table.notes(0)[0].find(c.note), std::string::npos) << table.notes(0)[0];
            EXPECT_NE(table.notes(0)[0].find("disk.map"), std::string::npos);
        } else {
            EXPECT_TRUE(table.notes(0).empty()) << c.name;
        }
    }
}

TEST(GuessedMapfile, TheOtherNamesComeFirstAndTheImageIsNeverItsOwnMap) {
    const std::set<std::string> files{"d/disk.img", "d/disk.img.map", "d/disk.img.mapfile", "d/disk.map", "d/x.map",
                                      "d/noext", "d/noext.map", "d/.map"};
    const PathKindOf kindOf = [&](const std::string& p) { return files.count(p) ? PathKind::File : PathKind::Missing; };
    struct Case {
        std::vector<std::string> args;
        std::string map;
        bool guessed;
    };
    const Case cases[] = {
        {{"d/disk.img"}, "d/disk.img.map", false},
        {{"d/disk.img", "--map", "d/x.map"}, "d/x.map", false},
        {{"d/x.map"}, "", false},
        {{"d/noext"}, "d/noext.map", false},   // IMAGE.map: nothing to replace
        {{"d/.map"}, "", false},
    };
    for (const Case& c : cases) {
        const DiskArguments a = parseDiskArguments(c.args, kindOf);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(a.a.mapPath, c.map) << c.args[0];
        EXPECT_EQ(a.a.mapGuessed, c.guessed) << c.args[0];
    }
    const std::set<std::string> onlyGuess{"d/disk.img", "d/disk.map"};
    const DiskArguments g =
        parseDiskArguments(std::vector<std::string>{"d/disk.img"},
                           [&](const std::string& p) { return onlyGuess.count(p) ? PathKind::File : PathKind::Missing; });
    EXPECT_EQ(g.a.mapPath, "d/disk.map");
    EXPECT_TRUE(g.a.mapGuessed);
}

}  // namespace
