// The output writer against every kind of target a user may name, with a real image as the
// source: what is refused, what is written, that the source's bytes never change and that no
// temporary file is left under any name. Loop devices and small mounts need root: those rows
// say so and skip elsewhere.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/OutputFile.h"
#include "disk/DriveTable.h"
#include "recovery/Leftovers.h"
#include "tests/disk/DiskTestFiles.h"

namespace {

namespace fs = std::filesystem;
using base::OutputFile;
using base::OutputStatus;
using base::Refusal;

const std::vector<std::uint8_t> kPayload(1500, 0x42);

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        if (::pclose(p) != 0) return {};
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool isRoot() { return ::geteuid() == 0; }

// A loop device over a file, detached when it goes.
class Loop {
public:
    Loop(const std::string& file, bool readOnly) {
        if (isRoot()) m_dev = run("losetup --show -f " + std::string(readOnly ? "-r " : "") + "'" + file + "' 2>/dev/null");
    }
    ~Loop() {
        if (!m_dev.empty()) (void)std::system(("losetup -d " + m_dev).c_str());
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    [[nodiscard]] const std::string& dev() const { return m_dev; }

private:
    std::string m_dev;
};

// A tmpfs mounted on a folder, unmounted when it goes.
class Mount {
public:
    Mount(const fs::path& at, const std::string& options) : m_at(at) {
        fs::create_directories(at);
        if (isRoot()) m_ok = std::system(("mount -t tmpfs -o " + options + " tmpfs '" + at.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~Mount() {
        if (m_ok) (void)std::system(("umount '" + m_at.string() + "'").c_str());
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    fs::path m_at;
    bool m_ok = false;
};

std::vector<std::string> partials(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.path().filename().string().find(".partiel-") != std::string::npos) out.push_back(e.path().string());
    return out;
}

class Output : public ::testing::Test {
public:   // the table's set-ups reach the members
    void SetUp() override {
        image = tmp.file("disk.img");
        imageBytes = disktest::patternImage(64 * 1024);
        testsupport::writeFile(image, imageBytes);
        drives.setSource(0, {image, {}});
        ASSERT_FALSE(drives.validate(0).has_value());
    }
    void TearDown() override {
        for (const int fd : pipeFds)
            if (fd >= 0) ::close(fd);
    }
    void expectSourceIntact() {
        EXPECT_EQ(testsupport::readFile(image), imageBytes);
        EXPECT_TRUE(partials(tmp.path()).empty());
    }

    testsupport::TempDir tmp;
    std::string image;
    std::vector<std::uint8_t> imageBytes;
    disk::DriveTable drives;
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::unique_ptr<Mount>> mounts;
    int pipeFds[2] = {-1, -1};
};

struct TargetCase {
    const char* name;
    // Prepares the target; returns its path, or nothing to skip with the reason in skip.
    std::function<std::optional<std::string>(Output&, std::string& skip)> make;
    bool force;
    OutputStatus status;
    Refusal refusal;
    const char* messagePart;   // in error()
    // After the commit (or the refusal): what the target holds, when it is a file to look at.
    std::optional<std::vector<std::uint8_t>> holds;
};

const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};

std::vector<TargetCase> targetCases() {
    return {
        {"new_file", [](Output& t, std::string&) { return t.tmp.file("new.bin"); },
         false, OutputStatus::Ok, Refusal::None, "", kPayload},
        {"existing_file_needs_force",
         [](Output& t, std::string&) { testsupport::writeFile(t.tmp.file("prev"), kOld); return t.tmp.file("prev"); },
         false, OutputStatus::Refused, Refusal::Exists, "existe déjà", kOld},
        {"existing_file_with_force",
         [](Output& t, std::string&) { testsupport::writeFile(t.tmp.file("prev"), kOld); return t.tmp.file("prev"); },
         true, OutputStatus::Ok, Refusal::None, "", kPayload},
        {"symlink_to_source",
         [](Output& t, std::string&) { fs::create_symlink(t.image, t.tmp.file("link")); return t.tmp.file("link"); },
         true, OutputStatus::Refused, Refusal::Source, "autre support", std::nullopt},
        {"hard_link_to_source",
         [](Output& t, std::string&) { fs::create_hard_link(t.image, t.tmp.file("hard")); return t.tmp.file("hard"); },
         true, OutputStatus::Refused, Refusal::Source, "en cours de lecture", std::nullopt},
        {"symlink_to_other_file_replaces_that_file",
         [](Output& t, std::string&) {
             testsupport::writeFile(t.tmp.file("other"), kOld);
             fs::create_symlink("other", t.tmp.file("link"));
             return t.tmp.file("link");
         },
         true, OutputStatus::Ok, Refusal::None, "", kPayload},
        {"dangling_symlink",
         [](Output& t, std::string&) { fs::create_symlink(t.tmp.file("nowhere"), t.tmp.file("link")); return t.tmp.file("link"); },
         true, OutputStatus::Refused, Refusal::DanglingLink, "ne mène à aucun fichier", std::nullopt},
        {"folder", [](Output& t, std::string&) { return t.tmp.path().string(); },
         true, OutputStatus::Refused, Refusal::Directory, "répertoire", std::nullopt},
        {"fifo_never_opened",
         [](Output& t, std::string&) { ::mkfifo(t.tmp.file("fifo").c_str(), 0644); return t.tmp.file("fifo"); },
         true, OutputStatus::Refused, Refusal::Fifo, "FIFO", std::nullopt},
        {"descriptor_of_a_pipe",
         [](Output& t, std::string&) {
             if (::pipe(t.pipeFds) != 0) return std::string();
             return "/proc/self/fd/" + std::to_string(t.pipeFds[1]);
         },
         true, OutputStatus::Refused, Refusal::Fifo, "FIFO", std::nullopt},
        {"character_device", [](Output&, std::string&) { return std::string("/dev/null"); },
         true, OutputStatus::Refused, Refusal::Device, "périphérique", std::nullopt},
        {"missing_folder", [](Output& t, std::string&) { return t.tmp.file("absent/x.bin"); },
         true, OutputStatus::CreateFailed, Refusal::None, "n'existe pas", std::nullopt},
        {"loop_device_over_the_source",
         [](Output& t, std::string& skip) -> std::optional<std::string> {
             t.loops.push_back(std::make_unique<Loop>(t.image, false));
             if (t.loops.back()->dev().empty()) return skip = "no loop device (needs root and losetup)", std::nullopt;
             return t.loops.back()->dev();
         },
         true, OutputStatus::Refused, Refusal::Source, "en cours de lecture", std::nullopt},
        {"source_is_a_loop_device_target_its_file",
         [](Output& t, std::string& skip) -> std::optional<std::string> {
             t.loops.push_back(std::make_unique<Loop>(t.image, true));
             if (t.loops.back()->dev().empty()) return skip = "no loop device (needs root and losetup)", std::nullopt;
             t.drives.setSource(0, {t.loops.back()->dev(), {}});
             return t.image;
         },
         true, OutputStatus::Refused, Refusal::Source, "en cours de lecture", std::nullopt},
        {"unrelated_block_device",
         [](Output& t, std::string& skip) -> std::optional<std::string> {
             testsupport::writeFile(t.tmp.file("other.img"), std::vector<std::uint8_t>(4096, 1));
             t.loops.push_back(std::make_unique<Loop>(t.tmp.file("other.img"), false));
             if (t.loops.back()->dev().empty()) return skip = "no loop device (needs root and losetup)", std::nullopt;
             return t.loops.back()->dev();
         },
         true, OutputStatus::Refused, Refusal::Device, "périphérique", std::nullopt},
        {"read_only_folder",
         [](Output& t, std::string& skip) -> std::optional<std::string> {
             t.mounts.push_back(std::make_unique<Mount>(t.tmp.path() / "ro", "ro,size=64k"));
             if (!t.mounts.back()->ok()) return skip = "cannot mount a read-only tmpfs (needs root)", std::nullopt;
             return t.tmp.file("ro/x.bin");
         },
         true, OutputStatus::CreateFailed, Refusal::None, "lecture seule", std::nullopt},
    };
}

class OutputTarget : public Output, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(OutputTarget, RefusedOrWrittenWholeAndSourceUntouched) {
    const TargetCase& c = GetParam();
    std::string skip;
    const std::optional<std::string> target = c.make(*this, skip);
    if (!target) GTEST_SKIP() << skip;
    const fs::path targetPath(*target);
    const bool wasLink = fs::is_symlink(targetPath);
    const bool existed = fs::is_regular_file(targetPath);

    OutputFile out = OutputFile::create(*target, &drives, {.force = c.force});
    EXPECT_EQ(out.status(), c.status) << out.error();
    EXPECT_EQ(out.refusal(), c.refusal);
    if (*c.messagePart != '\0') { EXPECT_NE(out.error().find(c.messagePart), std::string::npos) << out.error(); }
    if (out) {
        EXPECT_TRUE(out.write(kPayload));
        // The target is as it was until the end.
        if (existed) EXPECT_EQ(testsupport::readFile(*target), kOld);
        else EXPECT_FALSE(fs::exists(targetPath));
        EXPECT_TRUE(out.commit()) << out.error();
        EXPECT_EQ(out.status(), OutputStatus::Ok);
    }
    if (c.holds) { EXPECT_EQ(testsupport::readFile(*target), *c.holds); }
    if (wasLink) { EXPECT_TRUE(fs::is_symlink(targetPath)); }   // the link stays a link
    expectSourceIntact();
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTarget, ::testing::ValuesIn(targetCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Output, ReplacedFileKeepsItsPermissions) {
    const std::string prev = tmp.file("private");
    testsupport::writeFile(prev, kOld);
    ::chmod(prev.c_str(), 04600);   // set-user-ID is not kept
    OutputFile out = OutputFile::create(prev, &drives, {.force = true});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out.write(kPayload));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(fs::status(prev).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A full medium: the write fails with a reason and replaces nothing: a new target is not made,
// an older one keeps its bytes, and the temporary file goes either way.
TEST_F(Output, FullFileSystemReplacesNothing) {
    Mount small(tmp.path() / "small", "size=16k");
    if (!small.ok()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older);
        const std::string target = tmp.file("small/x.bin");
        if (older) testsupport::writeFile(target, kOld);
        OutputFile out = OutputFile::create(target, &drives, {.force = older});
        ASSERT_TRUE(out) << out.error();
        const std::vector<std::uint8_t> block(4096, 7);
        bool failed = false;
        for (int i = 0; i < 8 && !failed; ++i) failed = !out.write(block);
        EXPECT_TRUE(failed);
        EXPECT_GT(out.bytesWritten(), 0u);
        EXPECT_EQ(out.status(), OutputStatus::WriteFailed);
        EXPECT_NE(out.error().find("plein"), std::string::npos) << out.error();
        EXPECT_FALSE(out.commit());
        if (older)
            EXPECT_EQ(testsupport::readFile(target), kOld);
        else
            EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(partials(tmp.path() / "small").empty());
    }
    // The same in a folder the writer makes, where the file is written under its own name.
    base::OutputFolder bulk = base::OutputFolder::open(tmp.file("small/bulk"), &drives, {});
    ASSERT_TRUE(bulk) << bulk.error();
    OutputFile out = bulk.create("x.bin");
    ASSERT_TRUE(out) << out.error();
    const std::vector<std::uint8_t> block(4096, 7);
    bool failed = false;
    for (int i = 0; i < 8 && !failed; ++i) failed = !out.write(block);
    EXPECT_TRUE(failed);
    EXPECT_NE(out.error().find("plein"), std::string::npos) << out.error();
    EXPECT_FALSE(out.commit());
    EXPECT_TRUE(fs::is_empty(tmp.path() / "small" / "bulk"));
    expectSourceIntact();
}

TEST_F(Output, AbandonLeavesTheTargetAsItWas) {
    const std::string prev = tmp.file("prev");
    testsupport::writeFile(prev, kOld);
    {
        OutputFile out = OutputFile::create(prev, &drives, {.force = true});
        ASSERT_TRUE(out);
        ASSERT_TRUE(out.write(kPayload));
        EXPECT_EQ(partials(tmp.path()).size(), 1u);
        OutputFile moved = std::move(out);   // the temporary file follows the object
        EXPECT_EQ(partials(tmp.path()).size(), 1u);
    }   // dropped without commit()
    EXPECT_EQ(testsupport::readFile(prev), kOld);
    expectSourceIntact();
}

// A name as long as the file system allows still gets a temporary name that fits.
TEST_F(Output, LongestNameFits) {
    const std::string name(255, 'n');
    OutputFile out = OutputFile::create(tmp.file(name), &drives, {});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out.write(kPayload));
    ASSERT_TRUE(out.commit()) << out.error();
    EXPECT_EQ(testsupport::readFile(tmp.file(name)), kPayload);
    const auto tooLong = OutputFile::create(tmp.file(name + "x"), &drives, {});
    EXPECT_EQ(tooLong.status(), OutputStatus::CreateFailed);
    EXPECT_NE(tooLong.error().find("trop long"), std::string::npos);
}

// Killed in the middle of a write: a catchable signal removes the temporary file and the target
// is as it was; SIGKILL leaves one whose name says it is partial.
TEST_F(Output, SignalsLeaveTheTargetAsItWas) {
    const std::string prev = tmp.file("prev");
    struct Case { int sig; bool leftover; };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGKILL, true}}) {
        SCOPED_TRACE(c.sig);
        testsupport::writeFile(prev, kOld);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile out = OutputFile::create(prev, &drives, {.force = true});
            if (!out || !out.write(kPayload)) ::_exit(10);
            ::raise(c.sig);
            ::_exit(11);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_EQ(testsupport::readFile(prev), kOld);
        const auto left = partials(tmp.path());
        EXPECT_EQ(left.size(), c.leftover ? 1u : 0u);
        for (const auto& p : left) {
            EXPECT_EQ(fs::path(p).filename().string().rfind("prev.partiel-", 0), 0u);
            fs::remove(p);
        }
    }
}

// In a folder the writer made itself a file is written under its own name, marked until its last
// byte: a catchable signal or a failed write takes it away, SIGKILL leaves it marked, and the
// leftovers' sweep of the next run removes that one and no finished file beside it.
TEST_F(Output, FileOfAFreshFolderIsNeverTakenForAFinishedOne) {
    const fs::path dest = tmp.path() / "dest";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        fs::remove_all(dest);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            base::OutputFolder root = base::OutputFolder::open(dest.string(), &drives, {});
            base::OutputFolder docs = root.subfolder("DOCS");
            OutputFile done = docs.create("DONE.TXT");
            if (!done || !done.write(kPayload) || !done.commit()) ::_exit(10);
            OutputFile half = docs.create("HALF.TXT");
            if (!half || !half.write(kPayload)) ::_exit(11);
            ::raise(sig);
            ::_exit(12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_TRUE(partials(dest).empty());
        struct stat st {};
        ASSERT_EQ(::stat((dest / "DOCS" / "DONE.TXT").c_str(), &st), 0);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
        EXPECT_EQ(fs::exists(dest / "DOCS" / "HALF.TXT"), sig == SIGKILL);
        if (sig == SIGKILL) {
            ASSERT_EQ(::stat((dest / "DOCS" / "HALF.TXT").c_str(), &st), 0);
            EXPECT_NE(st.st_mode & S_ISVTX, 0u);
        }
        EXPECT_EQ(recovery::removePartialLeftovers(dest.string(), {}, true), sig == SIGKILL ? 1u : 0u);
        EXPECT_FALSE(fs::exists(dest / "DOCS" / "HALF.TXT"));
        EXPECT_EQ(testsupport::readFile((dest / "DOCS" / "DONE.TXT").string()), kPayload);
    }

    // Abandoned, the file goes; a name already taken in the fresh folder gets the usual checks.
    fs::remove_all(dest);
    base::OutputFolder root = base::OutputFolder::open(dest.string(), &drives, {});
    ASSERT_TRUE(root) << root.error();
    {
        OutputFile out = root.create("GONE.TXT");
        ASSERT_TRUE(out.write(kPayload));
    }
    EXPECT_FALSE(fs::exists(dest / "GONE.TXT"));
    testsupport::writeFile((dest / "THERE.TXT").string(), kOld);
    EXPECT_EQ(root.create("THERE.TXT").refusal(), Refusal::Exists);
    EXPECT_EQ(testsupport::readFile((dest / "THERE.TXT").string()), kOld);
    expectSourceIntact();
}

TEST_F(Output, StandardOutput) {
    // Not allowed: "-" is a file of that name.
    EXPECT_FALSE(base::checkTarget("-", &drives, {}).stdoutTarget);
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        // Standard output sent to the image itself (">> disk.img") is refused.
        const int saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(image.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDOUT_FILENO);
        const auto onSource = base::checkTarget(name, &drives, {.allowStdout = true});
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        ::dup2(p[1], STDOUT_FILENO);
        const auto onPipe = base::checkTarget(name, &drives, {.allowStdout = true});
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(fd);
        ::close(p[0]);
        ::close(p[1]);
        EXPECT_EQ(onSource.refusal, Refusal::Source);
        EXPECT_EQ(onPipe.refusal, Refusal::None);
        EXPECT_TRUE(onPipe.stdoutTarget);
    }
    expectSourceIntact();
}

