#pragma once
// A main window on a scripted disk and scripted answers, for the window tests.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "disk/Identification.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TestFiles.h"
#include "ui/DriveSources.h"
#include "ui/MainWindow.h"

namespace uitest {

using testsupport::readFile;

inline std::string imagePath(const char* name) { return std::string(DRAVINE_TEST_IMAGES) + "/" + name; }

// Lets posted events run: the posted close of a back-out, deferred deletions.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class WindowTest : public ::testing::Test {
protected:
    testsupport::ScriptedDisk disk{readFile(imagePath("plain144.img"))};
    testsupport::ScriptedInteraction ia;
    std::unique_ptr<ui::MainWindow> w;
    std::unique_ptr<QSignalSpy> closed;
    int startupDialogs = 0;
    bool startupAnswer = true;
    bool analyse = true;   // false: the new-disk procedure skips the analysis
    ui::DriveSources* sources = nullptr;   // what the window knows of the drives; none by default
    disk::DiskService* service = nullptr;  // where the window reads; disk when none is given

    void SetUp() override { ASSERT_FALSE(disk.image.empty()) << "plain144.img missing"; }

    void TearDown() override {
        w.reset();
        settle();
    }

    void make(std::uint8_t lecteur = 255, std::function<std::string(std::uint8_t)> verifier = {}) {
        ui::MainWindowSetup setup;
        if (!analyse) setup.analyse = nullptr;
        setup.disk = service != nullptr ? service : &disk;
        setup.interaction = &ia;
        setup.sources = sources;
        setup.drive = lecteur;
        setup.checkDrive = std::move(verifier);
        setup.startup = [this](QWidget*) {
            ++startupDialogs;
            return startupAnswer;
        };
        w = std::make_unique<ui::MainWindow>(setup);
        closed = std::make_unique<QSignalSpy>(w.get(), &ui::MainWindow::closed);
        w->show();
    }

    // Drive A:, OK at the insert prompt, the disk type dialog confirmed on the row given (or
    // on the one it opened on), then start. Returns what SETUPWINDOW returned.
    bool openDisk(std::optional<std::uint8_t> row = std::nullopt,
                  std::optional<disk::tFormatDisquette> custom = std::nullopt) {
        if (!w) make();
        ia.drives = {0};
        ia.answers = {interaction::id_Ok};
        ia.diskTypes = {{true, row, custom}};
        return w->SETUPWINDOW();
    }

    interaction::tFenetrePrincipale& state() { return w->state(); }
};

}  // namespace uitest
