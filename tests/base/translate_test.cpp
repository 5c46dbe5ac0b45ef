/*
 * Checks how the language is chosen, how patterns are filled in, how texts and plurals are looked
 * up, and that writer errors exist both in the language shown and in French. The current language
 * is a setting of the whole process, so each test that depends on it calls useLanguage() first,
 * and those that switch to English end in French. The English texts need the catalog found by
 * catalogFolder(). The locale and format tests work on their arguments alone.
 */
#include "base/Translate.h"

#include <gtest/gtest.h>

#include "base/OutputFile.h"

#include <string>

namespace {

using base::Language;

// The first value that is neither null nor empty decides, in the order LC_ALL, LC_MESSAGES, LANG,
// even when it is only "C". English needs the exact code "en", alone or followed by a part such as
// "_US" or "@shaw"; the rest gives French.
TEST(Translate, LocaleIsReadAsTheCLibraryReadsIt) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language want;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, Language::French},
        {nullptr, nullptr, "C", Language::French},
        {nullptr, nullptr, "C.UTF-8", Language::French},
        {nullptr, nullptr, "POSIX", Language::French},
        {nullptr, nullptr, "fr_FR.UTF-8", Language::French},
        {nullptr, nullptr, "de_DE.UTF-8", Language::French},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, "en", Language::English},
        {nullptr, nullptr, "en@shaw", Language::English},
        {nullptr, nullptr, "eng", Language::French},        // not a language code of ours
        {nullptr, nullptr, "enx_US", Language::French},
        {"fr_FR.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", Language::French},   // LC_ALL first
        {"", "en_GB.UTF-8", "fr_FR", Language::English},                    // an empty one is unset
        {nullptr, "C", "en_US.UTF-8", Language::French},                    // LC_MESSAGES before LANG
        {"", "", "en_IE.UTF-8", Language::English},
    };
    for (const Case& c : cases) {
        // A null value is shown as "-", since a std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(base::localeLanguage(c.lcAll, c.lcMessages, c.lang), c.want);
    }
    // A language named outright is read more strictly than a locale: "en_US" is refused here
    // though it means English there, and an unknown name gives no language instead of French.
    EXPECT_EQ(base::languageNamed("fr"), Language::French);
    EXPECT_EQ(base::languageNamed("en"), Language::English);
    for (const char* bad : {"", "EN", "english", "en_US", "de"}) EXPECT_FALSE(base::languageNamed(bad)) << bad;
}

TEST(Translate, FormatPutsTheArgumentsWhereThePatternSays) {
    EXPECT_EQ(base::format("%1 : %2", {"FAT 1", "correcte."}), "FAT 1 : correcte.");
    EXPECT_EQ(base::format("%2, then %1", {"a", "b"}), "b, then a");
    // An argument may be used more than once; the numbers count from 1.
    EXPECT_EQ(base::format("%1%1", {"x"}), "xx");
    // An argument is never read again as a pattern.
    EXPECT_EQ(base::format("%1 %2", {"%2", "b"}), "%2 b");
    // "%%" gives one percent sign. "%3" has no argument to match and the last "%" has no number,
    // so both stay as written.
    EXPECT_EQ(base::format("100 %% %3 %", {"a"}), "100 % %3 %");
    EXPECT_EQ(base::format("", {"a"}), "");
}

// The texts in the code are French and serve as the keys of the catalog, so French needs no
// catalog at all.
TEST(Translate, FrenchGivesTheSourceTextsBackUntouched) {
    ASSERT_TRUE(base::useLanguage(Language::French));
    const char* text = "Analyse de la FAT 1";
    EXPECT_EQ(base::tr(text), text);   // the very pointer: not even a lookup
    // A null text comes back as an empty string, so the result can be printed without a check.
    EXPECT_STREQ(base::tr(nullptr), "");
    // French agrees 0 and 1 with the singular.
    EXPECT_EQ(base::count(0, "chaîne perdue", "chaînes perdues"), "0 chaîne perdue");
    // The number is put in front of the chosen form: 1 still takes the singular and 2 is the first
    // to take the plural.
    EXPECT_EQ(base::count(1, "fichier", "fichiers"), "1 fichier");
    EXPECT_EQ(base::count(2, "fichier", "fichiers"), "2 fichiers");
}

TEST(Translate, EnglishComesFromTheBuildTreesCatalog) {
    // Stops the test with a clear message when the catalog has not been found, rather than failing
    // on each text below.
    ASSERT_FALSE(base::catalogFolder().empty()) << "no share/locale/en/LC_MESSAGES/dravine.mo above the test program";
    ASSERT_TRUE(base::useLanguage(Language::English));
    EXPECT_EQ(base::currentLanguage(), Language::English);
    EXPECT_STREQ(base::tr("Analyse de la FAT 1"), "Checking FAT 1");
    EXPECT_STREQ(base::tr("Méthode de travail conseillée :"), "Recommended way to work:");
    // English takes the plural for 0; a text the catalog lacks stays French.
    EXPECT_EQ(base::count(0, "chaîne perdue", "chaînes perdues"), "0 lost chains");
    // Only 1 takes the singular in English, while French uses it for 0 as well.
    EXPECT_EQ(base::count(1, "chaîne perdue", "chaînes perdues"), "1 lost chain");
    EXPECT_EQ(base::count(7, "fichier", "fichiers"), "7 files");
    EXPECT_STREQ(base::tr("texte absent du catalogue"), "texte absent du catalogue");
    // Puts the language back for whatever runs next in the process, and shows that French texts
    // return after English ones.
    ASSERT_TRUE(base::useLanguage(Language::French));
    EXPECT_STREQ(base::tr("Analyse de la FAT 1"), "Analyse de la FAT 1");
}

// The writer's messages reach a person in English and a machine output in French, each sentence
// of a message built from parts in its own language.
TEST(Translate, WriterErrorsComeInTheLanguageShownAndInFrench) {
    ASSERT_TRUE(base::useLanguage(Language::English));
    // The parent folder does not exist either, so the message has two sentences, the second naming
    // that parent. This is the case where a message built from parts could mix its languages.
    const base::OutputFolder folder = base::OutputFolder::open("/nonexistent-dravine/out", nullptr);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Cannot create the folder /nonexistent-dravine/out.\n\rThe folder /nonexistent-dravine does not exist.");
    // The French wording is there while English is the language shown, so a record does not depend
    // on the user's choice.
    EXPECT_EQ(folder.errorSaid().french,
              "Impossible de créer le dossier /nonexistent-dravine/out.\n\rLe dossier /nonexistent-dravine n'existe pas.");
    // The root folder is always there, so a target that is a folder needs no preparation.
    const base::TargetCheck check = base::checkTarget("/", nullptr, {});
    EXPECT_EQ(check.message, "/ is a folder.\n\rPlease give a file name.");
    EXPECT_EQ(check.recordedMessage, "/ est un répertoire.\n\rVeuillez indiquer un nom de fichier.");

    ASSERT_TRUE(base::useLanguage(Language::French));
    // With French as the language shown, the message for the person and the recorded one are the
    // same text.
    EXPECT_EQ(base::checkTarget("/", nullptr, {}).message, check.recordedMessage);
}

}  // namespace
