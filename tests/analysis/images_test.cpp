// The analysis of real floppy images made by mkfs.fat and mtools, checked against what mtools
// itself reads from them (mdir listings and mtype contents saved by make_images.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "analysis/Consistency.h"
#include "analysis/Driver.h"
#include "analysis/Tree.h"
#include "disk/CodePages.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/support/AnalysedVolume.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace analysis;
using analysistest::findDir;
using analysistest::findNode;
using analysistest::imagePath;
using testsupport::MemoryDisk;

// A missing file gives an empty string, not an error, so the tests that read oracle files check
// for that before they compare. Binary mode keeps CR LF pairs as they are on the disk, which the
// byte comparison with mtype's output needs.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Touches ASCII letters alone. The bytes of an accented letter in UTF-8 are all above 'z', so they
// pass through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Directory path ("" for the root, "DOCS/SUB1") -> "NAME.EXT size" lines, sizes "<DIR>" for
// directories; "." and ".." left out.
using Listing = std::map<std::string, std::multiset<std::string>>;

// Works line by line: a "Directory for" header sets the current directory, and the entry lines
// after it are filed under that path until the next header.
Listing parseMdir(const std::string& text) {
    Listing out;
    std::istringstream in(text);
    std::string line, dir;
    bool inDir = false;
    while (std::getline(in, line)) {
        // rfind with position 0 is a "starts with" test. The prefix is 17 characters long, so
        // "Directory for ::/DOCS/SUB1" leaves "DOCS/SUB1" and the root's header leaves "".
        if (line.rfind("Directory for ::/", 0) == 0) {
            dir = line.substr(17);
            // Creates the key even if no entry follows, so an empty directory is still compared.
            // listTree does the same for the directories it visits.
            out[dir];
            inDir = true;
            continue;
        }
        // Skips what comes before the first header, blank lines, and lines that begin with a
        // space, which are not entries.
        if (!inDir || line.empty() || line[0] == ' ') continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        // NAME [EXT] SIZE|<DIR> DATE TIME [long name]: the size is the word before the date.
        std::size_t i = 1;
        while (i + 1 < w.size() && w[i + 1].find('-') == std::string::npos) ++i;
        // No date was found after the name, so this is not an entry. For "README TXT 120
        // 1999-01-02" the loop stops at i = 2, giving README.TXT and 120; for "DOCS <DIR>
        // 1999-01-02" it stops at i = 1, giving DOCS and <DIR>.
        if (i + 1 >= w.size()) continue;
        const std::string name = i == 2 ? w[0] + "." + w[1] : w[0];
        if (name == "." || name == "..") continue;
        out[dir].insert(name + " " + w[i]);
    }
    return out;
}

// The same listing from a rebuilt tree, as mtools shows a sound disk: no erased entries (nor what
// lies below them). Long-name slots are never nodes, so none can show here.
void listTree(const tRepertoire& r, const std::string& path, Listing& out) {
    // The reference is held across the recursive calls below, which add other keys to the same
    // map. std::map never moves its elements on insertion, so it stays valid.
    auto& here = out[path];
    for (const auto& fi : r.Fichiers) {
        if (fi->Donnees.erased()) continue;
        // The tree holds file names in lower case ("x.txt") and in code page 850, while the mdir
        // listing is upper case UTF-8, hence both conversions.
        here.insert(upper(disk::cp850ToUtf8(fi->Donnees.Nom.data())) + " " + std::to_string(fi->Donnees.Taille));
    }
    for (const auto& d : r.SousRepertoires) {
        if (d->Donnees.erased()) continue;
        const std::string name = disk::cp850ToUtf8(d->Donnees.Nom.data());
        here.insert(name + " <DIR>");
        // The root's path is empty and must not leave a leading slash: "" gives "DOCS", then
        // "DOCS" gives "DOCS/SUB1", the same keys as the mdir headers.
        listTree(*d, path.empty() ? name : path + "/" + name, out);
    }
}

