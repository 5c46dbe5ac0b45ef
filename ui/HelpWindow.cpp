#include "ui/HelpWindow.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/DialogUnits.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
    setWindowIcon(programIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSource(QUrl(guideUrl()));
    // The page names itself in its own language ("Dravine 2.00 - Mode d'emploi").
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? kNomProgramme : title);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(ui::tr("&Fermer"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addWidget(m_browser);
    box->addWidget(buttons);

    const DialogUnits du(font());
    resize(du.size(300, 260));
}

void HelpWindow::showSection(const QString& anchor) {
    if (anchor.isEmpty())
        m_browser->scrollToAnchor(QStringLiteral("haut"));
    else
        m_browser->scrollToAnchor(anchor);
}

void HelpWindow::runModal(QWidget* over, const QString& anchor) {
    HelpWindow w(over);
    w.setModal(true);
    w.show();
    centreOnScreen(&w);
    w.showSection(anchor);
    w.exec();
}

}  // namespace ui
