// Drives A: and B: and their sources, and the command-line rule that picks them.

#include <gtest/gtest.h>

#include <map>

#include "disk/DriveTable.h"
#include "tests/disk/DiskTestFiles.h"

namespace {

using namespace disk;

constexpr Geometry kGeometry{2, 18, 512};

class DriveTableTest : public ::testing::Test {
protected:
    std::uint8_t read(DriveTable& table, std::uint8_t drive, std::uint8_t sector = 1) {
        out.fill(0);
        return table.read(drive, 0, 0, sector, kGeometry, out);
    }
    std::string image(const std::string& name, std::uint8_t fill) {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, std::vector<std::uint8_t>(2880 * 512, fill));
        return path;
    }
    testsupport::TempDir dir;
    std::array<std::uint8_t, 512> out{};
};

TEST_F(DriveTableTest, DefaultsAreTheTwoFloppyDrives) {
    DriveTable table;
    EXPECT_EQ(table.source(0), (SourceSpec{"/dev/fd0", ""}));
    EXPECT_EQ(table.source(1), (SourceSpec{"/dev/fd1", ""}));
    EXPECT_EQ(table.describe(0), "Périphérique /dev/fd0");
    EXPECT_EQ(table.describe(1), "Périphérique /dev/fd1");
    EXPECT_EQ(table.describe(2), "Aucun lecteur");
    EXPECT_EQ(read(table, 2), kStatusNoMedium);
    EXPECT_EQ(read(table, 255), kStatusNoMedium);
    EXPECT_TRUE(table.validate(2).has_value());
    table.reset(7);   // harmless
}

TEST_F(DriveTableTest, EachDriveReadsItsOwnSource) {
    DriveTable table({image("a.img", 0xAA), ""}, {image("b.img", 0xBB), ""});
    ASSERT_EQ(read(table, 0), kStatusOk);
    EXPECT_EQ(out[0], 0xAA);
    ASSERT_EQ(read(table, 1), kStatusOk);
    EXPECT_EQ(out[0], 0xBB);
    EXPECT_EQ(table.describe(0), "Image " + dir.file("a.img"));
    EXPECT_FALSE(table.openError(0));
    EXPECT_FALSE(table.validate(1));

    table.setSource(1, {image("c.img", 0xCC), ""});
    ASSERT_EQ(read(table, 1), kStatusOk);
    EXPECT_EQ(out[0], 0xCC);
}

// The size identification falls back on: the image's, through a mapfile too; none for a drive
// that cannot be opened.
TEST_F(DriveTableTest, MediumSizeIsTheSourcesSize) {
    const std::string img = image("disk.img", 0x11);
    const std::string map = dir.file("disk.map");
    testsupport::writeFile(map, std::vector<std::uint8_t>{'0', ' ', '+', '\n', '0', ' ', '0', 'x', '4', '0', '0', ' ', '+', '\n'});
    DriveTable table({img, ""}, {img, map});
    EXPECT_EQ(table.mediumSize(0), std::optional<std::uint64_t>(2880 * 512));
    EXPECT_EQ(table.mediumSize(1), std::optional<std::uint64_t>(2880 * 512));
    table.setSource(1, {dir.file("missing.img"), ""});
    EXPECT_EQ(table.mediumSize(1), std::nullopt);
    EXPECT_EQ(table.mediumSize(2), std::nullopt);
}

TEST_F(DriveTableTest, AMapfileRefusesTheSectorsItDidNotFinish) {
    const std::string img = image("disk.img", 0x11);
    const std::string map = dir.file("disk.img.map");
    testsupport::writeText(map, "0 + 1\n0 512 +\n512 512 -\n1024 0x167C00 +\n");
    DriveTable table({img, map}, defaultSource(1));
    EXPECT_EQ(table.describe(0), "Image " + img + " (carte " + map + ")");
    EXPECT_EQ(read(table, 0, 1), kStatusOk);
    EXPECT_EQ(read(table, 0, 2), kStatusCrcError);
    EXPECT_EQ(read(table, 0, 3), kStatusOk);
    EXPECT_TRUE(table.isSource(map));
    EXPECT_TRUE(table.isSource(img));
}

