#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "interaction/MainState.h"
#include "settings/ProfileFile.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using interaction::tFenetrePrincipale;
using namespace std::string_literals;

namespace {

class SettingsFile : public ::testing::Test {
public:
    void SetUp() override {
        m_path = (m_dir / "DRAVINE.INI").string();
    }

    void write(const std::string& bytes, const std::string& path = {}) const {
        std::ofstream(path.empty() ? m_path : path, std::ios::binary) << bytes;
    }
    [[nodiscard]] std::string read(const std::string& path = {}) const {
        std::ifstream in(path.empty() ? m_path : path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    [[nodiscard]] std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }
    [[nodiscard]] tFenetrePrincipale loaded(const std::string& path = {}) const {
        tFenetrePrincipale f;
        settings::CHARGEMENT_OPTIONS(f, path.empty() ? m_path : path);
        return f;
    }

    const testsupport::TempDir m_tmp{"dravine-settings"};
    const fs::path m_dir = m_tmp.path();
    std::string m_path;
};

// Every option at a value that is not its default, coordinates negative too.
tFenetrePrincipale allChanged() {
    tFenetrePrincipale f;
    f.NbEssais = 7;
    f.EnregistrerDisposition = true;
    f.EnregistrerOptions = true;
    f.fluxFillerUnreadable = false;
    f.CoordFenetrePrincipale = {-8, -4, 1200, 700};
    f.CoordFenetreContenu = {10, 20, 630, 480};
    f.CoordDlgRecuperation = {-1920, 5, -100, 900};
    auto& o = f.OptionsContenu;
    o.ModeAffichage = 103;
    o.CouleurFond = 0x00123456;
    o.CouleurTexte = 0xFF00FF00;   // high bit set: written as a negative number
    o.Fonte.lfHeight = -13;
    o.Fonte.lfWidth = 7;
    o.Fonte.lfEscapement = 900;
    o.Fonte.lfOrientation = -900;
    o.Fonte.lfWeight = 700;
    o.Fonte.lfItalic = 1;
    o.Fonte.lfUnderline = 1;
    o.Fonte.lfStrikeOut = 1;
    o.Fonte.lfCharSet = 255;
    o.Fonte.lfOutPrecision = 3;
    o.Fonte.lfClipPrecision = 2;
    o.Fonte.lfQuality = 1;
    o.Fonte.lfPitchAndFamily = 49;
    o.Fonte.lfFaceName.fill(0);
    std::string("DejaVu Sans Mono é").copy(o.Fonte.lfFaceName.data(), 31);
    o.TailleFonte = 24;
    for (int i = 102; i <= 123; ++i) f.OptionsDlgRecup[i] = 0x010101u * static_cast<unsigned>(i);
    return f;
}

void expectAllOptions(const tFenetrePrincipale& got, const tFenetrePrincipale& want) {
    EXPECT_EQ(got.NbEssais, want.NbEssais);
    EXPECT_EQ(got.EnregistrerDisposition, want.EnregistrerDisposition);
    EXPECT_EQ(got.EnregistrerOptions, want.EnregistrerOptions);
    EXPECT_EQ(got.fluxFillerUnreadable, want.fluxFillerUnreadable);
    EXPECT_EQ(got.CoordFenetrePrincipale, want.CoordFenetrePrincipale);
    EXPECT_EQ(got.CoordFenetreContenu, want.CoordFenetreContenu);
    EXPECT_EQ(got.CoordDlgRecuperation, want.CoordDlgRecuperation);
    EXPECT_EQ(got.OptionsContenu, want.OptionsContenu);
    for (int i = 102; i <= 111; ++i) EXPECT_EQ(got.OptionsDlgRecup[i], want.OptionsDlgRecup[i]) << i;
    EXPECT_EQ(got.OptionsDlgRecup[122], want.OptionsDlgRecup[122]);
    EXPECT_EQ(got.OptionsDlgRecup[123], want.OptionsDlgRecup[123]);
}

// What a program that never saw a settings file has, with the default window metrics.
void expectDefaults(const tFenetrePrincipale& f) {
    EXPECT_EQ(f.NbEssais, 3);
    EXPECT_FALSE(f.EnregistrerDisposition);
    EXPECT_FALSE(f.EnregistrerOptions);
    EXPECT_TRUE(f.fluxFillerUnreadable);
    EXPECT_EQ(f.CoordFenetrePrincipale, (settings::TRect{0, 0, 470 + 2 * 4, 96 + 20 + 18 + 2 * 4}));
    EXPECT_EQ(f.CoordFenetreContenu, (settings::TRect{0, 142, 0, 0}));   // top: the main window's height
    EXPECT_EQ(f.CoordDlgRecuperation, settings::TRect{});
    EXPECT_EQ(f.OptionsContenu, settings::tOptionsContenu{});
    EXPECT_EQ(std::string(f.OptionsContenu.Fonte.lfFaceName.data()), "System");
    EXPECT_EQ(f.OptionsDlgRecup, settings::initialColours());
    EXPECT_EQ(f.OptionsDlgRecup[107], settings::Violet);
}

}  // namespace

namespace {

// A file as a save writes it, every key at a value that is not its default: a key read under one
// spelling and written under another, or not read at all, changes these bytes when saved again.
const std::string kFullFile =
    "[Options]\r\n"
    "Essais=7\r\n"
    "Disposition=1\r\n"
    "Auto=1\r\n"
    "TrimToEntry=0\r\n"
    "FluxFillerUnreadable=0\r\n"
    "\r\n"
    "[Disposition]\r\n"
    "Principale.Left=-8\r\n"
    "Principale.Top=-4\r\n"
    "Principale.Right=1200\r\n"
    "Principale.Bottom=700\r\n"
    "Contenu.Left=10\r\n"
    "Contenu.Top=20\r\n"
    "Contenu.Right=630\r\n"
    "Contenu.Bottom=480\r\n"
    "Recup.Left=-1920\r\n"
    "Recup.Top=5\r\n"
    "Recup.Right=-100\r\n"
    "Recup.Bottom=900\r\n"
    "\r\n"
    "[Contenu de secteur]\r\n"
    "Mode=103\r\n"
    "CouleurFond=1193046\r\n"
    "CouleurTexte=-16711936\r\n"
    "Fonte=DejaVu Sans Mono é\r\n"
    "Pitch=49\r\n"
    "Hauteur=-13\r\n"
    "Largeur=7\r\n"
    "Echappement=900\r\n"
    "Orientation=-900\r\n"
    "CharSet=255\r\n"
    "OutPrecision=3\r\n"
    "ClipPrecision=2\r\n"
    "Qualite=1\r\n"
    "Gras=700\r\n"
    "Italique=1\r\n"
    "Souligne=1\r\n"
    "Barre=1\r\n"
    "Taille=24\r\n"
    "\r\n"
    "[Secteurs]\r\n"
    "Amorcage=6710886\r\n"
    "Reserve=6776679\r\n"
    "FAT=6842472\r\n"
    "FATDefectueuse=6908265\r\n"
    "Racine=6974058\r\n"
    "Cache=7039851\r\n"
    "Alloue=7105644\r\n"
    "FinChaine=7171437\r\n"
    "Libre=7237230\r\n"
    "Endommage=7303023\r\n"
    "Illisible=6\r\n"
    "\r\n"
    "[Fichiers]\r\n"
    "Repertoire=8026746\r\n"
    "Fichier=8092539\r\n"
    "Efface=5\r\n"
    "MasquerEffaces=1\r\n";

// What the first save of a program that never saw a settings file writes.
const std::string kDefaultFile =
    "[Options]\r\n"
    "Essais=3\r\n"
    "Disposition=0\r\n"
    "Auto=0\r\n"
    "TrimToEntry=1\r\n"
    "FluxFillerUnreadable=1\r\n"
    "\r\n"
    "[Contenu de secteur]\r\n"
    "Mode=101\r\n"
    "CouleurFond=0\r\n"
    "CouleurTexte=16777215\r\n"
    "Fonte=System\r\n"
    "Pitch=1\r\n"
    "Hauteur=0\r\n"
    "Largeur=0\r\n"
    "Echappement=0\r\n"
    "Orientation=0\r\n"
    "CharSet=0\r\n"
    "OutPrecision=0\r\n"
    "ClipPrecision=0\r\n"
    "Qualite=0\r\n"
    "Gras=400\r\n"
    "Italique=0\r\n"
    "Souligne=0\r\n"
    "Barre=0\r\n"
    "Taille=10\r\n"
    "\r\n"
    "[Secteurs]\r\n"
    "Amorcage=8388608\r\n"
    "Reserve=8388608\r\n"
    "FAT=8388608\r\n"
    "FATDefectueuse=128\r\n"
    "Racine=8388608\r\n"
    "Cache=8388736\r\n"
    "Alloue=0\r\n"
    "FinChaine=0\r\n"
    "Libre=32768\r\n"
    "Endommage=128\r\n"
    "Illisible=33023\r\n"
    "\r\n"
    "[Fichiers]\r\n"
    "Repertoire=128\r\n"
    "Fichier=0\r\n"
    "Efface=8421504\r\n"
    "MasquerEffaces=0\r\n";

}  // namespace

TEST_F(SettingsFile, AFullFileSavedAgainKeepsItsBytes) {
    write(kFullFile);
    const tFenetrePrincipale f = loaded();
    EXPECT_FALSE(f.trimRebuiltFile);
    EXPECT_TRUE(f.OptionsDlgRecup.hideDeleted);
    EXPECT_EQ(f.OptionsDlgRecup[settings::kUnreadableColour], 6u);
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_EQ(read(), kFullFile);

    // Into a new file too: the keys come in the same order.
    const std::string fresh = (m_dir / "neuf.ini").string();
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, fresh), "");
    EXPECT_EQ(read(fresh), kFullFile);
}

