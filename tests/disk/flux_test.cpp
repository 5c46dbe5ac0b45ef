// Flux captures read as the disks they hold: an image encoded as MFM flux by the test support's
// own encoder (drift, jitter, faults per revolution), written as SCP, KryoFlux and HFE, must
// read back sector by sector as the image, and every fault must come back as what it is.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/Translate.h"
#include "disk/FluxCapture.h"
#include "disk/FluxDecoder.h"
#include "disk/FluxDisk.h"
#include "disk/SourceFactory.h"
#include "tests/support/FluxEncoder.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace disk;
using testsupport::FluxFault;

std::vector<std::uint8_t> image(const std::string& name) {
    return testsupport::readFile(std::string(DRAVINE_TEST_IMAGES) + "/" + name);
}

enum class Format { Scp, KryoFlux, Hfe1, Hfe3 };

// The capture written in its format and opened as any source is.
OpenedSource openCapture(const testsupport::EncodedDisk& e, Format f, const testsupport::TempDir& dir) {
    switch (f) {
    case Format::Scp: testsupport::writeFile(dir.file("disk.scp"), testsupport::writeScp(e)); return openImageFile(dir.file("disk.scp"));
    case Format::KryoFlux:
        testsupport::writeKryoFlux(e, dir.path() / "kf");
        return openImageFile((dir.path() / "kf").string());
    case Format::Hfe1: testsupport::writeFile(dir.file("disk.hfe"), testsupport::writeHfe(e)); return openImageFile(dir.file("disk.hfe"));
    case Format::Hfe3:
        testsupport::writeFile(dir.file("disk3.hfe"), testsupport::writeHfe(e, true));
        return openImageFile(dir.file("disk3.hfe"));
    }
    return {};
}

struct Read {
    std::uint8_t status;
    std::vector<std::uint8_t> bytes;
};

Read readSector(DiskService& d, const Geometry& g, unsigned n) {
    Read r{0, std::vector<std::uint8_t>(g.bytesPerSector, 0xC3)};
    const unsigned perCyl = unsigned{g.heads} * g.sectorsPerTrack;
    r.status = d.read(0, static_cast<std::uint8_t>(n % perCyl / g.sectorsPerTrack), static_cast<std::uint8_t>(n / perCyl),
                      static_cast<std::uint8_t>(n % g.sectorsPerTrack + 1), g, r.bytes);
    return r;
}

std::vector<std::uint8_t> sectorOf(const std::vector<std::uint8_t>& img, unsigned n) {
    return {img.begin() + n * 512, img.begin() + (n + 1) * 512};
}

// ---- A clean capture is the image --------------------------------------------------------------

struct CleanCase {
    const char* image;
    Geometry geometry;
    Format format;
};