// The bytes of a file as a recovery from its chain would give them.
std::string chainBytes(const testsupport::AnalysedVolume& f, const std::vector<std::uint8_t>& image,
                       const tTabSecteurs& map, const tDonneesFichier& d) {
    // Appends whole sectors in chain order, then cuts to the entry's size. The copy is not
    // bounds-checked, so each sector number in the chain must lie inside the image.
    std::string bytes;
    const std::size_t B = f.F()[disk::id_NbOctetsSecteur];
    for (const std::uint16_t s : fileChain(map, d, f.NbSecteurs))
        bytes.append(reinterpret_cast<const char*>(image.data()) + s * B, B);
    // Drops the unused end of the last sector: a 700-byte file in two 512-byte sectors is cut from
    // 1024 to 700. If the chain is shorter than the size, the result stays short instead of being
    // padded, so the comparison with mtype fails.
    bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(d.Taille)));
    return bytes;
}

struct ImageCase {
    const char* name;
    std::uint8_t row;   // 12: the custom row, filled from the boot sector
};
// Googletest calls this to describe a parameter in its messages. The unary plus turns the 8-bit
// row into an int, which would otherwise be printed as a character.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name << ", row " << +c.row; }

class RealImage : public ::testing::TestWithParam<ImageCase> {
protected:
    // Loads the image, checks that its boot sector describes the format row the case claims, then
    // runs the full analysis. A failed assertion here keeps the test body from running.
    void SetUp() override {
        image = testsupport::readFile(imagePath(std::string(GetParam().name) + ".img"));
        ASSERT_FALSE(image.empty()) << "missing image " << GetParam().name;
        const disk::tFormatDisquette boot = testsupport::rowFromBootSector(image);
        if (GetParam().row == disk::kCustomRow) {
            // The custom row is meant for a format the table lacks. If a built-in row matched, the
            // case would not exercise it, so that is refused before the row is filled. Filling has
            // to come before the analysis, which is run on that row.
            for (std::uint8_t r = 0; r < disk::kCustomRow; ++r) ASSERT_NE(f.Formats[r], boot) << "matches row " << +r;
            f.Formats[disk::kCustomRow] = boot;
        } else {
            ASSERT_EQ(f.Formats[GetParam().row], boot) << "the image does not match its row";
        }
        // The disk gets its own copy, and image stays as the reference from which chainBytes takes
        // the expected sectors.
        disk.bytes = image;
        analysistest::prepare(f, GetParam().row, &disk, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        // The test bodies dereference both pointers without checking them again.
        ASSERT_TRUE(f.pTeteArbreFAT1 && f.TabSecteurs1);
    }
    // What mtools said is stored beside the image under the same base name: tree1440.img goes with
    // tree1440.mdir and tree1440.README.TXT.mtype.
    [[nodiscard]] std::string oracle(const std::string& suffix) const {
        return imagePath(std::string(GetParam().name) + suffix);
    }

    testsupport::AnalysedVolume f;
    std::vector<std::uint8_t> image;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

TEST_P(RealImage, TreeMatchesMdirAndRowsAreClean) {
    EXPECT_EQ(ui.progressResults, (std::array<std::string, 5>{"OK", "OK", "Pas d'application", "OK", "Pas d'application"}));
    // Compares the pointers, not the contents: with both FAT copies sound, the second shares the
    // first one's tree and has none of its own.
    EXPECT_EQ(f.pTeteArbreFAT2, f.pTeteArbreFAT1);
    // An intact disk of every format: every chain agrees with its entry, the report says so.
    EXPECT_FALSE(f.consistency1.any()) << faultLabel(f.consistency1.faults.front().fault);
    EXPECT_FALSE(f.ErreurFAT1 || f.ErreurFAT2 || f.ErreurArborescence1 || f.ErreurArborescence2);
    const Listing expected = parseMdir(readText(oracle(".mdir")));
    // An absent or unparsed listing would give an almost empty map. Stopping here tells that apart
    // from a real difference between the trees.
    ASSERT_GE(expected.size(), 5u);
    Listing got;
    listTree(*f.pTeteArbreFAT1, "", got);
    EXPECT_EQ(got, expected);

    const tRepertoire& root = *f.pTeteArbreFAT1;
    // What mtools does not show: the erased file and directory, and below the root the long-name
    // entries; the volume label and the root's long-name entries are not in the tree.
    EXPECT_NE(findNode(root, "\xE5" "el.txt"), nullptr);
    // 0xE5 in the first byte marks an erased entry. The literal above is split in two because 'e'
    // is a hexadecimal digit and would be read as part of the escape; 'L' is not, so no split is
    // needed here.
    const tRepertoire* old = findDir(root, "\xE5LDDIR");
    ASSERT_NE(old, nullptr);
    // An erased directory is still read: its node keeps the file it held, itself marked erased.
    EXPECT_EQ(analysistest::names(old->Fichiers), (std::vector<std::string>{"\xE5one.txt"}));
    // Bit 0x08 is the volume label attribute, and the long-name attribute 0x0F contains it too, so
    // one mask rules out both.
    for (const auto& fi : root.Fichiers) EXPECT_EQ(fi->Donnees.Attribut & 0x08, 0) << fi->Donnees.Nom.data();
    const tRepertoire* sub2 = findDir(root, "DOCS/SUB1/SUB2");
    ASSERT_NE(sub2, nullptr);
    EXPECT_EQ(sub2->Fichiers.size(), 2u);
    EXPECT_TRUE(std::any_of(sub2->Fichiers.begin(), sub2->Fichiers.end(),
                            [](const auto& fi) { return fi->Donnees.longName == "Nom long dans sous-rep.txt"; }));
    // The level counts the directories above the file: DOCS, SUB1 and SUB2 make 3.
    EXPECT_EQ(sub2->Fichiers.front()->Donnees.Niveau, 3);
}

TEST_P(RealImage, ChainsGiveWhatMtypeReads) {
    const tTabSecteurs& map = *f.TabSecteurs1;
    const tRepertoire& root = *f.pTeteArbreFAT1;
    for (const char* path : {"README.TXT", "FRAG.BIN", "DOCS/SUB1/X.TXT", "MANY/F39.TXT"}) {
        SCOPED_TRACE(path);
        std::string flat = path;
        std::replace(flat.begin(), flat.end(), '/', '_');
        const std::string mtype = readText(oracle("." + flat + ".mtype"));
        const tDonneesFichier* d = findNode(root, path);
        if (d == nullptr && std::string(GetParam().name) == "e5_name") continue;   // README renamed there
        ASSERT_NE(d, nullptr);
        // An empty oracle is accepted only for an empty file; otherwise the .mtype file is missing
        // or was not written.
        ASSERT_FALSE(mtype.empty() && d->Taille != 0);
        EXPECT_EQ(chainBytes(f, image, map, *d), mtype);
        // The map's owner is a pointer to the record inside the tree node, so this checks
        // identity, not an equal name.
        for (const std::uint16_t s : fileChain(map, *d, f.NbSecteurs)) EXPECT_EQ(map[s].FichierHote, d) << s;
    }
    // The file written across a freed hole is fragmented; the directory of 40 files spans more
    // than one cluster and its size counts each sector read.
    const auto frag = fileChain(map, *findNode(root, "FRAG.BIN"), f.NbSecteurs);
    // The predicate is true at a jump: in 40, 41, 45 the search stops at 41. Reaching the end
    // would mean consecutive sectors throughout, so that result must not occur.
    EXPECT_FALSE(std::adjacent_find(frag.begin(), frag.end(), [](auto a, auto b) { return b != a + 1; }) == frag.end());
    const tRepertoire* many = findDir(root, "MANY");
    const auto manyChain = fileChain(map, many->Donnees, f.NbSecteurs);
    EXPECT_GT(manyChain.size(), f.F()[disk::id_NbSecteursCluster]);
    // FAT stores a size of 0 for directories, so the value here is worked out by the analysis from
    // the sectors read: three sectors of 512 bytes give 1536.
    EXPECT_EQ(many->Donnees.Taille, static_cast<std::int32_t>(manyChain.size() * f.F()[disk::id_NbOctetsSecteur]));
}

// Each row number must be the one whose format equals the image's boot sector, or SetUp fails. The
// last argument turns the image name into the test's name, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, RealImage,
                         ::testing::Values(ImageCase{"tree160", 0}, ImageCase{"tree360", 3}, ImageCase{"tree720", 9},
                                           ImageCase{"tree1200", 6}, ImageCase{"tree1440", 10},
                                           ImageCase{"tree2880", disk::kCustomRow}, ImageCase{"e5_name", 10},
                                           ImageCase{"bad_clusters", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Directory path in long names where there are some ("Dossier à part/Sous-dossier ç") ->
// "SHORT.EXT|long name" lines ("README.TXT|" without one), as `mdir -/ -a` lists them.
Listing parseMdirLongNames(const std::string& text) {
    // Group 1 is the short name, matched lazily so that the padding before the size stays out of
    // it; group 2 is the long name after the time, and is empty when there is none. Static, so the
    // expression is compiled once.
    static const std::regex line(R"(^(.+?) +(?:\d+|<DIR>) +\d{4}-\d\d-\d\d +\d?\d:\d\d ?(?: (.*))?$)");
    Listing out;
    std::istringstream in(text);
    std::string l, dir;
    bool inDir = false;
    while (std::getline(in, l)) {
        if (l.rfind("Directory for ::/", 0) == 0) {
            dir = l.substr(17);
            out[dir];
            inDir = true;
            continue;
        }
        std::smatch m;
        // The match results point into l, so they must be used before the next getline overwrites
        // it.
        if (!inDir || !std::regex_match(l, m, line) || m[1] == "." || m[1] == "..") continue;
        std::istringstream head(m[1].str());
        std::string name, ext;
        // A name without an extension, such as "DOCS", leaves ext empty and then gets no dot. Only
        // the short part is put in upper case; the long name must match to the letter.
        head >> name >> ext;
        out[dir].insert(upper(ext.empty() ? name : name + "." + ext) + "|" + m[2].str());
    }
    return out;
}

// Counterpart of parseMdirLongNames for the rebuilt tree. The slot check covers erased files too,
// since it comes before they are filtered out.
void listTreeLongNames(const tRepertoire& r, const std::string& path, Listing& out) {
    auto& here = out[path];
    auto line = [](const tDonneesFichier& d) { return upper(disk::cp850ToUtf8(d.Nom.data())) + "|" + d.longName; };
    for (const auto& fi : r.Fichiers) {
        EXPECT_NE(fi->Donnees.Attribut, 0x0F) << "a long-name slot became a node in " << path;
        if (!fi->Donnees.erased()) here.insert(line(fi->Donnees));
    }
    for (const auto& d : r.SousRepertoires) {
        if (d->Donnees.erased()) continue;
        here.insert(line(d->Donnees));
        // mdir's headers give the path in long names where they exist, so the keys must be built
        // the same way, with the short name as fallback.
        const std::string name = d->Donnees.longName.empty() ? disk::cp850ToUtf8(d->Donnees.Nom.data()) : d->Donnees.longName;
        listTreeLongNames(*d, path.empty() ? name : path + "/" + name, out);
    }
}

// Long names as mtools reads them: accents, 13, 26 and 255 characters, a set over two sectors,
// long directory names; where a set has a bad checksum or a broken sequence, the short name alone.
class LongNames : public RealImage {};
TEST_P(LongNames, MatchMdir) {
    const Listing expected = parseMdirLongNames(readText(oracle(".mdir")));
    ASSERT_GE(expected.size(), 2u);
    Listing got;
    listTreeLongNames(*f.pTeteArbreFAT1, "", got);
    EXPECT_EQ(got, expected);
}
INSTANTIATE_TEST_SUITE_P(Images, LongNames,
                         ::testing::Values(ImageCase{"long_names", 10}, ImageCase{"lfn_damaged", 10},
                                           ImageCase{"tree1440", 10}, ImageCase{"tree720", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the "key=value" lines that describe what was altered in an image. The line is cut at its
// first '=', and lines without one are ignored. Callers use at(), so an absent key throws and
// fails the test.
std::map<std::string, std::string> damage(const std::string& name) {
    std::map<std::string, std::string> kv;
    std::istringstream in(readText(imagePath(name + ".damage")));
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    return kv;
}

// One whole analysis of an image, with a disk that can be told to fail sectors.
struct Analysed {
    // Sets the disk's bytes but leaves disk.failing alone, so a test that wants unreadable sectors
    // must fill it before calling this.
    void analyse(const std::string& name, std::uint8_t row = 10) {
        image = testsupport::readFile(imagePath(name + ".img"));
        ASSERT_FALSE(image.empty()) << name;
        disk.bytes = image;
        analysistest::prepare(f, row, &disk, &ui);
        ANALYSE_DISQUETTE(f.volume(), f.findings());
        ASSERT_TRUE(f.pTeteArbreFAT1 && f.TabSecteurs1);
    }
    const tRepertoire& root() const { return *f.pTeteArbreFAT1; }
    const tTabSecteurs& map() const { return *f.TabSecteurs1; }
    // Uses EXPECT because ASSERT needs a function returning void; an unknown path is reported and
    // gives an empty chain.
    std::vector<std::uint16_t> chain(const std::string& path) const {
        const tDonneesFichier* d = findNode(root(), path);
        EXPECT_NE(d, nullptr) << path;
        return d ? fileChain(map(), *d, f.NbSecteurs) : std::vector<std::uint16_t>{};
    }

    testsupport::AnalysedVolume f;
    std::vector<std::uint8_t> image;
    MemoryDisk disk;
    testsupport::ScriptedInteraction ui;
};

class DamagedImage : public ::testing::Test, protected Analysed {};

TEST_F(DamagedImage, BadClustersFromMkfsBadBlockList) {
    analyse("bad_clusters", 9);
    std::set<std::uint16_t> bad;
    std::istringstream in(damage("bad_clusters").at("bad_sectors"));
    for (int s; in >> s;) bad.insert(static_cast<std::uint16_t>(s));
    std::set<std::uint16_t> marked;
    for (std::uint16_t s = 0; s < f.NbSecteurs; ++s)
        if (map()[s].Utilisation == us_Endommage) marked.insert(s);
    // Comparing whole sets catches both a bad sector left unmarked and a good one marked bad.
    EXPECT_EQ(marked, bad);
}

TEST_F(DamagedImage, LoopingChainsAreWalkedOnce) {
    Analysed clean;
    clean.analyse("tree1440");
    analyse("loop_in_chain");
    EXPECT_EQ(ui.progressResults[3], "OK");
    const auto frag = chain("FRAG.BIN");
    EXPECT_EQ(frag, clean.chain("FRAG.BIN"));
    // The map keeps the link back to the start as it is on the disk. It is fileChain that stops at
    // a sector already visited, so the chain equals the undamaged one.
    EXPECT_EQ(map()[frag.back()].SectSuiv, frag.front());
    const tRepertoire* many = findDir(root(), "MANY");
    // Going round the directory's loop again would list its files more than once and inflate its
    // size.
    EXPECT_EQ(many->Fichiers.size(), 40u);
    EXPECT_EQ(many->Donnees.Taille, findDir(clean.root(), "MANY")->Donnees.Taille);
}

TEST_F(DamagedImage, CrossLinkedSectorBelongsToTheLaterFile) {
    analyse("cross_link");
    const auto d = damage("cross_link");
    const auto shared = static_cast<std::uint16_t>(std::stoi(d.at("shared_sector")));
    EXPECT_EQ(map()[shared].FichierHote, findNode(root(), d.at("later")));
    // Ownership and chains are separate: the sector's owner is the later file, yet the first
    // file's chain still includes the sector.
    EXPECT_EQ(chain(d.at("first")), (std::vector<std::uint16_t>{shared}));
    EXPECT_EQ(chain(d.at("later")).back(), shared);
}

TEST_F(DamagedImage, DirectoryLoopsEndAndStayListed) {
    analyse("dir_loop");
    EXPECT_EQ(ui.progressResults[3], "OK");
    // SUB2's chain runs on into SUB1, read already: SUB2's listing stops there, and SUB1's
    // entries are listed once, under SUB1. Y.TXT names DOCS, which is not read again.
    const tRepertoire* sub2 = findDir(root(), "DOCS/SUB1/SUB2");
    ASSERT_NE(sub2, nullptr);
    EXPECT_NE(findNode(root(), "DOCS/SUB1/x.txt"), nullptr);
    EXPECT_EQ(findNode(root(), "DOCS/SUB1/SUB2/x.txt"), nullptr);
    EXPECT_EQ(findDir(root(), "DOCS/SUB1/SUB2/SUB2"), nullptr);
    const tRepertoire* y = findDir(root(), "DOCS/SUB1/SUB2/Y.TXT");
    ASSERT_NE(y, nullptr);
    // Y.TXT keeps its node as a directory, but with nothing below it; descending into DOCS again
    // would never end.
    EXPECT_TRUE(y->SousRepertoires.empty() && y->Fichiers.empty());
}

TEST_F(DamagedImage, ChainsAndStartsPastTheDisk) {
    analyse("chain_past_disk");
    EXPECT_EQ(ui.progressResults[3], "OK");
    const auto last = static_cast<std::uint16_t>(std::stoi(damage("chain_past_disk").at("last_sector")));
    EXPECT_EQ(map()[last].Utilisation, us_Alloue);
    // A link to a sector beyond the disk is recorded as 0, so the chain ends on the last valid
    // sector, which still counts as allocated.
    EXPECT_EQ(map()[last].SectSuiv, 0);
    EXPECT_EQ(chain("README.TXT").back(), last);
    const tDonneesFichier* x = findNode(root(), "DOCS/SUB1/x.txt");
    ASSERT_NE(x, nullptr);
    // The start sector is kept as read from the entry, even out of range. The loop below then
    // checks that no sector was given to this file or to SUB2.
    EXPECT_GE(x->SecteurDepart, f.NbSecteurs);
    const tRepertoire* sub2 = findDir(root(), "DOCS/SUB1/SUB2");
    ASSERT_NE(sub2, nullptr);
    EXPECT_TRUE(sub2->Fichiers.empty());
    for (std::size_t s = 0; s < map().size(); ++s) {
        ASSERT_NE(map()[s].FichierHote, x) << s;
        ASSERT_NE(map()[s].FichierHote, &sub2->Donnees) << s;
    }
}

TEST_F(DamagedImage, UnreadableDirectorySectorHidesOnlyItself) {
    Analysed clean;
    clean.analyse("tree1440");
    // The sector number comes from a separate analysis of the same image, since it must be known
    // before the analysis with the failing disk begins.
    disk.failing = {findNode(clean.root(), "DOCS/SUB1")->SecteurDepart};
    analyse("tree1440");
    EXPECT_EQ(ui.progressResults,
              (std::array<std::string, 5>{"OK", "OK", "Pas d'application", "Erreur !", "Erreur !"}));
    EXPECT_NE(ui.calls.back().text.find("Arborescence de fichiers : endommagée.\n\rFAT 2"), std::string::npos);
    EXPECT_NE(ui.calls.back().text.find(
                  "     Module de récupération (F6) avec la FAT 1 ou 2.\n\r     Eventuellement, parcourir la disquette "
                  "manuellement."),
              std::string::npos);
    // Everything after DOCS/SUB1 in the root's order is still there.
    EXPECT_EQ(findDir(root(), "MANY")->Fichiers.size(), 40u);
    EXPECT_NE(findNode(root(), "FRAG.BIN"), nullptr);
    EXPECT_NE(findNode(root(), "DOCS/note.txt"), nullptr);
    // The directory keeps its node, because its entry lies in DOCS, which was readable; only its
    // contents are lost.
    EXPECT_TRUE(findDir(root(), "DOCS/SUB1")->Fichiers.empty());
}

TEST_F(DamagedImage, UnreadableDataSectorIsNotTheAnalysisConcern) {
    Analysed clean;
    clean.analyse("tree1440");
    const auto frag = clean.chain("FRAG.BIN");
    // The second sector of the file's data. The analysis follows the chain through the FAT without
    // needing the contents, so both the status and the chain must be unchanged.
    disk.failing = {frag[1]};
    analyse("tree1440");
    EXPECT_EQ(ui.progressResults[3], "OK");
    EXPECT_EQ(chain("FRAG.BIN"), frag);
}

}  // namespace