// The recent images and the last folder are written on their own, every other key kept; an
// options save leaves them as the file has them, and a path with blanks and quotes reads back.
TEST_F(SettingsFile, TheRecentImagesAreWrittenOnTheirOwnAndKept) {
    write(kFullFile);
    tFenetrePrincipale f = loaded();
    f.recentImages = {"/images/disque 1.img", "\"/cité\".img", "", "", ""};
    f.lastFolder = "/images";
    f.NbEssais = 9;   // not saved by this
    ASSERT_EQ(settings::SAUVEGARDE_RECENTS(f, m_path), "");
    const tFenetrePrincipale back = loaded();
    EXPECT_EQ(back.recentImages, f.recentImages);
    EXPECT_EQ(back.lastFolder, "/images");
    EXPECT_NE(back.NbEssais, 9);
    EXPECT_EQ(read().substr(0, kFullFile.size()), kFullFile) << "the options as they were";
    tFenetrePrincipale other = back;
    other.recentImages = {};
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(other, m_path), "");
    EXPECT_EQ(loaded().recentImages, f.recentImages);
}

TEST_F(SettingsFile, AFirstSaveWritesTheDefaults) {
    const tFenetrePrincipale f = loaded();
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_EQ(read(), kDefaultFile);
}

TEST_F(SettingsFile, NoFileGivesTheDefaults) {
    expectDefaults(loaded());
    EXPECT_FALSE(fs::exists(m_path));   // reading creates nothing
}