TEST_F(Output, BulkFolderFollowsNoLink) {
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directory(elsewhere);
    base::OutputFolder root = base::OutputFolder::open(tmp.file("dest"), &drives, {});
    ASSERT_TRUE(root) << root.error();
    fs::create_directory_symlink(elsewhere, tmp.path() / "dest" / "LINKED");
    fs::create_symlink(elsewhere / "victim", tmp.path() / "dest" / "FILE.TXT");
    testsupport::writeFile((elsewhere / "victim").string(), kOld);
    fs::create_hard_link(image, tmp.path() / "dest" / "DISK.IMG");

    EXPECT_FALSE(root.subfolder("LINKED"));
    EXPECT_NE(root.subfolder("LINKED").error().find("n'est pas un dossier"), std::string::npos);
    for (const char* bad : {"", ".", "..", "A/B"}) EXPECT_EQ(root.create(bad).status(), OutputStatus::Refused) << bad;
    EXPECT_EQ(root.create("FILE.TXT").refusal(), Refusal::Exists);
    EXPECT_EQ(root.create("DISK.IMG").refusal(), Refusal::Source);

    base::OutputFolder docs = root.subfolder("DOCS");
    ASSERT_TRUE(docs) << docs.error();
    for (const char* name : {"A.TXT", "B.TXT"}) {
        OutputFile out = docs.create(name);
        ASSERT_TRUE(out) << out.error();
        out.setModificationTime(315532800);   // 1980-01-01, the first FAT date
        ASSERT_TRUE(out.write(kPayload));
        ASSERT_TRUE(out.commit());
    }
    EXPECT_TRUE(root.finish()) << root.error();
    EXPECT_EQ(testsupport::readFile((tmp.path() / "dest" / "DOCS" / "B.TXT").string()), kPayload);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() / "dest" / "DOCS" / "A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 315532800);

    // Replacing is allowed with force, and replaces the link itself, not the file it names.
    base::OutputFolder forced = base::OutputFolder::open(tmp.file("dest"), &drives, {.force = true});
    ASSERT_TRUE(forced);
    OutputFile out = forced.create("FILE.TXT");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out.write(kPayload));
    ASSERT_TRUE(out.commit());
    EXPECT_FALSE(fs::is_symlink(tmp.path() / "dest" / "FILE.TXT"));
    EXPECT_EQ(testsupport::readFile((tmp.path() / "dest" / "FILE.TXT").string()), kPayload);
    EXPECT_EQ(forced.create("DISK.IMG").refusal(), Refusal::Source);

    EXPECT_EQ(testsupport::readFile((elsewhere / "victim").string()), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator{}), 1);
    expectSourceIntact();
}

}  // namespace
