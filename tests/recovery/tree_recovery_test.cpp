// Whole-tree recovery on a floppy built in memory: the files, their sizes and dates, the name
// rule against hostile entries, links planted in the destination, the three choices for an
// unreadable sector, a cancelled run and the next one, and how often each sector is read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Consistency.h"
#include "analysis/Damage.h"
#include "analysis/FatAnalysis.h"
#include "analysis/Tree.h"
#include "base/Translate.h"
#include "disk/ReadCache.h"
#include "recovery/TreeRecovery.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using recovery::FileStatus;
using recovery::OnBad;

// Directory-entry attribute bits of the FAT format: 0x10 marks a folder, 0x20 the archive bit
// carried by ordinary files.
constexpr std::uint8_t kDir = 0x10;
constexpr std::uint8_t kFile = 0x20;

using testsupport::readText;

// Every file below dir, relative path to bytes; links are listed, not followed.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), dir).string();
        // The link test must come first: is_regular_file() follows links and would read the
        // target's bytes as if they were stored here. Folders are not recorded, so one left empty
        // does not show in the result.
        if (it->is_symlink()) out[rel] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) out[rel] = readText(it->path());
    }
    return out;
}

// A 1.44 MB floppy: root sectors 19 to 32, cluster k at sector 31 + k, 512-byte sectors.
class TreeRecovery : public ::testing::Test {
protected:
    TreeRecovery() : fl(f.Formats[10]) {
        // HELLO.TXT: 700 bytes in clusters 2, 3. EMPTY.TXT: no data. SUB (cluster 4) holds
        // DATA.BIN, 1500 bytes in clusters 5, 6, 7. Each data sector holds its own pattern.
        fl.chain({2, 3});
        fl.chain({4});
        fl.chain({5, 6, 7});
        fl.entry(fl.racine(), 0, "HELLO   TXT", kFile, 2, 700);
        fl.entry(fl.racine(), 1, "EMPTY   TXT", kFile, 0, 0);
        fl.entry(fl.racine(), 2, "SUB        ", kDir, 4);
        fl.entry(sec(4), 0, "DATA    BIN", kFile, 5, 1500);
        for (const std::uint16_t c : std::initializer_list<std::uint16_t>{2, 3, 5, 6, 7})
            for (std::size_t i = 0; i < 512; ++i) fl.sector(sec(c))[i] = static_cast<std::uint8_t>('a' + (c * 7 + i) % 26);
    }

    // The analysis of FAT 1, as the new-disk procedure runs it.
    void analyse(disk::DiskService* service = nullptr) {
        disk.bytes = fl.bytes;
        analysistest::prepare(f, 10, service != nullptr ? service : &disk, &ui);
        ASSERT_TRUE(analysis::ANALYSE_FAT(f.volume(), f.findings(), 1));
        (void)analysis::ANALYSE_ARBORESCENCE(f.volume(), f.findings(), 1);
        ASSERT_TRUE(f.pTeteArbreFAT1);
        f.consistency1 = analysis::checkConsistency(f, *f.TabSecteurs1, *f.pTeteArbreFAT1);
        damage = analysis::copyDamage(f.volume(), f.findings(), analysis::Copy::Fat1, analysis::knownUnreadableSectors(f));
    }
    recovery::TreeSource source() const {
        recovery::TreeSource s;
        s.root = s.node = f.pTeteArbreFAT1.get();
        s.map = f.TabSecteurs1.get();
        s.damage = &damage;
        s.source = "/images/test.img";
        return s;
    }
    recovery::RecoveryResult run(const recovery::RecoveryOptions& options = {}) {
        return recovery::recoverTree(f, source(), dest.string(), options);
    }
    std::string sectorText(std::uint16_t cluster, std::size_t n = 512) const {
        return {reinterpret_cast<const char*>(fl.bytes.data()) + sec(cluster) * 512, n};
    }
    // Also checks that the manifest, written as text, is what the json library would write of it.
    json manifest() const {
        const std::string text = readText(dest / "dravine-manifest.json");
        const json j = json::parse(text);
        EXPECT_EQ(j.dump(1, '\t') + "\n", text);
        return j;
    }
    static std::uint16_t sec(std::uint16_t cluster) { return static_cast<std::uint16_t>(31 + cluster); }

    testsupport::AnalysedVolume f;
    analysis::CopyDamage damage;
    analysistest::Floppy fl;
    testsupport::MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
    const testsupport::TempDir scratch{"dravine-recover"};
    fs::path dest = scratch.path() / "out";
};