TEST_F(SettingsFile, EveryKeyRoundTrips) {
    const tFenetrePrincipale f = allChanged();
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    expectAllOptions(loaded(), f);
    const std::string text = read();
    EXPECT_NE(text.find("[Contenu de secteur]\r\n"), std::string::npos);
    EXPECT_NE(text.find("CouleurTexte=-16711936\r\n"), std::string::npos);
    EXPECT_NE(text.find("Principale.Left=-8\r\n"), std::string::npos);
    EXPECT_NE(text.find("Principale.Right=1200\r\n"), std::string::npos);
    EXPECT_EQ(entries(), 1u);   // no temporary file left beside it

    // Saved again unchanged: the same bytes, nothing added twice.
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_EQ(read(), text);
}

// The language is written only once chosen: a file without it keeps its bytes; a choice reads
// back, going back to the locale's leaves an empty value, and a name we do not know reads as none.
TEST_F(SettingsFile, TheLanguageIsKeptOnlyOnceChosen) {
    write(kFullFile);
    tFenetrePrincipale f = loaded();
    EXPECT_EQ(f.language, "");
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_EQ(read(), kFullFile);

    f.language = "en";
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    const std::string text = read();
    EXPECT_LT(text.find("FluxFillerUnreadable="), text.find("Language=en\r\n")) << text;
    EXPECT_LT(text.find("Language=en\r\n"), text.find("[Disposition]")) << "in [Options]";
    EXPECT_EQ(loaded().language, "en");

    f.language = "";
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_NE(read().find("Language=\r\n"), std::string::npos);
    EXPECT_EQ(loaded().language, "");

    for (const char* bad : {"EN", "de", "english", "en_US"}) {
        std::string text = kFullFile;
        text.insert(text.find("[Disposition]"), std::string("Language=") + bad + "\r\n");
        write(text);
        EXPECT_EQ(loaded().language, "") << bad;
    }
}