class CleanCapture : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanCapture, ReadsAsTheImageByteForByte) {
    const CleanCase c = GetParam();
    const auto img = image(c.image);
    testsupport::FluxOptions o;
    o.noisyTracks = {3, 40, 101};   // 10 % jitter there
    const auto e = testsupport::encodeFlux(img, o);
    testsupport::TempDir dir("dravine-flux");
    OpenedSource s = openCapture(e, c.format, dir);
    ASSERT_TRUE(s.disk) << s.error;
    ASSERT_NE(s.flux, nullptr);
    const unsigned count = static_cast<unsigned>(img.size() / 512);
    unsigned bad = 0;
    for (unsigned n = 0; n < count; ++n) {
        const Read r = readSector(*s.disk, c.geometry, n);
        if (r.status != kStatusOk || r.bytes != sectorOf(img, n)) ++bad;
    }
    EXPECT_EQ(bad, 0u);
    const ContainerGeometry g = s.flux->geometry();
    EXPECT_EQ(g.cylinders, 80);
    EXPECT_EQ(g.heads, 2);
    EXPECT_EQ(g.sectorsPerTrack, c.geometry.sectorsPerTrack);
    EXPECT_EQ(*s.disk->mediumSize(0), img.size());
    EXPECT_TRUE(s.disk->knownUnreadable(0, img.size()).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, CleanCapture,
                         ::testing::Values(CleanCase{"tree1440.img", {2, 18, 512}, Format::Scp},
                                           CleanCase{"tree720.img", {2, 9, 512}, Format::Scp},
                                           CleanCase{"tree1440.img", {2, 18, 512}, Format::KryoFlux},
                                           CleanCase{"tree720.img", {2, 9, 512}, Format::KryoFlux},
                                           CleanCase{"tree1440.img", {2, 18, 512}, Format::Hfe1},
                                           CleanCase{"tree720.img", {2, 9, 512}, Format::Hfe3},
                                           // 1.2 MB at 360 rpm, and ED at 1 Mbit/s
                                           CleanCase{"tree1200.img", {2, 15, 512}, Format::Scp},
                                           CleanCase{"tree1200.img", {2, 15, 512}, Format::KryoFlux},
                                           CleanCase{"tree2880.img", {2, 36, 512}, Format::Scp},
                                           CleanCase{"tree2880.img", {2, 36, 512}, Format::KryoFlux}));

// ---- Faults that differ by revolution ----------------------------------------------------------

TEST(FluxFaults, EachSectorToldAsWhatItIs) {
    const auto img = image("tree1440.img");
    testsupport::FluxOptions o;
    o.faults = {
        {5, 0, 3, FluxFault::BadData, {0}, 100, 4},            // bad in the first revolution only
        {5, 0, 4, FluxFault::BadData, {}, 200, 2},             // bad in every revolution, the same way
        {5, 0, 5, FluxFault::MissingId, {}, 0, 0},             // no ID anywhere
        {5, 1, 6, FluxFault::Weak, {0, 1}, 50, 6},             // noise, then a good read
        {5, 1, 7, FluxFault::Weak, {}, 50, 6},                 // noise in every revolution
        {6, 0, 8, FluxFault::BadData, {0}, 10, 1},             // three copies, each bad elsewhere:
        {6, 0, 8, FluxFault::BadData, {1}, 300, 1},            // the vote mends it
        {6, 0, 8, FluxFault::BadData, {2}, 480, 1},
        {7, 1, 9, FluxFault::ForeignId, {}, 0, 0},
        {7, 1, 10, FluxFault::Deleted, {}, 0, 0},
    };
    const auto e = testsupport::encodeFlux(img, o);
    testsupport::TempDir dir("dravine-flux");
    OpenedSource s = openCapture(e, Format::Scp, dir);
    ASSERT_TRUE(s.disk) << s.error;
    const Geometry g{2, 18, 512};
    auto lba = [](unsigned c, unsigned h, unsigned sec) { return (c * 2 + h) * 18 + sec - 1; };

    std::map<unsigned, FluxSectorReport> report;
    for (const FluxSectorReport& r : s.flux->survey()) report[lba(r.cylinder, r.head, r.sector)] = r;
    ASSERT_EQ(report.size(), 2880u);

    // Good in a later revolution: exact, and said to come from there.
    Read r = readSector(*s.disk, g, lba(5, 0, 3));
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, sectorOf(img, lba(5, 0, 3)));
    EXPECT_TRUE(report[lba(5, 0, 3)].recoveredLate());
    EXPECT_EQ(report[lba(5, 0, 3)].verdict.goodCopies, 2);
    EXPECT_FALSE(report[lba(5, 0, 3)].verdict.weak);

    // Bad everywhere: unreadable, its best bytes given, wrong where the fault is only.
    r = readSector(*s.disk, g, lba(5, 0, 4));
    EXPECT_EQ(r.status, kStatusCrcError);
    auto expected = sectorOf(img, lba(5, 0, 4));
    expected[200] ^= 0x5A, expected[201] ^= 0x5A;
    EXPECT_EQ(r.bytes, expected);
    EXPECT_FALSE(report[lba(5, 0, 4)].verdict.weak);

