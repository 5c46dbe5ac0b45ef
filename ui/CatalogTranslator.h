#pragma once
// The window's texts through the same catalog as the core's: Qt asks this translator for every
// tr() and QCoreApplication::translate(), and it answers from base/Translate, so a text written in
// French in ui/ gets its English from the catalogs in po/en/ like any other. Installed only in English: in
// French every text stays as written.

#include <QTranslator>

#include <optional>
#include <string>

namespace ui {

class CatalogTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    [[nodiscard]] QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                                    int n = -1) const override;
    [[nodiscard]] bool isEmpty() const override { return false; }
};

// The window's language: --lang when given, else the settings file's Options/Language, else the
// locale's. Sets it up for the core's texts, Qt's own dialogs (QLocale::setDefault, Qt's
// qtbase_fr catalog in French) and the window's (a CatalogTranslator in English). Needs the
// QApplication made; the translators live until the program ends.
void setUpLanguage(const std::optional<std::string>& commandLine, const std::string& settingsPath);

}  // namespace ui
