// The window's language: --lang on its command line, the settings file's choice, and the same
// catalog for the window's texts as for the core's, with Qt's own dialogs following.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QAbstractButton>
#include <QLabel>

#include <fstream>

#include "base/Translate.h"
#include "ui/CatalogTranslator.h"
#include "ui/Launch.h"

namespace {

TEST(WindowLanguage, LangOnTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> language;
        bool error;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{"--lang", "en"}, "en", false},
        {{"--lang=fr", "--settings", "x.ini"}, "fr", false},
        {{"--lang", "de"}, std::nullopt, true},
        {{"--lang=EN"}, std::nullopt, true},
        {{"--lang"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const ui::WindowArguments r = ui::parseWindowArguments(c.args);
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(!r.error.empty(), c.error) << r.error;
        if (!c.error) {
            EXPECT_EQ(r.language, c.language);
        }
    }
}

// The settings file's choice when no --lang is given, --lang over it; Qt's own texts in French
// from qtbase_fr, in English as Qt writes them; the window's texts from our catalog.
TEST(WindowLanguage, SettingsChoiceAndQtsOwnTexts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string ini = dir.filePath(QStringLiteral("DRAVINE.INI")).toStdString();
    std::ofstream(ini) << "[Options]\r\nLanguage=en\r\n";

    ui::setUpLanguage(std::nullopt, ini);
    EXPECT_EQ(base::currentLanguage(), base::Language::English);
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(QCoreApplication::translate("DlgOperation", "Analyse de la FAT 1"), QStringLiteral("Checking FAT 1"));
    EXPECT_EQ(QCoreApplication::translate("DlgOperation", "absent du catalogue"), QStringLiteral("absent du catalogue"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    ui::setUpLanguage(std::string("fr"), ini);
    EXPECT_EQ(base::currentLanguage(), base::Language::French);
    EXPECT_EQ(QLocale().language(), QLocale::French);
    EXPECT_EQ(QCoreApplication::translate("DlgOperation", "Analyse de la FAT 1"), QStringLiteral("Analyse de la FAT 1"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}

// Qt's own choosers, as the options' colour and font buttons and the image pickers open them, in
// each language in turn: French, English, French again, so that no language keeps texts of the
// one set up before it.
TEST(WindowLanguage, QtsOwnDialogsFollowTheLanguage) {
    const auto buttonTexts = [](const QWidget& w) {
        QStringList out;
        for (const QAbstractButton* b : w.findChildren<QAbstractButton*>()) out << b->text();
        return out;
    };
    const auto labelTexts = [](const QWidget& w) {
        QStringList out;
        for (const QLabel* l : w.findChildren<QLabel*>()) out << l->text();
        return out;
    };
    struct Case {
        const char* language;
        QString cancel, lookIn, size;
    };
    const Case cases[] = {
        {"fr", QStringLiteral("Annuler"), QStringLiteral("Voir dans :"), QStringLiteral("&Taille")},
        {"en", QStringLiteral("Cancel"), QStringLiteral("Look in:"), QStringLiteral("&Size")},
        {"fr", QStringLiteral("Annuler"), QStringLiteral("Voir dans :"), QStringLiteral("&Taille")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ui::setUpLanguage(std::string(c.language), std::string());
        QColorDialog colour;
        colour.setOption(QColorDialog::DontUseNativeDialog);
        EXPECT_TRUE(buttonTexts(colour).contains(c.cancel)) << buttonTexts(colour).join(u'|').toStdString();
        QFileDialog file;
        file.setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_TRUE(buttonTexts(file).contains(c.cancel)) << buttonTexts(file).join(u'|').toStdString();
        EXPECT_TRUE(labelTexts(file).contains(c.lookIn)) << labelTexts(file).join(u'|').toStdString();
        QFontDialog font;
        font.setOption(QFontDialog::DontUseNativeDialog);
        EXPECT_TRUE(labelTexts(font).contains(c.size)) << labelTexts(font).join(u'|').toStdString();
    }
}

}  // namespace
