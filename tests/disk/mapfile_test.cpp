// GNU ddrescue mapfiles: what is read from them, what is refused, and the drive that refuses
// every sector ddrescue did not finish.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SectorReader.h"
#include "interaction/MainState.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace disk;

Mapfile parsed(std::string_view text) {
    auto result = Mapfile::parse(text);
    EXPECT_TRUE(result) << result.error;
    return result ? std::move(*result.map) : Mapfile{};
}

TEST(Mapfile, ReadsTheFormatDdrescueDocuments) {
    const Mapfile map = parsed(
        "# Mapfile. Created by GNU ddrescue version 1.27\n"
        "# Command line: ddrescue -d -c18 /dev/fd0 fdimage mapfile\n"
        "# current_pos  current_status  current_pass\n"
        "0x00120000     ?               1\n"
        "#      pos        size  status\n"
        "0x00000000  0x00117000  +\n"
        "0x00117000  0x00000200  -\n"
        "0x00117200  0x00001000  /\n"
        "0x00118200  0x00007E00  *\n"
        "0x00120000  0x00048000  ?\n");
    EXPECT_EQ(map.currentPos(), 0x120000u);
    EXPECT_EQ(map.currentStatus(), '?');
    EXPECT_EQ(map.currentPass(), 1u);
    const std::vector<MapArea> expected{{0, 0x117000, '+'},        {0x117000, 0x200, '-'}, {0x117200, 0x1000, '/'},
                                        {0x118200, 0x7E00, '*'}, {0x120000, 0x48000, '?'}};
    EXPECT_EQ(map.areas(), expected);
    EXPECT_TRUE(map.finished(0, 0x117000));
    EXPECT_FALSE(map.finished(0, 0x117001));
    EXPECT_FALSE(map.finished(0x116E00, 0x400));
    EXPECT_FALSE(map.finished(0x120000, 0x200));
}

TEST(Mapfile, AcceptsWhatDdrescueAccepts) {
    // Comments after a blank, blank lines, CRLF, no pass (older versions), octal and decimal,
    // an empty area, a gap, every status of the status line.
    const Mapfile map = parsed(
        "\n   \n# heading\r\n"
        "512 F\r\n"
        "0 01000 +   # 512 bytes, in octal\r\n"
        "\t512\t0\t-\n"
        "512 512 + #\n"
        "4096 0x200 +\n");
    EXPECT_EQ(map.currentPos(), 512u);
    EXPECT_EQ(map.currentStatus(), 'F');
    EXPECT_FALSE(map.currentPass());
    ASSERT_EQ(map.areas().size(), 4u);
    EXPECT_EQ(map.areas()[0], (MapArea{0, 512, '+'}));
    EXPECT_EQ(map.areas()[1], (MapArea{512, 0, '-'}));
    EXPECT_TRUE(map.finished(0, 1024));          // two touching '+' areas, the empty one between
    EXPECT_FALSE(map.finished(1000, 100));       // runs into the gap
    EXPECT_FALSE(map.finished(2048, 512));       // inside the gap
    EXPECT_TRUE(map.finished(4096, 512));
    EXPECT_FALSE(map.finished(4096, 513));       // past the last area
    for (const char status : std::string_view("?*/-FG+")) {
        const std::string text = std::string("0 ") + status + " 2\n";
        EXPECT_TRUE(Mapfile::parse(text)) << text;
    }
    EXPECT_TRUE(Mapfile::parse("0 + 1\n"));   // no area at all: nothing is finished
    EXPECT_FALSE(parsed("0 + 1\n").finished(0, 1));
}

