#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "disk/ImageDisk.h"
#include "disk/SectorReader.h"
#include "interaction/MainState.h"
#include "search/TextSearch.h"
#include "tests/support/DriveModel.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using interaction::tFenetrePrincipale;
using search::SearchStatus;
// Each test makes the failing sectors of its disk deliver their bytes, as a drive that returns
// data with a CRC error does, so a search that trusted them would find what they hold.
using testsupport::MemoryDisk;

namespace {

constexpr std::uint16_t kFirstDataSector = 33;   // cluster 2 of a 1.44 MB floppy

// Where the test file puts its texts, as offsets in the file (sector 33 onward on the disk).
struct Placed { std::size_t at; std::string bytes; };
const Placed kTexts[] = {
    {100, "Bonjour \x82t\x82"},   // "été" written by MS-DOS, sector 33
    {512 + 200, "\xC9T\xC9"},     // "ÉTÉ" written by Windows, sector 34
    {3 * 512 - 4, "FRONTIERE"},   // across sectors 35 and 36
    {5 * 512 + 10, "CACHE"},      // sector 38
    {6 * 512 + 10, "CACHE"},      // sector 39
    {8 * 512 - 3, "DEB"},         // end of sector 40; sector 41 between holds dots
    {9 * 512, "UT"},              // start of sector 42
};

// A real FAT12 floppy image made by mkfs.fat and mtools, holding one file with the texts above.
class ScanImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_tmp = std::make_unique<testsupport::TempDir>("dravine-search");
        s_dir = s_tmp->path();
        std::string file(10 * 512, '.');
        for (const Placed& p : kTexts) file.replace(p.at, p.bytes.size(), p.bytes);
        std::ofstream((s_dir / "DONNEES.BIN").string(), std::ios::binary) << file;
        s_image = (s_dir / "floppy.img").string();
        const std::string cmd = "cd '" + s_dir.string() +
                                "' && mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 --invariant floppy.img 1440 "
                                ">/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i floppy.img DONNEES.BIN ::DONNEES.BIN";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        s_bytes = testsupport::readFile(s_image);
        ASSERT_EQ(s_bytes.size(), 1440u * 1024u);
        ASSERT_EQ(std::string(s_bytes.begin() + kFirstDataSector * 512 + 100, s_bytes.begin() + kFirstDataSector * 512 + 108),
                  "Bonjour ");
    }
    static void TearDownTestSuite() {
        s_tmp.reset();
    }

    // A 1.44 MB disk on show at its boot sector, with a search over the file area set.
    static tFenetrePrincipale state(disk::DiskService& d, const std::string& text, bool casse) {
        tFenetrePrincipale f;
        f.Disque = &d;
        f.Lecteur = 0;
        f.NumeroFormat = 10;
        f.NbEssais = 2;
        f.NbSecteurs = disk::sectorCount(f.F());
        f.ZoneFichiers = disk::fileAreaStart(f.F());
        EXPECT_EQ(f.ZoneFichiers, kFirstDataSector);
        EXPECT_EQ(disk::readLogicalSector(f, 0), disk::kStatusOk);
        f.DonneesRecherche = {text, casse, f.ZoneFichiers, static_cast<std::uint16_t>(f.NbSecteurs - 1), f.ZoneFichiers};
        return f;
    }
    static std::vector<std::uint8_t> sector(std::uint16_t n) {
        const auto from = s_bytes.begin() + n * 512;
        return {from, from + 512};
    }
    static std::vector<std::uint8_t> shown(const tFenetrePrincipale& f) {
        return {f.ContenuSecteur.begin(), f.ContenuSecteur.begin() + 512};
    }
    static void expectBootSectorShown(const tFenetrePrincipale& f) {
        EXPECT_EQ(f.SecteurLogique, 0);
        EXPECT_EQ(f.Face, 0);
        EXPECT_EQ(f.Piste, 0);
        EXPECT_EQ(f.Secteur, 1);
        EXPECT_EQ(shown(f), sector(0));
    }

    static inline std::unique_ptr<testsupport::TempDir> s_tmp;
    static inline fs::path s_dir;
    static inline std::string s_image;
    static inline std::vector<std::uint8_t> s_bytes;
};

}  // namespace