    // No ID: missing.
    r = readSector(*s.disk, g, lba(5, 0, 5));
    EXPECT_EQ(r.status, kStatusSectorNotFound);
    EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(512, 0xC3));
    EXPECT_EQ(report[lba(5, 0, 5)].verdict.revolutionsHeld, 0);

    // Weak, with a good copy: read, and weak.
    r = readSector(*s.disk, g, lba(5, 1, 6));
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, sectorOf(img, lba(5, 1, 6)));
    EXPECT_TRUE(report[lba(5, 1, 6)].verdict.weak);

    // Weak everywhere: unreadable and weak.
    r = readSector(*s.disk, g, lba(5, 1, 7));
    EXPECT_EQ(r.status, kStatusCrcError);
    EXPECT_TRUE(report[lba(5, 1, 7)].verdict.weak);
    EXPECT_EQ(report[lba(5, 1, 7)].verdict.goodCopies, 0);

    // Mended by the vote, and its CRC then passes.
    r = readSector(*s.disk, g, lba(6, 0, 8));
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, sectorOf(img, lba(6, 0, 8)));
    EXPECT_TRUE(report[lba(6, 0, 8)].verdict.vote);
    EXPECT_TRUE(report[lba(6, 0, 8)].recoveredLate());

    // An ID naming another cylinder: still this track's sector, and reported.
    r = readSector(*s.disk, g, lba(7, 1, 9));
    EXPECT_EQ(r.status, kStatusOk);
    EXPECT_EQ(r.bytes, sectorOf(img, lba(7, 1, 9)));
    const auto m = s.flux->mismatches();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], (IdMismatch{7, 1, 8, 1, 9}));

    EXPECT_TRUE(report[lba(7, 1, 10)].verdict.deleted);
    EXPECT_EQ(readSector(*s.disk, g, lba(7, 1, 10)).status, kStatusOk);

    // Every other sector is the image's, read at once.
    unsigned other = 0;
    for (unsigned n = 0; n < 2880; ++n) {
        if (n == lba(5, 0, 4) || n == lba(5, 0, 5) || n == lba(5, 1, 7)) continue;
        const Read x = readSector(*s.disk, g, n);
        if (x.status != kStatusOk || x.bytes != sectorOf(img, n)) ++other;
    }
    EXPECT_EQ(other, 0u);
    const auto unreadable = s.disk->knownUnreadable(0, img.size());
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[0], (std::pair<std::uint64_t, std::uint64_t>{lba(5, 0, 4) * 512ull, lba(5, 0, 6) * 512ull}));
    EXPECT_EQ(unreadable[1], (std::pair<std::uint64_t, std::uint64_t>{lba(5, 1, 7) * 512ull, lba(5, 1, 8) * 512ull}));
}

// ---- FM (single density) -----------------------------------------------------------------------

std::vector<std::uint8_t> patternImage(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> img(size);
    for (auto& b : img) b = static_cast<std::uint8_t>(rng());
    return img;
}

