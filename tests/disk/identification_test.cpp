// New-disk identification: the boot sector's parameter block, the match, the judgement, and the
// whole procedure with scripted answers and an in-memory disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "disk/DriveTable.h"
#include "disk/Identification.h"
#include "interaction/ConsoleInteraction.h"
#include "interaction/MainState.h"
#include "interaction/NewDisk.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

using namespace disk;
using interaction::Buttons;
using interaction::Icon;
using testsupport::DiskTypeAnswer;
using testsupport::ScriptedInteraction;

// Sectors by linear number; everything else reads as zeros. The first noMediumReads reads
// answer "no medium"; a failing sector delivers nothing.
class IdentMemoryDisk : public DiskService {
public:
    std::map<std::uint32_t, std::vector<std::uint8_t>> sectors;
    std::map<std::uint32_t, std::uint8_t> failing;
    int noMediumReads = 0;
    int reads = 0;
    std::optional<std::uint64_t> size;   // what mediumSize() answers

    std::uint8_t read(std::uint8_t, std::uint8_t head, std::uint8_t track, std::uint8_t sector, const Geometry& g,
                      std::span<std::uint8_t> out) override {
        ++reads;
        if (noMediumReads > 0) {
            --noMediumReads;
            return kStatusNoMedium;
        }
        const std::uint32_t lba = (static_cast<std::uint32_t>(track) * g.heads + head) * g.sectorsPerTrack + sector - 1u;
        if (auto it = failing.find(lba); it != failing.end()) return it->second;
        const auto it = sectors.find(lba);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = it != sectors.end() && i < it->second.size() ? it->second[i] : 0;
        return kStatusOk;
    }
    void reset(std::uint8_t) override {}
    std::optional<std::uint64_t> mediumSize(std::uint8_t) override { return size; }
};

struct Bpb {
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 1;
    std::uint16_t reserved = 1;
    std::uint8_t fats = 2;
    std::uint16_t rootEntries = 224;
    std::uint16_t totalSectors = 2880;
    std::uint8_t media = 0xF0;
    std::uint16_t sectorsPerFat = 9;
    std::uint16_t sectorsPerTrack = 18;
    std::uint16_t heads = 2;
    std::uint32_t hidden = 0;
    std::uint32_t totalSectors32 = 0;   // where totalSectors is 0
};

std::vector<std::uint8_t> bootSector(const Bpb& p) {
    std::vector<std::uint8_t> b(512, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
    put16(0x0B, p.bytesPerSector);
    b[0x0D] = p.sectorsPerCluster;
    put16(0x0E, p.reserved);
    b[0x10] = p.fats;
    put16(0x11, p.rootEntries);
    put16(0x13, p.totalSectors);
    b[0x15] = p.media;
    put16(0x16, p.sectorsPerFat);
    put16(0x18, p.sectorsPerTrack);
    put16(0x1A, p.heads);
    put16(0x1C, static_cast<std::uint16_t>(p.hidden));
    put16(0x1E, static_cast<std::uint16_t>(p.hidden >> 16));
    put16(0x20, static_cast<std::uint16_t>(p.totalSectors32));
    put16(0x22, static_cast<std::uint16_t>(p.totalSectors32 >> 16));
    b[510] = 0x55; b[511] = 0xAA;
    return b;
}

Bpb bpbOfRow(const tFormatDisquette& r) {
    Bpb p;
    p.bytesPerSector = r[id_NbOctetsSecteur];
    p.sectorsPerCluster = static_cast<std::uint8_t>(r[id_NbSecteursCluster]);
    p.reserved = r[id_NbSecteursReserves];
    p.fats = static_cast<std::uint8_t>(r[id_NbFATs]);
    p.rootEntries = static_cast<std::uint16_t>(r[id_NbSecteursRacine] * r[id_NbOctetsSecteur] / 32);
    p.totalSectors = sectorCount(r);
    p.media = static_cast<std::uint8_t>(r[id_Media]);
    p.sectorsPerFat = r[id_NbSecteursFAT];
    p.sectorsPerTrack = r[id_NbSecteursPiste];
    p.heads = r[id_NbFaces];
    p.hidden = r[id_NbSecteursCaches];
    return p;
}

// mkfs.fat -F 16 -s 1 -g 64/32 over 2,500 KB: 5000 sectors, two whole tracks of 2048 and a partial one.
Bpb fat16Of5000Sectors() {
    Bpb p;
    p.reserved = 1;
    p.rootEntries = 512;
    p.totalSectors = 5000;
    p.media = 0xF8;
    p.sectorsPerFat = 20;
    p.sectorsPerTrack = 32;
    p.heads = 64;
    return p;
}

// What the analysis saw when it ran, and a scribble over the position it leaves behind, as the
// real one does when it reads.
struct AnalysisSeen {
    int runs = 0;
    std::uint16_t sectorCount = 0, fileAreaStart = 0;
    std::uint8_t row = 0;
};
AnalysisSeen g_seen;
void fakeAnalysis(analysis::Volume& f, analysis::Findings&) {
    ++g_seen.runs;
    g_seen.sectorCount = f.NbSecteurs;
    g_seen.fileAreaStart = f.ZoneFichiers;
    g_seen.row = f.NumeroFormat;
    f.SecteurLogique = 40;
    CALCUL_COORDONNEES_PHYSIQUES(f);
    f.ContenuSecteur.fill(0xAA);
}

class NewDisk : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = {};
        f.Disque = &disk;
        f.Dialogue = &ui;
    }

    void insertAndOk(int prompts = 1) {
        for (int i = 0; i < prompts; ++i) ui.answers.push_back(interaction::id_Ok);
    }

    IdentMemoryDisk disk;
    ScriptedInteraction ui;
    interaction::tFenetrePrincipale f;
};