TEST_F(ScanImage, EachCallFindsTheNextMatchThenNotFound) {
    auto opened = disk::ImageDisk::open(s_image);
    ASSERT_TRUE(opened) << opened.error;
    tFenetrePrincipale f = state(*opened.disk, "ÉTÉ", false);

    auto r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 33);
    EXPECT_EQ(r.offset, 108);
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(r.continuation, 0);
    EXPECT_EQ(r.codePage, search::CodePage::Cp850);
    // The matched sector is the one on show, with its bytes and its physical position.
    EXPECT_EQ(f.SecteurLogique, 33);
    EXPECT_EQ(f.Face, 1);
    EXPECT_EQ(f.Piste, 0);
    EXPECT_EQ(f.Secteur, 16);
    EXPECT_EQ(shown(f), sector(33));
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 34);

    r = search::RECHERCHE(f, f.DonneesRecherche);   // F3
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 34);
    EXPECT_EQ(r.offset, 200);
    EXPECT_EQ(r.codePage, search::CodePage::Cp1252);
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 35);

    r = search::RECHERCHE(f, f.DonneesRecherche);   // F3 again: nothing further, sector 34 stays on show
    EXPECT_EQ(r.status, SearchStatus::NotFound);
    EXPECT_EQ(f.SecteurLogique, 34);
    EXPECT_EQ(shown(f), sector(34));
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 2880);
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);

    // Case respected: the capitals are not in the file.
    f = state(*opened.disk, "ÉTÉ", true);
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).sector, 34);
    f = state(*opened.disk, "été", true);
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).sector, 33);
}

TEST_F(ScanImage, AMatchRunsIntoTheNextSector) {
    auto opened = disk::ImageDisk::open(s_image);
    ASSERT_TRUE(opened) << opened.error;
    tFenetrePrincipale f = state(*opened.disk, "frontière", false);
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);   // "è" is not "E"

    f = state(*opened.disk, "frontiere", false);
    const auto r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 35);
    EXPECT_EQ(r.offset, 508);
    EXPECT_EQ(r.length, 4);
    EXPECT_EQ(r.continuation, 5);
    EXPECT_EQ(f.SecteurLogique, 35);
    EXPECT_EQ(shown(f), sector(35));
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 36);

    // A range that starts inside the match does not look back before its start.
    f = state(*opened.disk, "frontiere", false);
    f.DonneesRecherche.SecteurActuel = 36;
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);
}

TEST_F(ScanImage, UnreadableSectorsArePassedOver) {
    MemoryDisk d(s_bytes);
    d.failedReadsDeliver = true;
    d.failing = {38};
    tFenetrePrincipale f = state(d, "cache", false);
    d.log.clear();
    auto r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 39);   // not 38, whose bytes are not trusted
    EXPECT_EQ(r.unreadable, 1u);
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), 38u), 2);   // NbEssais attempts
    EXPECT_EQ(shown(f), sector(39));

    // No match runs across a sector that could not be read.
    d.failing = {36};
    f = state(d, "FRONTIERE", true);
    r = search::RECHERCHE(f, f.DonneesRecherche);
    EXPECT_EQ(r.status, SearchStatus::NotFound);
    EXPECT_EQ(r.unreadable, 1u);
    expectBootSectorShown(f);

    // Nor do the sectors on either side of one join up.
    d.failing = {41};
    f = state(d, "DEBUT", true);
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);
}

TEST_F(ScanImage, TheRangeEndsAtTheDisksLastSector) {
    MemoryDisk d(s_bytes);
    d.failedReadsDeliver = true;
    tFenetrePrincipale f = state(d, "introuvable", true);
    f.DonneesRecherche.Secteur2 = 65535;
    d.log.clear();
    const auto r = search::RECHERCHE(f, f.DonneesRecherche);
    EXPECT_EQ(r.status, SearchStatus::NotFound);
    EXPECT_EQ(r.unreadable, 0u);
    EXPECT_EQ(d.log.size(), 2880u - 33u);
    EXPECT_EQ(*std::max_element(d.log.begin(), d.log.end()), 2879u);
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 2880);
    expectBootSectorShown(f);

    // Start equal to end: one sector is read. A range wholly past the disk reads nothing.
    f.DonneesRecherche.Secteur1 = f.DonneesRecherche.Secteur2 = f.DonneesRecherche.SecteurActuel = 50;
    d.log.clear();
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);
    EXPECT_EQ(d.log, std::vector<std::uint64_t>{50});
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 51);

    f.DonneesRecherche.Secteur1 = f.DonneesRecherche.SecteurActuel = 65000;
    f.DonneesRecherche.Secteur2 = 65535;
    d.log.clear();
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);
    EXPECT_TRUE(d.log.empty());
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 65000);
}