TEST(Mapfile, RefusesMalformedFilesNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string head = "# ddrescue\n0 + 1\n";   // areas of the cases start on line 3
    const Case cases[] = {
        {"empty file", "", "Fichier de correspondance illisible : il ne contient aucune ligne d'état."},
        {"only comments", "# a\n\n# b\n", "Fichier de correspondance illisible : il ne contient aucune ligne d'état."},
        {"status line of one field", "0x100\n", "ligne 1 : ligne d'état incomplète"},
        {"status line with an area instead", "0 512 +\n", "ligne 1 : état inconnu « 512 » dans la ligne d'état"},
        {"unknown current status", "\n0 X 1\n", "ligne 2 : état inconnu « X »"},
        {"non-decimal pass", "0 + 0x1\n", "ligne 1 : numéro de passe : nombre invalide « 0x1 »"},
        {"status line too long", "0 + 1 9\n", "ligne 1 : champ en trop « 9 »"},
        {"unknown area status", head + "0 512 F\n", "ligne 3 : état inconnu « F »"},
        {"status of two characters", head + "0 512 ++\n", "ligne 3 : état inconnu « ++ »"},
        {"missing status", head + "0 512\n", "ligne 3 : champs manquants"},
        {"missing size and status", head + "# x\n0\n", "ligne 4 : champs manquants"},
        {"extra field", head + "0 512 + 7\n", "ligne 3 : champ en trop « 7 »"},
        {"negative position", head + "-512 512 +\n", "ligne 3 : nombre négatif « -512 »"},
        {"negative size", head + "0 -1 +\n", "ligne 3 : nombre négatif « -1 »"},
        {"garbage number", head + "0 12ab +\n", "ligne 3 : nombre invalide « 12ab »"},
        {"bad octal digit", head + "0 0789 +\n", "ligne 3 : nombre invalide « 0789 »"},
        {"bare 0x", head + "0x 512 +\n", "ligne 3 : nombre invalide « 0x »"},
        {"bad hexadecimal", head + "0x12G 512 +\n", "ligne 3 : nombre invalide « 0x12G »"},
        {"a '#' glued to a number", head + "0 512#c +\n", "ligne 3 : nombre invalide « 512#c »"},
        {"number past 2^63-1", head + "0 9223372036854775808 +\n", "ligne 3 : nombre trop grand"},
        {"number past 2^64", head + "0x10000000000000000 1 +\n", "ligne 3 : nombre trop grand"},
        {"area ending past 2^63-1", head + "0x7FFFFFFFFFFFFF00 0xFF +\n0x7FFFFFFFFFFFFFFF 1 +\n",
         "ligne 4 : la zone dépasse la plus grande position possible"},
        {"overlapping areas", head + "0 1024 +\n512 512 -\n", "ligne 4 : la zone commence avant la fin de la précédente"},
        {"areas out of order", head + "1024 512 +\n0 512 +\n", "ligne 4 : la zone commence avant"},
        {"binary garbage", head + std::string("0 512 +\n\x01\x02\x03 \0 +\n", 16), "ligne 4 : nombre invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Mapfile::parse(c.text);
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.error.starts_with("Fichier de correspondance illisible")) << result.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
    // The largest value there is still parses.
    EXPECT_TRUE(Mapfile::parse(head + "0x7FFFFFFFFFFFFFFE 1 +\n"));
}

TEST(Mapfile, FinishedMatchesAPlainScanOnARandomMap) {
    std::mt19937 random(1234);
    std::string text = "0 ? 1\n";
    std::vector<char> byteStatus;   // status of every byte; ' ' for a gap
    std::uint64_t pos = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t gap = random() % 5 == 0 ? random() % 300 : 0;
        const std::uint64_t size = random() % 700;
        const char status = "+++-/*?"[random() % 7];
        byteStatus.insert(byteStatus.end(), gap, ' ');
        pos += gap;
        text += std::to_string(pos) + " " + std::to_string(size) + " " + status + "\n";
        byteStatus.insert(byteStatus.end(), size, status);
        pos += size;
    }
    const Mapfile map = parsed(text);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t start = random() % (pos + 1000);
        const std::uint64_t size = 1 + random() % 1024;
        bool expected = true;
        for (std::uint64_t b = start; b < start + size && expected; ++b)
            expected = b < byteStatus.size() && byteStatus[b] == '+';
        ASSERT_EQ(map.finished(start, size), expected) << start << " + " << size;
    }
}

TEST(Mapfile, ReadsAMapfileDdrescueWrote) {
    if (std::system("command -v ddrescue >/dev/null 2>&1") != 0) GTEST_SKIP() << "ddrescue not installed";
    testsupport::TempDir dir;
    const std::string source = dir.file("source.img");
    testsupport::writeFile(source, disktest::patternImage(1440 * 1024));
    const std::string copy = dir.file("copy.img");
    const std::string map = dir.file("copy.img.map");
    const std::string command = "ddrescue -q '" + source + "' '" + copy + "' '" + map + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto result = Mapfile::load(map);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.map->currentStatus(), '+');
    EXPECT_TRUE(result.map->finished(0, 1440 * 1024));
    EXPECT_FALSE(result.map->finished(1440 * 1024 - 1, 2));
}

TEST(Mapfile, LoadNamesTheFile) {
    testsupport::TempDir dir;
    const std::string bad = dir.file("bad.map");
    testsupport::writeText(bad, "0 + 1\n0 512 !\n");
    auto result = Mapfile::load(bad);
    EXPECT_EQ(result.error, "Fichier de correspondance illisible, ligne 2 : état inconnu « ! » (" + bad + ")");
    result = Mapfile::load(dir.file("none.map"));
    EXPECT_EQ(result.error, "Fichier de correspondance introuvable : " + dir.file("none.map"));
    result = Mapfile::load(dir.path().string());
    EXPECT_NE(result.error.find("n'est pas un fichier ordinaire"), std::string::npos) << result.error;
}