// Every standard row written into a boot sector comes back as itself, through the derived words,
// except the duplicates 7 and 8 which are found as 4 and 5.
TEST(BootSectorRow, EveryStandardRowIsFoundFirstMatchWins) {
    const tTabFormats initial = initialFormats();
    for (std::uint8_t row = 0; row < 12; ++row) {
        tTabFormats formats = initial;
        const auto boot = bootSector(bpbOfRow(initial[row]));
        const Identification id = identifierSecteurAmorcage(boot, formats);
        EXPECT_EQ(formats[12], initial[row]) << "row " << int(row);
        const std::uint8_t expected = row == 7 ? 4 : row == 8 ? 5 : row;
        EXPECT_EQ(id.row, expected) << "row " << int(row);
        EXPECT_EQ(id.finding, Finding::Standard);
    }
}

TEST(BootSectorRow, DerivedWordsInSixteenBits) {
    Bpb p;
    p.rootEntries = 225;
    EXPECT_EQ(rowFromBootSector(bootSector(p))[id_NbSecteursRacine], 15);
    p.rootEntries = 224;
    EXPECT_EQ(rowFromBootSector(bootSector(p))[id_NbSecteursRacine], 14);
    p.rootEntries = 4096;   // x 32 wraps to 0 in 16 bits
    EXPECT_EQ(rowFromBootSector(bootSector(p))[id_NbSecteursRacine], 0);

    p = {};
    p.hidden = 0x00010003;   // only the low 16 bits count
    EXPECT_EQ(rowFromBootSector(bootSector(p))[id_NbSecteursCaches], 3);

    // Zero divisors give 0 rather than a crash, and such a row is absurd.
    p = {};
    p.sectorsPerTrack = 0;
    p.bytesPerSector = 0;
    const tFormatDisquette b = rowFromBootSector(bootSector(p));
    EXPECT_EQ(b[id_NbPistesFace], 0);
    EXPECT_EQ(b[id_NbSecteursRacine], 0);
    EXPECT_TRUE(absurdValues(b));

    // A short buffer reads as zeros past its end.
    const auto boot = bootSector(Bpb{});
    EXPECT_EQ(rowFromBootSector(std::span(boot).first(0x10))[id_NbFATs], 0);
}