TEST_F(ScanImage, TheProgressCallbackCanStopTheScan) {
    MemoryDisk d(s_bytes);
    d.failedReadsDeliver = true;
    tFenetrePrincipale f = state(d, "introuvable", true);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    d.log.clear();
    const auto r = search::RECHERCHE(f, f.DonneesRecherche, [&](std::uint32_t done, std::uint32_t total) {
        calls.emplace_back(done, total);
        return done < 3;
    });
    EXPECT_EQ(r.status, SearchStatus::Cancelled);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.front(), std::make_pair(0u, 2880u - 33u));
    EXPECT_EQ(d.log.size(), 3u);
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 36);   // the first sector not scanned
    expectBootSectorShown(f);
}

TEST_F(ScanImage, ATextThatCannotBeWrittenReadsNothing) {
    MemoryDisk d(s_bytes);
    d.failedReadsDeliver = true;
    tFenetrePrincipale f = state(d, "\xC3", false);   // not UTF-8
    d.log.clear();
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::Unsearchable);
    EXPECT_TRUE(d.log.empty());
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 33);
}

// UTF-8 text and bytes typed in hexadecimal, across a sector boundary: found where they start,
// the highlight as long as the bytes matched.
TEST_F(ScanImage, Utf8TextAndHexBytesAcrossTwoSectors) {
    std::vector<std::uint8_t> image = s_bytes;
    const std::size_t at = 40 * 512 + 509;
    const std::string utf8 = "d\xC3\xA9j\xC3\xA0 vu";   // déjà vu, 9 bytes
    std::copy(utf8.begin(), utf8.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    MemoryDisk d(image);
    tFenetrePrincipale f = state(d, "DéJà VU", false);
    search::SearchOutcome r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 40);
    EXPECT_EQ(r.offset, 509);
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(r.continuation, 6);
    EXPECT_EQ(r.codePage, search::CodePage::Utf8);

    f = state(d, "C3 A9 6A C3", false);
    const search::SearchFieldCheck check = search::checkSearchFields(f, f.DonneesRecherche, "C3 A9 6A C3", false, "", "", true);
    ASSERT_EQ(check.failedField, 0);
    f.DonneesRecherche = check.record;
    r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 40);
    EXPECT_EQ(r.offset, 510);
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.continuation, 2);
    EXPECT_EQ(search::checkSearchFields(f, f.DonneesRecherche, "C3 A", false, "", "", true).failedField, search::id_Texte);
}

// A custom format of 128-byte sectors: a 255-character text covers three of them.
TEST(Scan, ATextLongerThanASectorIsFoundAcrossSectors) {
    std::string text;
    for (int i = 0; text.size() < 255; ++i) text += static_cast<char>('A' + i % 26);
    std::vector<std::uint8_t> bytes(320 * 128, '.');
    std::copy(text.begin(), text.end(), bytes.begin() + 10 * 128 + 100);
    std::copy(text.begin(), text.begin() + 200, bytes.begin() + 2 * 128 + 5);   // a beginning, cut short
    MemoryDisk d(bytes);
    d.failedReadsDeliver = true;

    tFenetrePrincipale f;
    f.Disque = &d;
    f.NumeroFormat = disk::kCustomRow;
    auto& row = f.Formats[disk::kCustomRow];
    row[disk::id_NbFaces] = 1;
    row[disk::id_NbPistesFace] = 40;
    row[disk::id_NbSecteursPiste] = 8;
    row[disk::id_NbOctetsSecteur] = 128;
    f.NbSecteurs = disk::sectorCount(row);
    ASSERT_EQ(f.NbSecteurs, 320);
    f.DonneesRecherche = {text, false, 0, 319, 0};

    auto r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 10);
    EXPECT_EQ(r.offset, 100);
    EXPECT_EQ(r.length, 28);
    EXPECT_EQ(r.continuation, 227);
    EXPECT_TRUE(std::equal(f.ContenuSecteur.begin(), f.ContenuSecteur.begin() + 128, bytes.begin() + 10 * 128));

    // The middle sector unreadable: the text is not whole anywhere.
    d.failing = {11};
    f.DonneesRecherche.SecteurActuel = 0;
    r = search::RECHERCHE(f, f.DonneesRecherche);
    EXPECT_EQ(r.status, SearchStatus::NotFound);
    EXPECT_EQ(r.unreadable, 1u);
}