TEST_F(DriveTableTest, ABadMapfileIsReportedAndRetriedAfterItIsFixed) {
    const std::string img = image("disk.img", 0x11);
    const std::string map = dir.file("disk.img.map");
    testsupport::writeText(map, "0 + 1\n0 512 +\n512 X -\n");
    DriveTable table({img, map}, defaultSource(1));
    EXPECT_EQ(read(table, 0), kStatusControllerFailure);
    ASSERT_TRUE(table.openError(0));
    EXPECT_EQ(*table.openError(0), "Fichier de correspondance illisible, ligne 3 : nombre invalide « X » (" + map + ")");
    EXPECT_EQ(table.validate(0), table.openError(0));

    testsupport::writeText(map, "0 + 1\n0 0x168000 +\n");
    EXPECT_FALSE(table.validate(0));
    EXPECT_EQ(read(table, 0), kStatusOk);
    EXPECT_EQ(out[0], 0x11);
}

TEST_F(DriveTableTest, SourcesThatCannotBeUsed) {
    const std::string empty = dir.file("empty.img");
    testsupport::writeFile(empty, {});
    const std::string img = image("disk.img", 0);
    struct Case {
        SourceSpec where;
        std::string error;
    };
    const Case cases[] = {
        {{dir.path().string(), ""}, " est un dossier, pas une image de disquette."},
        {{empty, ""}, "Le fichier image " + empty + " est vide."},
        {{img, dir.file("none.map")}, "Fichier de correspondance introuvable : " + dir.file("none.map")},
        {{"/dev/null", ""}, "n'est ni un fichier ni un périphérique de disque"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where.path);
        DriveTable table(c.where, defaultSource(1));
        const auto error = table.validate(0);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        EXPECT_EQ(read(table, 0), kStatusControllerFailure);
        EXPECT_NE(read(table, 0), kStatusNoMedium);   // not "insert a disk" again and again
    }
}

TEST_F(DriveTableTest, AMissingSourceIsAnEmptyDriveUntilItAppears) {
    const std::string path = dir.file("later.img");
    DriveTable table({path, ""}, defaultSource(1));
    EXPECT_EQ(table.describe(0), "Périphérique " + path);
    EXPECT_EQ(read(table, 0), kStatusNoMedium);
    EXPECT_FALSE(table.validate(0));   // no disk is not an error
    EXPECT_FALSE(table.isSource(path));
    image("later.img", 0x5E);
    EXPECT_EQ(read(table, 0), kStatusOk);
    EXPECT_EQ(out[0], 0x5E);
    EXPECT_TRUE(table.isSource(path));
}

TEST_F(DriveTableTest, IsSourceBeforeAnyRead) {
    const std::string img = image("disk.img", 0);
    const std::string other = image("other.img", 0);
    DriveTable table(defaultSource(0), {img, ""});
    EXPECT_TRUE(table.isSource(img));
    EXPECT_FALSE(table.isSource(other));
    EXPECT_FALSE(table.isSource(dir.file("new.txt")));
}

TEST(PathKind, TellsFilesDevicesAndTheRest) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("f"), {1});
    EXPECT_EQ(pathKind(dir.file("f")), PathKind::File);
    EXPECT_EQ(pathKind(dir.file("none")), PathKind::Missing);
    EXPECT_EQ(pathKind(""), PathKind::Missing);
    EXPECT_EQ(pathKind(dir.path().string()), PathKind::Other);
    EXPECT_EQ(pathKind("/dev/null"), PathKind::Other);
}