TEST(BootSectorRow, PlausibilityLooksAtLowEightBits) {
    struct Case {
        const char* name;
        Bpb bpb;
        bool absurd;
    };
    auto with = [](auto change) {
        Bpb p;
        change(p);
        return p;
    };
    const std::vector<Case> cases{
        {"3 FATs", with([](Bpb& p) { p.fats = 3; }), true},
        {"0 sectors per cluster", with([](Bpb& p) { p.sectorsPerCluster = 0; }), false},
        {"0 FATs", with([](Bpb& p) { p.fats = 0; }), false},
        {"3 sectors per cluster", with([](Bpb& p) { p.sectorsPerCluster = 3; }), true},
        {"2 reserved", with([](Bpb& p) { p.reserved = 2; }), true},
        {"1024 bytes", with([](Bpb& p) { p.bytesPerSector = 1024; }), false},
        {"256 bytes", with([](Bpb& p) { p.bytesPerSector = 256; }), true},
        {"258 heads, 80 tracks", with([](Bpb& p) { p.heads = 258; p.sectorsPerTrack = 1; p.totalSectors = 80 * 258; }), false},
        {"3 heads", with([](Bpb& p) { p.heads = 3; p.sectorsPerTrack = 18; p.totalSectors = 80 * 54; }), true},
        {"296 tracks", with([](Bpb& p) { p.totalSectors = 296 * 36; }), false},
        {"79 tracks", with([](Bpb& p) { p.totalSectors = 79 * 36; }), true},
    };
    for (const auto& c : cases) {
        tTabFormats formats = initialFormats();
        const Identification id = identifierSecteurAmorcage(bootSector(c.bpb), formats);
        EXPECT_EQ(id.row, 12) << c.name;
        EXPECT_EQ(id.finding, c.absurd ? Finding::Absurd : Finding::Plausible) << c.name;
    }
}

// The paths of the procedure that reach the analysis, as one table: what the boot sector holds,
// which message and which row the dialog opens on, what the user confirms, and the result.
TEST_F(NewDisk, PathsToTheAnalysis) {
    struct Case {
        const char* name;
        std::optional<Bpb> boot;   // nothing: boot sector unreadable
        std::uint8_t openedOn;
        const char* title;
        const char* text;          // checked when not null
        std::vector<DiskTypeAnswer> answers;
        std::size_t errorBoxes;    // format refused by the buffer guard
        std::uint8_t row;
        std::uint16_t sectorCount, fileAreaStart;
    };
    Bpb hidden1;
    hidden1.hidden = 1;
    Bpb fats3;
    fats3.fats = 3;
    Bpb bigFat;   // plausible, but its FAT is more than the FAT image holds
    bigFat.bytesPerSector = 1024;
    bigFat.totalSectors = 1440;
    bigFat.rootEntries = 224;
    bigFat.sectorsPerFat = 70;
    Bpb fat16 = fat16Of5000Sectors();
    const std::vector<Case> cases{
        {"1.44 MB", Bpb{}, 10, "C'est plutôt bien parti !",
         "Dans le dialogue qui va suivre, veuillez vérifier le format détecté.", {{}}, 0, 10, 2880, 33},
        {"row 4 values", bpbOfRow(initialFormats()[7]), 4, "C'est plutôt bien parti !", nullptr, {{}}, 0, 4, 640, 12},
        {"1 hidden sector", hidden1, 12, "C'est plutôt mal parti !",
         "Les données lues dans le secteur d'amorçage semblent cohérentes mais ne correspondent pas à 100 % avec un "
         "format \"officiel\".\n\n\rDans le dialogue qui va suivre, vous pouvez soit conserver les données détectées, "
         "soit choisir un des formats de la liste.",
         {{}}, 0, 12, 2880, 34},
        {"3 FATs", fats3, 12, "C'est mal parti !",
         "Les données lues dans le secteur d'amorçage semblent absurdes.\n\n\rDans le dialogue qui va suivre, veuillez "
         "choisir le type de disquette.\n\rLes données recueillies y sont tout-de-même indiquées.",
         {{}}, 0, 12, 2880, 42},
        {"plausible, then refused by the buffers", bigFat, 12, "C'est plutôt mal parti !", nullptr,
         {{}, {true, 10, std::nullopt}}, 1, 10, 2880, 33},
        {"FAT16 of 5000 sectors over 64 heads, left as read: its own count", fat16, 12, "C'est mal parti !", nullptr,
         {{}}, 0, 12, 5000, 73},
        {"the same, row 11 picked: that row's product", fat16, 12, "C'est mal parti !", nullptr,
         {{true, 11, std::nullopt}}, 0, 11, 5760, 63},
        {"the same, its values typed again unchanged: still the disk as read", fat16, 12, "C'est mal parti !", nullptr,
         {{true, 12, rowFromBootSector(bootSector(fat16))}}, 0, 12, 5000, 73},
        {"unreadable boot sector", std::nullopt, 10, "C'est mal parti !",
         "Il est impossible de lire le secteur d'amorçage de la disquette.\n\n\rDans le dialogue qui va suivre, "
         "veuillez choisir le type de disquette.",
         {{}}, 0, 10, 2880, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInteraction script;
        IdentMemoryDisk medium;
        interaction::tFenetrePrincipale state;
        state.Disque = &medium;
        state.Dialogue = &script;
        state.Lecteur = 0;
        if (c.boot) medium.sectors[0] = bootSector(*c.boot);
        else medium.failing[0] = kStatusCrcError;
        script.answers.push_back(interaction::id_Ok);
        for (const auto& a : c.answers) script.diskTypes.push_back(a);
        g_seen = {};

        ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(state, &fakeAnalysis));
        ASSERT_FALSE(script.diskTypeOpenedOn.empty());
        EXPECT_EQ(script.diskTypeOpenedOn.front(), c.openedOn);
        const auto boxes = script.boxes();
        ASSERT_EQ(boxes.size(), 2u + c.errorBoxes);
        EXPECT_EQ(boxes[1].title, c.title);
        if (c.text) {
            EXPECT_EQ(boxes[1].text, c.text);
        }
        EXPECT_EQ(boxes[1].icon, Icon::Information);
        EXPECT_EQ(boxes[1].buttons, Buttons::Ok);
        for (std::size_t i = 0; i < c.errorBoxes; ++i) {
            EXPECT_EQ(boxes[2 + i].title, "Erreur");
            EXPECT_EQ(boxes[2 + i].icon, Icon::Exclamation);
            EXPECT_FALSE(boxes[2 + i].text.empty());
        }
        EXPECT_EQ(script.diskTypeOpenedOn.size(), c.answers.size());
        EXPECT_EQ(state.NumeroFormat, c.row);
        EXPECT_EQ(state.NbSecteurs, c.sectorCount);
        EXPECT_EQ(state.ZoneFichiers, c.fileAreaStart);
        EXPECT_EQ(g_seen.runs, 1);
        EXPECT_EQ(g_seen.sectorCount, c.sectorCount);
        EXPECT_EQ(g_seen.fileAreaStart, c.fileAreaStart);
        EXPECT_EQ(state.DonneesRecherche.Secteur1, c.fileAreaStart);
        EXPECT_EQ(state.DonneesRecherche.Secteur2, c.sectorCount - 1);
    }
}