TEST(SearchDialog, FieldChecks) {
    tFenetrePrincipale f;
    f.NbSecteurs = 2880;
    f.ZoneFichiers = 33;
    f.DonneesRecherche.Texte = "ancien";
    struct Case {
        const char* name;
        std::string texte, s1, s2;
        std::uint16_t failed;
        std::uint16_t secteur1 = 0, secteur2 = 0;
    };
    const Case cases[] = {
        {"both bounds empty: the file area", "FAT", "", "", 0, 33, 2879},
        {"bounds put in order", "FAT", "100", "50", 0, 50, 100},
        {"start equal to end", "FAT", "7", "7", 0, 7, 7},
        {"blanks around a number", "FAT", " 40 ", "\t41", 0, 40, 41},
        {"past the disk is allowed", "FAT", "0", "65535", 0, 0, 65535},
        {"only the start given", "FAT", "2000", "", 0, 2000, 2879},
        {"empty text", "", "1", "2", search::id_Texte},
        {"end not a number", "FAT", "1", "2a", search::id_Secteur2},
        {"end past 65535", "FAT", "1", "65536", search::id_Secteur2},
        {"start negative", "FAT", "-1", "2", search::id_Secteur1},
        {"start has a sign", "FAT", "+1", "2", search::id_Secteur1},
        {"end checked before start", "FAT", "x", "y", search::id_Secteur2},
        {"text checked first", "", "x", "y", search::id_Texte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = search::checkSearchFields(f, f.DonneesRecherche, c.texte, true, c.s1, c.s2);
        EXPECT_EQ(r.failedField, c.failed);
        if (c.failed != 0) continue;
        EXPECT_EQ(r.record.Texte, c.texte);
        EXPECT_TRUE(r.record.RespecterCasse);
        EXPECT_EQ(r.record.Secteur1, c.secteur1);
        EXPECT_EQ(r.record.Secteur2, c.secteur2);
        EXPECT_EQ(r.record.SecteurActuel, c.secteur1);
    }
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "é";
    const auto r = search::checkSearchFields(f, f.DonneesRecherche, longText, false, "", "");
    EXPECT_EQ(r.record.Texte.size(), 255u * 2u);   // 255 characters of two bytes each
}

// On a drive every request costs at least part of a revolution: the tracks the range holds
// whole are read in one request each, the sectors of a track it holds in part one by one, and a
// bad sector gets the attempts it always had, the track read counting as its first.
TEST_F(ScanImage, TheSearchReadsTheTracksOfItsRangeWhole) {
    testsupport::DriveModel drive(s_bytes, disk::Geometry{2, 18, 512});
    tFenetrePrincipale f = state(drive, "introuvable", true);
    const auto before = drive.counters().requests;
    EXPECT_EQ(search::RECHERCHE(f, f.DonneesRecherche).status, SearchStatus::NotFound);
    EXPECT_EQ(drive.counters().requests - before, 3u + (2880u - 36u) / 18u);   // sectors 33 to 35, then 158 tracks
    EXPECT_EQ(drive.counters().trackReads, (2880u - 36u) / 18u);
    expectBootSectorShown(f);

    testsupport::DriveModel worn(s_bytes, disk::Geometry{2, 18, 512});
    worn.setBad(40);
    f = state(worn, "CACHE", true);
    const auto r = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(r.status, SearchStatus::Found);
    EXPECT_EQ(r.sector, 38);
    EXPECT_EQ(r.unreadable, 0u);   // sector 40 lies past the match: the search stopped before it
    f.DonneesRecherche.SecteurActuel = 39;
    const auto again = search::RECHERCHE(f, f.DonneesRecherche);
    ASSERT_EQ(again.status, SearchStatus::Found);
    EXPECT_EQ(again.sector, 39);
    f.DonneesRecherche.SecteurActuel = 40;
    const auto past = search::RECHERCHE(f, f.DonneesRecherche);
    EXPECT_EQ(past.status, SearchStatus::NotFound);
    EXPECT_EQ(past.unreadable, 1u);
}
