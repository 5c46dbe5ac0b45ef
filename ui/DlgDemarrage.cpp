#include "ui/DlgDemarrage.h"

#include <QLabel>
#include <QPainter>

#include "ui/ResourceIds.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

tDlgDemarrage::tDlgDemarrage(QWidget* parent) : ModalDialog(parent, id_DlgDemarrage, kNomProgramme, 196, 151) {
    // A pop-up box with a border and no caption.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto* icon = new QLabel(this);
    const QSize iconSize = layout().units().size(16, 16);
    const int side = std::min(iconSize.width(), iconSize.height());
    icon->setPixmap(programPixmap(side >= 32 ? 32 : side));
    layout().place(icon, 24, 6, 16, 16);

    QLabel* name = label(kNomProgramme, Qt::AlignLeft, 48, 6, 48, 8);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // One unit below the name's line, whose descenders would touch it at 13.
    label(tr("Logiciel libre, édition de décembre 2026"), Qt::AlignLeft, 48, 14, 124, 8);
    label(tr("Récupération de données sur une\ndisquette endommagée"), Qt::AlignHCenter, 22, 28, 154, 18);
    label(tr("Principe du programme :"), Qt::AlignLeft, 21, 52, 102, 8);
    label(QStringLiteral("1."), Qt::AlignLeft, 20, 64, 8, 8);
    label(tr("Scrutez la disquette pour y repérer les secteurs contenant vos données."), Qt::AlignLeft, 32, 64,
          143, 18);
    label(QStringLiteral("2."), Qt::AlignLeft, 20, 86, 8, 8);
    label(tr("Créez une liste avec l'ordre des secteurs à récupérer."), Qt::AlignLeft, 32, 86, 142, 18);
    label(QStringLiteral("3."), Qt::AlignLeft, 20, 108, 8, 8);
    label(tr("Le programme construira un nouveau fichier, sur un autre support."), Qt::AlignLeft, 32, 108,
          142, 18);
    button(1, tr("&Démarrer"), 14, 132, 48, 14, true);
    button(id_Help, tr("&Mode d'emploi"), 68, 132, 60, 14);
    button(2, tr("&Quitter"), 132, 132, 46, 14);
    layout().finish();

    openGuide = [](QWidget* over) { HelpWindow::runModal(over, QString()); };
}

void tDlgDemarrage::buttonClicked(int id) {
    // The guide exists now: the button opens it rather than saying it is not written yet.
    if (id == id_Help && openGuide) openGuide(this);
}

void tDlgDemarrage::paintEvent(QPaintEvent* event) {
    ModalDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

}  // namespace ui