TEST_F(NewDisk, AfterwardsTheBootSectorIsOnShow) {
    const auto boot = bootSector(Bpb{});
    disk.sectors[0] = boot;
    f.DonneesRecherche = {"ancien", true, 1, 2, 77};
    ui.drives.push_back(0);
    insertAndOk();
    ui.diskTypes.push_back({});

    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    EXPECT_EQ(ui.calls.front().kind, "drive");
    const auto prompt = ui.boxes().front();
    EXPECT_EQ(prompt.title, "C'est parti !");
    EXPECT_EQ(prompt.text, "Veuillez insérer la disquette à analyser dans le lecteur A:");
    EXPECT_EQ(prompt.icon, Icon::Exclamation);
    EXPECT_EQ(prompt.buttons, Buttons::OkCancel);

    EXPECT_EQ(f.SecteurLogique, 0);
    EXPECT_EQ(f.Face, 0);
    EXPECT_EQ(f.Piste, 0);
    EXPECT_EQ(f.Secteur, 1);
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), f.ContenuSecteur.begin()));
    EXPECT_EQ(f.DonneesRecherche.Texte, "");
    EXPECT_FALSE(f.DonneesRecherche.RespecterCasse);
    EXPECT_EQ(f.DonneesRecherche.SecteurActuel, 77);
    EXPECT_EQ(interaction::TITRE_FENETRE(f), "Dravine 2.00 - 3\"1/2 HD - 2 faces/1.44 Mb dans le lecteur A:");
}

TEST_F(NewDisk, NoMediumAsksAgainUntilReadable) {
    disk.sectors[0] = bootSector(Bpb{});
    disk.noMediumReads = 3 * f.NbEssais;   // three prompts' worth of attempts
    f.Lecteur = 1;
    insertAndOk(4);
    ui.diskTypes.push_back({});
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    int prompts = 0;
    for (const auto& b : ui.boxes()) prompts += b.title == "C'est parti !";
    EXPECT_EQ(prompts, 4);
    EXPECT_EQ(ui.boxes().front().text, "Veuillez insérer la disquette à analyser dans le lecteur B:");
}

