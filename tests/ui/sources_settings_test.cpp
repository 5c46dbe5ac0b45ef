// What the main window takes from outside: the drive table behind the drive dialog, and the
// settings file.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "disk/DriveTable.h"
#include "ui/DriveTableSources.h"
#include "ui/FenetreContenu.h"
#include "tests/ui/UiFixture.h"

namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
    const testsupport::TempDir tmp{"dravine-ui"};
    const fs::path dir = tmp.path();
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
};

class Sources : public TempDir {};

TEST_F(Sources, BrowsedImageBringsItsMapfileAndShortNames) {
    const std::string image = (dir / "rescue.img").string();
    fs::copy_file(uitest::imagePath("plain144.img"), image);
    write("rescue.img.map", "# Mapfile\n0x00000000 + 1\n0x00000000 0x00168000 +\n");
    disk::DriveTable table;
    ui::DriveTableSources sources(table);
    EXPECT_EQ(sources.useImage(1, image), "");
    EXPECT_EQ(table.source(1).path, image);
    EXPECT_EQ(table.source(1).mapPath, image + ".map");
    const std::string shown = sources.describe(1);
    EXPECT_NE(shown.find("rescue.img"), std::string::npos);
    EXPECT_NE(shown.find("rescue.img.map"), std::string::npos);
    EXPECT_EQ(shown.find(dir.string()), std::string::npos) << "folders are left to the tooltip";
    EXPECT_NE(sources.details(1).find(image), std::string::npos);
    EXPECT_NE(sources.describe(0).find("/dev/fd0"), std::string::npos);
}

// An image put in a drive during a drive choice that is then cancelled (F4 with a disk open)
// goes again: the drives read what they read before the choice.
TEST_F(Sources, WhatTheDrivesReadComesBackAfterACancelledChoice) {
    const std::string first = (dir / "first.img").string(), second = (dir / "second.img").string();
    fs::copy_file(uitest::imagePath("plain144.img"), first);
    fs::copy_file(uitest::imagePath("plain144.img"), second);
    disk::DriveTable table;
    ui::DriveTableSources sources(table);
    ASSERT_EQ(sources.useImage(0, first), "");
    const auto saved = sources.save();
    ASSERT_EQ(sources.useImage(0, second), "");
    ASSERT_EQ(sources.useImage(1, second), "");
    sources.restore(saved);
    EXPECT_EQ(table.source(0).path, first);
    EXPECT_EQ(table.source(1), disk::defaultSource(1));
}

TEST_F(Sources, MapfileThatDoesNotParseIsRefusedAndTheDriveKeepsItsSource) {
    const std::string image = (dir / "rescue.img").string();
    fs::copy_file(uitest::imagePath("plain144.img"), image);
    write("rescue.img.map", "this is not a mapfile\n");
    disk::DriveTable table;
    ui::DriveTableSources sources(table);
    const std::string error = sources.useImage(0, image);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(table.source(0), disk::defaultSource(0));
}

// A source named on the command line that cannot be used is reported, then the drive choice
// offers drive A: back on its own device, and nothing is analysed.
TEST_F(Sources, RefusedCommandLineSourceIsLeftOutOfTheDriveChoice) {
    struct Case {
        const char* name;
        std::string path;
        const char* reason;   // part of the message
    };
    fs::create_directory(dir / "adir");
    const std::vector<Case> cases{
        {"empty file", write("empty.img", ""), "est vide"},
        {"folder", (dir / "adir").string(), "dossier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const disk::DiskArguments parsed = disk::parseDiskArguments(std::vector<std::string>{c.path});
        ASSERT_EQ(parsed.error, "");
        ASSERT_EQ(parsed.drive, 0);
        disk::DriveTable table(parsed.a, parsed.b);
        ui::DriveTableSources sources(table);
        testsupport::ScriptedInteraction ia;
        int analyses = 0;
        static int* counter = nullptr;
        counter = &analyses;
        ui::MainWindowSetup setup;
        setup.analyse = [](analysis::Volume&, analysis::Findings&) { ++*counter; };
        setup.disk = &table;
        setup.sources = &sources;
        setup.interaction = &ia;
        setup.drive = parsed.drive;
        setup.startup = [](QWidget*) { return true; };
        setup.checkDrive = [&table](std::uint8_t d) { return table.validateOrRestoreDefault(d).value_or(""); };
        {
            ui::MainWindow w(setup);
            w.show();
            ia.drives = {255};   // the user quits at the drive choice
            EXPECT_FALSE(w.SETUPWINDOW());
            const auto boxes = ia.boxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.front().title, "Erreur");
            EXPECT_NE(boxes.front().text.find(c.reason), std::string::npos) << boxes.front().text;
            ASSERT_GE(ia.calls.size(), 2u);
            EXPECT_EQ(ia.calls[1].kind, "drive");
            for (const auto& call : ia.calls) EXPECT_NE(call.kind, "disktype");
        }
        uitest::settle();
        EXPECT_EQ(analyses, 0);
        EXPECT_EQ(table.source(0), disk::defaultSource(0));
        EXPECT_EQ(sources.describe(0), "Périphérique /dev/fd0");
    }
}

// What the drive choice says of each kind of source, named as the user knows it.
TEST_F(Sources, EachKindOfSourceIsNamedForWhatItIs) {
    fs::create_directory(dir / "adir");
    const std::string image = write("disk.img", std::string(512, '\0'));
    disk::DriveTable table;
    EXPECT_EQ(table.describe(0), "Périphérique /dev/fd0");
    table.setSource(0, {image, {}});
    EXPECT_EQ(table.describe(0), "Image " + image);
    table.setSource(0, {(dir / "adir").string(), {}});
    EXPECT_EQ(table.describe(0), "Dossier " + (dir / "adir").string());
}

class Settings : public TempDir {};

TEST_F(Settings, OptionsAndRectanglesFromTheFileAreUsed) {
    const std::string ini = write("DRAVINE.INI",
                                  "[Contenu de secteur]\nMode=103\n"
                                  "[Disposition]\nContenu.Left=40\nContenu.Top=300\nContenu.Right=540\nContenu.Bottom=500\n");
    testsupport::ScriptedDisk disk(testsupport::readFile(uitest::imagePath("plain144.img")));
    testsupport::ScriptedInteraction ia;
    ui::MainWindowSetup setup;
    setup.analyse = [](analysis::Volume&, analysis::Findings&) {};
    setup.disk = &disk;
    setup.interaction = &ia;
    setup.startup = [](QWidget*) { return true; };
    setup.optionsFile = ini;
    {
        ui::MainWindow w(setup);
        w.show();
        ia.drives = {0};
        ia.answers = {interaction::id_Ok};
        ia.diskTypes = {{true}};
        ASSERT_TRUE(w.SETUPWINDOW());
        EXPECT_TRUE(w.modeButton(settings::id_HEXA)->isChecked());
        ASSERT_NE(w.contentWindow(), nullptr);
        EXPECT_EQ(w.contentWindow()->pos(), QPoint(40, 300));
        EXPECT_EQ(w.contentWindow()->size(), QSize(500, 200));
        EXPECT_EQ(w.contentWindow()->cellText(0), QStringLiteral("EB"));
    }
    uitest::settle();
    // Nothing is written when the program ends.
    const std::string after = testsupport::readText(ini);
    EXPECT_EQ(after.find("Essais"), std::string::npos);
}

}  // namespace
