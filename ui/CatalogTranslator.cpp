#include "ui/CatalogTranslator.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "base/Translate.h"
#include "interaction/MainState.h"
#include "settings/Settings.h"

namespace ui {

QString CatalogTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (sourceText == nullptr || base::currentLanguage() == base::Language::French) return {};
    const char* english = base::tr(sourceText);
    // A null QString tells Qt to keep the source text: a text the catalog lacks stays French.
    return english == sourceText ? QString() : QString::fromUtf8(english);
}

void setUpLanguage(const std::optional<std::string>& commandLine, const std::string& settingsPath) {
    std::optional<base::Language> chosen;
    if (commandLine) chosen = base::languageNamed(*commandLine);
    if (!chosen) {
        interaction::tFenetrePrincipale saved;
        settings::CHARGEMENT_OPTIONS(saved, settingsPath);
        chosen = base::languageNamed(saved.language);
    }
    (void)base::useLanguage(chosen.value_or(base::environmentLanguage()));

    // Both translators live as long as the program; each is taken out when the other language is
    // set up, so that a second call (the window's tests, in both languages) leaves no Qt text of
    // the first.
    static CatalogTranslator ours;
    static QTranslator qtFrench;   // read the first time French is set up: English never needs it
    if (base::currentLanguage() == base::Language::English) {
        // English is Qt's own language: its dialogs need no catalog, only the locale.
        QApplication::removeTranslator(&qtFrench);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QApplication::installTranslator(&ours);
        return;
    }
    // The program speaks French: Qt's own dialogs (the file and colour choosers) follow.
    QApplication::removeTranslator(&ours);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (qtFrench.isEmpty()) (void)qtFrench.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!qtFrench.isEmpty()) QApplication::installTranslator(&qtFrench);
}

}  // namespace ui