TEST_F(NewDisk, BackingOutClosesWithoutAnalysis) {
    disk.sectors[0] = bootSector(Bpb{});
    {   // drive choice quit
        ScriptedInteraction s;
        f.Dialogue = &s;
        s.drives.push_back(255);
        EXPECT_FALSE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
        EXPECT_TRUE(s.boxes().empty());
    }
    {   // Cancel in the insert prompt: no read at all
        ScriptedInteraction s;
        f.Dialogue = &s;
        f.Lecteur = 0;
        s.answers.push_back(interaction::id_Cancel);
        const int reads = disk.reads;
        EXPECT_FALSE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
        EXPECT_EQ(disk.reads, reads);
    }
    {   // Cancel in the disk type dialog
        ScriptedInteraction s;
        f.Dialogue = &s;
        s.answers.push_back(interaction::id_Ok);
        s.diskTypes.push_back({false, std::nullopt, std::nullopt});
        EXPECT_FALSE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    }
    EXPECT_EQ(g_seen.runs, 0);
    f.Dialogue = &ui;
}

// An unreadable boot sector leaves row 12 with what the last readable one put there.
TEST_F(NewDisk, UnreadableBootSectorKeepsTheCustomRow) {
    Bpb odd;
    odd.hidden = 1;
    disk.sectors[0] = bootSector(odd);
    f.Lecteur = 0;
    insertAndOk();
    ui.diskTypes.push_back({});
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    const tFormatDisquette custom = f.Formats[12];
    EXPECT_EQ(custom[id_NbSecteursCaches], 1);

    analysis::INITIALISATION_CHAMPS_ANALYSE(f.volume(), f.findings());
    f.Lecteur = 0;
    disk.failing[0] = kStatusCrcError;
    insertAndOk();
    ui.diskTypes.push_back({});
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    EXPECT_EQ(ui.diskTypeOpenedOn.back(), 10);
    EXPECT_EQ(f.Formats[12], custom);
}