TEST_F(SettingsFile, WithoutTheLayoutFlagAnOlderLayoutStays) {
    tFenetrePrincipale f = allChanged();
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    f.EnregistrerDisposition = false;
    f.CoordFenetrePrincipale = {1, 2, 3, 4};
    f.NbEssais = 2;
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    const tFenetrePrincipale back = loaded();
    EXPECT_EQ(back.NbEssais, 2);
    EXPECT_FALSE(back.EnregistrerDisposition);
    EXPECT_EQ(back.CoordFenetrePrincipale, allChanged().CoordFenetrePrincipale);

    // With no file at all, the section is not written.
    fs::remove(m_path);
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    EXPECT_EQ(read().find("[Disposition]"), std::string::npos);
}

TEST_F(SettingsFile, AWindowsStyleFileIsReadAndKept) {
    const std::string original =
        "[Windows]\r\n"
        "load=\r\n"
        "\r\n"
        "; Dravine\r\n"
        "[options]\r\n"
        "  ESSAIS = 5 \r\n"
        "Essais=9\r\n"
        "auto=1\r\n"
        "[Disposition]\r\n"
        "Principale.Left=100\r\n"
        "Principale.Top = -20\r\n"
        "[contenu de secteur]\r\n"
        "Mode=103\r\n"
        "CouleurTexte=bleu\r\n"
        "CouleurFond=255\r\n"
        "Fonte=Courier New\r\n"
        "Taille=12\r\n"
        "[Secteurs]\r\n"
        "Libre = 255 \r\n"
        "[Mon outil]\r\n"
        "Cache=1\r\n";
    write(original);
    tFenetrePrincipale f = loaded();
    EXPECT_EQ(f.NbEssais, 5);
    EXPECT_TRUE(f.EnregistrerOptions);
    EXPECT_FALSE(f.EnregistrerDisposition);
    // No "Principale.Right": the width is the default right edge less x.
    EXPECT_EQ(f.CoordFenetrePrincipale, (settings::TRect{100, -20, 478, 142}));
    EXPECT_EQ(f.CoordFenetreContenu.top, 162);
    EXPECT_EQ(f.OptionsContenu.ModeAffichage, 103);
    EXPECT_EQ(f.OptionsContenu.CouleurTexte, settings::Blanc);   // not a number: its default
    EXPECT_EQ(f.OptionsContenu.CouleurFond, 255u);               // its own key still counts
    EXPECT_STREQ(f.OptionsContenu.Fonte.lfFaceName.data(), "Courier New");
    EXPECT_EQ(f.OptionsContenu.TailleFonte, 12);
    EXPECT_EQ(f.OptionsDlgRecup[110], 255u);
    EXPECT_EQ(f.OptionsDlgRecup[107], settings::Violet);         // "Cache" of another section

    f.NbEssais = 4;
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, m_path), "");
    const std::string text = read();
    EXPECT_TRUE(text.starts_with("[Windows]\r\nload=\r\n\r\n; Dravine\r\n[options]\r\nESSAIS=4\r\nEssais=9\r\n"));
    EXPECT_NE(text.find("[Mon outil]\r\nCache=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Principale.Top = -20\r\n"), std::string::npos);   // layout not saved: as it was
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_EQ(text[i - 1], '\r') << "bare LF at " << i;
    expectAllOptions(loaded(), f);
}

