// Image files as drives: a real FAT image read whole, the files refused before any read, the
// source left untouched, and the same-file check that guards a rebuilt file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "disk/BlockDevice.h"
#include "disk/ImageDisk.h"
#include "disk/Mapfile.h"
#include "disk/SectorReader.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace disk;

// The fixture image of the test tree, or one made here when the test runs on its own.
std::string realImage(const testsupport::TempDir& dir) {
    const std::string fixture = std::string(DRAVINE_TEST_IMAGES) + "/plain144.img";
    if (std::filesystem::exists(fixture)) return fixture;
    const std::string made = dir.file("fresh144.img");
    const std::string command = "mkfs.fat -C -F 12 -n DRAVINE '" + made + "' 1440 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return made;
}

TEST(ImageDisk, RealFatImageReadsByteForByte) {
    testsupport::TempDir dir;
    const std::string path = realImage(dir);
    if (path.empty()) GTEST_SKIP() << "no mkfs.fat and no fixture image";
    const auto expected = testsupport::readFile(path);
    ASSERT_EQ(expected.size(), 2880u * 512u);

    auto opened = ImageDisk::open(path);
    ASSERT_TRUE(opened) << opened.error;
    testsupport::ScriptedInteraction ui;
    testsupport::AnalysedVolume f;
    f.Disque = opened.disk.get();
    f.Dialogue = &ui;
    f.Lecteur = 0;
    f.NumeroFormat = 10;
    for (std::uint16_t n = 0; n < 2880; ++n) {
        ASSERT_EQ(readLogicalSector(f, n), kStatusOk) << n;
        ASSERT_TRUE(std::equal(f.ContenuSecteur.begin(), f.ContenuSecteur.begin() + 512,
                               expected.begin() + static_cast<std::ptrdiff_t>(n) * 512))
            << "sector " << n;
    }
    ASSERT_EQ(readLogicalSector(f, 0), kStatusOk);
    EXPECT_EQ(f.ContenuSecteur[510], 0x55);
    EXPECT_EQ(f.ContenuSecteur[511], 0xAA);
    EXPECT_EQ(f.ContenuSecteur[21], 0xF0);   // media byte of a 1.44 MB floppy
    EXPECT_NE(readLogicalSector(f, 2880), kStatusOk);
}

TEST(ImageDisk, RefusesWhatIsNotAnImageBeforeReadingIt) {
    testsupport::TempDir dir;
    const std::string missing = dir.file("missing.img");
    const std::string folder = dir.file("folder.img");
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.file("pipe.img");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = dir.file("empty.img");
    testsupport::writeFile(empty, {});

    struct Case {
        std::string path;
        std::string expected;   // a part of the French text
    };
    const Case cases[] = {
        {missing, "Fichier introuvable : " + missing},
        {folder, folder + " est un dossier"},
        {fifo, "n'est ni un fichier ni un périphérique de disque"},   // would block if it were opened
        {"/dev/null", "n'est ni un fichier ni un périphérique de disque"},
        {empty, "Le fichier image " + empty + " est vide."},
        {dir.file("missing-folder/disk.img"), "Fichier introuvable"},
        {"", "Aucun fichier image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto opened = ImageDisk::open(c.path);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.disk, nullptr);
        EXPECT_NE(opened.error.find(c.expected), std::string::npos) << opened.error;
    }
}

TEST(ImageDisk, RefusesAnUnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testsupport::TempDir dir;
    const std::string path = dir.file("locked.img");
    testsupport::writeFile(path, std::vector<std::uint8_t>(512, 1));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const auto opened = ImageDisk::open(path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error, "Accès refusé en lecture : " + path);
}

TEST(ImageDisk, AnyFileSizeIsAnImage) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tiny.dsk");
    testsupport::writeFile(path, {1, 2, 3});
    auto opened = ImageDisk::open(path);
    ASSERT_TRUE(opened) << opened.error;
    std::array<std::uint8_t, 512> out{};
    out.fill(0x77);
    EXPECT_EQ(opened.disk->read(0, 0, 0, 1, Geometry{}, out), kStatusSectorNotFound);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0x77);   // no zero fill past the end
}

TEST(ImageDisk, TheSourceIsNeverModified) {
    testsupport::TempDir dir;
    const std::string image = dir.file("disk.img");
    const std::string map = dir.file("disk.img.map");
    testsupport::writeFile(image, disktest::patternImage(1440 * 1024 + 77));
    testsupport::writeText(map, "0 + 1\n0 0x100000 +\n0x100000 0x200 -\n0x100200 0x5FE00 +\n");
    // Old enough that a write, even of the same bytes, would show in the time stamp.
    const std::filesystem::file_time_type old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(image, old);
    std::filesystem::last_write_time(map, old);
    const auto imageBefore = disktest::fileState(image);
    const auto mapBefore = disktest::fileState(map);

    {
        auto plain = ImageDisk::open(image);
        auto behindMap = ImageDisk::open(image);
        auto parsed = Mapfile::load(map);
        ASSERT_TRUE(plain && behindMap && parsed);
        MapfileDisk mapped(std::move(behindMap.disk), std::move(*parsed.map), map);
        BlockDevice device(image);
        std::array<DiskService*, 3> disks{plain.disk.get(), &mapped, &device};
        std::array<std::uint8_t, 512> out{};
        for (DiskService* d : disks) {
            for (std::uint8_t track = 0; track <= 80; ++track)
                for (std::uint8_t head = 0; head < 2; ++head)
                    for (std::uint8_t sector = 1; sector <= 19; ++sector) {
                        out.fill(0);
                        (void)d->read(0, head, track, sector, Geometry{}, out);
                        d->reset(0);
                    }
        }
    }
    EXPECT_TRUE(disktest::fileState(image) == imageBefore);
    EXPECT_TRUE(disktest::fileState(map) == mapBefore);
}

TEST(ImageDisk, IsSourceKnowsTheFileUnderEveryName) {
    testsupport::TempDir dir;
    const std::string image = dir.file("disk.img");
    testsupport::writeFile(image, std::vector<std::uint8_t>(4096, 9));
    const std::string hardLink = dir.file("hard.img");
    const std::string symLink = dir.file("soft.img");
    const std::string copy = dir.file("copy.img");
    std::filesystem::create_hard_link(image, hardLink);
    std::filesystem::create_symlink(image, symLink);
    std::filesystem::copy_file(image, copy);
    auto opened = ImageDisk::open(symLink);
    ASSERT_TRUE(opened) << opened.error;
    const DiskService& disk = *opened.disk;
    EXPECT_TRUE(disk.isSource(image));
    EXPECT_TRUE(disk.isSource(hardLink));
    EXPECT_TRUE(disk.isSource(symLink));
    EXPECT_TRUE(disk.isSource(dir.file(".") + "/../" + dir.path().filename().string() + "/disk.img"));
    EXPECT_FALSE(disk.isSource(copy));
    EXPECT_FALSE(disk.isSource(dir.file("new.bin")));
    EXPECT_FALSE(disk.isSource(dir.path().string()));
    EXPECT_FALSE(disk.isSource(""));
}

TEST(ImageDisk, ErrnoToBiosStatus) {
    EXPECT_EQ(statusFromErrno(EIO), kStatusCrcError);
    for (const int err : {ENOMEDIUM, ENXIO, ENODEV, ENOENT}) EXPECT_EQ(statusFromErrno(err), kStatusNoMedium) << err;
    for (const int err : {EACCES, EINVAL, EBADF}) EXPECT_EQ(statusFromErrno(err), kStatusControllerFailure) << err;
}

}  // namespace