// An IBM 3740 disk (77 cylinders, one side, 26 sectors of 128 bytes, FM at 250 kbit/s): each
// track is found to be FM, read byte for byte, and its faults told as on MFM.
TEST(FluxFm, EightInchSingleDensityReadsAsTheImage) {
    const auto img = patternImage(256256, 7);
    testsupport::FluxOptions o;
    o.noisyTracks = {10};
    o.faults = {
        {3, 0, 5, FluxFault::BadData, {1}, 20, 3},    // bad in the second revolution only
        {3, 0, 6, FluxFault::BadData, {}, 100, 2},    // bad in every revolution
        {4, 0, 7, FluxFault::MissingId, {}, 0, 0},
        {4, 0, 8, FluxFault::Deleted, {}, 0, 0},
    };
    const auto e = testsupport::encodeFlux(img, o);
    const Geometry g{1, 26, 128};
    auto lba = [](unsigned c, unsigned sec) { return c * 26 + sec - 1; };
    auto sector = [&](unsigned n) { return std::vector<std::uint8_t>(img.begin() + n * 128, img.begin() + (n + 1) * 128); };
    for (const Format f : {Format::Scp, Format::KryoFlux}) {
        SCOPED_TRACE(f == Format::Scp ? "SCP" : "KryoFlux");
        testsupport::TempDir dir("dravine-flux");
        OpenedSource s = openCapture(e, f, dir);
        ASSERT_TRUE(s.disk) << s.error;
        const ContainerGeometry geo = s.flux->geometry();
        EXPECT_EQ(geo.cylinders, 77);
        EXPECT_EQ(geo.heads, 1);
        EXPECT_EQ(geo.sectorsPerTrack, 26);
        EXPECT_EQ(geo.bytesPerSector, 128);
        unsigned bad = 0;
        for (unsigned n = 0; n < 77 * 26; ++n) {
            if (n == lba(3, 6) || n == lba(4, 7)) continue;
            const Read r = readSector(*s.disk, g, n);
            if (r.status != kStatusOk || r.bytes != sector(n)) ++bad;
        }
        EXPECT_EQ(bad, 0u);
        Read r = readSector(*s.disk, g, lba(3, 6));
        EXPECT_EQ(r.status, kStatusCrcError);
        auto expected = sector(lba(3, 6));
        expected[100] ^= 0x5A, expected[101] ^= 0x5A;
        EXPECT_EQ(r.bytes, expected);
        EXPECT_EQ(readSector(*s.disk, g, lba(4, 7)).status, kStatusSectorNotFound);
        std::map<unsigned, FluxSectorReport> report;
        for (const FluxSectorReport& x : s.flux->survey()) report[lba(x.cylinder, x.sector)] = x;
        EXPECT_EQ(report[lba(3, 5)].verdict.goodCopies, 2);
        EXPECT_TRUE(report[lba(4, 8)].verdict.deleted);
        EXPECT_TRUE(s.flux->mismatches().empty());
        const auto unreadable = s.disk->knownUnreadable(0, img.size());
        ASSERT_EQ(unreadable.size(), 2u);
        EXPECT_EQ(unreadable[0].first, lba(3, 6) * 128ull);
        EXPECT_EQ(unreadable[1].first, lba(4, 7) * 128ull);
    }
}

// ---- A 40-track disk on an 80-track drive ----------------------------------------------------------

// Every other physical track holds the disk: cylinder c is read from the physical track 2c, the
// ones between, empty or ghosts, are left alone, and the IDs naming c are no mismatch.
TEST(FluxDoubleStep, FortyTrackDiskReadFromEveryOtherTrack) {
    const auto img = image("tree360.img");
    for (const bool ghosts : {false, true}) {
        SCOPED_TRACE(ghosts ? "ghosts" : "empty");
        testsupport::FluxOptions o;
        o.revolutions = 2;
        o.doubleStep = true;
        o.ghosts = ghosts;
        o.faults = {{20, 1, 4, FluxFault::BadData, {}, 10, 1}};   // on the physical track 40
        const auto e = testsupport::encodeFlux(img, o);
        ASSERT_EQ(e.cylinders, 80u);
        testsupport::TempDir dir("dravine-flux");
        OpenedSource s = openCapture(e, Format::Scp, dir);
        ASSERT_TRUE(s.disk) << s.error;
        EXPECT_TRUE(s.flux->doubleStepped());
        const ContainerGeometry g = s.flux->geometry();
        EXPECT_EQ(g.cylinders, 40);
        EXPECT_EQ(g.heads, 2);
        EXPECT_EQ(g.sectorsPerTrack, 9);
        EXPECT_EQ(*s.disk->mediumSize(0), img.size());
        const Geometry geo{2, 9, 512};
        const unsigned faulty = (20 * 2 + 1) * 9 + 3;
        unsigned bad = 0;
        for (unsigned n = 0; n < 720; ++n) {
            if (n == faulty) continue;
            const Read r = readSector(*s.disk, geo, n);
            if (r.status != kStatusOk || r.bytes != sectorOf(img, n)) ++bad;
        }
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(readSector(*s.disk, geo, faulty).status, kStatusCrcError);
        EXPECT_TRUE(s.flux->mismatches().empty());
        const auto unreadable = s.disk->knownUnreadable(0, img.size());
        ASSERT_EQ(unreadable.size(), 1u);
        EXPECT_EQ(unreadable[0].first, faulty * 512ull);
    }
}

