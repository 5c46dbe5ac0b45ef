// GNU ddrescue mapfiles: what is read from them, what is refused, and the drive that refuses
// every sector ddrescue did not finish.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SectorReader.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/AnalysedVolume.h"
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

// Marking: the areas stay in order, without overlap, touching areas of one status joined, so
// that a map built sector by sector is the one ddrescue would write; finished() follows.
TEST(Mapfile, MarkingKeepsTheAreasAsDdrescueDoes) {
    const std::string base = "0 + 1\n0 0x400 +\n0x400 0x200 -\n0x800 0x400 ?\n";   // a gap at 0x600
    struct Case {
        const char* name;
        std::uint64_t pos, size;
        char status;
        std::vector<MapArea> expected;
    };
    const Case cases[] = {
        {"cuts an area in three", 0x100, 0x100, '-', {{0, 0x100, '+'}, {0x100, 0x100, '-'}, {0x200, 0x200, '+'}, {0x400, 0x200, '-'}, {0x800, 0x400, '?'}}},
        {"joins both neighbours", 0x400, 0x200, '+', {{0, 0x600, '+'}, {0x800, 0x400, '?'}}},
        {"fills the gap and joins", 0x600, 0x200, '-', {{0, 0x400, '+'}, {0x400, 0x400, '-'}, {0x800, 0x400, '?'}}},
        {"covers several areas and cuts both ends", 0x300, 0x700, '/', {{0, 0x300, '+'}, {0x300, 0x700, '/'}, {0xA00, 0x200, '?'}}},
        {"past the end", 0xC00, 0x200, '?', {{0, 0x400, '+'}, {0x400, 0x200, '-'}, {0x800, 0x600, '?'}}},
        {"everything", 0, 0x1000, '+', {{0, 0x1000, '+'}}},
        {"size 0 changes nothing", 0x100, 0, '-', {{0, 0x400, '+'}, {0x400, 0x200, '-'}, {0x800, 0x400, '?'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mapfile map = parsed(base);
        EXPECT_TRUE(map.mark(c.pos, c.size, c.status));
        EXPECT_EQ(map.areas(), c.expected);
        for (std::uint64_t b = 0; b < 0x1000; b += 0x80) {
            const auto in = std::find_if(c.expected.begin(), c.expected.end(),
                                         [b](const MapArea& a) { return a.pos <= b && b < a.pos + a.size; });
            EXPECT_EQ(map.finished(b, 0x80), in != c.expected.end() && in->status == '+') << b;
        }
        // What is written reads back the same.
        const auto again = Mapfile::parse(map.text({}));
        ASSERT_TRUE(again) << again.error;
        EXPECT_EQ(again.map->areas(), c.expected);
    }
    Mapfile map = parsed(base);
    EXPECT_FALSE(map.mark(0, 0x200, 'F'));   // a status of the status line only
    EXPECT_FALSE(map.mark(0x7FFFFFFFFFFFFF00u, 0x200, '+'));
    EXPECT_EQ(map.areas(), parsed(base).areas());
}

// The text, as ddrescue lays it out: the phase it names from the status line, the sums of
// track 0 and the notes as comments before the status line.
TEST(Mapfile, WritesDdrescuesLayout) {
    const std::string sum0(64, 'a'), sum2(64, '0');
    struct Case {
        char status;
        unsigned pass;
        std::vector<std::string> sums;
        std::vector<std::string> notes;
        std::string middle;   // between the time lines and "# current_pos"
    };
    const Case cases[] = {
        {'?', 1, {}, {}, "# Copying non-tried blocks... Pass 1\n"},
        {'-', 3, {sum0, "", sum2}, {}, "# Track 0 SHA-256: 0=" + sum0 + " 2=" + sum2 + "\n# Retrying bad sectors... Retry 2\n"},
        {'+', 1, {"", ""}, {"conflict: sector 5", "second"}, "# Finished\n# conflict: sector 5\n# second\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Mapfile map;
        ASSERT_TRUE(map.mark(0, 0x168000, '+'));
        ASSERT_TRUE(map.mark(0xA00, 0x200, '-'));
        map.setCurrent(0x4800, c.status, c.pass);
        map.setTrackZero(c.sums);
        for (const std::string& n : c.notes) map.addNote(n);
        std::string text = map.text({"Dravine 9.9", "dravine-cli image\nA: out.img", "2026-12-24 10:20:33"});
        const std::size_t now = text.find("# Current time: ");
        ASSERT_NE(now, std::string::npos);
        text.erase(now + 16, 19);
        EXPECT_EQ(text, "# Mapfile. Created by Dravine 9.9\n"
                        "# Command line: dravine-cli image A: out.img\n"
                        "# Start time:   2026-12-24 10:20:33\n"
                        "# Current time: \n" +
                            c.middle +
                            "# current_pos  current_status  current_pass\n"
                            "0x00004800     " + std::string(1, c.status) + "               " + std::to_string(c.pass) + "\n"
                            "#      pos        size  status\n"
                            "0x00000000  0x00000A00  +\n"
                            "0x00000A00  0x00000200  -\n"
                            "0x00000C00  0x00167400  +\n");
        const auto again = Mapfile::parse(map.text({}));
        ASSERT_TRUE(again) << again.error;
        EXPECT_EQ(again.map->trackZero(4), (std::vector<std::string>{c.sums.empty() ? "" : c.sums[0], "",
                                                                    c.sums.size() > 2 ? c.sums[2] : "", ""}));
    }
}

// Maps the real tools wrote, read and written again: the status line and the areas come out as
// they went in, and ddrescuelog reads ours as it reads theirs.
TEST(Mapfile, WritesBackWhatDdrescueWrote) {
    if (std::system("command -v ddrescue >/dev/null 2>&1 && command -v ddrescuelog >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ddrescue not installed";
    testsupport::TempDir dir;
    const std::string source = dir.file("source.img");
    testsupport::writeFile(source, disktest::patternImage(100000));
    const auto run = [&](const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; };
    // A copy cut short (the rest never tried), and a map made from a list of good blocks.
    run("ddrescue -q -s 50000 '" + source + "' '" + dir.file("copy.img") + "' '" + dir.file("copy.map") + "'");
    run("printf '3\\n4\\n10\\n31\\n' | ddrescuelog -b512 -s 16384 -c+- '" + dir.file("list.map") + "'");
    for (const std::string name : {"copy.map", "list.map"}) {
        SCOPED_TRACE(name);
        const std::string theirs = testsupport::readText(dir.file(name));
        const auto map = Mapfile::parse(theirs);
        ASSERT_TRUE(map) << map.error;
        const std::string ours = map.map->text({"test", "", ""});
        const auto body = [](const std::string& t) { return t.substr(t.find("# current_pos")); };
        EXPECT_EQ(body(ours), body(theirs));
        testsupport::writeText(dir.file("ours.map"), ours);
        const auto summary = [&](const std::string& path) {
            const std::string out = dir.file("summary.txt");
            EXPECT_EQ(std::system(("ddrescuelog -t '" + path + "' > '" + out + "' 2>&1").c_str()), 0);
            return testsupport::readText(out);
        };
        const std::string expected = summary(dir.file(name));
        EXPECT_NE(expected.find("rescued:"), std::string::npos) << expected;
        EXPECT_EQ(summary(dir.file("ours.map")), expected);
    }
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
    testsupport::AnalysedVolume f;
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