TEST_F(SettingsFile, DamagedFilesGiveDefaultsForWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void(SettingsFile&)> make;
        std::function<void(const tFenetrePrincipale&)> check;
        bool needsNonRoot = false;
    };
    const auto plain = [](std::string bytes) { return [bytes](SettingsFile& t) { t.write(bytes); }; };
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) & 0xFF);
    const std::string huge = "[Options]\nEssais=" + std::string(200000, '9') + "\nAuto=1\n" +
                             "[Contenu de secteur]\nFonte=" + std::string(70000, 'x') + "\nMode=102\n";
    const Case cases[] = {
        {"binary", plain(binary), expectDefaults},
        {"NUL bytes", plain("[Options]\0\nEssais=6\0 9\nAuto\0=1\n[Contenu de secteur]\nFonte=Ar\0ial\n"s),
         [](const tFenetrePrincipale& f) {
             EXPECT_EQ(f.NbEssais, 6);   // a value ends at a NUL byte, as a C string does
             EXPECT_FALSE(f.EnregistrerOptions);   // "Auto\0" is another key
             EXPECT_STREQ(f.OptionsContenu.Fonte.lfFaceName.data(), "Ar");
         }},
        {"huge lines", plain(huge),
         [](const tFenetrePrincipale& f) {
             EXPECT_EQ(f.NbEssais, 3);   // a line past 64 KiB is not read
             EXPECT_TRUE(f.EnregistrerOptions);
             EXPECT_STREQ(f.OptionsContenu.Fonte.lfFaceName.data(), "System");
             EXPECT_EQ(f.OptionsContenu.ModeAffichage, 102);
         }},
        {"over 1 MiB", plain("[Options]\nEssais=5\n" + std::string(settings::ProfileFile::kMaxFileSize, ';')),
         expectDefaults},
        {"numbers out of range",
         plain("[Options]\nEssais=259\nDisposition=256\nAuto=-1\n[Disposition]\nPrincipale.Left=70000\n"
               "Principale.Top=12abc\nPrincipale.Right=abc\nContenu.Left=+15\nContenu.Top=99999999999\n"
               "[Contenu de secteur]\nMode=-1\nCouleurFond=99999999999\nCouleurTexte=-2147483648\nPitch=-1\n"
               "Gras=65936\nTaille=0\nFonte=" + std::string(40, 'F') + "\n[Secteurs]\nAmorcage=2147483648\n"
               "Reserve= 12\nFAT=-0\nRacine=1 2\n"),
         [](const tFenetrePrincipale& f) {
             EXPECT_EQ(f.NbEssais, 3);                      // outside 1..10: the default
             EXPECT_FALSE(f.EnregistrerDisposition);        // low 8 bits of 256 are 0
             EXPECT_TRUE(f.EnregistrerOptions);
             EXPECT_EQ(f.CoordFenetrePrincipale.left, 4464);   // 70000 in 16 bits
             EXPECT_EQ(f.CoordFenetrePrincipale.top, 12);      // the leading digits
             EXPECT_EQ(f.CoordFenetrePrincipale.right, 478);   // no digit: the default
             EXPECT_EQ(f.CoordFenetreContenu.left, 15);
             EXPECT_EQ(f.CoordFenetreContenu.top, static_cast<std::int16_t>(99999999999LL % 4294967296LL & 0xFFFF));
             EXPECT_EQ(f.OptionsContenu.ModeAffichage, -1);
             EXPECT_EQ(f.OptionsContenu.CouleurFond, settings::Noir);
             EXPECT_EQ(f.OptionsContenu.CouleurTexte, 0x80000000u);
             EXPECT_EQ(f.OptionsContenu.Fonte.lfPitchAndFamily, 255);
             EXPECT_EQ(f.OptionsContenu.Fonte.lfWeight, 400);   // 65936 in 16 bits
             EXPECT_EQ(f.OptionsContenu.TailleFonte, 10);
             EXPECT_EQ(std::string(f.OptionsContenu.Fonte.lfFaceName.data()), std::string(31, 'F'));
             EXPECT_EQ(f.OptionsDlgRecup[102], settings::Bleu);   // past 32 bits: the default
             EXPECT_EQ(f.OptionsDlgRecup[103], 12u);              // blanks are trimmed
             EXPECT_EQ(f.OptionsDlgRecup[104], 0u);
             EXPECT_EQ(f.OptionsDlgRecup[106], settings::Bleu);   // not a whole number
         }},
        {"missing", [](SettingsFile&) {}, expectDefaults},
        {"unreadable",
         [](SettingsFile& t) {
             t.write("[Options]\nEssais=5\n");
             ::chmod(t.m_path.c_str(), 0);
         },
         expectDefaults, true},
        {"a directory", [](SettingsFile& t) { fs::create_directory(t.m_path); }, expectDefaults},
        {"a FIFO", [](SettingsFile& t) { ASSERT_EQ(::mkfifo(t.m_path.c_str(), 0600), 0); }, expectDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;   // root reads whatever the mode says
        std::error_code ec;
        fs::remove_all(m_path, ec);
        c.make(*this);
        c.check(loaded());
    }
}