// What the boot sector, the medium's size and its first FAT byte propose, as one table: the
// boot sector's own row when it is standard, plausible or coherent with the medium; else the
// row of the medium's size; else row 12, prefilled from the row nearest in size.
TEST(Proposal, BootSectorThenCoherenceThenSize) {
    Bpb dmf;   // 80 tracks of 21 sectors, clusters of 4, one root sector
    dmf.sectorsPerTrack = 21;
    dmf.totalSectors = 3360;
    dmf.sectorsPerCluster = 4;
    dmf.rootEntries = 16;
    dmf.sectorsPerFat = 3;
    Bpb tracks82 = dmf;
    tracks82.totalSectors = 3444;
    tracks82.sectorsPerCluster = 1;
    tracks82.rootEntries = 224;
    tracks82.sectorsPerFat = 10;
    const Bpb fat16 = fat16Of5000Sectors();
    Bpb fat16In32Bits = fat16;
    fat16In32Bits.totalSectors = 0;
    fat16In32Bits.totalSectors32 = 5000;
    Bpb fat16Large = fat16;   // 250 MB, its count in the 32-bit field
    fat16Large.totalSectors = 0;
    fat16Large.totalSectors32 = 512000;
    fat16Large.sectorsPerCluster = 8;
    fat16Large.sectorsPerFat = 250;
    Bpb fat16Map = fat16;   // 32 x 64 over as many sectors as the map holds, then one more
    fat16Map.totalSectors = 9360;
    fat16Map.sectorsPerFat = 37;
    Bpb fat16PastMap = fat16Map;
    fat16PastMap.totalSectors = 9361;
    const std::vector<std::uint8_t> blank(512, 0);
    auto fat32 = [] {
        Bpb p;
        p.rootEntries = 0;
        p.sectorsPerFat = 0;
        p.totalSectors = 0;
        p.totalSectors32 = 81920;
        p.media = 0xF8;
        auto b = bootSector(p);
        b[0x24] = 0x50;   // 32-bit FAT size
        const std::string_view type = "FAT32   ";
        std::copy(type.begin(), type.end(), b.begin() + 0x52);
        return b;
    };
    auto named = [](std::string_view oem) {
        auto b = bootSector(Bpb{});
        std::copy(oem.begin(), oem.end(), b.begin() + 3);
        return b;
    };
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> boot;   // nothing: unreadable
        std::optional<std::uint64_t> size;
        std::optional<std::uint8_t> sector1Byte;         // nothing: sector 1 unreadable
        std::uint8_t row;
        Finding finding;
        Basis basis;
        std::optional<std::uint8_t> row12From;           // row 12 ends equal to this row
        std::uint32_t sectors = 0;                       // the disk's count on that row, when not 0
        const char* refusal = nullptr;                   // a part of the reason the volume is refused for
    };
    const std::vector<Case> cases{
        {"standard 1.44 MB", bootSector(Bpb{}), 1474560, 0xF0, 10, Finding::Standard, Basis::BootSector, {}},
        {"DMF fits its image", bootSector(dmf), 1720320, 0xF0, 12, Finding::Absurd, Basis::ValuesRead, {}},
        {"82 tracks fit their image", bootSector(tracks82), 1763328, 0xF0, 12, Finding::Absurd, Basis::ValuesRead, {}},
        {"DMF on a 1.44 MB image", bootSector(dmf), 1474560, 0xF0, 10, Finding::Absurd, Basis::MediumSize, {}},
        {"DMF whose first FAT byte is damaged: still its values", bootSector(dmf), 1720320, 0x00, 12, Finding::Absurd,
         Basis::ValuesRead, {}},
        {"FAT16 of 5000 sectors, 64 heads: its own count", bootSector(fat16), 2560000, 0xF8, 12, Finding::Absurd,
         Basis::ValuesRead, {}, 5000},
        {"the same, its FAT[0] damaged", bootSector(fat16), 2560000, 0x00, 12, Finding::Absurd, Basis::ValuesRead, {},
         5000},
        {"the same, its count in 32 bits", bootSector(fat16In32Bits), 2560000, 0xF8, 12, Finding::Absurd,
         Basis::ValuesRead, {}, 5000},
        {"32 x 64 over the map's 9360 sectors", bootSector(fat16Map), 9360 * 512, 0xF8, 12, Finding::Absurd,
         Basis::ValuesRead, {}, 9360},
        {"32 x 64 over 9361 sectors: refused", bootSector(fat16PastMap), 9361 * 512, 0xF8, 12, Finding::Absurd,
         Basis::BootSector, {}, 0, "Ce volume compte 9361 secteurs : le programme n'analyse pas plus de 9360 secteurs."},
        {"250 MB FAT16, count in 32 bits: refused", bootSector(fat16Large), 262144000, 0xF8, 12, Finding::Absurd,
         Basis::BootSector, {}, 0, "compte 512000 secteurs"},
        {"the same, size unknown: refused", bootSector(fat16Large), std::nullopt, 0xF8, 12, Finding::Absurd,
         Basis::BootSector, {}, 0, "compte 512000 secteurs"},
        {"that boot sector on a 1.44 MB medium: a damaged count, the medium's row", bootSector(fat16Large), 1474560,
         0xF0, 10, Finding::Absurd, Basis::MediumSize, {}, 2880},
        {"FAT32", fat32(), 41943040, 0xF8, 12, Finding::Absurd, Basis::BootSector, {}, 0,
         "Ce volume est formaté en FAT32 : le programme ne lit que les disquettes FAT12 et FAT16."},
        {"exFAT", named("EXFAT   "), 1474560, 0xF0, 10, Finding::Standard, Basis::BootSector, {}, 0, "en exFAT :"},
        {"NTFS", named("NTFS    "), 1474560, 0xF0, 10, Finding::Standard, Basis::BootSector, {}, 0, "en NTFS :"},
        {"DMF, size unknown", bootSector(dmf), std::nullopt, 0xF0, 12, Finding::Absurd, Basis::Nothing, {}},
        {"blank on 1.44 MB", blank, 1474560, 0x00, 10, Finding::Absurd, Basis::MediumSize, 10},
        {"blank on 720 KB", blank, 737280, 0xF9, 9, Finding::Absurd, Basis::MediumSize, 9},
        {"formatter fill on 720 KB", std::vector<std::uint8_t>(512, 0xF6), 737280, 0xF9, 9, Finding::Absurd,
         Basis::MediumSize, 9},
        {"unreadable on 1.2 MB", std::nullopt, 1228800, 0xF9, 6, Finding::Unreadable, Basis::MediumSize, 6},
        {"unreadable on 160 KB", std::nullopt, 163840, 0xFE, 0, Finding::Unreadable, Basis::MediumSize, 0},
        {"blank 320 KB, FAT byte FF", blank, 327680, 0xFF, 1, Finding::Absurd, Basis::MediumSize, 1},
        {"blank 320 KB, FAT byte FA", blank, 327680, 0xFA, 4, Finding::Absurd, Basis::MediumSize, 4},
        {"blank 320 KB, FAT unreadable", blank, 327680, std::nullopt, 1, Finding::Absurd, Basis::MediumSize, 1},
        {"blank 640 KB, FAT byte FB", blank, 655360, 0xFB, 5, Finding::Absurd, Basis::MediumSize, 5},
        {"blank 1,000,000 bytes: 1.2 MB is nearest", blank, 1000000, 0x00, 12, Finding::Absurd, Basis::Nothing, 6},
        // As with no size known: row 10 on a new disk, row 12 as it was.
        {"unreadable 3 MB", std::nullopt, 3145728, 0xF0, 10, Finding::Unreadable, Basis::Nothing, {}},
        {"unreadable 25 bytes", std::nullopt, 25, std::nullopt, 10, Finding::Unreadable, Basis::Nothing, {}},
    };
    Bpb before;   // what row 12 held from an earlier disk
    before.hidden = 7;
    const tFormatDisquette earlier = rowFromBootSector(bootSector(before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentMemoryDisk medium;
        medium.size = c.size;
        if (c.sector1Byte) medium.sectors[1] = {*c.sector1Byte};
        else medium.failing[1] = kStatusCrcError;
        interaction::tFenetrePrincipale f;
        f.Disque = &medium;
        f.Lecteur = 0;
        f.Formats[12] = earlier;
        std::uint8_t status = kStatusCrcError;
        if (c.boot) {
            std::copy(c.boot->begin(), c.boot->end(), f.ContenuSecteur.begin());
            status = kStatusOk;
        }
        const auto shown = f.ContenuSecteur;
        const Proposal p = proposeFormat(f, status);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.finding, c.finding);
        EXPECT_EQ(p.basis, c.basis);
        EXPECT_EQ(p.refusal.empty(), c.refusal == nullptr) << p.refusal;
        if (c.refusal) {
            EXPECT_NE(p.refusal.find(c.refusal), std::string::npos) << p.refusal;
            continue;
        }
        if (c.row12From) {
            EXPECT_EQ(f.Formats[12], f.Formats[*c.row12From]);
        } else if (c.boot) {
            EXPECT_EQ(f.Formats[12], rowFromBootSector(*c.boot)) << "the values read stay on show";
        } else {
            EXPECT_EQ(f.Formats[12], earlier) << "row 12 untouched";
        }
        if (c.sectors != 0) {
            f.NumeroFormat = p.row;
            EXPECT_EQ(f.diskSectors(), c.sectors);
            EXPECT_EQ(formatBeyondLimits(f.F(), f.diskSectors()), "");
        }
        EXPECT_EQ(f.ContenuSecteur, shown) << "the boot sector stays on show";
        EXPECT_EQ(f.SecteurLogique, 0);
        if (c.basis != Basis::Nothing || c.row12From) {
            EXPECT_EQ(formatBeyondLimits(f.Formats[p.row]), "") << "a row the buffers hold";
        }
    }
}