TEST(SafeName, Rule) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"notes.txt", "notes.txt"},
        {"Été résumé.txt", "Été résumé.txt"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\x7f", "tab_here_"},
        {"photo\u202Egpj.exe", "photo_gpj.exe"},   // a right-to-left override shows "photoexe.jpg"
        {"\u202A\u202B\u202C\u202D a \u2066\u2067\u2068\u2069", "____ a ____"},
        {"\u2027x\u202Fy\u2065\u206A", "\u2027x\u202Fy\u2065\u206A"},   // their neighbours are no bidirectional controls
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"bad\xff\xfe utf8", "bad__ utf8"},
        {"\xed\xa0\x80surrogate", "___surrogate"},
        {".hidden", ".hidden"},
        {std::string(300, 'x') + ".txt", std::string(251, 'x') + ".txt"},
        {std::string(254, 'x') + "é", std::string(254, 'x')},   // never cut inside a character
    };
    for (const Case& c : cases) EXPECT_EQ(recovery::safeName(c.in), c.out) << c.in;
}

TEST_F(TreeRecovery, FilesComeBackWithSizesDatesAndManifest) {
    analyse();
    const auto r = run();
    ASSERT_EQ(r.end, recovery::RunEnd::Complete) << r.error;
    EXPECT_TRUE(r.allIntact());
    EXPECT_EQ(recovery::summaryLine(r), "3 fichiers (FAT 1) : 3 intacts, 0 endommagé");

    const auto files = listing(dest);
    EXPECT_EQ(files.at("HELLO.TXT"), sectorText(2) + sectorText(3, 188));
    EXPECT_EQ(files.at("EMPTY.TXT"), "");
    EXPECT_EQ(files.at("SUB/DATA.BIN"), sectorText(5) + sectorText(6) + sectorText(7, 476));

    // 0x2A21, 0x2821: 2001-01-01 05:01:02 in the machine's zone.
    const auto when = recovery::entryTime(0x2A21, 0x2821);
    ASSERT_TRUE(when);
    struct stat st {};
    ASSERT_EQ(::stat((dest / "SUB/DATA.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, *when);
    ASSERT_EQ(::stat((dest / "SUB").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, *when);

    const json m = manifest();
    EXPECT_TRUE(m["complete"]);
    EXPECT_EQ(m["source"], "/images/test.img");
    EXPECT_EQ(m["fat"], "1");
    ASSERT_EQ(m["files"].size(), 3u);
    const json& data = m["files"][2];
    EXPECT_EQ(data["path"], "SUB/DATA.BIN");
    EXPECT_EQ(data["name"], "data.bin");
    EXPECT_TRUE(data["long_name"].is_null());
    EXPECT_EQ(data["size"], 1500);
    EXPECT_EQ(data["mtime"], "2001-01-01T05:01:02");
    EXPECT_EQ(data["status"], "intact");
    EXPECT_EQ(m["files"][1]["sha256"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_NE(readText(dest / "dravine-manifest.txt").find("3 fichiers (FAT 1) : 3 intacts, 0 endommagé\nRécupération complète.\n"),
              std::string::npos);
}

// A run into a sink gives what a run into a folder writes, file for file and manifest for
// manifest, and touches nothing on disk: not even a destination that holds a complete run.
TEST_F(TreeRecovery, SinkGetsWhatTheFolderGetsAndNothingIsWritten) {
    analyse();
    ASSERT_EQ(run().end, recovery::RunEnd::Complete);
    const auto onDisk = listing(dest);

    std::map<std::string, std::string> taken;
    recovery::RecoveryOptions options;
    options.sink = [&](const std::string& path, std::span<const std::uint8_t> bytes) {
        taken[path].assign(bytes.begin(), bytes.end());   // a manifest comes at each step: the last one stays
        return true;
    };
    const auto r = run(options);
    ASSERT_EQ(r.end, recovery::RunEnd::Complete) << r.error;
    EXPECT_TRUE(r.allIntact());
    EXPECT_EQ(listing(dest), onDisk);
    ASSERT_EQ(taken.size(), onDisk.size());
    for (const auto& [path, bytes] : onDisk) {
        ASSERT_EQ(taken.count(path), 1u) << path;
        if (path.rfind("dravine-manifest", 0) != 0) {
            EXPECT_EQ(taken[path], bytes) << path;
        }
    }
    const json m = json::parse(taken["dravine-manifest.json"]);
    EXPECT_TRUE(m["complete"]);
    EXPECT_EQ(m["files"], manifest()["files"]);

    // A sink that fails is a write error, said as one.
    options.sink = [](const std::string&, std::span<const std::uint8_t>) { return false; };
    EXPECT_NE(run(options).end, recovery::RunEnd::Complete);
    EXPECT_EQ(listing(dest), onDisk);
}

TEST_F(TreeRecovery, CutChainsAndCrossLinksAreSaid) {
    fl.entry(fl.racine(), 3, "CUT     BIN", kFile, 8, 2000);   // one cluster for four sectors' worth
    fl.chain({8});
    fl.entry(fl.racine(), 4, "TWIN    TXT", kFile, 2, 700);    // HELLO.TXT's clusters
    fl.entry(fl.racine(), 5, "HUGE    BIN", kFile, 9, 0xFFFFFFF0u);   // more than any floppy holds
    fl.chain({9});
    analyse();
    const auto r = run();
    ASSERT_EQ(r.end, recovery::RunEnd::Complete);
    std::map<std::string, const recovery::RecoveredFile*> byPath;
    for (const auto& file : r.files) byPath[file.path] = &file;
    EXPECT_EQ(byPath.at("CUT.BIN")->status, FileStatus::ChainCut);
    EXPECT_EQ(byPath.at("CUT.BIN")->filled, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{512, 2000}}));
    EXPECT_EQ(fs::file_size(dest / "CUT.BIN"), 2000u);
    EXPECT_EQ(byPath.at("HELLO.TXT")->status, FileStatus::CrossLinked);
    EXPECT_EQ(byPath.at("TWIN.TXT")->status, FileStatus::CrossLinked);
    EXPECT_EQ(byPath.at("SUB/DATA.BIN")->status, FileStatus::Intact);
    // Written as far as its chain goes, not filled up to 4 GB.
    EXPECT_EQ(byPath.at("HUGE.BIN")->status, FileStatus::ChainCut);
    EXPECT_EQ(byPath.at("HUGE.BIN")->written, 512u);
    EXPECT_EQ(fs::file_size(dest / "HUGE.BIN"), 512u);
    EXPECT_NE(byPath.at("HUGE.BIN")->reason.find("impossible sur cette disquette"), std::string::npos);
    EXPECT_EQ(byPath.at("CUT.BIN")->written, 2000u);
    EXPECT_EQ(recovery::summaryLine(r), "6 fichiers (FAT 1) : 2 intacts, 4 endommagés");
}

TEST_F(TreeRecovery, HostileNamesNeverLeaveTheDestination) {
    fl.entry(fl.racine(), 3, "..         ", kFile, 0, 0);
    fl.entry(fl.racine(), 4, "A/B\x01    TXT", kFile, 0, 0);
    fl.entry(fl.racine(), 5, "HELLO   TXT", kFile, 0, 0);   // the same name twice
    fl.entry(fl.racine(), 6, "LONG    TXT", kFile, 0, 0);
    fl.entry(fl.racine(), 7, "MANIFEST   ", kFile, 0, 0);
    fl.entry(fl.racine(), 8, "LOOP       ", kDir, 4);        // SUB once more, under another name: listed once
    fl.entry(sec(4), 1, "UP         ", kDir, 0);            // a sub-folder that names the root
    analyse();
    auto& files = f.pTeteArbreFAT1->Fichiers;
    files[5]->Donnees.longName = "../../escaped";
    files[6]->Donnees.longName = "DRAVINE-Manifest.JSON";
    files[4]->Donnees.longName = "Hello.txt";   // meets HELLO.TXT ignoring case

    const auto before = listing(scratch.path());
    const auto r = run();
    ASSERT_EQ(r.end, recovery::RunEnd::Complete) << r.error;
    std::set<std::string> written;
    for (const auto& entry : listing(scratch.path())) written.insert(entry.first);
    const std::set<std::string> expected{
        "out/HELLO.TXT", "out/EMPTY.TXT", "out/__", "out/A_B_.TXT", "out/Hello~2.txt", "out/.._.._escaped",
        "out/DRAVINE-Manifest~2.JSON", "out/SUB/DATA.BIN", "out/dravine-manifest.json", "out/dravine-manifest.txt"};
    EXPECT_EQ(written, expected);
    ASSERT_EQ(r.incompleteFolders.size(), 1u);
    EXPECT_EQ(r.incompleteFolders[0].path, "/LOOP");
    EXPECT_TRUE(r.incompleteFolders[0].crossLinked);
    EXPECT_EQ(manifest()["incomplete_folders"][0]["status"], "cross_linked");
    EXPECT_TRUE(before.empty());
    for (const auto& file : r.files)
        if (file.path == "Hello~2.txt") { EXPECT_TRUE(file.renamed); }
}

TEST_F(TreeRecovery, LinksInTheDestinationAreNotFollowedNorFilesReplaced) {
    analyse();
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.txt") << "keep me";
    fs::create_directories(dest);
    fs::create_directory_symlink(outside, dest / "SUB");
    fs::create_symlink(outside / "precious.txt", dest / "HELLO.TXT");
    std::ofstream(dest / "EMPTY.TXT") << "the user's own";

    auto r = run();
    ASSERT_EQ(r.end, recovery::RunEnd::Complete);
    EXPECT_EQ(r.count(FileStatus::Skipped), 3u);
    EXPECT_EQ(readText(dest / "EMPTY.TXT"), "the user's own");
    EXPECT_EQ(listing(outside), (std::map<std::string, std::string>{{"precious.txt", "keep me"}}));

    // Asked to replace: the link itself is replaced, never what it points to; a link under a
    // folder's name is still not entered.
    fs::remove(dest / "dravine-manifest.json");
    recovery::RecoveryOptions force;
    force.force = true;
    r = run(force);
    EXPECT_FALSE(fs::is_symlink(dest / "HELLO.TXT"));
    EXPECT_EQ(fs::file_size(dest / "HELLO.TXT"), 700u);
    EXPECT_EQ(readText(dest / "EMPTY.TXT"), "");
    EXPECT_EQ(listing(outside), (std::map<std::string, std::string>{{"precious.txt", "keep me"}}));
    EXPECT_EQ(r.count(FileStatus::Skipped), 1u);
    EXPECT_EQ(r.files.back().path, "SUB/DATA.BIN");
}

// One row of the table below: the choice made, the status it must give, and whether a file is left
// on disk. `name` becomes the end of the test's name.
struct BadCase {
    const char* name;
    OnBad onBad;
    FileStatus status;
    bool written;
    std::string middle;   // what sector 6's place holds
};
// Takes the floppy and the helpers from TreeRecovery; the second base adds GetParam(), so the same
// test body runs for each row.
class BadSectorChoice : public TreeRecovery, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSectorChoice, DoesWhatItSays) {
    disk.failing.insert(sec(6));
    analyse();
    recovery::RecoveryOptions options;
    options.onBad = GetParam().onBad;
    const auto r = run(options);
    ASSERT_EQ(r.end, recovery::RunEnd::Complete);
    const auto& data = r.files.back();
    EXPECT_EQ(data.status, GetParam().status);
    EXPECT_EQ(data.badSectors, std::vector<std::uint16_t>{sec(6)});
    EXPECT_EQ(fs::exists(dest / "SUB/DATA.BIN"), GetParam().written);
    EXPECT_EQ(recovery::summaryLine(r), GetParam().written ? "3 fichiers (FAT 1) : 2 intacts, 1 endommagé"
                                                           : "3 fichiers (FAT 1) : 2 intacts, 0 endommagé, 1 ignoré");
    if (!GetParam().written) {
        EXPECT_TRUE(data.sha256.empty());
        return;
    }
    EXPECT_EQ(data.filled, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{512, 1024}}));
    EXPECT_EQ(readText(dest / "SUB/DATA.BIN"), sectorText(5) + GetParam().middle + sectorText(7, 476));
    EXPECT_EQ(manifest()["files"][2]["filled"], json::parse("[[512, 1024]]"));
}

// The marker text repeated and cut at exactly one sector, so the expected filler starts with a
// whole marker and may end with part of one.
std::string marker() {
    std::string m;
    while (m.size() < 512) m += recovery::kMarker;
    return m.substr(0, 512);
}

// The last argument turns each row's `name` into the test's suffix, so a failure reads ".../mark"
// and not a number.
INSTANTIATE_TEST_SUITE_P(Table, BadSectorChoice, ::testing::Values(
    BadCase{"keep", OnBad::Keep, FileStatus::Damaged, true, std::string(512, '\0')},
    BadCase{"mark", OnBad::Mark, FileStatus::Damaged, true, marker()},
    BadCase{"skip", OnBad::Skip, FileStatus::Skipped, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeRecovery, CancelledRunSaysSoAndTheNextOneGoesOn) {
    analyse();
    recovery::RecoveryOptions cancelAtData;
    // Returning false stops the run. HELLO.TXT and EMPTY.TXT are done by the time DATA.BIN is
    // announced, which is why the manifest holds two files.
    cancelAtData.progress = [](const recovery::Progress& p) { return p.current != "SUB/DATA.BIN"; };
    auto r = run(cancelAtData);
    EXPECT_EQ(r.end, recovery::RunEnd::Cancelled);
    json m = manifest();
    EXPECT_FALSE(m["complete"]);
    EXPECT_EQ(m["stopped"], "interrompue par l'utilisateur");
    EXPECT_EQ(m["files"].size(), 2u);
    EXPECT_FALSE(fs::exists(dest / "SUB/DATA.BIN"));
    for (const auto& entry : fs::recursive_directory_iterator(dest))   // no temporary file left
        EXPECT_EQ(entry.path().filename().string().find(".dravine-partiel"), std::string::npos);

    // Cleared between the runs, so the counts below belong to the second run alone.
    disk.readsOf.clear();
    r = run();
    EXPECT_EQ(r.end, recovery::RunEnd::Complete);
    EXPECT_TRUE(r.resumed);
    // The first run's manifest lets the second one keep both finished files; just DATA.BIN remains
    // to be read.
    EXPECT_EQ(r.keptFromEarlierRun, 2u);
    EXPECT_EQ(disk.reads(sec(2)), 0);   // kept, not read again
    EXPECT_EQ(disk.reads(sec(5)), 1);
    EXPECT_TRUE(manifest()["complete"]);
    EXPECT_EQ(manifest()["files"].size(), 3u);

    // A complete run is not done again over itself unless asked.
    r = run();
    // The manifest now says complete, so a further run stops before touching the files, and
    // `force` is what lifts this.
    EXPECT_EQ(r.end, recovery::RunEnd::Refused);
    EXPECT_NE(r.error.find("contient déjà une récupération complète"), std::string::npos);
    recovery::RecoveryOptions force;
    force.force = true;
    EXPECT_EQ(run(force).end, recovery::RunEnd::Complete);
}

// The language only changes what a person reads: a run begun in French goes on in English, the
// JSON manifest keeps its reasons and its "stopped" in French, and the text manifest reads in
// English with its counts agreeing.
TEST_F(TreeRecovery, AFrenchRunGoesOnInEnglishAndTheJsonStaysFrench) {
    struct French {
        ~French() { (void)base::useLanguage(base::Language::French); }
    } restore;
    disk.failing.insert(sec(6));
    analyse();
    fs::create_directories(dest);
    testsupport::writeText(dest / "HELLO.TXT", "mine");   // in the way: skipped with the writer's reason
    recovery::RecoveryOptions options;
    options.onBad = OnBad::Skip;
    options.progress = [](const recovery::Progress& p) { return p.current != "SUB/DATA.BIN"; };
    ASSERT_EQ(run(options).end, recovery::RunEnd::Cancelled);

    ASSERT_TRUE(base::useLanguage(base::Language::English));
    auto r = run(options);   // cancelled again, now in English
    ASSERT_EQ(r.end, recovery::RunEnd::Cancelled);
    EXPECT_TRUE(r.resumed);
    EXPECT_EQ(manifest()["stopped"], "interrompue par l'utilisateur");
    const std::string inWay = (dest / "HELLO.TXT").string();
    EXPECT_EQ(manifest()["files"][0]["reason"], "Le fichier " + inWay + " existe déjà.");
    EXPECT_NE(readText(dest / "dravine-manifest.txt").find("\nRecovery stopped: interrupted by the user.\n"), std::string::npos);

    options.progress = nullptr;
    r = run(options);
    ASSERT_EQ(r.end, recovery::RunEnd::Complete) << r.error;
    EXPECT_TRUE(r.resumed);
    EXPECT_EQ(r.keptFromEarlierRun, 1u);   // EMPTY.TXT
    const json m = manifest();
    EXPECT_EQ(m["files"][0]["reason"], "Le fichier " + inWay + " existe déjà.");
    EXPECT_EQ(m["files"][2]["reason"], "secteur " + std::to_string(sec(6)) + " illisible");
    const std::string text = readText(dest / "dravine-manifest.txt");
    EXPECT_EQ(text.rfind("Recovery of /images/test.img (FAT 1, directory /) to " + dest.string() + "\n", 0), 0u) << text;
    EXPECT_NE(text.find(" HELLO.TXT (700 bytes); The file " + inWay + " already exists.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SUB/DATA.BIN (1500 bytes); unreadable sectors: " + std::to_string(sec(6)) + "; sector " +
                        std::to_string(sec(6)) + " unreadable\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" EMPTY.TXT (0 bytes)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3 files (FAT 1): 1 intact, 0 damaged, 2 skipped\nRecovery complete.\n"), std::string::npos) << text;
}

// A run killed outright (a child that leaves from inside the progress call, as SIGKILL would,
// with no cleanup) at each of its steps, then the same run again: the end is the uninterrupted
// run's, byte for byte, manifests included; also when the journal is lost, as when the kill
// falls between a file's rename and its journal line.
TEST_F(TreeRecovery, RunKilledAtAnyStepEndsAsAnUninterruptedOne) {
    disk.failing.insert(sec(6));
    fl.chain({8});
    fl.entry(sec(4), 1, "LAST    TXT", kFile, 8, 100);
    analyse();
    std::size_t steps = 0;
    recovery::RecoveryOptions counting;
    counting.progress = [&steps](const recovery::Progress&) { return ++steps, true; };
    ASSERT_EQ(run(counting).end, recovery::RunEnd::Complete);
    const auto reference = listing(dest);
    ASSERT_EQ(manifest()["files"][2]["status"], "damaged");
    ASSERT_GE(steps, 8u);

    // Runs in a child killed at its step killAt.
    const auto killedAt = [this](std::size_t killAt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t n = 0;
            recovery::RecoveryOptions dying;
            dying.progress = [&n, killAt](const recovery::Progress&) {
                if (++n == killAt) ::_exit(9);
                return true;
            };
            (void)run(dying);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    };
    struct Case { bool journalLost; bool killedTwice; };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}})
        for (std::size_t killAt = 1; killAt <= steps; ++killAt) {
            SCOPED_TRACE("killed at step " + std::to_string(killAt) + (c.journalLost ? ", journal lost" : "") +
                         (c.killedTwice ? ", and the next run killed too" : ""));
            fs::remove_all(dest);
            killedAt(killAt);
            if (c.journalLost) fs::remove(dest / "dravine-manifest.journal");
            // Killed again at its second step, the next run must leave the first run's records
            // in the journal for the third.
            if (c.killedTwice) killedAt(2);
            const auto r = run();
            EXPECT_EQ(r.end, recovery::RunEnd::Complete) << r.error;
            EXPECT_EQ(r.count(FileStatus::Skipped), 0u);
            EXPECT_EQ(listing(dest), reference);
        }
}

TEST_F(TreeRecovery, EachGoodSectorReachesTheDiskOnce) {
    fl.entry(fl.racine(), 3, "TWIN    BIN", kFile, 5, 1500);   // DATA.BIN's chain, recovered twice
    disk.failing.insert(sec(6));
    disk::ReadCache cache(disk, disk::ReadCache::Fetch::Sector);
    analyse(&cache);
    f.NbEssais = 3;
    disk.readsOf.clear();
    const auto r = run();
    ASSERT_EQ(r.end, recovery::RunEnd::Complete);
    EXPECT_EQ(r.files.size(), 4u);
    for (const std::uint16_t s : {sec(2), sec(3), sec(5), sec(7)}) EXPECT_EQ(disk.reads(s), 1) << s;
    // Once in its track's read, then all the sector reader's attempts each time it is met.
    EXPECT_EQ(disk.reads(sec(6)), 1 + 2 * 3);
}

TEST_F(TreeRecovery, UnusableDestinationIsRefused) {
    analyse();
    std::ofstream(scratch.path() / "file") << "x";
    EXPECT_EQ(recovery::recoverTree(f, source(), (scratch.path() / "file").string()).end, recovery::RunEnd::Refused);
    EXPECT_EQ(recovery::recoverTree(f, source(), (scratch.path() / "no/such").string()).end, recovery::RunEnd::Refused);
    fs::create_directories(dest);
    std::ofstream(dest / "dravine-manifest.json") << "{\"source\": \"another\", \"complete\": false}";
    const auto r = run();
    EXPECT_EQ(r.end, recovery::RunEnd::Refused);
    EXPECT_EQ(readText(dest / "dravine-manifest.json"), "{\"source\": \"another\", \"complete\": false}");
}

}  // namespace
