// The real-drive backend, as far as it can be tried without a drive: a missing node is an empty
// drive, a disk "inserted" later is read, and what is not a disk is refused without blocking.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "disk/BlockDevice.h"
#include "tests/disk/DiskTestFiles.h"

namespace {

using namespace disk;

constexpr Geometry kGeometry{2, 18, 512};

TEST(BlockDevice, AMissingNodeIsNoDiskAtEveryRead) {
    testsupport::TempDir dir;
    BlockDevice device(dir.file("fd0"));
    std::array<std::uint8_t, 512> out{};
    out.fill(0x42);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusNoMedium);
        device.reset(0);
    }
    EXPECT_FALSE(device.isOpen());
    EXPECT_TRUE(device.lastError().empty());   // no disk is not an error of the source
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0x42; }));
    EXPECT_FALSE(device.isSource(dir.file("fd0")));
}

TEST(BlockDevice, ADiskInsertedLaterIsRead) {
    testsupport::TempDir dir;
    const std::string path = dir.file("sdb");
    BlockDevice device(path);
    std::array<std::uint8_t, 512> out{};
    ASSERT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusNoMedium);
    const auto bytes = disktest::patternImage(2880 * 512);
    testsupport::writeFile(path, bytes);
    ASSERT_EQ(device.read(0, 1, 3, 5, kGeometry, out), kStatusOk);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(kGeometry.offset(1, 3, 5))));
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(device.isSource(path));
}

TEST(BlockDevice, RefusesWhatIsNotADiskWithoutBlocking) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {fifo, fifo + " n'est pas un périphérique de disque."},
        {"/dev/null", "/dev/null n'est pas un périphérique de disque."},
        {dir.path().string(), dir.path().string() + " est un dossier, pas un lecteur de disquettes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BlockDevice device(c.path);
        std::array<std::uint8_t, 512> out{};
        EXPECT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusControllerFailure);
        EXPECT_EQ(device.lastError(), c.error);
        EXPECT_EQ(device.open(), kStatusControllerFailure);
    }
}

TEST(BlockDevice, NoPermissionIsAnErrorNotAnEmptyDrive) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every device";
    testsupport::TempDir dir;
    const std::string path = dir.file("fd0");
    testsupport::writeFile(path, std::vector<std::uint8_t>(1024, 1));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    BlockDevice device(path);
    std::array<std::uint8_t, 512> out{};
    EXPECT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusControllerFailure);
    EXPECT_EQ(device.lastError(), "Accès refusé en lecture : " + path);
}

TEST(BlockDevice, ADiskRemovedAfterAResetIsNoDiskAgain) {
    testsupport::TempDir dir;
    const std::string path = dir.file("sdc");
    testsupport::writeFile(path, disktest::patternImage(4096));
    BlockDevice device(path);
    std::array<std::uint8_t, 512> out{};
    ASSERT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusOk);
    std::filesystem::remove(path);
    device.reset(0);   // not a floppy: closes, so the next read looks again
    EXPECT_EQ(device.read(0, 0, 0, 1, kGeometry, out), kStatusNoMedium);
}

}  // namespace