TEST(DiskArguments, CommandLineRule) {
    const std::map<std::string, PathKind> existing{
        {"disk.img", PathKind::File},      {"disk.img.map", PathKind::File},      {"backup.img", PathKind::File},
        {"auto.img", PathKind::File},      {"auto.img.mapfile", PathKind::File},  {"both.img", PathKind::File},
        {"both.img.map", PathKind::File},  {"both.img.mapfile", PathKind::File},  {"a.map", PathKind::File},
        {"dir.map", PathKind::Other},      {"/dev/sdb", PathKind::Device},        {"folder", PathKind::Other},
        {"B:", PathKind::File},            {"-odd.img", PathKind::File},          {"nomap.img.map", PathKind::Other},
        {"nomap.img", PathKind::File},
    };
    const PathKindOf kindOf = [&](const std::string& p) {
        const auto it = existing.find(p);
        return it == existing.end() ? PathKind::Missing : it->second;
    };
    const SourceSpec fd0 = defaultSource(0);
    const SourceSpec fd1 = defaultSource(1);
    struct Case {
        std::vector<std::string> args;
        std::uint8_t drive;
        SourceSpec a;
        std::string error;   // a part of it; empty: accepted
    };
    const Case cases[] = {
        {{}, 255, fd0, ""},
        {{"A"}, 0, fd0, ""},
        {{"a"}, 0, fd0, ""},
        {{"A:"}, 0, fd0, ""},
        {{"b:"}, 1, fd0, ""},
        {{"B"}, 1, fd0, ""},
        {{"B:"}, 1, fd0, ""},   // a drive letter even when a file has that name
        {{"backup.img"}, 0, {"backup.img", ""}, ""},
        {{"backup2.img"}, 1, fd0, ""},   // no such file: the first letter picks the drive, as always
        {{"archive"}, 0, fd0, ""},
        {{"Bonjour"}, 1, fd0, ""},
        {{"disk.img"}, 0, {"disk.img", "disk.img.map"}, ""},
        {{"auto.img"}, 0, {"auto.img", "auto.img.mapfile"}, ""},
        {{"both.img"}, 0, {"both.img", "both.img.map"}, ""},
        {{"nomap.img"}, 0, {"nomap.img", ""}, ""},   // a folder named like a map is not one
        {{"--map", "a.map", "disk.img"}, 0, {"disk.img", "a.map"}, ""},
        {{"disk.img", "--map", "a.map"}, 0, {"disk.img", "a.map"}, ""},
        {{"--map=a.map", "backup.img"}, 0, {"backup.img", "a.map"}, ""},
        {{"/dev/sdb"}, 0, {"/dev/sdb", ""}, ""},
        {{"folder"}, 0, {"folder", ""}, ""},   // the image factory will say why it cannot be read
        {{"--", "-odd.img"}, 0, {"-odd.img", ""}, ""},
        {{"/dev/sdb", "--map", "a.map"}, 255, fd0, "ne s'applique qu'à un fichier image"},
        {{"--map", "missing.map", "disk.img"}, 255, fd0, "Fichier de correspondance introuvable : missing.map"},
        {{"--map", "dir.map", "disk.img"}, 255, fd0, "dir.map n'est pas un fichier ordinaire"},
        {{"--map"}, 255, fd0, "demande le nom d'un fichier de correspondance"},
        {{"disk.img", "--map"}, 255, fd0, "demande le nom d'un fichier de correspondance"},
        {{"--map=", "disk.img"}, 255, fd0, "demande le nom d'un fichier de correspondance"},
        {{"--map", "a.map"}, 255, fd0, "demande une image de disquette"},
        {{"A:", "--map", "a.map"}, 255, fd0, "pas un lecteur"},
        {{"bad.img", "--map", "a.map"}, 255, fd0, "Fichier introuvable : bad.img"},
        {{"--map", "a.map", "--map", "a.map", "disk.img"}, 255, fd0, "donnée deux fois"},
        {{"disk.img", "backup.img"}, 255, fd0, "Argument en trop : backup.img"},
        {{"-x"}, 255, fd0, "Option inconnue : -x"},
        {{"--verbose", "disk.img"}, 255, fd0, "Option inconnue : --verbose"},
        {{"C:"}, 255, fd0, "Lecteur C: non pris en charge"},
        {{"z"}, 255, fd0, "Lecteur z: non pris en charge"},
        {{"missing.img"}, 255, fd0, "Fichier ou périphérique introuvable : missing.img"},
        {{""}, 255, fd0, "introuvable"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += "[" + a + "] ";
        SCOPED_TRACE(name);
        const DiskArguments r = parseDiskArguments(c.args, kindOf);
        if (c.error.empty()) {
            EXPECT_EQ(r.error, "");
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
        EXPECT_EQ(r.drive, c.drive);
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, fd1);
    }
}

TEST(DiskArguments, FromArgv) {
    const char* argv[] = {"dravine", "b:"};
    EXPECT_EQ(parseDiskArguments(2, argv).drive, 1);
    const char* none[] = {"dravine"};
    EXPECT_EQ(parseDiskArguments(1, none).drive, 255);

    testsupport::TempDir dir;
    const std::string img = dir.file("bimage.img");
    testsupport::writeFile(img, {0});
    testsupport::writeFile(img + ".map", {});
    const char* real[] = {"dravine", img.c_str()};
    const DiskArguments r = parseDiskArguments(2, real);
    EXPECT_EQ(r.drive, 0);
    EXPECT_EQ(r.a, (SourceSpec{img, img + ".map"}));
}

}  // namespace
