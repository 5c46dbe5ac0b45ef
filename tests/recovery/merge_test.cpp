// Several reads of one disk, each an image with its mapfile, made one.

#include <gtest/gtest.h>

#include "disk/Mapfile.h"
#include "recovery/ImageMerge.h"
#include "tests/disk/DiskTestFiles.h"

namespace {

using namespace disk;
using namespace recovery;

constexpr std::size_t kSectors = 40;

// A read of the disk: the bytes with zeros where the map says '-', and its mapfile.
MergeInput writeRead(const testsupport::TempDir& dir, const std::string& name, std::vector<std::uint8_t> bytes,
                     const std::string& mapText) {
    MergeInput in{dir.file(name + ".img"), dir.file(name + ".img.map")};
    testsupport::writeFile(in.imagePath, bytes);
    testsupport::writeText(in.mapPath, mapText);
    return in;
}

TEST(Merge, TwoReadsWithDifferentBadSectorsMakeACompleteImage) {
    testsupport::TempDir dir;
    const auto bytes = disktest::patternImage(kSectors * 512);
    auto a = bytes, b = bytes;
    std::fill(a.begin() + 5 * 512, a.begin() + 7 * 512, 0);     // sectors 5, 6 bad in A
    std::fill(b.begin() + 30 * 512, b.begin() + 31 * 512, 0);   // sector 30 bad in B
    const auto inA = writeRead(dir, "a", a, "0 + 3\n0 0xA00 +\n0xA00 0x400 -\n0xE00 0x4200 +\n");
    const auto inB = writeRead(dir, "b", b, "0 + 3\n0 0x3C00 +\n0x3C00 0x200 -\n0x3E00 0x1200 +\n");
    const std::string out = dir.file("out.img");
    const MergeResult r = mergeImages({inA, inB}, out, out + ".map");
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.good, kSectors);
    EXPECT_EQ(testsupport::readFile(out), bytes);
    const auto map = Mapfile::load(out + ".map");
    ASSERT_TRUE(map) << map.error;
    EXPECT_TRUE(map.map->finished(0, kSectors * 512));
}

TEST(Merge, AMapfileLongerThanItsImageIsCutAtTheImageSize) {
    testsupport::TempDir dir;
    const auto bytes = disktest::patternImage(kSectors * 512);
    // Both maps say 50 sectors were read; the images hold 40.
    const auto inA = writeRead(dir, "a", bytes, "0 + 1\n0 0x6400 +\n");
    const auto inB = writeRead(dir, "b", bytes, "0 + 1\n0 0x400 -\n0x400 0x6000 +\n");
    const std::string out = dir.file("out.img");
    const MergeResult r = mergeImages({inA, inB}, out, out + ".map");
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.sectors, kSectors);
    EXPECT_EQ(testsupport::readFile(out), bytes);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_NE(r.notes[0].find("coupée"), std::string::npos) << r.notes[0];
}

TEST(Merge, ASectorGoodInNoReadStaysBadOrUntried) {
    testsupport::TempDir dir;
    const auto bytes = disktest::patternImage(kSectors * 512);
    const auto inA = writeRead(dir, "a", bytes, "0 ? 1\n0 0x400 +\n0x400 0x200 -\n0x600 0x200 ?\n0x800 0x4800 +\n");
    const auto inB = writeRead(dir, "b", bytes, "0 ? 1\n0 0x400 ?\n0x400 0x400 ?\n0x800 0x4800 ?\n");
    const std::string out = dir.file("out.img");
    const MergeResult r = mergeImages({inA, inB}, out, out + ".map");
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(r.good, kSectors - 2);
    const auto map = Mapfile::load(out + ".map");
    ASSERT_TRUE(map) << map.error;
    const std::vector<MapArea> expected = {{0, 0x400, '+'}, {0x400, 0x200, '-'}, {0x600, 0x200, '?'}, {0x800, 0x4800, '+'}};
    EXPECT_EQ(map.map->areas(), expected);
    const auto image = testsupport::readFile(out);
    EXPECT_TRUE(std::all_of(image.begin() + 0x400, image.begin() + 0x800, [](std::uint8_t v) { return v == 0; }));
}

TEST(Merge, AConflictIsListedAndTheFirstReadsBytesKept) {
    testsupport::TempDir dir;
    const auto bytes = disktest::patternImage(kSectors * 512);
    auto other = bytes;
    other[12 * 512 + 100] ^= 0x01;   // one bit flipped in sector 12 by the second read
    const std::string all = "0 + 1\n0 0x5000 +\n";
    const auto inA = writeRead(dir, "a", bytes, all);
    const auto inB = writeRead(dir, "b", other, all);
    const std::string out = dir.file("out.img");
    const MergeResult r = mergeImages({inA, inB}, out, out + ".map");
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.conflicts.size(), 1u);
    EXPECT_EQ(r.conflicts[0].sector, 12u);
    EXPECT_EQ(r.conflicts[0].kept, 0u);
    EXPECT_EQ(r.conflicts[0].other, 1u);
    EXPECT_FALSE(r.complete());
    EXPECT_EQ(testsupport::readFile(out), bytes);
    EXPECT_TRUE(Mapfile::load(out + ".map"));
}

TEST(Merge, RefusesToWriteOverAnInput) {
    testsupport::TempDir dir;
    const auto bytes = disktest::patternImage(kSectors * 512);
    const auto inA = writeRead(dir, "a", bytes, "0 + 1\n0 0x5000 +\n");
    const auto inB = writeRead(dir, "b", bytes, "0 + 1\n0 0x5000 +\n");
    struct Case {
        const char* name;
        std::string image, map;
    };
    for (const Case& c : {Case{"over an image", inB.imagePath, dir.file("o.map")}, Case{"over a mapfile", dir.file("o.img"), inA.mapPath},
                          Case{"image and map one file", dir.file("o.img"), dir.file("o.img")},
                          Case{"into a folder", dir.path().string(), dir.file("o.map")}}) {
        const MergeResult r = mergeImages({inA, inB}, c.image, c.map);
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
    EXPECT_EQ(testsupport::readFile(inB.imagePath), bytes);
    const MergeResult missing = mergeImages({inA, {dir.file("none.img"), dir.file("none.map")}}, dir.file("o.img"), dir.file("o.map"));
    EXPECT_FALSE(missing.error.empty());
}

}  // namespace
