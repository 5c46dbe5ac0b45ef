// "Créer une image de la disquette..." in the window: the dialog and its track map, the stop
// button, going on with an image begun, the offer to analyse the image, and the hint to image a
// drive first.
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "disk/Mapfile.h"
#include "tests/disk/DiskTestFiles.h"
#include "tests/ui/UiFixture.h"
#include "ui/CatalogTranslator.h"
#include "ui/ResourceIds.h"
#include "ui/ImagingDialog.h"
#include "ui/OffThread.h"

namespace {

using interaction::id_No;
using interaction::id_Ok;
using interaction::id_Yes;
using uitest::WindowTest;

struct FakeSources : ui::DriveSources {
    bool drive = true;
    std::vector<std::string> used;
    std::string describe(std::uint8_t) const override { return "Périphérique /dev/fd0"; }
    std::string useImage(std::uint8_t, const std::string& path) override {
        used.push_back(path);
        drive = false;
        return {};
    }
    bool isDrive(std::uint8_t) const override { return drive; }
};

class Imaging : public WindowTest {
protected:
    FakeSources fake;
    testsupport::TempDir dir;
    std::string image = dir.file("disquette.img");

    int boxesTitled(const std::string& start) const {
        int n = 0;
        for (const auto& b : ia.boxes()) n += b.text.rfind(start, 0) == 0;
        return n;
    }