// An 80-track disk is not taken for one.
TEST(FluxDoubleStep, EightyTrackDiskIsSingleStepped) {
    const auto img = image("tree720.img");
    testsupport::FluxOptions o;
    o.revolutions = 1;
    const auto e = testsupport::encodeFlux(img, o);
    testsupport::TempDir dir("dravine-flux");
    OpenedSource s = openCapture(e, Format::Scp, dir);
    ASSERT_TRUE(s.disk) << s.error;
    EXPECT_FALSE(s.flux->doubleStepped());
    EXPECT_EQ(s.flux->geometry().cylinders, 80);
    EXPECT_EQ(readSector(*s.disk, Geometry{2, 9, 512}, 2 * 18 + 4).bytes, sectorOf(img, 2 * 18 + 4));
}

// Two copies that fail alike are no vote: with fewer than three, nothing is mended.
TEST(FluxChoice, VoteNeedsThreeCopiesAndAPassingCrc) {
    SectorCopies s;
    s.sector = 1;
    s.sizeCode = 0;   // 128 bytes
    s.idRevolutions = {0, 1};
    std::vector<std::uint8_t> field(128, 0x11);
    std::vector<std::uint8_t> crcd(4 + 128, 0x11);
    crcd[0] = crcd[1] = crcd[2] = 0xA1;
    crcd[3] = 0xFB;
    const std::uint16_t crc = crc16Ccitt(crcd);
    field.push_back(static_cast<std::uint8_t>(crc >> 8));
    field.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    auto broken = [&](std::size_t at) {
        SectorCopy c;
        c.bytes = field;
        c.bytes[at] ^= 0xFF;
        return c;
    };
    s.copies = {broken(3), broken(70)};
    SectorVerdict v = chooseSector(s);
    EXPECT_EQ(v.status, 0x10);
    EXPECT_FALSE(v.vote);
    EXPECT_TRUE(v.weak);
    s.copies.push_back(broken(100));
    v = chooseSector(s);
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(v.vote);
    EXPECT_EQ(v.bytes, std::vector<std::uint8_t>(128, 0x11));
    // Three copies bad at the same byte in three ways: no majority there, so no good read.
    s.copies = {broken(5), broken(5), broken(5)};
    s.copies[1].bytes[5] = 0x01;
    s.copies[2].bytes[5] = 0x02;
    v = chooseSector(s);
    EXPECT_EQ(v.status, 0x10);
    EXPECT_FALSE(v.vote);
}

// ---- The parsers' tolerances and refusals ------------------------------------------------------

TEST(FluxFormats, ScpToleratesAWrongChecksumAndPhantomTracks) {
    const auto img = image("tree720.img");
    testsupport::FluxOptions o;
    o.revolutions = 2;
    auto e = testsupport::encodeFlux(img, o);
    // Four empty tracks past the disk, as a drive stepping on reads them.
    for (unsigned k = 0; k < 4; ++k) {
        testsupport::EncodedTrack t;
        t.cylinder = static_cast<std::uint8_t>(80 + k / 2);
        t.head = static_cast<std::uint8_t>(k % 2);
        t.revolutions.assign(2, {});
        t.indexes = {0, 2e8, 4e8};
        e.tracks.push_back(t);
    }
    auto scp = testsupport::writeScp(e);
    scp[0x0C] ^= 0xFF;   // the checksum
    testsupport::TempDir dir("dravine-flux");
    testsupport::writeFile(dir.file("d.scp"), scp);
    OpenedSource s = openImageFile(dir.file("d.scp"));
    ASSERT_TRUE(s.disk) << s.error;
    EXPECT_EQ(s.flux->geometry().cylinders, 80);
    EXPECT_EQ(readSector(*s.disk, Geometry{2, 9, 512}, 1439).bytes, sectorOf(img, 1439));
}