// The new-disk procedure opens the disk type dialog on the row of the image's size when the boot
// sector is blank, and on the values read when they fit the image.
// A drive whose source cannot be opened at all is never analysed: the reason, then the drive
// choice again, from which the user quits or takes the other drive.
TEST_F(NewDisk, UnusableSourceIsRefusedAndTheDriveAskedAgain) {
    testsupport::TempDir dir;
    const std::string image = dir.file("good.img");
    testsupport::writeFile(image, bootSector(Bpb{}));
    testsupport::writeFile(dir.file("empty.img"), {});
    std::filesystem::create_directory(dir.file("adir"));
    struct Case {
        const char* name;
        std::string source;   // drive A:'s
        const char* reason;
    };
    const Case cases[] = {
        {"folder", dir.file("adir"), "est un dossier"},
        {"empty file", dir.file("empty.img"), "est vide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool takeB : {false, true}) {
            DriveTable table({c.source, ""}, {image, ""});
            ScriptedInteraction script;
            interaction::tFenetrePrincipale state;
            state.Disque = &table;
            state.Dialogue = &script;
            state.Lecteur = 0;
            script.answers = {interaction::id_Ok};
            script.drives = {static_cast<std::uint8_t>(takeB ? 1 : 255)};
            if (takeB) {
                script.answers.push_back(interaction::id_Ok);
                script.diskTypes.push_back({});
            }
            g_seen = {};
            EXPECT_EQ(interaction::NOUVELLE_DISQUETTE(state, &fakeAnalysis), takeB);
            const auto boxes = script.boxes();
            ASSERT_GE(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].title, "Erreur");
            EXPECT_NE(boxes[1].text.find(c.reason), std::string::npos) << boxes[1].text;
            EXPECT_EQ(g_seen.runs, takeB ? 1 : 0);
            if (takeB) {
                EXPECT_EQ(state.Lecteur, 1);
                EXPECT_EQ(boxes[2].text, "Veuillez insérer la disquette à analyser dans le lecteur B:");
            }
        }
        {   // Nobody to answer: the console's insert prompt ends the run, drive asked again or not.
            DriveTable table({c.source, ""}, {image, ""});
            std::FILE* notes = std::tmpfile();
            interaction::ConsoleInteraction console(notes);
            interaction::tFenetrePrincipale state;
            state.Disque = &table;
            state.Dialogue = &console;
            state.Lecteur = 0;
            g_seen = {};
            EXPECT_FALSE(interaction::NOUVELLE_DISQUETTE(state, &fakeAnalysis));
            EXPECT_EQ(g_seen.runs, 0);
            std::fclose(notes);
        }
    }
}

