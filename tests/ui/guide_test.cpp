// The user guide (F1): the page of the window's language, and every section a help button opens
// present in both pages.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <set>

#include "base/Translate.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"

namespace {

struct FrenchAgain {
    ~FrenchAgain() { (void)base::useLanguage(base::Language::French); }
};

// The anchors of a page as Qt's browser knows them: scrollToAnchor() finds only these.
std::set<QString> anchorsOf(const QTextDocument& doc) {
    std::set<QString> names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            for (const QString& n : it.fragment().charFormat().anchorNames()) names.insert(n);
    return names;
}

std::set<QString> anchorsOfGuide(base::Language language) {
    EXPECT_TRUE(base::useLanguage(language));
    ui::HelpWindow w(nullptr);
    return anchorsOf(*w.browser()->document());
}

// The sections the program's code opens the guide at: the help buttons' runModal(this, "x"),
// showUserGuide("x") and showSection("x"), plus the top that an empty name scrolls to.
std::set<QString> anchorsTheCodeOpens() {
    static const QRegularExpression call(QString::fromLatin1(
        "(?:runModal\\s*\\([^,()]*,|showUserGuide\\s*\\(|showSection\\s*\\()\\s*QStringLiteral\\(\"([^\"]*)\"\\)"));
    std::set<QString> names{QStringLiteral("haut")};
    QDirIterator it(QStringLiteral(DRAVINE_SOURCE_DIR "/ui"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
    }
    return names;
}

TEST(UserGuide, FollowsTheLanguage) {
    FrenchAgain after;
    struct Case {
        base::Language language;
        const char* page;
        const char* title;
        const char* closing;   // the last line of the page
    };
    const Case cases[] = {
        {base::Language::French, "qrc:/guide/user-guide.html", " - Mode d'emploi", "Haut de la page"},
        {base::Language::English, "qrc:/guide/user-guide.en.html", " - User guide", "Top of the page"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(base::useLanguage(c.language));
        SCOPED_TRACE(c.page);
        ui::HelpWindow w(nullptr);
        EXPECT_EQ(w.browser()->source().toString().toStdString(), c.page);
        EXPECT_EQ(w.browser()->documentTitle().toStdString(), ui::kNomProgramme.toStdString() + c.title);
        EXPECT_EQ(w.windowTitle(), w.browser()->documentTitle());
        EXPECT_TRUE(w.browser()->toPlainText().trimmed().endsWith(QString::fromUtf8(c.closing)));
    }
}

TEST(UserGuide, BothPagesHoldEverySectionTheCodeOpens) {
    FrenchAgain after;
    const std::set<QString> wanted = anchorsTheCodeOpens();
    // The reading of the sources still sees the help buttons.
    ASSERT_TRUE(wanted.count(QStringLiteral("lecteur")) && wanted.count(QStringLiteral("recuperation")))
        << wanted.size() << " anchors found in ui/";
    const std::set<QString> french = anchorsOfGuide(base::Language::French);
    const std::set<QString> english = anchorsOfGuide(base::Language::English);
    for (const QString& a : wanted) {
        EXPECT_TRUE(french.count(a)) << "French guide lacks #" << a.toStdString();
        EXPECT_TRUE(english.count(a)) << "English guide lacks #" << a.toStdString();
    }
    // Same structure: a section added to one page is added to the other.
    EXPECT_EQ(french, english);
}

}  // namespace
