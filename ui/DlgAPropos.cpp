#include "ui/DlgAPropos.h"

#include <QGroupBox>
#include <QLabel>

#include "ui/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

tDlgAPropos::tDlgAPropos(QWidget* parent) : ModalDialog(parent, id_DlgAPropos, tr("A propos de ..."), 180, 150) {
    auto* icon = new QLabel(this);
    icon->setPixmap(programPixmap(32));
    layout().place(icon, 10, 8, 20, 20);
    QLabel* name = label(kNomProgramme, Qt::AlignLeft, 40, 10, 120, 10);
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    name->setFont(big);
    label(QStringLiteral("Version ") + QString::fromUtf8(base::kVersion.data(), static_cast<qsizetype>(base::kVersion.size())), Qt::AlignLeft, 40, 21, 120, 8);
    label(tr("Récupération de données sur une disquette endommagée, secteur par secteur. "
                         "La disquette ou son image n'est jamais que lue : les fichiers reconstruits "
                         "vont sur un autre support."),
          Qt::AlignLeft, 10, 36, 160, 34);
    label(tr("Ce programme est un logiciel libre, fourni sans aucune garantie."), Qt::AlignLeft, 10, 72,
          160, 18);

    auto* contact = new QGroupBox(QStringLiteral("Contact"), this);
    layout().place(contact, 10, 92, 160, 32);
    QLabel* text = label(tr("Questions, remarques et rapports d'erreurs : "
                                        "le suivi des tickets du dépôt de Dravine."),
                         Qt::AlignLeft, 16, 103, 148, 18);
    text->raise();
    button(1, tr("&Ok"), 70, 130, 40, 14, true);
    layout().finish();
}

}  // namespace ui
