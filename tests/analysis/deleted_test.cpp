// Deleted entries and lost chains on real images made with mtools (files written and deleted in
// several orders, a zeroed directory entry, chains allocated in a damaged FAT), checked against
// what was written and against what The Sleuth Kit's fls finds; and the hostile shapes a FAT can
// take (rings, crossings, a lost directory that names itself) on floppies built byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "analysis/Deleted.h"
#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "disk/CodePages.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using analysistest::imagePath;
using testsupport::MemoryDisk;
using testsupport::readText;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

struct Analysed {
    void analyse(const std::string& name, std::uint8_t row) {
        image = testsupport::readFile(imagePath(name + ".img"));
        ASSERT_FALSE(image.empty()) << name;
        disk.bytes = image;
        analysistest::prepare(f, row, &disk, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        ASSERT_TRUE(f.pTeteArbreFAT1 && f.TabSecteurs1);
    }
    [[nodiscard]] std::string bytesOf(const std::vector<std::uint16_t>& sectors, std::size_t size) const {
        const std::size_t B = f.F()[disk::id_NbOctetsSecteur];
        std::string out;
        for (const std::uint16_t s : sectors) out.append(reinterpret_cast<const char*>(image.data()) + s * B, B);
        out.resize(std::min(out.size(), size));
        return out;
    }
    [[nodiscard]] std::uint16_t sectorOfCluster(std::uint32_t k) const {
        return static_cast<std::uint16_t>(f.ZoneFichiers + (k - 2) * f.F()[disk::id_NbSecteursCluster]);
    }

    testsupport::AnalysedVolume f;
    std::vector<std::uint8_t> image;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

// The name a deleted node is known by: its long name when one was joined, else its restored
// short name, in UTF-8.
std::string knownName(const DeletedAndLost& v, const tDonneesFichier& d) {
    if (const DeletedNode* n = v.deletedNode(d)) {
        if (!n->longName.empty()) return n->longName;
        if (!n->restoredName.empty()) return disk::cp850ToUtf8(n->restoredName);
    }
    return !d.longName.empty() ? d.longName : disk::cp850ToUtf8(d.Nom.data());
}

// Every deleted node by the path of known names ("OLD/Note perdue.txt" is "_ld/Note perdue.txt").
void deletedPaths(const DeletedAndLost& v, const tRepertoire& r, const std::string& prefix,
                  std::map<std::string, const tDonneesFichier*>& out) {
    auto add = [&](const tDonneesFichier& d) {
        if (v.deletedNode(d) != nullptr) out.emplace(prefix + knownName(v, d), &d);
    };
    for (const auto& file : r.Fichiers) add(file->Donnees);
    for (const auto& dir : r.SousRepertoires) {
        add(dir->Donnees);
        deletedPaths(v, *dir, prefix + knownName(v, dir->Donnees) + "/", out);
    }
}

// A path part as fls prints it matches ours: the same long name (fls cuts a partial one where we
// do), or the same short name with '_' where the first character was lost.
bool sameAsFls(const std::string& ours, const std::string& fls) {
    if (lower(ours) == lower(fls)) return true;
    return !fls.empty() && fls[0] == '_' && ours.size() == fls.size() && lower(ours.substr(1)) == lower(fls.substr(1));
}

class DeletedImage : public ::testing::TestWithParam<std::pair<const char*, std::uint8_t>>, protected Analysed {
protected:
    void SetUp() override { analyse(GetParam().first, GetParam().second); }
};

TEST_P(DeletedImage, GuessesMatchWhatWasWrittenAndDeleted) {
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    std::map<std::string, const tDonneesFichier*> paths;
    deletedPaths(v, *f.pTeteArbreFAT1, "", paths);
    const std::string src = imagePath(std::string(GetParam().first) + ".src/");
    for (const std::string& line : split(readText(imagePath(std::string(GetParam().first) + ".deleted")), '\n')) {
        const auto fields = split(line, '\t');
        ASSERT_EQ(fields.size(), 3u) << line;
        const std::string& expectedGuess = fields[0];
        const std::string& path = fields[1];
        SCOPED_TRACE(path);
        const std::size_t size = std::stoul(fields[2]);
        const std::string leaf = path.substr(path.rfind('/') + 1);
        // Upper-case 8.3 names had no slots: their first character stays unknown. Every other
        // name was written with slots, so its first character comes back.
        const bool hasSlots = leaf != "GAP.BIN" && leaf != "OLD";
        const DeletedNode* found = nullptr;
        const tDonneesFichier* node = nullptr;
        for (const auto& [p, d] : paths) {
            const auto ours = split(p, '/'), theirs = split(path, '/');
            if (ours.size() != theirs.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < ours.size() && same; ++i)
                same = ours[i] == theirs[i] || (theirs[i].rfind(ours[i], 0) == 0 && ours[i].size() > 20) ||
                       sameAsFls(ours[i], "_" + theirs[i].substr(1));
            if (same) {
                found = v.deletedNode(*d);
                node = d;
            }
        }
        ASSERT_NE(found, nullptr) << "not found among " << paths.size();
        EXPECT_EQ(guessName(found->guess), expectedGuess);
        if (hasSlots) {
            EXPECT_TRUE(found->firstKnown);
            EXPECT_EQ(lower(found->restoredName.substr(0, 1)), lower(leaf.substr(0, 1)));
            if (leaf.size() > 52) {
                // Its farthest slot was taken by NEW.TXT: the start of the name is left.
                EXPECT_FALSE(found->longNameComplete);
                EXPECT_EQ(found->longName, leaf.substr(0, found->longName.size()));
                EXPECT_LT(found->longName.size(), leaf.size());
            } else {
                EXPECT_TRUE(found->longNameComplete);
                EXPECT_EQ(found->longName, leaf);
            }
        } else if (found->restoredName.size() > 0 && node->erased()) {
            EXPECT_FALSE(found->firstKnown);
            EXPECT_EQ(found->restoredName[0], kUnknownFirst);
        }
        if ((node->Attribut & 0x10) != 0) continue;
        const std::string written = readText(src + leaf);
        const std::string guessed = bytesOf(found->sectors, size);
        if (expectedGuess == "contiguous") { EXPECT_EQ(guessed, written); }
        if (expectedGuess == "partial") {
            // The run stops before the file in the way: what it gives is the file's own start.
            EXPECT_FALSE(guessed.empty());
            EXPECT_LT(guessed.size(), written.size());
            EXPECT_EQ(guessed, written.substr(0, guessed.size()));
        }
        if (expectedGuess == "overwritten") { EXPECT_TRUE(found->sectors.empty()); }
    }
    EXPECT_EQ(v.recoverableFiles(), 5u);   // every deleted file but the overwritten one
    EXPECT_TRUE(v.lost.empty());
}

// Every deleted file fls -d finds, Dravine finds at the same path; where fls prints '_' for a
// lost first character, Dravine has it back whenever the entry had slots.
TEST_P(DeletedImage, FindsWhatFlsFinds) {
    const std::string fls = readText(imagePath(std::string(GetParam().first) + ".fls-d"));
    if (fls.empty()) GTEST_SKIP() << "fls (The Sleuth Kit) is not installed";
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    std::map<std::string, const tDonneesFichier*> paths;
    deletedPaths(v, *f.pTeteArbreFAT1, "", paths);
    std::size_t lines = 0;
    for (const std::string& line : split(fls, '\n')) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        ++lines;
        const auto theirs = split(line.substr(tab + 1), '/');
        bool matched = false;
        for (const auto& [p, d] : paths) {
            const auto ours = split(p, '/');
            if (ours.size() != theirs.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < ours.size() && same; ++i) same = sameAsFls(ours[i], theirs[i]);
            matched = matched || same;
        }
        EXPECT_TRUE(matched) << line;
    }
    EXPECT_GE(lines, 7u);
}

INSTANTIATE_TEST_SUITE_P(Images, DeletedImage,
                         ::testing::Values(std::make_pair("deleted1440", std::uint8_t{10}),
                                           std::make_pair("deleted720", std::uint8_t{9})),
                         [](const auto& info) { return std::string(info.param.first); });

class LostImage : public ::testing::Test, protected Analysed {};

TEST_F(LostImage, ZeroedDirectoryEntryGivesALostDirectoryAndFile) {
    analyse("zeroed_dir", 10);
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    ASSERT_TRUE(v.lostRoot);
    EXPECT_EQ(v.lostRoot->Donnees.longName, "<chaînes perdues>");
    ASSERT_EQ(v.lostRoot->SousRepertoires.size(), 1u);
    ASSERT_EQ(v.lost.size(), 2u);
    const LostChain& dir = v.lost[0];
    EXPECT_TRUE(dir.directory);
    EXPECT_EQ(dir.parentPath, "/DOCS");
    const tRepertoire& sub1 = *v.lostRoot->SousRepertoires[0];
    EXPECT_EQ(&sub1.Donnees, dir.node);
    EXPECT_STREQ(sub1.Donnees.Nom.data(), "PERDU0001");
    // Read as a subtree: SUB1's file and its sub-directory with what that holds.
    EXPECT_NE(analysistest::findNode(sub1, "x.txt"), nullptr);
    const tDonneesFichier* y = analysistest::findNode(sub1, "SUB2/y.txt");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(bytesOf(v.sectorsOf(*y), 16), "Y.TXT   0000000\n");
    // NOTE.TXT's entry lay after the zeroed one: its chain is a lost file, sized by the chain.
    ASSERT_EQ(v.lostRoot->Fichiers.size(), 1u);
    const tDonneesFichier& note = v.lostRoot->Fichiers[0]->Donnees;
    EXPECT_EQ(note.longName, "PERDU0001.BIN");
    EXPECT_EQ(v.lost[1].node, &note);
    EXPECT_EQ(bytesOf(v.sectorsOf(note), 16), "NOTE.TXT0000000\n");
    EXPECT_EQ(note.Taille, static_cast<std::int32_t>(v.sectorsOf(note).size() * 512));
    EXPECT_EQ(reportLine(v, 1), "FAT 1 : 2 fichiers effacés récupérables, 2 chaînes perdues.");
}

TEST_F(LostImage, LostChainsOfEachCopy) {
    analyse("lost_chain", 10);
    auto clusters = [&](const DeletedAndLost& v) {
        std::vector<std::vector<std::uint32_t>> out;
        for (const auto& c : v.lost) {
            std::vector<std::uint32_t> ks;
            for (std::size_t i = 0; i < c.sectors.size(); ++i) ks.push_back(c.sectors[i] - f.ZoneFichiers + 2u);
            out.push_back(ks);
            EXPECT_FALSE(c.directory);
        }
        return out;
    };
    using K = std::vector<std::vector<std::uint32_t>>;
    // FAT 1: a plain chain, then two chains that cross: the second stops where the first went.
    EXPECT_EQ(clusters(findDeletedAndLost(f.volume(), f.findings(), 1)), (K{{2000, 2001, 2002}, {2200, 2202}, {2201}}));
    // FAT 2: the plain chain and a ring, which has no head and is taken from its lowest cluster.
    const DeletedAndLost v2 = findDeletedAndLost(f.volume(), f.findings(), 2);
    EXPECT_EQ(clusters(v2), (K{{2000, 2001, 2002}, {2100, 2101}}));
    EXPECT_EQ(v2.lostRoot->Fichiers[1]->Donnees.longName, "PERDU0002.BIN");
    EXPECT_EQ(reportLine(v2, 2), "FAT 2 : 2 fichiers effacés récupérables, 2 chaînes perdues.");
    // Asked for the deleted entries alone, no lost chain is looked for.
    EXPECT_FALSE(findDeletedAndLost(f.volume(), f.findings(), 1, Wanted{true, false}).lostRoot);
}

TEST_F(LostImage, IntactImageHasNoLostChain) {
    analyse("tree1440", 10);
    f.SecteurLogique = 40;
    disk::readLogicalSector(f, 40);
    const auto buffer = f.ContenuSecteur;
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    EXPECT_TRUE(v.lost.empty());
    // DEL.TXT and OLDDIR/GONE.TXT, both intact; OLDDIR itself is a directory.
    EXPECT_EQ(v.recoverableFiles(), 2u);
    EXPECT_EQ(reportLine(v, 1), "FAT 1 : 2 fichiers effacés récupérables, 0 chaîne perdue.");
    // Identical FATs share their map and tree: the second copy's value is the first's.
    const auto both = findDeletedAndLostOfCopies(f.volume(), f.findings());
    EXPECT_EQ(both[0], both[1]);
    // The position and the buffer are put back.
    EXPECT_EQ(f.SecteurLogique, 40);
    EXPECT_EQ(f.ContenuSecteur, buffer);
}

// The report's line per copy, after the damage lines, only when either kind exists; FAT 2 alone
// cuts FRAG.BIN on fats_differ, so the rest of its chain is lost in FAT 2 only.
TEST(DeletedReport, OneLinePerCopyAfterTheDamageLines) {
    struct Case {
        const char* image;
        std::string tail;
    };
    for (const Case& c : {Case{"tree1440", "commandée.\n\r\n\rFAT 1 : 2 fichiers effacés récupérables, 0 chaîne perdue.\n\r"
                                         "FAT 2 : 2 fichiers effacés récupérables, 0 chaîne perdue."},
                          Case{"fats_differ", "(chaîne coupée : 1).\n\rFAT 1 : 2 fichiers effacés récupérables, 0 chaîne perdue.\n\r"
                                            "FAT 2 : 2 fichiers effacés récupérables, 1 chaîne perdue."},
                          Case{"plain144", "commandée."}}) {
        SCOPED_TRACE(c.image);
        Analysed a;
        a.analyse(c.image, 10);
        std::string shown = a.ui.boxes().back().text;
        // The advice line of a sound disk ends "... FAT 1 ou 2." : compare from a word of it.
        const std::string advice = "FAT 1 ou 2.";
        if (shown.find(advice) != std::string::npos) shown.replace(shown.find(advice), advice.size(), "commandée.");
        ASSERT_GE(shown.size(), c.tail.size());
        EXPECT_EQ(shown.substr(shown.size() - c.tail.size()), c.tail);
        EXPECT_EQ(TEXTE_RAPPORT(a.f.volume(), a.f.findings()), a.ui.boxes().back().text);
    }
}

// Without the report (the command line's other commands), the analysis does not look for them.
TEST(DeletedReport, LeftOutWhenNotAsked) {
    Analysed a;
    a.image = testsupport::readFile(imagePath("tree1440.img"));
    a.disk.bytes = a.image;
    analysistest::prepare(a.f, 10, &a.disk, &a.ui);
    a.f.reportDeletedAndLost = false;
    ANALYSE_DISQUETTE(a.f.volume(), a.f.findings());
    EXPECT_TRUE(a.f.deletedAndLostLines.empty());
    EXPECT_EQ(TEXTE_RAPPORT(a.f.volume(), a.f.findings()).find("effacés"), std::string::npos);
}

// ---- Hostile FATs, byte by byte --------------------------------------------------------------

class HostileLost : public ::testing::Test {
protected:
    HostileLost() { analysistest::prepare(f, 10, &disk_, &ui); }
    void dirSector(std::uint16_t cluster, std::uint16_t parent) {
        const std::size_t s = fl.sectorOf(cluster);
        fl.entry(s, 0, ".          ", 0x10, cluster);
        fl.entry(s, 1, "..         ", 0x10, parent);
    }
    void run() {
        disk_.bytes = fl.bytes;
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        ASSERT_TRUE(f.TabSecteurs1);
    }
    analysistest::Floppy fl{disk::initialFormats()[10]};
    MemoryDisk disk_;
    testsupport::ScriptedInteraction ui;
    testsupport::AnalysedVolume f;
};

TEST_F(HostileLost, DirectoriesThatNameThemselvesOrEachOtherEnd) {
    fl.fat12(0, 0xFF0);
    fl.fat12(1, 0xFFF);
    // 5: a lost directory whose ".." and one entry name itself.
    dirSector(5, 5);
    fl.entry(fl.sectorOf(5), 2, "SELF       ", 0x10, 5);
    fl.chain({5});
    // 6 and 7 name each other as parent and child.
    dirSector(6, 7);
    fl.entry(fl.sectorOf(6), 2, "B          ", 0x10, 7);
    dirSector(7, 6);
    fl.entry(fl.sectorOf(7), 2, "A          ", 0x10, 6);
    fl.chain({6});
    fl.chain({7});
    // 9 leads to itself.
    fl.fat12(9, 9);
    run();
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    ASSERT_TRUE(v.lostRoot);
    ASSERT_EQ(v.lostRoot->SousRepertoires.size(), 2u);
    EXPECT_EQ(v.lost[0].firstCluster, 5);
    EXPECT_TRUE(v.lost[0].parentPath.empty());
    EXPECT_EQ(v.lost[1].firstCluster, 6);   // 7 is read inside it
    EXPECT_NE(analysistest::findDir(*v.lostRoot->SousRepertoires[1], "B"), nullptr);
    ASSERT_EQ(v.lostRoot->Fichiers.size(), 1u);
    EXPECT_EQ(v.lost[2].sectors, (std::vector<std::uint16_t>{fl.sectorOf(9)}));
}

TEST_F(HostileLost, EveryClusterInOneRingStaysBounded) {
    // The whole FAT one ring through every cluster: one lost chain, walked once.
    const std::uint32_t last = (f.NbSecteurs - f.ZoneFichiers) + 1u;
    for (std::uint32_t k = 2; k <= last; ++k) fl.fat12(k, static_cast<std::uint16_t>(k == last ? 2 : k + 1));
    run();
    const DeletedAndLost v = findDeletedAndLost(f.volume(), f.findings(), 1);
    ASSERT_EQ(v.lost.size(), 1u);
    EXPECT_EQ(v.lost[0].sectors.size(), last - 1u);
}

}  // namespace
