// The disk layer's sentences in English where they are put together from pieces: a count, a
// reason inside a refusal, a quoted field. The catalog's test sees each piece alone; these see
// the sentence a reader gets. French is checked beside them, byte for byte as it always read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Translate.h"
#include "disk/Container.h"
#include "disk/DriveTable.h"
#include "disk/FillerDisk.h"
#include "disk/ImdDisk.h"
#include "disk/Mapfile.h"
#include "disk/SourceFactory.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace disk;

// English for the test's length; French again after it, whatever the test's end.
class InEnglish {
public:
    InEnglish() { ok = base::useLanguage(base::Language::English); }
    ~InEnglish() { (void)base::useLanguage(base::Language::French); }
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
    bool ok = false;
};

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A 1.44 MB raw image whose first `filler` sectors hold the flux tools' filler.
std::string imageWithFiller(testsupport::TempDir& dir, std::size_t filler) {
    std::vector<std::uint8_t> image(2880 * 512, 0x11);
    for (std::size_t i = 0; i < filler * 512; ++i) image[i] = static_cast<std::uint8_t>(kFluxFiller[i % kFluxFiller.size()]);
    const std::string path = dir.file("disk.img");
    testsupport::writeFile(path, image);
    return path;
}

TEST(English, TheFillerLineAgreesWithItsCount) {
    struct Case {
        std::size_t filler;
        bool unreadable;
        const char* french;
        const char* english;
    };
    const Case cases[] = {
        {1, true, "Remplissage de lecteur de flux : 1 secteur « -=[BAD SECTOR]=- », compté comme illisible.",
         "Flux reader filler: 1 sector \"-=[BAD SECTOR]=-\", counted as unreadable."},
        {2, true, "Remplissage de lecteur de flux : 2 secteurs « -=[BAD SECTOR]=- », comptés comme illisibles.",
         "Flux reader filler: 2 sectors \"-=[BAD SECTOR]=-\", counted as unreadable."},
        {1, false, "Remplissage de lecteur de flux : 1 secteur « -=[BAD SECTOR]=- », lu comme des données (--no-filler).",
         "Flux reader filler: 1 sector \"-=[BAD SECTOR]=-\", read as data (--no-filler)."},
        {3, false, "Remplissage de lecteur de flux : 3 secteurs « -=[BAD SECTOR]=- », lus comme des données (--no-filler).",
         "Flux reader filler: 3 sectors \"-=[BAD SECTOR]=-\", read as data (--no-filler)."},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        DriveTable table(SourceSpec{imageWithFiller(dir, c.filler), {}}, defaultSource(1));
        table.setFillerUnreadable(c.unreadable);
        ASSERT_FALSE(table.validate(0));
        EXPECT_EQ(table.fillerLine(0, 512, 2880), c.french);
        const InEnglish english;
        ASSERT_TRUE(english.ok) << "no English catalog in the build tree";
        EXPECT_EQ(table.fillerLine(0, 512, 2880), c.english);
    }
}

TEST(English, AReasonReadsInsideItsRefusal) {
    // One whole track, then a track header cut after three of its five bytes.
    const std::string oneTrackThenCut = std::string("IMD 1.18: 03/01/2027\r\n\x1a", 23) +
                                        std::string("\x00\x00\x00\x01\x02\x01\x02\xe5", 8) + std::string("\x00\x01\x00", 3);
    const auto infoOf = [&] { return ImdDisk::fromBytes(bytesOf(oneTrackThenCut), "cut.imd", {}).disk->containerInfo(); };
    const auto refusalOf = [] { return ImdDisk::fromBytes(bytesOf("IMD"), "cut.imd", {}).error; };
    const auto mapfileRefusal = [] { return Mapfile::parse("0 + 1\n0 512 Q\n").error; };
    const char* const frenchDamage = "Lecture arrêtée : fichier coupé dans l'en-tête de la piste 2.";
    EXPECT_EQ(infoOf().damage.french, frenchDamage);
    EXPECT_EQ(infoOf().damage.shown, frenchDamage);
    EXPECT_EQ(refusalOf(), "Le fichier cut.imd n'a pas pu être lu comme une image ImageDisk (.IMD) : son en-tête est incomplet ou absent.");
    EXPECT_EQ(mapfileRefusal(), "Fichier de correspondance illisible, ligne 2 : état inconnu « Q »");
    EXPECT_EQ(containerLabel(ContainerKind::Raw), "image brute");

    const InEnglish english;
    ASSERT_TRUE(english.ok) << "no English catalog in the build tree";
    EXPECT_EQ(infoOf().damage.shown, "Reading stopped: file cut short in the header of track 2.");
    EXPECT_EQ(refusalOf(), "The file cut.imd could not be read as an ImageDisk image (.IMD): its header is incomplete or missing.");
    EXPECT_EQ(mapfileRefusal(), "Unreadable mapfile, line 2: unknown status \"Q\"");
    EXPECT_EQ(containerLabel(ContainerKind::Raw), "raw image");
    // What the JSON writes does not change with the language: the damage, "container_name".
    EXPECT_EQ(infoOf().damage.french, frenchDamage);
    EXPECT_EQ(containerName(ContainerKind::Raw), "image brute");
}

// The JSON writes what the E01 says with our labels in French; the screen has them in English.
TEST(English, AnE01sLabelsAreShownInEnglishAndWrittenInFrench) {
    const InEnglish english;
    ASSERT_TRUE(english.ok) << "no English catalog in the build tree";
    OpenedSource e01 = openImageFile(std::string(DRAVINE_TEST_CONTAINERS) + "/tree1440.E01");
    ASSERT_TRUE(e01.disk) << e01.error;
    const ContainerInfo e = e01.container->containerInfo();
    for (const char* line : {"\ndossier : DOSSIER-7\n", "\npièce : PIECE-1\n"})
        EXPECT_NE(e.comment.french.find(line), std::string::npos) << e.comment.french;
    for (const char* line : {"\ncase: DOSSIER-7\n", "\nevidence: PIECE-1\n"})
        EXPECT_NE(e.comment.shown.find(line), std::string::npos) << e.comment.shown;
    EXPECT_EQ(e.creator.french.rfind("logiciel d'acquisition ", 0), 0u) << e.creator.french;
    EXPECT_EQ(e.creator.shown.rfind("acquisition software ", 0), 0u) << e.creator.shown;
    EXPECT_EQ(e.creator.shown.substr(21), e.creator.french.substr(23)) << "the version and the date are the tool's";
}

}  // namespace