    // The user presses Stop once the disk has answered `read` requests in all. The reads come
    // from the imaging's own thread: the button is pressed on the window's.
    void stopAtRead(int read) {
        disk.onRead = [this, read](const testsupport::ScriptedDisk::Read&) {
            if (disk.reads == read)
                ui::onWindowThread([&] { if (w->imagingDialog() != nullptr) w->imagingDialog()->stopButton()->click(); });
        };
    }
};

TEST_F(Imaging, TheHintLeadsToAnImageWhoseAnalysisTakesOver) {
    sources = &fake;
    make();
    std::size_t seenGood = 0, seenUntried = 0;
    disk.onRead = [&](const testsupport::ScriptedDisk::Read&) {
        // The reads come from the imaging's own thread: the map is looked at on the window's.
        ui::onWindowThread([&] {
            if (ui::ImagingDialog* d = w->imagingDialog(); d != nullptr && disk.reads == 1500) {
                const auto& s = d->trackMap()->states();
                seenGood = static_cast<std::size_t>(std::count(s.begin(), s.end(), recovery::kGood));
                seenUntried = static_cast<std::size_t>(std::count(s.begin(), s.end(), recovery::kNotTried));
            }
        });
    };
    ia.drives = {0};
    // Insert prompt, the hint (yes), the summary with the offer (yes), the insert prompt again.
    ia.answers = {id_Ok, id_Yes, id_Yes, id_Ok};
    ia.diskTypes = {{}, {}};
    ia.saveFiles = {image};
    ASSERT_TRUE(w->SETUPWINDOW());

    EXPECT_EQ(boxesTitled("La disquette est lue directement dans le lecteur A:"), 1);
    EXPECT_EQ(boxesTitled("Tous les secteurs de la disquette ont été lus."), 1);
    EXPECT_EQ(testsupport::readFile(image), disk.image);
    const auto map = disk::Mapfile::load(image + ".map");
    ASSERT_TRUE(map) << map.error;
    EXPECT_TRUE(map.map->finished(0, disk.image.size()));
    EXPECT_EQ(fake.used, std::vector<std::string>{image});
    // The map filled as it read.
    EXPECT_GT(seenGood, 0u);
    EXPECT_GT(seenUntried, 0u);
    // The analysis ran again, on the image: the hint is not given twice.
    EXPECT_EQ(ia.progressBegins, 2);
    EXPECT_EQ(state().Lecteur, 0);
}

TEST_F(Imaging, StoppedThenGoneOnWithTheImageBegun) {
    disk.alwaysFail(1000);
    make();
    ASSERT_TRUE(openDisk());
    const int before = disk.reads;
    stopAtRead(before + 900);
    ia.saveFiles = {image};
    w->handleCommand(ui::cm_CreerImage);
    EXPECT_EQ(boxesTitled("L'image a été arrêtée"), 1);
    EXPECT_LT(disk.reads, before + 1000);

    // Again on the same file: go on with it (yes). No drive sources: no offer, an OK box.
    disk.onRead = nullptr;
    ia.saveFiles = {image};
    ia.answers = {id_Yes};
    w->handleCommand(ui::cm_CreerImage);
    EXPECT_EQ(boxesTitled("L'image " + image + " a déjà été commencée"), 1);
    EXPECT_EQ(boxesTitled("L'image est terminée, mais des secteurs sont restés illisibles."), 1);
    auto expected = disk.image;
    std::fill(expected.begin() + 1000 * 512, expected.begin() + 1001 * 512, std::uint8_t{0});
    EXPECT_EQ(testsupport::readFile(image), expected);
    // The shown sector is the one that was on show.
    EXPECT_EQ(state().SecteurLogique, 0);
}

// The progress line and the summary in English: counts in their forms, the figures in the pattern.
TEST_F(Imaging, TheProgressLineAndTheSummaryReadInEnglish) {
    struct French {
        ~French() { ui::setUpLanguage(std::string("fr"), std::string()); }
    } restore;
    ui::setUpLanguage(std::string("en"), std::string());
    disk.alwaysFail(1000);
    make();
    ASSERT_TRUE(openDisk());
    const int at = disk.reads + 1500;
    QString line;
    disk.onRead = [&](const testsupport::ScriptedDisk::Read&) {
        if (disk.reads == at)
            ui::onWindowThread([&] { if (w->imagingDialog() != nullptr) line = w->imagingDialog()->progressLabel()->text(); });
    };
    ia.saveFiles = {image};
    w->handleCommand(ui::cm_CreerImage);
    static const QRegularExpression pattern(QStringLiteral(
        "^Pass 1/\\d+, track \\d+, side [01]: \\d+ sectors read, 1 unreadable, \\d+ unread(, about .+ left)?$"));
    EXPECT_TRUE(pattern.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(boxesTitled("The image is finished, but some sectors remained unreadable."), 1);
    ASSERT_FALSE(ia.boxes().empty());
    EXPECT_NE(ia.boxes().back().text.find("\n\rImage: " + image + "\n\rMap: " + image + ".map"), std::string::npos)
        << ia.boxes().back().text;
}

// Stopped, then another disk in the drive: going on is refused with a box, nothing written;
// starting afresh (No) images the new disk alone.
TEST_F(Imaging, AnotherDiskIsRefusedAndStartingAfreshTakesItAlone) {
    make();
    ASSERT_TRUE(openDisk());
    const int before = disk.reads;
    stopAtRead(before + 900);
    ia.saveFiles = {image};
    w->handleCommand(ui::cm_CreerImage);
    ASSERT_EQ(boxesTitled("L'image a été arrêtée"), 1);
    disk.onRead = nullptr;
    const auto begun = testsupport::readFile(image);
    const auto map = testsupport::readText(image + ".map");
    disk.image[512 + 9] ^= 0xFF;   // sector 1: another disk

    ia.saveFiles = {image};
    ia.answers = {id_Yes};
    w->handleCommand(ui::cm_CreerImage);
    ASSERT_FALSE(ia.boxes().empty());
    EXPECT_EQ(ia.boxes().back().title, "Erreur");
    EXPECT_EQ(ia.boxes().back().text.rfind("La disquette lue n'est pas celle de l'image " + image, 0), 0u) << ia.boxes().back().text;
    EXPECT_NE(ia.boxes().back().text.find("répondez Non"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(image), begun);
    EXPECT_EQ(testsupport::readText(image + ".map"), map);

    ia.saveFiles = {image};
    ia.answers = {id_No};
    w->handleCommand(ui::cm_CreerImage);
    EXPECT_EQ(boxesTitled("Tous les secteurs de la disquette ont été lus."), 1);
    EXPECT_EQ(testsupport::readFile(image), disk.image);
}

TEST_F(Imaging, AnImageOverTheSourceIsRefused) {
    make();
    ASSERT_TRUE(openDisk());
    testsupport::writeText(image, "source");
    disk.sourcePaths.insert(image);
    ia.saveFiles = {image};
    const int before = disk.reads;
    w->handleCommand(ui::cm_CreerImage);
    ASSERT_FALSE(ia.boxes().empty());
    EXPECT_EQ(ia.boxes().back().title, "Erreur");
    EXPECT_EQ(disk.reads, before);
    EXPECT_EQ(testsupport::readFile(image), std::vector<std::uint8_t>({'s', 'o', 'u', 'r', 'c', 'e'}));
}

}  // namespace