class MapfileDiskTest : public ::testing::Test {
protected:
    // 2880 sectors of 512 bytes behind the map given.
    std::unique_ptr<MapfileDisk> over(std::string_view text) {
        auto inner = std::make_unique<testsupport::ScriptedDisk>(disktest::patternImage(2880 * 512));
        scripted = inner.get();
        return std::make_unique<MapfileDisk>(std::move(inner), parsed(text));
    }
    std::uint8_t read(DiskService& d, std::uint16_t logical) {
        out.fill(kSentinel);
        const Geometry g{2, 18, 512};
        return d.read(0, static_cast<std::uint8_t>(logical / 18 % 2), static_cast<std::uint8_t>(logical / 36),
                      static_cast<std::uint8_t>(logical % 18 + 1), g, out);
    }
    bool untouched() const {
        return std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == kSentinel; });
    }
    static constexpr std::uint8_t kSentinel = 0x3C;
    std::array<std::uint8_t, 512> out{};
    testsupport::ScriptedDisk* scripted = nullptr;
};

TEST_F(MapfileDiskTest, AnAreaStartingInsideASectorSpoilsTheWholeSector) {
    // One bad byte at 2 * 512 + 100; everything else read.
    auto disk = over("0 + 1\n0 1124 +\n1124 1 -\n1125 0x167B9B +\n");
    EXPECT_EQ(read(*disk, 1), kStatusOk);
    EXPECT_EQ(read(*disk, 2), kStatusCrcError);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(read(*disk, 3), kStatusOk);
    EXPECT_EQ(read(*disk, 2879), kStatusOk);
    EXPECT_EQ(scripted->readsOf(2), 0);   // the drive behind is not even asked

    // Asking for the first bytes only does not make the sector good.
    std::array<std::uint8_t, 64> start{};
    EXPECT_EQ(disk->read(0, 0, 0, 3, Geometry{2, 18, 512}, start), kStatusCrcError);
}

TEST_F(MapfileDiskTest, AMapEndingMidSectorLeavesThatSectorAndTheRestBad) {
    auto disk = over("0 + 1\n0 0x1100 +\n");   // 8.5 sectors
    EXPECT_EQ(read(*disk, 7), kStatusOk);
    EXPECT_EQ(read(*disk, 8), kStatusCrcError);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(read(*disk, 9), kStatusCrcError);
    EXPECT_EQ(read(*disk, 2879), kStatusCrcError);
}

TEST_F(MapfileDiskTest, EveryStatusButFinishedIsACrcError) {
    for (const char status : std::string_view("-/*?")) {
        auto disk = over("0 + 1\n0 512 +\n512 512 " + std::string(1, status) + "\n1024 0x167C00 +\n");
        EXPECT_EQ(read(*disk, 0), kStatusOk) << status;
        EXPECT_EQ(read(*disk, 1), kStatusCrcError) << status;
        EXPECT_EQ(read(*disk, 2), kStatusOk) << status;
    }
}

TEST_F(MapfileDiskTest, TheSectorReaderRetriesThenGivesTheCrcError) {
    auto disk = over("0 + 1\n0 512 +\n512 512 -\n1024 0x167C00 +\n");
    testsupport::ScriptedInteraction ui;
    interaction::tFenetrePrincipale f;
    f.Disque = disk.get();
    f.Dialogue = &ui;
    f.Lecteur = 0;
    f.NbEssais = 3;
    f.ContenuSecteur.fill(0x11);
    EXPECT_EQ(readLogicalSector(f, 1), kStatusCrcError);
    EXPECT_EQ(scripted->resets, 3);   // resets reach the drive behind
    EXPECT_TRUE(std::all_of(f.ContenuSecteur.begin(), f.ContenuSecteur.end(), [](auto b) { return b == 0x11; }));
    EXPECT_EQ(readLogicalSector(f, 2), kStatusOk);
}

TEST_F(MapfileDiskTest, IsSourceCoversTheImageAndTheMap) {
    testsupport::TempDir dir;
    const std::string image = dir.file("d.img");
    const std::string mapPath = dir.file("d.img.map");
    testsupport::writeFile(image, std::vector<std::uint8_t>(1024, 0));
    testsupport::writeText(mapPath, "0 + 1\n0 1024 +\n");
    auto opened = ImageDisk::open(image);
    auto map = Mapfile::load(mapPath);
    ASSERT_TRUE(opened && map);
    MapfileDisk disk(std::move(opened.disk), std::move(*map.map), mapPath);
    EXPECT_TRUE(disk.isSource(image));
    EXPECT_TRUE(disk.isSource(mapPath));
    EXPECT_FALSE(disk.isSource(dir.file("other.bin")));
}

}  // namespace
