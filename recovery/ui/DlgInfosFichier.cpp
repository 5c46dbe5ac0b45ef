#include "ui/Resources.h"
#include "recovery/ui/DlgInfosFichier.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "interaction/MainState.h"
#include "recovery/ui/RecoveryLists.h"

namespace recovery::ui {

namespace {

QString deuxChiffres(int v) { return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v); }

// A check box that only shows: a click does not change it.
class CaseAffichage : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
protected:
    void nextCheckState() override {}
};

}  // namespace

QString texteDateHeure(std::uint16_t date, std::uint16_t heure) {
    const int jour = date & 0x1F, mois = (date >> 5) & 0x0F, annee = (date >> 9) + 1980;
    const int heures = heure >> 11, minutes = (heure >> 5) & 0x3F, secondes = (heure & 0x1F) * 2;
    return QStringLiteral("  ") + deuxChiffres(jour) + QLatin1Char('-') + deuxChiffres(mois) + QLatin1Char('-') +
           QString::number(annee) + QStringLiteral(" à ") + deuxChiffres(heures) + QLatin1Char(':') +
           deuxChiffres(minutes) + QLatin1Char(':') + deuxChiffres(secondes);
}

QString texteTailleSecteurs(std::int32_t taille, std::uint16_t octetsParSecteur) {
    if (octetsParSecteur == 0) return QStringLiteral("  ");
    const std::int32_t q = taille / octetsParSecteur, r = taille % octetsParSecteur;
    // Counted in 32 bits: a damaged entry's huge size must not wrap to a negative count.
    return QStringLiteral("  ") + QString::number(q + (r > 0 ? 1 : 0));
}

DlgInfosFichier::DlgInfosFichier(const interaction::tFenetrePrincipale& f, const analysis::tDonneesFichier& donnees,
                                 QWidget* parent)
    : ModalDialog(parent, id_DlgInfosFichier, ::ui::kNomProgramme + QStringLiteral(" - Infos du fichier sélectionné"), 226, 124),
      m_donnees(donnees) {
    const auto champ = [&](int id, const QString& t, int x, int y, int w, int h) {
        auto* l = new QLabel(t, this);
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setLineWidth(1);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setTextFormat(Qt::PlainText);
        field(id, l, x, y, w, h);
    };

    label(QStringLiteral("Nom du fichier :"), Qt::AlignLeft, 4, 6, 56, 8);
    champ(id_NomFichier, QStringLiteral("  ") + nomAffiche(donnees), 60, 6, 162, 10);
    layout().place(new QGroupBox(QStringLiteral("Attributs"), this), 4, 16, 78, 68);
    const struct { int id; const char* texte; std::uint8_t bit; int y; } cases[] = {
        {id_AttributD, "Sous-répertoire", 0x10, 28}, {id_AttributH, "Caché", 0x02, 38},
        {id_AttributS, "Système", 0x04, 48},         {id_AttributR, "Lecture seule", 0x01, 58},
        {id_AttributA, "Archive", 0x20, 68},
    };
    for (const auto& c : cases) {
        auto* b = new CaseAffichage(QString::fromUtf8(c.texte), this);
        b->setChecked((donnees.Attribut & c.bit) != 0);
        field(c.id, b, 10, c.y, 62, 10);
    }
    label(QStringLiteral("Taille :"), Qt::AlignLeft, 96, 40, 28, 8);
    champ(id_TailleOctets, QStringLiteral("  ") + QString::number(donnees.Taille), 126, 40, 52, 10);
    label(QStringLiteral("octets"), Qt::AlignLeft, 182, 40, 32, 8);
    label(QStringLiteral("ou"), Qt::AlignLeft, 110, 52, 12, 8);
    champ(id_TailleSecteurs, texteTailleSecteurs(donnees.Taille, f.F()[disk::id_NbOctetsSecteur]), 126, 52, 52, 10);
    label(QStringLiteral("secteurs"), Qt::AlignLeft, 182, 52, 32, 8);
    label(QStringLiteral("Date et heure de denière modification :"), Qt::AlignLeft, 4, 88, 130, 8);
    champ(id_DateHeure, texteDateHeure(donnees.Date, donnees.Heure), 134, 88, 88, 10);
    button(1, QStringLiteral("&Ok"), 92, 104, 42, 14, true);
    layout().finish();
}

QString DlgInfosFichier::texte(int id) const {
    const auto* l = qobject_cast<const QLabel*>(control(id));
    return l ? l->text() : QString();
}

bool DlgInfosFichier::coche(int id) const {
    const auto* b = qobject_cast<const QCheckBox*>(control(id));
    return b && b->isChecked();
}

}  // namespace recovery::ui
