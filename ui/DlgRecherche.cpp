#include "ui/DlgRecherche.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "search/TextSearch.h"
#include "ui/ResourceIds.h"
#include "ui/HelpWindow.h"
#include "ui/Resources.h"
#include "ui/Text.h"

namespace ui {

tDlgRecherche::tDlgRecherche(QWidget* parent, const interaction::tFenetrePrincipale& f,
                             interaction::tDonneesRecherche& AdresseDonnees)
    : ModalDialog(parent, id_DlgRecherche, kNomProgramme + QStringLiteral(" - ") + tr("Recherche de texte"), 244, 96),
      m_f(f),
      Donnees(&AdresseDonnees),
      DonneesTemp(AdresseDonnees) {
    QLabel* textLabel = label(tr("&Texte à rechercher :"), Qt::AlignLeft, 6, 6, 68, 8);
    auto* e101 = field(search::id_Texte, new QLineEdit(this), 76, 4, 162, 12);
    textLabel->setBuddy(e101);
    field(search::id_Casse, new QCheckBox(tr("&Respecter les majuscules / minuscules"), this), 51, 18, 142, 10);
    auto* hexa = new QCheckBox(tr("Octets en he&xadécimal (EB 3C 90...)"), this);
    hexa->setToolTip(tr("Cherche ces octets tels quels plutôt qu'un texte : deux chiffres par octet, "
                                    "espaces permises entre les octets"));
    field(search::id_Hexa, hexa, 51, 28, 142, 10);
    const int y = 10;   // what stands below the two boxes
    QLabel* startLabel = label(tr("&Commencer au secteur logique n°"), Qt::AlignLeft, 6, 34 + y, 112, 8);
    auto* e103 = field(search::id_Secteur1, new QLineEdit(this), 120, 32 + y, 34, 12);
    startLabel->setBuddy(e103);
    QLabel* endLabel = label(tr("T&erminer au secteur logique n°"), Qt::AlignLeft, 6, 48 + y, 112, 8);
    auto* e104 = field(search::id_Secteur2, new QLineEdit(this), 120, 46 + y, 34, 12);
    endLabel->setBuddy(e104);
    label(tr("Par défaut, les bornes correspondent à la zone de fichiers entière"), Qt::AlignLeft, 160, 32 + y,
          80, 28);
    button(id_Ok, tr("&Ok"), 48, 64 + y, 44, 14, true);
    button(id_Help, tr("A&ide"), 100, 64 + y, 44, 14);
    button(id_Cancel, tr("A&nnuler"), 152, 64 + y, 44, 14);
    layout().finish();
    // Bytes have no case.
    connect(hexa, &QCheckBox::toggled, this, [this](bool on) { casse()->setEnabled(!on); });

    // Set-up: the record's values in the fields.
    e101->setMaxLength(static_cast<int>(search::kMaxTextChars));
    e101->setText(QString::fromStdString(DonneesTemp.Texte));
    casse()->setChecked(DonneesTemp.RespecterCasse);
    hexa->setChecked(DonneesTemp.Hexadecimal);
    e103->setMaxLength(5);
    e104->setMaxLength(5);
    e103->setText(QString::number(DonneesTemp.Secteur1));
    e104->setText(QString::number(DonneesTemp.Secteur2));
    e101->selectAll();
    e101->setFocus();
}

QLineEdit* tDlgRecherche::edit(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
QCheckBox* tDlgRecherche::casse() const { return qobject_cast<QCheckBox*>(control(search::id_Casse)); }
QCheckBox* tDlgRecherche::hexadecimal() const { return qobject_cast<QCheckBox*>(control(search::id_Hexa)); }

bool tDlgRecherche::checkFields() {
    const search::SearchFieldCheck check =
        search::checkSearchFields(m_f, m_f.DonneesRecherche, edit(search::id_Texte)->text().toStdString(), casse()->isChecked(),
                                  edit(search::id_Secteur1)->text().toStdString(),
                                  edit(search::id_Secteur2)->text().toStdString(), hexadecimal()->isChecked());
    if (check.failedField != 0) {
        // No message: the faulty field, selected, says it.
        QLineEdit* e = edit(check.failedField);
        e->selectAll();
        e->setFocus();
        return false;
    }
    DonneesTemp = check.record;
    return true;
}

void tDlgRecherche::writeBack() { *Donnees = DonneesTemp; }

void tDlgRecherche::buttonClicked(int id) {
    if (id == id_Help) HelpWindow::runModal(this, QStringLiteral("recherche"));
}

}  // namespace ui
