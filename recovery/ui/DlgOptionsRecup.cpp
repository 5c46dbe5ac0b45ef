#include "ui/Resources.h"
#include "recovery/ui/DlgOptionsRecup.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>

#include "recovery/ui/RecoveryLists.h"
#include "ui/HelpWindow.h"

namespace recovery::ui {

using namespace settings;

namespace {

// The swatch beside a colour button: the copy's colour in a black frame. It takes no clicks.
class Pastille : public QWidget {
public:
    Pastille(const tOptionsDlgRecup& copie, int entree, QWidget* parent) : QWidget(parent), m_copie(copie), m_entree(entree) {}
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(versQColor(m_copie[m_entree]));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
private:
    const tOptionsDlgRecup& m_copie;
    int m_entree;
};

std::optional<tCouleur> selecteurQt(tCouleur initiale, QWidget* proprietaire) {
    // The custom colours start white at every call and are not kept.
    for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, QColor(255, 255, 255));
    const QColor c = QColorDialog::getColor(versQColor(initiale), proprietaire);
    if (!c.isValid()) return std::nullopt;
    return depuisQColor(c);
}

}  // namespace

DlgOptionsRecup::DlgOptionsRecup(settings::tOptionsDlgRecup& options, QWidget* parent, std::function<void()> appliquer)
    : ModalDialog(parent, id_DlgOptionsRecuperation, ::ui::kNomProgramme + QStringLiteral(" - Couleurs du dialogue de récupération"),
                  246, 166),
      m_options(options), m_copie(options), m_appliquer(std::move(appliquer)), m_selecteur(selecteurQt) {
    layout().place(new QGroupBox(QStringLiteral("Listes de secteurs"), this), 4, 0, 238, 100);
    layout().place(new QGroupBox(QStringLiteral("Listes de fichiers"), this), 4, 100, 238, 44);

    const struct { int id; const char* texte; int x; int y; } boutons[] = {
        {id_BtnSecteurAmorcage, "Secteur d'a&morçage", 10, 12},  {id_BtnSecteurReserve, "Secteur réser&vé", 10, 26},
        {id_BtnSecteurFAT, "Sec&teur de FAT", 10, 40},          {id_BtnFATDefectueuse, "FAT &défectueuse", 10, 54},
        {id_BtnSecteurRacine, "Secteur du ré&pertoire", 10, 68}, {id_BtnSecteurCache, "Secteur cac&hé", 128, 12},
        {id_BtnSecteurAlloue, "Secteur &alloué", 128, 26},       {id_BtnFinChaine, "Fin de &chaîne", 128, 40},
        {id_BtnSecteurLibre, "Secteur &libre", 128, 54},         {id_BtnSecteurEndommage, "Secteur &endommagé", 128, 68},
        // Known unreadable: drawn over the usage colour on the map of the disk.
        {id_BtnSecteurIllisible, "Secteur illisi&ble", 10, 82},
        {id_BtnRepertoire, "&Sous-Répertoire", 10, 112},         {id_BtnFichier, "&Fichier", 128, 112},
        {id_BtnEfface, "Fichier effac&é", 10, 126},
    };
    for (const auto& b : boutons) {
        button(b.id, QString::fromUtf8(b.texte), b.x, b.y, 82, 12)->setAutoDefault(false);
        field(b.id + 100, new Pastille(m_copie, b.id, this), b.x + 84, b.y, 24, 12);
    }
    // Deleted entries and lost chains are guesses: the user may keep the trees to what is sure.
    auto* masquer = field(id_MasquerEffaces, new QCheckBox(QStringLiteral("Masq&uer les effacés"), this), 128, 126, 108, 12);
    masquer->setObjectName(QStringLiteral("id_MasquerEffaces"));
    masquer->setChecked(m_copie.hideDeleted);
    connect(masquer, &QCheckBox::toggled, this, [this](bool on) { m_copie.hideDeleted = on; });
    button(id_Defaut, QStringLiteral("Défaut"), 30, 148, 42, 14);
    button(1, QStringLiteral("&Ok"), 78, 148, 42, 14, true);
    button(998, QStringLiteral("A&ide"), 126, 148, 42, 14);
    button(2, QStringLiteral("A&nnuler"), 174, 148, 42, 14);
    layout().finish();
}

void DlgOptionsRecup::buttonClicked(int id) {
    if (id == id_Defaut)
        IDDEFAUT();
    else if (id == 998)
        ::ui::HelpWindow::runModal(this, QStringLiteral("couleurs"));
    else
        choisirCouleur(id);
}

void DlgOptionsRecup::repeindrePastille(int id) {
    if (QWidget* p = control(id + 100)) p->repaint();
}

void DlgOptionsRecup::choisirCouleur(int id) {
    if (id < 102 || id > settings::kUnreadableColour || !m_selecteur) return;
    if (const std::optional<tCouleur> c = m_selecteur(m_copie[id], this)) {
        m_copie[id] = *c & 0x00FFFFFFu;
        repeindrePastille(id);
    }
}

void DlgOptionsRecup::IDDEFAUT() {
    applyDefaultColours(m_copie);
    for (const int id : kEntreesUtilisees) repeindrePastille(id);
}

void DlgOptionsRecup::writeBack() {
    m_options = m_copie;
    if (m_appliquer) m_appliquer();
}

}  // namespace recovery::ui