TEST_F(SettingsFile, AFailedSaveIsReportedAndLeavesTheOldFile) {
    const tFenetrePrincipale f = allChanged();
    const std::string old = "[Options]\r\nEssais=5\r\n; à garder\r\n";

    // A folder that is a regular file.
    write(old);
    std::string error = settings::SAUVEGARDE_OPTIONS(f, m_path + "/DRAVINE.INI");
    EXPECT_NE(error.find("n'ont pas pu être enregistrées"), std::string::npos) << error;
    EXPECT_NE(error.find("n'est pas un dossier"), std::string::npos) << error;
    EXPECT_EQ(read(), old);

    // A directory where the file should be.
    const std::string dirPath = (m_dir / "dossier.ini").string();
    fs::create_directory(dirPath);
    EXPECT_NE(settings::SAUVEGARDE_OPTIONS(f, dirPath), "");
    EXPECT_TRUE(fs::is_directory(dirPath));

    // The disk fills up while the new file is written (a file size limit stands for it, and
    // works for root too).
    write(old);
    const std::size_t before = entries();
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    error = settings::SAUVEGARDE_OPTIONS(f, m_path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error.find("le fichier serait trop grand"), std::string::npos) << error;
    EXPECT_EQ(read(), old);
    EXPECT_EQ(entries(), before);   // the temporary file is gone

    // A folder we may not write into.
    if (::geteuid() != 0) {
        ::chmod(m_dir.c_str(), 0500);
        error = settings::SAUVEGARDE_OPTIONS(f, m_path);
        ::chmod(m_dir.c_str(), 0700);
        EXPECT_NE(error.find("accès refusé"), std::string::npos) << error;
        EXPECT_EQ(read(), old);
    }
}

TEST_F(SettingsFile, AFileThatCannotBeReadIsNotReplaced) {
    write("[Options]\nEssais=5\n" + std::string(settings::ProfileFile::kMaxFileSize, ';'));
    const std::string old = read();
    const std::string error = settings::SAUVEGARDE_OPTIONS(allChanged(), m_path);
    EXPECT_NE(error.find("trop grand"), std::string::npos) << error;
    EXPECT_EQ(read(), old);
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndFollowsALink) {
    const std::string nested = (m_dir / "config" / "dravine" / "DRAVINE.INI").string();
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(allChanged(), nested), "");
    EXPECT_EQ(loaded(nested).NbEssais, 7);

    const std::string link = (m_dir / "lien.ini").string();
    fs::create_symlink(nested, link);
    tFenetrePrincipale f = allChanged();
    f.NbEssais = 9;
    ASSERT_EQ(settings::SAUVEGARDE_OPTIONS(f, link), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(loaded(nested).NbEssais, 9);
}

TEST(SettingsPath, FollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";

    ::setenv("HOME", "/home/marie", 1);
    ::setenv("XDG_CONFIG_HOME", "/srv/conf/", 1);
    EXPECT_EQ(settings::defaultPath(), "/srv/conf/dravine/DRAVINE.INI");
    ::setenv("XDG_CONFIG_HOME", "relatif", 1);   // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(settings::defaultPath(), "/home/marie/.config/dravine/DRAVINE.INI");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings::defaultPath(), "/home/marie/.config/dravine/DRAVINE.INI");

    if (oldXdg) ::setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    if (oldHome) ::setenv("HOME", keepHome.c_str(), 1); else ::unsetenv("HOME");
}

TEST(SettingsNumbers, ReadLikeGetPrivateProfileInt) {
    struct Case { const char* text; std::optional<std::int32_t> value; };
    const Case cases[] = {
        {"42", 42}, {" 42", 42}, {"-5", -5}, {"+7", 7}, {"12abc", 12}, {"3 4", 3},
        {"", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt}, {"0x10", 0},
        {"4294967297", 1}, {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(settings::profileInt(c.text), c.value) << c.text;
}