TEST(FluxFormats, RefusalsNameTheFile) {
    testsupport::TempDir dir("dravine-flux");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* words;
    };
    const std::vector<Case> cases{
        {"a.scp", {'S', 'C', 'P', 0x19, 0, 0, 0, 0}, "SuperCard Pro"},
        {"b.scp", [] { std::vector<std::uint8_t> b(0x2B0); b[0] = 'S', b[1] = 'C', b[2] = 'P', b[5] = 0; return b; }(), "aucune révolution"},
        {"c.hfe", {'H', 'X', 'C', 'P', 'I', 'C', 'F', 'E'}, "HxC"},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(dir.file(c.name), c.bytes);
        const OpenedSource s = openImageFile(dir.file(c.name));
        EXPECT_FALSE(s.disk) << c.name;
        EXPECT_NE(s.error.find(c.words), std::string::npos) << s.error;
        EXPECT_NE(s.error.find(c.name), std::string::npos) << s.error;
    }
}

TEST(FluxFormats, HfeUnknownOpcodeRefusesItsTrackByName) {
    const auto img = image("tree720.img");
    testsupport::FluxOptions o;
    o.revolutions = 1;
    const auto e = testsupport::encodeFlux(img, o);
    auto hfe = testsupport::writeHfe(e, true);
    // The first byte of cylinder 2's data: 0xF7 in cell order.
    const std::size_t at = (std::size_t{hfe[512 + 8]} | (std::size_t{hfe[512 + 9]} << 8)) * 512 + 20;
    hfe[at] = 0xEF;   // 0xF7 read from its low bit
    testsupport::TempDir dir("dravine-flux");
    testsupport::writeFile(dir.file("d.hfe"), hfe);
    OpenedSource s = openImageFile(dir.file("d.hfe"));
    ASSERT_TRUE(s.disk) << s.error;
    const Geometry g{2, 9, 512};
    EXPECT_EQ(readSector(*s.disk, g, 2 * 18).status, kStatusSectorNotFound);
    EXPECT_EQ(readSector(*s.disk, g, 2 * 18 + 9).status, kStatusOk);   // the other side is whole
    EXPECT_EQ(readSector(*s.disk, g, 0).bytes, sectorOf(img, 0));
    const auto info = s.container->containerInfo();
    EXPECT_NE(info.damage.french.find("0xF7"), std::string::npos) << info.damage.french;
    EXPECT_NE(info.damage.french.find("piste 2 face 0"), std::string::npos) << info.damage.french;

    // In English the screen says it in English; the JSON's copy does not change.
    ASSERT_TRUE(base::useLanguage(base::Language::English));
    OpenedSource english = openImageFile(dir.file("d.hfe"));
    ASSERT_TRUE(english.disk) << english.error;
    (void)readSector(*english.disk, g, 2 * 18);
    const auto shown = english.container->containerInfo();
    (void)base::useLanguage(base::Language::French);
    EXPECT_EQ(shown.damage.french, info.damage.french);
    EXPECT_EQ(shown.damage.shown, "Tracks refused: track 2 side 0: unknown HFE opcode 0xF7.");
}

TEST(FluxFormats, KryoFluxSetOpensFromAnyOfItsFiles) {
    const auto img = image("tree720.img");
    testsupport::FluxOptions o;
    o.revolutions = 2;
    const auto e = testsupport::encodeFlux(img, o);
    testsupport::TempDir dir("dravine-flux");
    testsupport::writeKryoFlux(e, dir.path() / "set");
    OpenedSource s = openImageFile((dir.path() / "set" / "track41.1.raw").string());
    ASSERT_TRUE(s.disk) << s.error;
    EXPECT_EQ(s.container->containerInfo().kind, ContainerKind::KryoFlux);
    EXPECT_EQ(readSector(*s.disk, Geometry{2, 9, 512}, 700).bytes, sectorOf(img, 700));
    EXPECT_EQ(s.flux->revolutions(), 2u);
}

}  // namespace