// A file too short to hold a boot sector: the dialog opens on row 10, as the command line's row,
// and row 12 keeps what it held.
TEST_F(NewDisk, ShortImageOpensOnRowTenWithTheCustomRowUntouched) {
    testsupport::TempDir dir;
    const std::string image = dir.file("short.img");
    testsupport::writeFile(image, std::vector<std::uint8_t>(25, 0x41));
    DriveTable table({image, ""}, {image, ""});
    f.Disque = &table;
    f.Lecteur = 0;
    Bpb earlier;
    earlier.hidden = 3;
    f.Formats[12] = rowFromBootSector(bootSector(earlier));
    const tFormatDisquette custom = f.Formats[12];
    insertAndOk();
    ui.diskTypes.push_back({});
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    EXPECT_EQ(ui.diskTypeOpenedOn.back(), 10);
    EXPECT_EQ(ui.boxes()[1].title, "C'est mal parti !");
    EXPECT_EQ(f.Formats[12], custom);
    EXPECT_EQ(f.NbSecteurs, 2880);
}

// A volume the program does not analyse gets the reason, then the drive choice again: no disk
// type dialog, no analysis at another size.
TEST_F(NewDisk, RefusedVolumeGivesTheReasonThenTheDriveChoice) {
    Bpb large = fat16Of5000Sectors();
    large.totalSectors = 0;
    large.totalSectors32 = 512000;
    disk.sectors[0] = bootSector(large);
    disk.size = 262144000;
    f.Lecteur = 0;
    insertAndOk();
    ui.drives.push_back(255);
    EXPECT_FALSE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    const auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "Erreur");
    EXPECT_EQ(boxes[1].icon, Icon::Exclamation);
    EXPECT_EQ(boxes[1].text, "Ce volume compte 512000 secteurs : le programme n'analyse pas plus de 9360 secteurs.");
    EXPECT_EQ(ui.calls.back().kind, "drive");
    EXPECT_TRUE(ui.diskTypeOpenedOn.empty());
    EXPECT_EQ(g_seen.runs, 0);
}

TEST_F(NewDisk, DialogOpensOnTheProposal) {
    disk.size = 1474560;
    disk.sectors[0] = std::vector<std::uint8_t>(512, 0);
    f.Lecteur = 0;
    insertAndOk();
    ui.diskTypes.push_back({});
    ASSERT_TRUE(interaction::NOUVELLE_DISQUETTE(f, &fakeAnalysis));
    EXPECT_EQ(ui.diskTypeOpenedOn.back(), 10);
    EXPECT_EQ(f.NumeroFormat, 10);
    EXPECT_EQ(ui.boxes()[1].title, "C'est mal parti !");
}

TEST(WindowTitle, RowAndDrive) {
    interaction::tFenetrePrincipale f;
    f.NumeroFormat = 10;
    f.Lecteur = 0;
    EXPECT_EQ(interaction::TITRE_FENETRE(f), "Dravine 2.00 - 3\"1/2 HD - 2 faces/1.44 Mb dans le lecteur A:");
    f.NumeroFormat = 12;
    f.Lecteur = 1;
    EXPECT_EQ(interaction::TITRE_FENETRE(f), "Dravine 2.00 - (format non \"officiel\") dans le lecteur B:");
}

}  // namespace
